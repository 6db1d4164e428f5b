#pragma once
// Qt's own warnings that only repeat that no sound server runs become one line of ours.
#include <QString>

// What the log shows for Qt's message: the message itself, one plain notice for the first of
// the sound server's connection messages (SaidSoundServer then set), nothing for later ones.
QString FilteredLogLine(const QString& Message, bool& SaidSoundServer);

// Installs the filter in front of Qt's message output.
void InstallLogFilter();
