/*
 * Turns an uncaught exception into a log file, a message box and the end of the program.
 * TVantokApplication::notify catches what event handlers throw, and ReportWorkerException brings
 * in exceptions from other threads; both end in HandleFatalException. That writes the log, picks
 * the message by whether the log exists and whether a report was already agreed to, and then calls
 * Terminate. Boxes, sending and exit go through the replaceable hooks of CrashHooks, and Handled
 * blocks a second pass until ResetFatalHandler clears it.
 */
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
#include "ui/main/update_flow.h"

namespace {

std::atomic<bool> Handled{false};
bool ReportOffered = false;  // the user answered Yes to the report question in this run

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
    // backtrace_symbols returns one allocated block, so only the array is freed, not the strings
    // in it.
    std::free(names);
    return out;
}

QStringList LogLines(const QString& message) {
    return QStringList{message} + StackLines();
}

QString WriteCrashLog(const QStringList& lines) {
    if (ProfileDir.isEmpty()) {
        return QString();
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh-mm-ss"));
    const QString path = ProfileDir + QStringLiteral("VantokExceptionLog ") + stamp + QStringLiteral(".log");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return QString();
    }
    // Narrowed to the owner before any text is written.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray text;
    for (const QString& line : lines) {
        text += line.toUtf8() + '\n';
    }
    // A short write counts as no log, so the user is not pointed to an incomplete file.
    if (f.write(text) != text.size()) {
        return QString();
    }
    return path;
}

}  // namespace

TCrashHooks& CrashHooks() {
    // Built on first use and shared after that; callers get a reference and can replace single
    // hooks.
    static TCrashHooks hooks{
        [](const QString& text) {
            QMessageBox::critical(nullptr, QStringLiteral("Vantok"), text);
        },
        [](const QString& text) {
            return QMessageBox::critical(nullptr, QStringLiteral("Vantok"), text,
                                         QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        },
        [](const QString& url) { CurlFetchText(ProxyHost, ProxyPort)(url, 5000, 5000); },
        [] { QCoreApplication::exit(EXIT_FAILURE); },
    };
    return hooks;
}

QString CrashLogMessageText(const QString& logPath, bool askReport) {
    QString text = LanguageIndex == 0
                       ? QString::fromUtf8("KRITICKÁ CHYBA! Pošlete prosím záznam na \"") +
                             BugReportAddress + QString::fromUtf8("\" k rozboru.\r\n")
                       : QStringLiteral("CRITICAL FAULT! Please send log to \"") + BugReportAddress +
                             QStringLiteral("\" for analyze.\r\n");
    text += logPath;
    if (askReport) {
        text += QStringLiteral("\r\n\r\n") +
                (LanguageIndex == 0 ? QString::fromUtf8("Chcete odeslat hlášení o chybě?")
                                    : QStringLiteral("Do you want to send the error report?"));
    }
    return text;
}

QString CrashReportUrl(const QStringList& lines) {
    QByteArray text;
    for (const QString& line : lines) {
        text += line.toUtf8() + "\r\n";
    }
    QByteArray coded = text.toBase64();
    // These three characters have a meaning of their own in a URL query; a plus, for one, is
    // commonly read as a space. The line "ab" with its CR LF encodes to YWINCg== and goes out as
    // YWINCg%3D%3D.
    coded.replace("=", "%3D").replace("+", "%2B").replace("/", "%2F");
    return QStringLiteral("http://") + WebSiteHost + QStringLiteral("/sendreport.php?text=") +
           QString::fromLatin1(coded);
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
        // Rethrowing is the way to reach the object behind an exception_ptr. A null pointer throws
        // nothing and gives an empty string.
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return QString::fromLocal8Bit(x.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
    return QString();
}

QString HandleFatalException(const QString& message) {
    // The exchange tests and sets in one step. A message box runs its own event loop, so another
    // handler can throw while the first fatal box is open; that call ends here with an empty path.
    if (Handled.exchange(true)) {
        return QString();  // already ending
    }
    const QStringList lines = LogLines(message);
    const QString log = WriteCrashLog(lines);
    TCrashHooks& hooks = CrashHooks();
    if (log.isEmpty()) {
        // Nothing the user could send: the plain message.
        if (hooks.ShowFatal) {
            hooks.ShowFatal(FatalMessageText());
        }
    } else if (ReportOffered) {
        if (hooks.ShowFatal) {
            hooks.ShowFatal(CrashLogMessageText(log, false));
        }
    } else if (hooks.AskReport && hooks.AskReport(CrashLogMessageText(log, true))) {
        // Only a Yes is remembered: after a No, a new exception following ResetFatalHandler asks
        // again.
        ReportOffered = true;
        if (hooks.SendReport && !WebSiteHost.isEmpty()) {
            hooks.SendReport(CrashReportUrl(lines));
        }
    }
    if (CrashHooks().Terminate) {
        // The default hook only asks the event loop to quit, so control comes back and the log
        // path is still returned.
        CrashHooks().Terminate();
    }
    return log;
}

void ResetFatalHandler(bool sameRun) {
    Handled = false;
    if (!sameRun) {
        ReportOffered = false;
    }
}

bool FatalEnding() {
    return Handled;
}

void ReportWorkerException(std::exception_ptr e) {
    const QString text = ExceptionText(e);
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call to the current thread would wait for itself forever, so the main
    // thread calls the handler directly. The same path serves when there is no application object
    // to queue to.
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
        // Exceptions must not travel through Qt's event loop, so this one ends here and the event
        // is reported as not handled.
        HandleFatalException(ExceptionText(std::current_exception()));
    }
    return false;
}
