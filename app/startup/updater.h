// Updater mode: the program run as its own installer copies its file over an installed copy
// and, when asked, starts that copy.
#pragma once

#include <QString>
#include <QStringList>

enum class TUpdaterMode { None, Update, UpdateRun };

// The updater mode of a command line (entry 0 is the program): entry 1, in any case, is
// "-update" or "-updaterun" and a target path follows as entry 2.
TUpdaterMode UpdaterModeOf(const QStringList& args);

// The switches that -updaterun passes on to the started program, in their fixed order,
// each one a separate argument: those of -ravudoz, -nosplash and -noskin present now.
QStringList PassedOnSwitches();

struct TUpdaterTiming {
    int RetryIntervalMs = 500;
    int GiveUpAfterMs = 10000;
};

struct TUpdaterOutcome {
    bool Replaced = false;  // the target holds a full copy of the own file
    bool Started = false;   // -updaterun started the target
    int Attempts = 0;       // tries to open the target for writing
    QString Error;          // the failure message, empty when the copy succeeded
};

// Runs updater mode for args (UpdaterModeOf(args) must not be None): writes ownFile into a
// temporary file beside the target, renames it over the target and, for -updaterun, starts
// the target with PassedOnSwitches(). A failed copy starts nothing.
TUpdaterOutcome RunUpdater(const QStringList& args, const QString& ownFile,
                           const TUpdaterTiming& timing = {});

// Shows an updater failure: an error box when a window can be shown, else on stderr.
void ReportUpdaterError(const QString& text);
