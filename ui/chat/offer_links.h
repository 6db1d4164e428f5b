// The chat window's part in offers from a contact (a file, a game invitation): the window that
// shows the offer and its pair of command links.
#pragma once

#include <QString>
#include <cstdint>

#include "ui/chat/chat_window.h"

struct Tklient;

// The last contact with this session id, 0 when none.
int ContactOfId(uint8_t id);

// A chat window for an offer from contact c (session id sender): picked, cleared when reused,
// bound to the contact, captioned with captionText and given the partner's header line.
// nullptr when the window limit is reached (the limit is shown).
TForm2* OpenOfferWindow(const Tklient& c, uint8_t sender, const QString& captionText);

// Writes the offer's two command links after a spacer (link with yesCommand, then with
// noCommand) and shows the window as waiting, with its alert.
void AddOfferLinks(TForm2& w, Tlnks link, const QString& yesCommand, const QString& yesText,
                   const QString& noCommand, const QString& noText);

// Removes the pair of links that starts at jump id first and its three view items.
void RemoveOfferLinks(TForm2& w, int first);
