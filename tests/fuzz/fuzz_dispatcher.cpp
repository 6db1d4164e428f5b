// Arbitrary payloads through the dispatcher of a main window, in both phases and in every
// sign-in state. The first input byte chooses the phase and state; the rest is the payload.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <cstring>

#include "lang/ui_texts.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/form1.h"

namespace {

TForm1* Form = nullptr;

void NewForm() {
    delete Form;
    Form = new TForm1();
}

}  // namespace

// fontconfig keeps a cache it never frees; it shows up when a message window first draws a text.
// The NAT test's thread, started by a sign-in answer, runs on across inputs for up to 12 s; a
// leak check that catches it between starting and registering its stack takes its locals for
// leaks (the prober joins it when it goes, and the unit tests check it under LeakSanitizer).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:TNATprober::Execute\nleak:TUdpEndpoint::ReceiveLoop\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_dispatcher";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);
    app->setQuitOnLastWindowClosed(false);
    CreateMessageWindows();
    ResetSettingsToDefaults();
    LanguageIndex = 1;
    AssignUiTexts(1);
    // Message windows a handler opens (modal ones too) are closed at once.
    auto* closer = new QTimer(app);
    QObject::connect(closer, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->isWindow() && w != Form)
                w->close();
    });
    closer->start(0);
    NewForm();
    // Fonts and the message window are set up once here, not inside the first input.
    DlgWin.ShowMsg(2, false, "fuzz");
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const uint8_t select = data[0];
    const size_t len = std::min(size - 1, Form->RecvBuffer.size());
    if (ShutdownDone)
        NewForm();  // a refused key offer closes the window

    ChannelEncrypted = (select & 0x01) != 0;
    SessionState = (select >> 1) & 0x03;
    LoginMode = (select & 0x08) ? 2 : 1;
    JabberAccount = (select & 0x10) != 0;
    ConnectionBroken = false;
    QuitRequested = false;
    NoAutoReconnect = false;
    Form->SessionClosed = false;

    std::memcpy(Form->RecvBuffer.data(), data + 1, len);
    FrameLength = static_cast<uint32_t>(len);
    Form->DispatchFrame();
    QCoreApplication::processEvents();
    return 0;
}
