/*
 * Copies the running program's file over a target path and can start the result. The data goes
 * through a QSaveFile, so the target stays as it was until commit() replaces it in one step.
 * Failures come back as text in the outcome, which the caller passes to ReportUpdaterError.
 */
#include "app/startup/updater.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QSaveFile>
#include <QThread>

#include <cstdio>

#include "app/utils/fields.h"

namespace {

const char* const kNotWritable =
    "Nelze aktualizovat aplikaci Vantok v daném umístění. Zápis odmítnut!";
const char* const kCopyFailed =
    "Aktualizace aplikace Vantok se nezdařila: novou verzi nelze zkopírovat.\n"
    "Updating Vantok failed: the new version could not be copied.";

// Opens a temporary file beside the target, retrying while the target is not writable.
bool OpenTargetForWriting(QSaveFile& out, const TUpdaterTiming& timing, int& attempts) {
    QElapsedTimer sinceFirstTry;
    sinceFirstTry.start();
    for (;;) {
        ++attempts;
        if (out.open(QIODevice::WriteOnly)) {
            return true;
        }
        // Checked after a failed try, so at least one is made even with a limit of 0. With the
        // default 500 and 10000 ms, tries that fail quickly number about 21.
        if (sinceFirstTry.elapsed() > timing.GiveUpAfterMs) {
            return false;
        }
        QThread::msleep(static_cast<unsigned long>(timing.RetryIntervalMs));
    }
}

// The size is taken once: a file that ends sooner fails in the loop, one that has grown fails at
// atEnd(). A file of 150000 bytes is copied as 65536, 65536 and 18928.
bool CopyWhole(QFile& in, QSaveFile& out) {
    char chunk[64 * 1024];
    qint64 copied = 0;
    const qint64 total = in.size();
    while (copied < total) {
        const qint64 got = in.read(chunk, sizeof chunk);
        if (got <= 0) {
            return false;
        }
        if (out.write(chunk, got) != got) {
            return false;
        }
        copied += got;
    }
    return in.atEnd();
}

}  // namespace

TUpdaterMode UpdaterModeOf(const QStringList& args) {
    // Program, switch and target are all needed; "vantok -update" alone gives None and starts the
    // client.
    if (args.size() < 3) {
        return TUpdaterMode::None;
    }
    const QString first = args.at(1).toLower();
    if (first == QLatin1String("-update")) {
        return TUpdaterMode::Update;
    }
    if (first == QLatin1String("-updaterun")) {
        return TUpdaterMode::UpdateRun;
    }
    return TUpdaterMode::None;
}

QStringList PassedOnSwitches() {
    QStringList switches;
    // The mode switch is not among these, or the started copy would run as an updater again.
    for (const char* name : {"-ravudoz", "-nosplash", "-noskin"}) {
        if (HasSwitch(QString::fromLatin1(name))) {
            switches << QString::fromLatin1(name);
        }
    }
    return switches;
}

TUpdaterOutcome RunUpdater(const QStringList& args, const QString& ownFile,
                           const TUpdaterTiming& timing) {
    TUpdaterOutcome outcome;
    const TUpdaterMode mode = UpdaterModeOf(args);
    // args.at(2) below relies on this check.
    if (mode == TUpdaterMode::None) {
        outcome.Error = QString::fromUtf8(kCopyFailed);
        return outcome;
    }
    const QString target = args.at(2);
    // Asked before commit(), which creates a missing target.
    const bool targetExisted = QFileInfo::exists(target);

    QSaveFile out(target);
    if (!OpenTargetForWriting(out, timing, outcome.Attempts)) {
        outcome.Error = QString::fromUtf8(kNotWritable);
        return outcome;
    }
    QFile in(ownFile);
    bool ok = in.open(QIODevice::ReadOnly) && CopyWhole(in, out);
    if (ok && !targetExisted) {
        // A new target gets the own file's permissions (an existing one keeps its own).
        ok = out.setPermissions(in.permissions());
    }
    in.close();
    if (!ok) {
        // Makes the commit() below drop the temporary file and fail.
        out.cancelWriting();
    }
    // commit() stands on the left so that it runs after a failed copy too; the other order would
    // skip it.
    ok = out.commit() && ok;
    if (!ok) {
        outcome.Error = QString::fromUtf8(kCopyFailed);
        return outcome;
    }
    outcome.Replaced = true;

    if (mode == TUpdaterMode::UpdateRun) {
        // A failure to start the updated program is silent.
        outcome.Started = QProcess::startDetached(target, PassedOnSwitches());
    }
    return outcome;
}

void ReportUpdaterError(const QString& text) {
    // The cast gives null for a plain QCoreApplication, which cannot show widgets.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        QMessageBox::critical(nullptr, QStringLiteral("Vantok"), text);
    } else {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
}
