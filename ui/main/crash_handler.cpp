#include "ui/main/crash_handler.h"

#include <QDateTime>
#include <QFile>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QWidget>

#include <execinfo.h>

#include <atomic>
#include <cstdlib>

#include "lang/languages.h"
#include "settings/settings_globals.h"

namespace {

std::atomic<bool> Handled{false};

QStringList StackLines() {
    void* frames[64];
    const int n = backtrace(frames, 64);
    QStringList out;
    char** names = backtrace_symbols(frames, n);
    if (!names) {
        return out;
    }
    for (int i = 0; i < n; ++i) {
        out << QString::fromLocal8Bit(names[i]);
    }
    std::free(names);
    return out;
}

QString WriteCrashLog(const QString& message) {
    if (ProfileDir.isEmpty()) {
        return QString();
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh-mm-ss"));
    const QString path = ProfileDir + QStringLiteral("VantokExceptionLog ") + stamp + QStringLiteral(".log");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return QString();
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray text = message.toUtf8() + '\n';
    for (const QString& line : StackLines()) {
        text += line.toUtf8() + '\n';
    }
    if (f.write(text) != text.size()) {
        return QString();
    }
    return path;
}

}  // namespace

TCrashHooks& CrashHooks() {
    static TCrashHooks hooks{
        [](const QString& text) {
            QMessageBox::critical(nullptr, QStringLiteral("Vantok"), text);
        },
        [] { QCoreApplication::exit(EXIT_FAILURE); },
    };
    return hooks;
}

QString FatalMessageText() {
    if (LanguageIndex == 0) {
        return QString::fromUtf8(
            "KRITICKÁ CHYBA! Nastala neočekávaná chyba. Spusťte prosím aplikaci znovu.");
    }
    return QStringLiteral("CRITICAL FAULT! Unexpected error occured. Please restart application.");
}

QString ExceptionText(std::exception_ptr e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return QString::fromLocal8Bit(x.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
    return QString();
}

QString HandleFatalException(const QString& message) {
    if (Handled.exchange(true)) {
        return QString();  // already ending
    }
    const QString log = WriteCrashLog(message);
    if (CrashHooks().ShowFatal) {
        CrashHooks().ShowFatal(FatalMessageText());
    }
    if (CrashHooks().Terminate) {
        CrashHooks().Terminate();
    }
    return log;
}

void ResetFatalHandler() {
    Handled = false;
}

bool FatalEnding() {
    return Handled;
}

void ReportWorkerException(std::exception_ptr e) {
    const QString text = ExceptionText(e);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        HandleFatalException(text);
        return;
    }
    QMetaObject::invokeMethod(app, [text] { HandleFatalException(text); },
                              Qt::BlockingQueuedConnection);
}

bool TVantokApplication::notify(QObject* receiver, QEvent* event) {
    // A widget of a window that is not on screen is polished when the window is shown (the
    // show polishes it with all its children), not by the request each new widget posts:
    // windows made at start-up for later use then take neither the style's time before the
    // sign-in nor its memory before they are used.
    if (event->type() == QEvent::PolishRequest && receiver->isWidgetType() &&
        !static_cast<QWidget*>(receiver)->window()->isVisible()) {
        return true;
    }
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleFatalException(ExceptionText(std::current_exception()));
    }
    return false;
}
