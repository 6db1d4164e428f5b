// The chat window's "Videocall" item of its services menu: places a video call to the
// window's partner.
#pragma once

class TForm2;
class QAction;

// Adds the item to the window's services menu; its text follows the language.
QAction* AddVideoCallItem(TForm2& w);
// What the item does: the partner is the first contact with the window's session id.
void VideoCallFromChat(const TForm2& w);
