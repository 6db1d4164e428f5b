// The client's file transfers in the windows: the one TFileTransfers of the program over the
// session, the contact list and the settings; the send-file actions of the main window, the
// offer with its links in a chat window, and the texts of the failures.
#pragma once

#include <QString>
#include <QStringList>

#include <string>

#include "transfer/file_transfers.h"

class TForm1;
class TForm2;

TFileTransfers& ClientTransfers();

// The send-file button, the contact menu's item and the transfers button.
void SetUpFileTransfers(TForm1& f);
// The disconnect clean-up: every transfer stopped and forgotten.
void FileTransfersSessionEnded();
// A shown transfer runs (past its offer, not ended): closing the program asks first.
bool FileTransferRunning();
// The contact with this session id went offline: its unfinished transfers stop.
void FileTransfersContactLeft(uint8_t peerId);

// The one routine that starts an outgoing transfer: the file to the contact of that index.
bool OfferFile(const QString& fileName, int contactIndex);
// The send-file button: checks, the file dialog, the offer to the selected contact.
void SendFileToSelected(TForm1& f);
// Files dropped on line `row` of the contact list (-1: no line there): one file to an online
// contact is offered; more files, or a contact that is not online, get a warning.
void DropFilesOnContactList(const QStringList& files, int row);
// Files dropped on a chat window: one existing file to its online own-network partner is
// offered and noted in the view; a Jabber partner or one without file transfer gets a note.
void DropFilesOnChat(TForm2& w, const QStringList& files);
// Lets the chat window's view and input box take dropped files.
void AcceptFileDrops(TForm2& w);
// The offer with its "accp" and "refs" links in the sender's chat window.
void ShowFileOffer(const TTrans& t);
// A link of a chat window was clicked; true when it was a file-offer link.
bool FollowFileLink(TForm2& w, int jumpId);

// The failure's text in the current language.
QString TransferProblemText(TTransferProblem what, const QString& path);
