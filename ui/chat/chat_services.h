// The services a chat window starts with its partner or with a room member's contact: the
// services button with its menu, and sending a file (checks, the file dialog, the offer).
#pragma once

#include <QString>

#include <functional>
#include <string>

class QWidget;
class TForm2;
struct Tklient;

// Picks the file to send (QFileDialog by default; empty: cancelled).
extern std::function<QString(QWidget* Parent)> ChooseFileToSend;

// Fills the services menu of a chat window and wires the services button to it.
void SetUpChatServices(TForm2& w);
// The services button: a window not bound to an online own-network partner gets an
// information; otherwise the menu opens at the pointer (false when it did not).
bool ChatServicesClick(TForm2& w);
// Sends a file to the window's partner (the services menu's first item).
void SendFileToPartner(TForm2& w);
// Sends a file to the contact of a room member (the member menu).
void SendFileToMember(TForm2& w, const std::string& Login);
// The first contact with the window's session id (nullptr: none).
const Tklient* PartnerContact(const TForm2& w);
// "Volat": a voice call to the window's partner, or to a room member's contact.
void CallPartner(const TForm2& w);
void CallMember(const std::string& Login);
// "Videohovor" of a room member's menu: a video call to the member's contact.
void VideoCallMember(const std::string& Login);
// The index of the online own-network contact of a room member's login (0: none).
int OnlineMemberContact(const std::string& Login);
// Offers our desktop to the contact of a room member (the member menu).
void ShareDesktopWithMember(const std::string& Login);
