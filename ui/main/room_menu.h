// The group-chat submenu of the contact menu: "Nový" (a temporary room with the selected
// contacts) and one entry per open room window, which invites the selected contacts; and
// the main menu's "Diskuzní skupiny".
#pragma once

#include <QString>

class TForm1;

void ConnectRoomEntries(TForm1& f);
void Nov1Click(TForm1& f);
// The entry of room window number (once per window); removed when the room is left.
void AddRoomMenuEntry(int number, const QString& caption);
void RemoveRoomMenuEntry(int number);
