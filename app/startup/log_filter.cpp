/*
 * Takes the place of Qt's message handler and compares each message with its filtered form: an
 * unchanged one goes on to the earlier handler, a replaced one is printed to stderr, an empty one
 * is dropped.
 */
#include "app/startup/log_filter.h"

#include <QtGlobal>

#include <cstdio>

namespace {

bool SaidSoundServerOnce = false;
QtMessageHandler PreviousHandler = nullptr;

void FilterMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
    const QString line = FilteredLogLine(Message, SaidSoundServerOnce);
    if (line.isEmpty())
        return;
    if (line != Message) {
        std::fprintf(stderr, "%s\n", qPrintable(line));
        return;
    }
    if (PreviousHandler)
        PreviousHandler(Type, Context, Message);
}

}  // namespace

// The caller owns the flag, so the function keeps no state and can be run with a fresh one.
QString FilteredLogLine(const QString& Message, bool& SaidSoundServer) {
    if (!Message.startsWith(QLatin1String("PulseAudioService:")))
        return Message;
    if (SaidSoundServer)
        return QString();
    SaidSoundServer = true;
    return QStringLiteral("vantok: no sound server (PulseAudio) answers; sounds are off.");
}

void InstallLogFilter() {
    PreviousHandler = qInstallMessageHandler(FilterMessage);
}
