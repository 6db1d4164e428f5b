// The antivirus run on a finished transfer's file: the program the user chose in the options,
// started with the file's full path as its one argument. No shell is involved, so a received
// file's name is never read as a command.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Whether a finished file goes to the antivirus: the check on and a program path longer than
// 9 characters.
bool AntivirusWanted(bool check, const QString& program);

// How the program is started (QProcess::startDetached by default); true when it started.
using TStartProgram = std::function<bool(const QString& program, const QStringList& arguments)>;

// Starts program on file (made absolute); false when it could not be started.
bool StartAntivirus(const QString& program, const QString& file, const TStartProgram& start = {});
