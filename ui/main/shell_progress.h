// The folder picker and the taskbar progress of a window. The progress goes out as the
// launcher-entry signal that Linux docks read; where no dock listens nothing shows.
#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>

class QWidget;

// The modal folder dialog: title caption, rooted at root (none when empty), opening on
// directory. True when a folder was chosen (directory is then its path); false on cancel,
// directory unchanged.
bool SelectDirectory(const QString& caption, const QString& root, QString& directory,
                     QWidget* owner);

// The launcher entry: true once the session bus is reachable.
bool InitTaskbarList();
bool HasTaskbarList();
// State 1 indeterminate, 2 normal, 3 error, 4 paused, any other none. False without a bus.
bool SetTaskbarProgressState(QWidget* window, uint8_t state);
bool SetTaskbarProgressValue(QWidget* window, uint64_t completed, uint64_t total);

// The signal's properties for a state and the last progress (0..1).
QVariantMap LauncherEntryProperties(uint8_t state, double progress);
// The desktop file the docks match the signal with.
QString LauncherEntryAppUri();
