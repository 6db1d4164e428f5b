// The end of the program on an exception nothing handled: a crash log in the settings folder,
// one fatal message in the current language with the log's path and, once in a run, the
// question whether to send the report; then the program ends.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

// The application object: an exception escaping an event handler ends in the fatal handler.
class TVantokApplication : public QApplication {
public:
    TVantokApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

struct TCrashHooks {
    std::function<void(const QString& text)> ShowFatal;  // modal error box
    std::function<bool(const QString& text)> AskReport;  // modal error box, Yes (true) or No
    std::function<void(const QString& url)> SendReport;  // GET, the answer ignored
    std::function<void()> Terminate;                     // ends the program
};
TCrashHooks& CrashHooks();

// Main thread: the handler. Only the first exception of a run is shown; later ones end the
// program silently. Returns the crash log's path (empty when it could not be written).
QString HandleFatalException(const QString& message);
// Lets the next exception be shown again: a new run in the same process, or the same run
// (the report question then stays answered).
void ResetFatalHandler(bool sameRun = false);
// Whether the program is ending on a fatal exception: the close-down then writes no file,
// since what it would write may be the state that failed.
bool FatalEnding();
// Any thread: hands the exception to the main thread's handler and waits until it returns
// (runs it directly on the main thread).
void ReportWorkerException(std::exception_ptr e);

// The text of an exception.
QString ExceptionText(std::exception_ptr e);
// The fatal message in the current language, when no crash log could be written.
QString FatalMessageText();
// The fatal message that points at the crash log, with the report question or without it.
QString CrashLogMessageText(const QString& logPath, bool askReport);
// The report's address: the log lines, each ended by CR LF, in Base64 with "=", "+" and "/"
// escaped.
QString CrashReportUrl(const QStringList& lines);
