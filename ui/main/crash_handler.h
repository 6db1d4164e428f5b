// The end of the program on an exception nothing handled: one fatal message in the current
// language, a crash log in the settings folder, then the program ends.
#pragma once

#include <QApplication>
#include <QString>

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
    std::function<void()> Terminate;                     // ends the program
};
TCrashHooks& CrashHooks();

// Main thread: the handler. Only the first exception of a run is shown; later ones end the
// program silently. Returns the crash log's path (empty when it could not be written).
QString HandleFatalException(const QString& message);
// Lets the next exception be shown again (a new run in the same process).
void ResetFatalHandler();
// Whether the program is ending on a fatal exception: the close-down then writes no file,
// since what it would write may be the state that failed.
bool FatalEnding();
// Any thread: hands the exception to the main thread's handler and waits until it returns
// (runs it directly on the main thread).
void ReportWorkerException(std::exception_ptr e);

// The text of an exception.
QString ExceptionText(std::exception_ptr e);
// The fatal message in the current language.
QString FatalMessageText();
