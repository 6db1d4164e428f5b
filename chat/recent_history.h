// The last history lines that a chat window shows when it opens empty.
#pragma once

#include <QString>

#include <vector>

#include "chat/history_file.h"

// The last Count records of contact Name in the file, oldest first. One forward pass
// decrypts only the names and keeps the places of at most Count matches; only those records
// are then read and decrypted, so memory stays bounded by Count whatever the file's size.
// Empty for Count <= 0, a missing or foreign file; stops at damage like THistoryFile::Load.
std::vector<TChatMess> LoadLastHistoryRecords(const QString& FileName, const void* Key, int KeyLen,
                                              const QString& Name, int Count);

// Date and time by DateFormatIndex and TimeFormatIndex ("d.m.yyyy h:nn:ss" and the others);
// the time is left out at exactly midnight; empty for a value that is no date.
QString HistoryDateTimeText(TDateTime When);

// The header of one history line: "Já (" / "Me (" for an own message, else the contact
// login and " (", then the date and time and ") :".
QString HistoryLineHeader(const TChatMess& Mess, const QString& ContactLogin);
