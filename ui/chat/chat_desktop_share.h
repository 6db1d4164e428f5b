// The chat window's "Shared desktop" item of its services menu: offers our desktop to the
// window's partner.
#pragma once

class TForm2;
class QAction;

// Adds the item to the window's services menu; its text follows the language.
QAction* AddShareDesktopItem(TForm2& w);
// What the item does: the partner is the first contact with the window's session id.
void ShareDesktopFromChat(const TForm2& w);
