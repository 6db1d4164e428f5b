/*
 * Shows the program's settings in a tabbed window and stores them back when OK is pressed.
 * BuildPages creates the controls and ties check boxes, combo boxes and sliders to global settings
 * through the Boxes and Numbers lists. FormShow copies the globals into the controls, and
 * sBitBtn1Click copies them back, applies the side effects and closes. Some controls act before
 * OK: the theme, the language, the main window's look and the rows of the sound page. Retranslate
 * has to run before FormShow, because it creates the combo items that FormShow selects. While
 * Refreshing is true, handlers that check it treat a change as loading, not as the user's input.
 */
#include "ui/dialogs/options_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSlider>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>

#include "app/utils/wire_text.h"
#include "crypto/md5.h"
#include "lang/languages.h"
#include "settings/settings_file.h"
#include "settings/settings_globals.h"
#include "ui/controls/is_tab_control.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/options_hints.h"
#include "ui/dialogs/options_phone_page.h"
#include "ui/dialogs/options_video_page.h"
#include "ui/dialogs/proxy_detector.h"
#include "ui/controls/contact_list_box.h"
#include "chat/chat_pool.h"
#include "ui/chat/chat_tab_container.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "lang/ui_texts.h"
#include "session/session_state.h"
#include "ui/dialogs/dlg_yes_no.h"
#include "ui/main/form1.h"
#include "ui/main/shell_progress.h"
#include "ui/main/sounds.h"
#include "ui/main/themes.h"

TForm5* Form5 = nullptr;
// True just while SwitchChatMode runs SwitchChatWindowMode, so code reached from that call can
// tell a mode switch from other work on the chat windows.
bool ChatModeSwitch = false;

// A row's position is also its item index in SNDpicker, so reordering rows reorders the picker.
// The number after the own-file flag is a different index: it selects the entry in SoundFiles and
// SoundVolumes. Row 2, for instance, uses entry 6 there. A null jabber pointer means the event has
// no separate switch for jabber contacts. The row count 7 is repeated in the loops and in the
// clamps to 0..6.
const TSoundEventRow SoundEventRows[7] = {
    {"Nová textová zpráva", "Incoming message", &sfMessageOn, &sfMessageOwnFile, 1, &sjMessage,
     int(TSoundEvent::Message)},
    {"Příjem souboru", "New file transfer", &sfFileOfferOn, &sfFileOfferOwnFile, 2, nullptr,
     int(TSoundEvent::FileOffer)},
    {"Dokončení přenosu souboru", "File transfer finished", &sfTransferDoneOn,
     &sfTransferDoneOwnFile, 6, nullptr, int(TSoundEvent::TransferDone)},
    {"Kontakt se přihlásil", "User is online now", &sfContactOnlineOn, &sfContactOnlineOwnFile,
     3, &sjContactOnline, int(TSoundEvent::ContactOnline)},
    {"Kontakt se odhlásil", "User came to offline", &sfContactOfflineOn,
     &sfContactOfflineOwnFile, 4, &sjContactOffline, int(TSoundEvent::ContactOffline)},
    {"Vyzvánění telefonu", "Phone ringing", &sfCallRingOn, &sfCallRingOwnFile, 5, nullptr,
     int(TSoundEvent::CallRing)},
    {"Vyzvánění videohovoru", "Videocall ringing", &sfVideoRingOn, &sfVideoRingOwnFile, 7,
     nullptr, int(TSoundEvent::VideoRing)},
};

namespace {

// The page step equals the single step, so a click beside the handle moves it as far as an arrow
// key does. The parent owns the slider.
QSlider* NewSlider(QWidget* parent, int lo, int hi, int step) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setRange(lo, hi);
    s->setSingleStep(step);
    s->setPageStep(step);
    return s;
}

// Renames the items in place instead of clearing the list, so the selection survives a change of
// language. Items beyond the given list keep their text, which spares the "---" entries FormShow
// may have added. Signals are blocked because neither the added items nor the restored index is a
// choice by the user.
void SetItems(QComboBox* c, const QStringList& items) {
    const int keep = c->currentIndex();
    const QSignalBlocker block(c);
    while (c->count() < items.size()) {
        c->addItem(QString());
    }
    for (int i = 0; i < items.size(); ++i) {
        c->setItemText(i, items[i]);
    }
    // Adding the first item to an empty combo box makes Qt select it. Restoring the index puts
    // back -1 in that case, until FormShow selects the stored value.
    c->setCurrentIndex(keep);
}

// The language is picked at the moment of the call, so the result goes stale when the language
// changes and Retranslate has to build it again.
QStringList Items(std::initializer_list<std::pair<const char*, const char*>> list) {
    QStringList out;
    for (const auto& [cz, en] : list) {
        out << LangText(cz, en);
    }
    return out;
}

// An index outside the list selects nothing rather than a neighbouring item: 7 in a list of six
// gives -1.
void SetIndex(QComboBox* c, int i) {
    c->setCurrentIndex(i >= 0 && i < c->count() ? i : -1);
}

}  // namespace

// Writing and removing the entry both use this path, so the two cannot drift apart.
QString AutostartFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/vantok.desktop");
}

// Creates or removes the autostart entry and returns whether the wanted state was reached. Turning
// it off when there is no file counts as success. The path is quoted here, so callers pass it
// plain.
bool WriteAutostartEntry(bool on, const QString& programPath) {
    const QString path = AutostartFilePath();
    if (!on) {
        return !QFile::exists(path) || QFile::remove(path);
    }
    // QSaveFile does not create missing folders, and a new user account may have no autostart
    // folder yet. mkpath also succeeds when the folder exists.
    if (!QDir().mkpath(QFileInfo(path).path())) {
        return false;
    }
    // The program path is quoted as desktop entries want: backslash, quote, backtick and
    // dollar sign escaped.
    QString quoted = programPath;
    // The backslash has to be handled first. The later rounds insert backslashes of their own,
    // which would be doubled if its turn came after them: a quote must become \" and not \\".
    for (const QChar c : {QChar('\\'), QChar('"'), QChar('`'), QChar('$')}) {
        quoted.replace(c, QStringLiteral("\\") + c);
    }
    // The text goes to a temporary file that replaces the entry on commit, so a failed write
    // leaves the previous entry whole.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QString text = QStringLiteral(
                             "[Desktop Entry]\nType=Application\nName=Vantok\nExec=\"%1\" "
                             "-nosplash\nX-GNOME-Autostart-enabled=true\n")
                             .arg(quoted);
    f.write(text.toUtf8());
    // commit also returns false when an earlier write failed, so the result of write needs no
    // check of its own.
    return f.commit();
}

// Accepts 1 to 64999 with blanks around the number. Empty text, text that is no number and values
// outside the range give the fallback: " 5000 " yields 5000, while "65000" yields the fallback.
int PortFromField(const QString& text, int fallback) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok && v >= 1 && v <= 64999 ? v : fallback;
}

// The order matters. The controls come first, then the function members that their handlers call,
// then Retranslate, then FormShow. Loading a ticked opt21 or opt22 raises toggled, and those
// handlers call ApplyMainOnTop and ApplyMainAlpha without checking that they are set.
TForm5::TForm5(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    setObjectName(QStringLiteral("Form5"));
    resize(460 + 105, 390);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    ISTabControl1 = new TISTabControl(this);
    ISTabControl1->SetTabWidth(105);
    ISTabControl1->SetTabHeight(30);
    ISTabControl1->SetShowFrame(false);
    QFont active = ISTabControl1->font();
    active.setBold(true);
    active.setItalic(true);
    ISTabControl1->ActiveFont = active;
    ISTabControl1->setMinimumWidth(105 + 340);
    outer->addWidget(ISTabControl1, 1);

    auto* pageArea = new QWidget(ISTabControl1);
    auto* pageLayout = new QVBoxLayout(pageArea);
    // The page area covers the whole tab control, so its left margin keeps the pages off the tabs:
    // 105 for the tab width and 5 as a gap.
    pageLayout->setContentsMargins(110, 0, 0, 0);
    auto* areaLayout = new QVBoxLayout(ISTabControl1);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->addWidget(pageArea);
    // The loop index identifies a page from here on. It is the position in PagePanels, in the tab
    // control's Pages and in the tab texts of Retranslate, and ShowPage names pages 4 and 5 by
    // number. A page inserted in the middle shifts them all.
    for (int i = 0; i < 9; ++i) {
        auto* page = new QWidget(pageArea);
        page->setObjectName(QStringLiteral("page%1").arg(i));
        new QVBoxLayout(page);
        pageLayout->addWidget(page);
        page->hide();
        PagePanels.push_back(page);
        ISTabControl1->Pages.Add(QString());
    }
    sBitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    sBitBtn1->setObjectName(QStringLiteral("sBitBtn1"));
    // OK lies outside the layouts, over the tab column at y = 390 - 40 = 350. raise() keeps it
    // above the tab control, which fills the window.
    sBitBtn1->setGeometry(8, 390 - 40, 90, 28);
    sBitBtn1->raise();
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });

    BuildPages();
    ISTabControl1->OnPageChanged = [this] { ISTabControl1PageChanged(); };

    // Creation: the defaults the window keeps for what the settings do not give.
    if (TimeLagHours == 255) {
        // Not set yet: the local time zone's offset in whole hours, within -11..12.
        int hours = QDateTime::currentDateTime().offsetFromUtc() / 3600;
        // The division drops part hours: +5:30 is 19800 seconds, and 19800 / 3600 gives 5. An
        // offset beyond the range, such as +13, becomes 0 and not the nearest end.
        if (hours < -11 || hours > 12) hours = 0;
        TimeLagHours = hours;
    }
    // The same floor as the lower end of opt22slid. It keeps the main window visible, since 70 /
    // 255 is an opacity of about 0.27.
    if (WindowAlpha < 70) {
        WindowAlpha = 70;
    }
    // opt4, the box for this flag, is hidden, so the user could not turn it off in this window; it
    // therefore starts cleared.
    ofRemoveFinished = false;
    // Every chat window waits for its tab, or stands alone.
    for (int n = 1; n <= ChatPoolSize; ++n) {
        // Window numbers run from 1 to ChatPoolSize inclusive. The tab state is set for all of
        // them, while the dock button is touched just where MadeChatWindow returns a window.
        ChatWinStates.Window(n).TabIndex = ofChatTabs ? TabNotDocked : TabOwnWindow;
        if (TForm2* w = MadeChatWindow(n)) w->ShowDockButton(false);
    }
    ProgramPath = QCoreApplication::applicationFilePath();
    // From here on the function members connect the handlers in BuildPages to the main window, the
    // message boxes and the sounds. This one ignores its argument: the handler of opt21 stores
    // ofMainOnTop first, and WMActivate is called with the window's present active state.
    ApplyMainOnTop = [](bool) {
        if (Form1) Form1->WMActivate(Form1->isActiveWindow());
    };
    // Scales 0..255 to the 0..1 that Qt expects, so 255 is opaque. Nothing is set while the main
    // window is hidden.
    ApplyMainAlpha = [](int alpha) {
        if (Form1 && Form1->isVisible()) Form1->setWindowOpacity(alpha / 255.0);
    };
    // Called from sBitBtn1Click once the globals hold the new values, because it reads them. The
    // contact list is rebuilt just when hiding of offline users changed; otherwise a repaint is
    // enough.
    ApplyToMainWindow = [](bool hideOfflineChanged) {
        if (!Form1) return;
        // Inactivity: the timer runs exactly with automatic away, counting from now.
        Form1->MouseActTimer.SetEnabled(ofAutoAway);
        Form1->OwnStatus.ResetIdle();
        if (!ofAutoReconnect) {
            // A reconnection already under way would go on after the user turned the option off,
            // so the timer and its flag are both cleared.
            Form1->AutoReconnecter.Stop();
            AutoReconnecting = false;
        }
        if (Form1->ListBox1) {
            if (hideOfflineChanged) Form1->ListBox1->RebuildContactList();
            Form1->ListBox1->viewport()->update();
        }
        if (Form1->Skrtofflineuivatele1) Form1->Skrtofflineuivatele1->setChecked(ofHideOffline);
    };
    // Without a main window the answer is an empty string, which the handler of opt14 takes as no
    // password to hash.
    PasswordText = [] { return Form1 ? Form1->PasswordText : QString(); };
    OnClosed = [] {
        if (Form1) Form1->setEnabled(true);
    };
    Warn = [this](const QString& text) {
        QMessageBox::warning(this, windowTitle(), text);
    };
    // Uses show() and not exec(), so the caller goes on at once and the box must delete itself
    // when closed. Warn, in contrast, waits until the user has answered.
    Notice = [this](const QString& text) {
        auto* box = new QMessageBox(QMessageBox::Information, windowTitle(), text,
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    };
    // Without the dialog the answer is no, so a question that cannot be asked never leads to the
    // action.
    AskYesNo = [](const QString& text) { return DlgYesNo && DlgYesNo->Ask(text); };
    PickSoundFile = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QStringLiteral("*.wav"),
                                            QStringLiteral("WAVE (*.wav)"));
    };
    // Takes a row number of SoundEventRows and passes on that row's Event, so callers need to know
    // just the picker's index.
    PlaySample = [](int row) {
        if (Form1 && Form1->Sounds)
            Form1->Sounds->PlayEventSound(static_cast<TSoundEvent>(SoundEventRows[row].Event));
    };
    SoundDeviceOpen = [] { return Form1 && Form1->Sounds && Form1->Sounds->DeviceOpen(); };
    OpenSoundDevice = [] { return Form1 && Form1->Sounds && Form1->Sounds->OpenDevice(); };
    // An empty result means the user cancelled, and the callers then keep the old folder. A
    // confirmed choice never comes back empty, because the root is the last resort.
    PickFolder = [this](const QString& title) {
        QString dir;
        if (!SelectDirectory(title, QString(), dir, this)) {
            return QString();
        }
        // A chosen item without a path: the documents folder, else the root.
        if (dir.isEmpty()) {
            dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        }
        return dir.isEmpty() ? QDir::rootPath() : dir;
    };
    // Has to come before FormShow: it fills the combo boxes, and on an empty one SetIndex could
    // select nothing but -1.
    Retranslate();
    RegisterLanguageWindow(this, [this] { Retranslate(); });
    FormShow();
    ISTabControl1->SetPageIndex(0);
    // The themes on or off as the command line says, then the stored theme.
    if (ThemesOn() != SkinsEnabled) {
        SetThemesOn(SkinsEnabled);
    }
    // Called directly because selecting an item in code does not raise activated. The item equals
    // SkinIndex here, so the call does not turn the themes on when the command line has them off.
    sComboBox4Change(SkinIndex);
}

// One call is enough for a new on/off setting: through Boxes it is loaded by FormShow, stored by
// sBitBtn1Click and labelled by Retranslate. The setting pointer is used without a check, so it
// must be valid for as long as the window lives. The page's layout sets the box below those added
// before it.
QCheckBox* TForm5::AddBox(QWidget* page, const char* name, bool* setting, const char* cz,
                          const char* en) {
    auto* b = new QCheckBox(page);
    b->setObjectName(QString::fromLatin1(name));
    page->layout()->addWidget(b);
    Boxes.push_back({name, setting, b, cz, en});
    return b;
}

// Finds a box by the exact name given to AddBox, case included. An unknown name gives null, so the
// caller has to check.
QCheckBox* TForm5::Box(const char* name) const {
    for (const TOptionBox& b : Boxes) {
        if (qstrcmp(b.Name, name) == 0) {
            return b.Box;
        }
    }
    return nullptr;
}

// The same search over Numbers. Controls that are loaded by hand are not found: JvxSlider3 and
// opt28, for example, give null.
QWidget* TForm5::Number(const char* name) const {
    for (const TOptionNumber& n : Numbers) {
        if (qstrcmp(n.Name, name) == 0) {
            return n.Control;
        }
    }
    return nullptr;
}

// Runs once, before anything that reads the controls. The order in which widgets are added is
// their order on the page, and labels created without text are filled by Retranslate. Handlers
// that link controls stand at the end, when the controls of every page exist.
void TForm5::BuildPages() {
    // ---- Main
    QWidget* p = PagePanels[0];
    opt1 = AddBox(p, "opt1", &ofLoginDialog, "Po spuštění vyvolat přihlašovací dialog",
                  "Show Sign in dialog after Vantok start");
    opt14 = AddBox(p, "opt14", &ofAutoLogin, "Automaticky přihlásit (heslo bude uloženo lokálně)",
                   "Log me in automatically after Vantok starts");
    opt10 = AddBox(p, "opt10", &ofStartWithWindows, "Spustit Vantok po přihlášení",
                   "Run Vantok after log in");
    opt11 = AddBox(p, "opt11", &ofEventAlerts, "Zobrazit informační miniokno pro nové události",
                   "Show information minidialog for new events");
    opt24 = AddBox(p, "opt24", &ofJabberAlerts,
                   "Informační miniokno pro události jabber transportu",
                   "Show information minidialog for jabber events");
    opt23 = AddBox(p, "opt23", &ofBlockedAlerts,
                   "Zobrazit informační miniokno při zablokování klienta",
                   "Inform me if blocked user has sent something");
    opt20 = AddBox(p, "opt20", &ofShowAvatars, "Zobrazovat avatary uživatelů",
                   "Show avatars of users");
    opt21 = AddBox(p, "opt21", &ofMainOnTop, "Hlavní okno vždy nahoře",
                   "Main window always on top");
    opt22 = AddBox(p, "opt22", &ofMainTransparent, "Průhlednost hlavního okna:",
                   "Main window transparency");
    opt22slid = NewSlider(p, 70, 255, 5);
    opt22slid->setObjectName(QStringLiteral("opt22slid"));
    p->layout()->addWidget(opt22slid);
    // Numbers does for integers what Boxes does for ticks: FormShow loads the setting and
    // sBitBtn1Click stores it, as the index of a combo box or the position of a slider.
    Numbers.push_back({"opt22slid", &WindowAlpha, opt22slid});
    opt27 = AddBox(p, "opt27", &ofAutoAway, "Automaticky stav \"pryč\" při neaktivitě:",
                   "Set \"I am away\" after no activity for:");
    opt27comb = new QComboBox(p);
    // The setting holds the position and not the minutes, so 1 stands for 10 min. The texts are
    // the same in both languages, hence they are set here and not in Retranslate.
    opt27comb->addItems({"5 min", "10 min", "20 min", "30 min", "45 min", "60 min"});
    p->layout()->addWidget(opt27comb);
    Numbers.push_back({"opt27comb", &AwayTimeIndex, opt27comb});
    opt15 = AddBox(p, "opt15", &ofHideOffline, "Nezobrazovat nepřítomné uživatele",
                   "Hide offline users");
    // A hidden box is still loaded and stored with the others, so ofHideOffline passes through OK
    // with the value FormShow read.
    opt15->hide();
    sLabel14 = new QLabel(p);
    sComboBox4 = new QComboBox(p);
    sComboBox4->setObjectName(QStringLiteral("sComboBox4"));
    p->layout()->addWidget(sLabel14);
    p->layout()->addWidget(sComboBox4);
    Numbers.push_back({"sComboBox4", &SkinIndex, sComboBox4});
    // Not made with AddBox, since no flag lies behind it: the box is ticked when ProxyHost is not
    // empty.
    sCheckBox4 = new QCheckBox(p);
    p->layout()->addWidget(sCheckBox4);
    auto* proxyRow = new QHBoxLayout;
    Edit9 = new QLineEdit(p);
    Edit10 = new QLineEdit(p);
    Edit10->setMaxLength(5);
    // The validator lets unfinished input stand, such as an empty field or 99999, so sBitBtn1Click
    // checks the range once more before using the number.
    Edit10->setValidator(new QIntValidator(0, 65535, Edit10));
    sBitBtn8 = new QPushButton(p);
    proxyRow->addWidget(new QLabel(QStringLiteral("IP:"), p));
    proxyRow->addWidget(Edit9, 1);
    proxyRow->addWidget(new QLabel(QStringLiteral("Port:"), p));
    proxyRow->addWidget(Edit10);
    proxyRow->addWidget(sBitBtn8);
    static_cast<QVBoxLayout*>(p->layout())->addLayout(proxyRow);
    // Holds the proxies found by the detector and stays hidden until ShowCandidates has something
    // to offer.
    sComboBox8 = new QComboBox(p);
    sComboBox8->hide();
    p->layout()->addWidget(sComboBox8);
    static_cast<QVBoxLayout*>(p->layout())->addStretch(1);

    // ---- Chat
    p = PagePanels[1];
    opt2 = AddBox(p, "opt2", &ofChatMinimized, "Chat okno minimalizované při příchozí zprávě",
                  "Show up chat window minimized");
    opt30 = AddBox(p, "opt30", &ofChatTabs, "Používat záložky chatu v jednom okně",
                   "Use tabs for chat in one window");
    opt9 = AddBox(p, "opt9", &ofEnterSends, "Zprávu v chatu odesílat klávesou Enter",
                  "Send chat message by hitting Enter");
    opt19 = AddBox(p, "opt19", &ofSmileyPictures,
                   "Sekvence znaků pro smajlík nahrazovat obrázkem",
                   "Smiley character sequence replace by picture");
    sLabel22 = new QLabel(p);
    sComboBox5 = new QComboBox(p);
    p->layout()->addWidget(sLabel22);
    p->layout()->addWidget(sComboBox5);
    // Here the item's position is the value itself: item 0 shows no old messages and item 6 shows
    // six.
    Numbers.push_back({"sComboBox5", &HistoryLinesShown, sComboBox5});
    opt32 = AddBox(p, "opt32", &ofCompactRoom, "Zjednodušený výpis zpráv diskuzní skupiny",
                   "Simplified discussion group messages");
    opt33 = AddBox(p, "opt33", &ofRoomsMinimized,
                   "Automatické přihlášení diskuzní skupiny minimalizovaně",
                   "Show minimized automatically logged groups");
    opt34 = AddBox(p, "opt34", &ofRoomAlerts,
                   "Zobrazit info miniokno při příchozí zprávě v diskuzní skupině",
                   "Show info minidialog for messages in discussion group");
    opt35 = AddBox(p, "opt35", &ofRoomSound,
                   "Přehrát zvuk příchozí zprávy pro zprávy diskuzní skupiny",
                   "Play sound for messages in discussion group");
    static_cast<QVBoxLayout*>(p->layout())->addStretch(1);

    // ---- Advanced
    p = PagePanels[2];
    opt12 = AddBox(p, "opt12", &ofNatTest, "Po přihlášení provést zjištění chování NAT",
                   "Perform NAT testing after log in");
    opt13 = AddBox(p, "opt13", &ofLocalFirst, "Vyhledávat lokální klienty pro přímá spojení",
                   "Search for local clients for direct connections");
    opt26 = AddBox(p, "opt26", &ofSkipHamachi, "Nepoužívat síťové rozhraní Hamachi (IP 5.x.x.x)",
                   "Do not use Hamachi interface (IP 5.x.x.x)");
    opt8 = AddBox(p, "opt8", &ofRaisePriority,
                  "Zvýšit prioritu aplikace při přenosech souborů a při aktivním hovoru",
                  "Set higher pripority of application for file transfers and calls");
    opt16 = AddBox(p, "opt16", &ofAutoReconnect, "V případě výpadku spojení automaticky obnovit",
                   "Reconnect after unexpected disconnection");
    opt25 = AddBox(p, "opt25", &ofLogDrops, "Zaznamenávat výpadky spojení",
                   "Write down disconnection events");
    opt17 = AddBox(p, "opt17", &ofOfferUpdates, "Nabízet aktualizace", "Ask for update");
    sLabel12 = new QLabel(p);
    opt18com = new QComboBox(p);
    opt18com->setObjectName(QStringLiteral("opt18com"));
    p->layout()->addWidget(sLabel12);
    p->layout()->addWidget(opt18com);
    Numbers.push_back({"opt18com", &UpdatePriority, opt18com});
    optupd0 = AddBox(p, "optupd0", &ofSilentUpdate, "Aktualizovat bez dotazování",
                     "Update without confirmation");
    auto* ports = new QFormLayout;
    sLabel17 = new QLabel(p);
    sLabel18 = new QLabel(p);
    // Text fields are in neither Boxes nor Numbers. FormShow and sBitBtn1Click handle them by
    // name, so a new one needs a line in both.
    Edit7 = new QLineEdit(p);
    Edit8 = new QLineEdit(p);
    Edit7->setObjectName(QStringLiteral("Edit7"));
    Edit8->setObjectName(QStringLiteral("Edit8"));
    ports->addRow(sLabel17, Edit7);
    ports->addRow(sLabel18, Edit8);
    static_cast<QVBoxLayout*>(p->layout())->addLayout(ports);
    sLabel19 = new QLabel(p);
    sLabel20 = new QLabel(p);
    p->layout()->addWidget(sLabel19);
    p->layout()->addWidget(sLabel20);
    static_cast<QVBoxLayout*>(p->layout())->addStretch(1);

    // ---- Sounds
    p = PagePanels[3];
    zvuky = AddBox(p, "zvuky", &sfSoundSystem, "Používat zvukový systém", "Use sound system");
    // Ticked: the device opens (a device that cannot clears the box); unticked while the
    // device is open: what the user loses. The setting follows the box on OK.
    connect(zvuky, &QCheckBox::clicked, this, [this](bool on) {
        // clicked, unlike toggled, is not raised by setChecked. Loading the box in FormShow and
        // clearing it below therefore neither open the device nor bring up the message.
        if (on && SoundDeviceOpen && !SoundDeviceOpen() && OpenSoundDevice && !OpenSoundDevice()) {
            zvuky->setChecked(false);
            return;
        }
        if (!on && SoundDeviceOpen && SoundDeviceOpen())
            DlgWin.ShowMsg(3, false,
                           LangText("Pokud vypnete zvukový systém, nebudou přehrávány žádné zvuky aplikace,\r"
                                    "včetně vyzvánění při příchozím hovoru a nebudete tak upozorněni žádným "
                                    "zvukovým signálem.",
                                    "If you turn off the sound system, no sounds of application will be played,\r"
                                    "including ringing tone and you will not be alerted by any sound signal."));
    });
    opt29 = AddBox(p, "opt29", &ofLoginMelody, "Přehrávat melodii po přihlášení",
                   "Play music after log in");
    sLabel6 = new QLabel(p);
    sLabel15 = new QLabel(p);
    SNDpicker = new QComboBox(p);
    SNDpicker->setObjectName(QStringLiteral("SNDpicker"));
    // The items are created empty because Retranslate sets their texts by index, and setItemText
    // has no effect on an item that does not exist.
    for (int i = 0; i < 7; ++i) SNDpicker->addItem(QString());
    SNDallow = new QCheckBox(p);
    SNDallow->setObjectName(QStringLiteral("SNDallow"));
    SNDmyown = new QCheckBox(p);
    SNDmyown->setObjectName(QStringLiteral("SNDmyown"));
    SNDownfile = new QLineEdit(p);
    SNDownfile->setReadOnly(true);
    sButton7 = new QPushButton(QStringLiteral(">>"), p);
    SNDforjabb = new QCheckBox(p);
    SNDforjabb->setObjectName(QStringLiteral("SNDforjabb"));
    sLabel16 = new QLabel(p);
    JvxSlider4 = NewSlider(p, 0, 20, 1);
    sBitBtn4 = new QPushButton(p);
    for (QWidget* w :
         {static_cast<QWidget*>(sLabel6), static_cast<QWidget*>(sLabel15),
          static_cast<QWidget*>(SNDpicker), static_cast<QWidget*>(SNDallow),
          static_cast<QWidget*>(SNDmyown), static_cast<QWidget*>(SNDownfile),
          static_cast<QWidget*>(sButton7), static_cast<QWidget*>(SNDforjabb),
          static_cast<QWidget*>(sLabel16), static_cast<QWidget*>(JvxSlider4),
          static_cast<QWidget*>(sBitBtn4)}) {
        p->layout()->addWidget(w);
    }
    SNDpicker->setCurrentIndex(0);
    // Looks up the row at the moment of the call, so one set of controls serves whichever event is
    // selected. An index of -1, with nothing selected, is clamped to row 0.
    const auto row = [this]() -> const TSoundEventRow& {
        return SoundEventRows[std::clamp(SNDpicker->currentIndex(), 0, 6)];
    };
    connect(SNDpicker, &QComboBox::currentIndexChanged, this, [this] { SNDpickerChange(); });
    // The sound rows write to the globals at once: seven events share these controls, so an edit
    // would be lost as soon as another row was picked. Refreshing keeps SNDpickerChange from
    // writing values back while it fills the controls.
    connect(SNDallow, &QCheckBox::toggled, this, [this, row](bool on) {
        if (Refreshing) return;
        *row().Allowed = on;
        // Called again for the enabled states, since the controls below depend on this tick.
        SNDpickerChange();
    });
    connect(SNDmyown, &QCheckBox::toggled, this, [this, row](bool on) {
        if (Refreshing) return;
        *row().OwnFileFlag = on;
        SNDpickerChange();
    });
    connect(SNDforjabb, &QCheckBox::toggled, this, [this, row](bool on) {
        if (!Refreshing && row().Jabber) *row().Jabber = on;
    });
    connect(JvxSlider4, &QSlider::valueChanged, this, [this, row](int v) {
        // The stored number runs against the slider: position 15 is stored as 20 - 15 = 5, and
        // position 20 as 0. SNDpickerChange turns it back with the same subtraction, so the two
        // must change together.
        if (!Refreshing) SoundVolumes[static_cast<size_t>(row().File)] = 20 - v;
    });
    connect(sButton7, &QPushButton::clicked, this, [this, row] {
        const QString f = PickSoundFile();
        if (f.isEmpty()) return;
        SoundFiles[static_cast<size_t>(row().File)] = f;
        SNDownfile->setText(f);
    });
    connect(sBitBtn4, &QPushButton::clicked, this, [this] {
        // The box decides here and not sfSoundSystem, because the tick reaches the setting just on
        // OK.
        if (zvuky->isChecked()) PlaySample(std::clamp(SNDpicker->currentIndex(), 0, 6));
    });
    static_cast<QVBoxLayout*>(p->layout())->addStretch(1);

    // ---- Phone
    p = PagePanels[4];
    sCheckBox1 = AddBox(p, "sCheckBox1", &vfOutputLevel, "Upravit hlasitost výstupu:",
                        "Adjust volume of output");
    JvxSlider1 = NewSlider(p, 5, 600, 5);
    p->layout()->addWidget(JvxSlider1);
    Numbers.push_back({"JvxSlider1", &OutputLevel, JvxSlider1});
    sCheckBox2 = AddBox(p, "sCheckBox2", &vfInputLevel, "Upravit hlasitost mikrofonu:",
                        "Adjust volume of microphone");
    JvxSlider2 = NewSlider(p, 2, 300, 2);
    p->layout()->addWidget(JvxSlider2);
    Numbers.push_back({"JvxSlider2", &MicLevel, JvxSlider2});
    sCheckBox3 = AddBox(p, "sCheckBox3", &vfVoiceActivation, "Použít aktivaci hlasem",
                        "Use voice level activation");
    sLabel7 = new QLabel(p);
    // Left out of Numbers: FormShow and sBitBtn1Click move VadThreshold by hand, because it is
    // stored through a cast to 16 bits. The upper end of 6000 fits into that.
    JvxSlider3 = NewSlider(p, 50, 6000, 20);
    p->layout()->addWidget(sLabel7);
    p->layout()->addWidget(JvxSlider3);
    inpauto = AddBox(p, "inpauto", &ofAutoInputDevice, "Automaticky aktivovat vstupní zařízení",
                     "Select input line automatically");
    sLabel8 = new QLabel(p);
    p->layout()->addWidget(sLabel8);
    opt31 = AddBox(p, "opt31", &ofEchoCancel, "Odstranění echa", "Echo cancellation");
    static_cast<QVBoxLayout*>(p->layout())->addStretch(1);
    // Takes over the controls created above, so it has to be built after them.
    PhonePage = new TPhonePage(p, {sCheckBox1, sCheckBox2, sCheckBox3, inpauto, JvxSlider1,
                                   JvxSlider2, JvxSlider3, sLabel8});

    // ---- Video: the device lists are filled by the call code.
    p = PagePanels[5];
    sLabel3 = new QLabel(p);
    sComboBox1 = new QComboBox(p);
    sLabel4 = new QLabel(p);
    sComboBox3 = new QComboBox(p);
    for (QWidget* w : {static_cast<QWidget*>(sLabel3), static_cast<QWidget*>(sComboBox1),
                       static_cast<QWidget*>(sLabel4), static_cast<QWidget*>(sComboBox3)}) {
        p->layout()->addWidget(w);
    }
    VideoPage = new TVideoPage(p, sComboBox1, sComboBox3);
    // Evaluated each time the page asks, so a call that starts while the window is open is
    // noticed.
    VideoPage->VideoCallRunning = [] { return Form29 && Form29->CallActive(); };
    static_cast<QVBoxLayout*>(p->layout())->addStretch(1);

    // ---- Call record
    p = PagePanels[6];
    sLabel28 = new QLabel(p);
    sLabel29 = new QLabel(p);
    recordpathedit = new QLineEdit(p);
    // Read-only, as destadr is, so the text comes from the stored setting or the folder picker.
    // antivirpath, in contrast, can be typed in.
    recordpathedit->setReadOnly(true);
    sBitBtn7 = new QPushButton(QStringLiteral(">>"), p);
    sLabel30 = new QLabel(p);
    for (QWidget* w : {static_cast<QWidget*>(sLabel28), static_cast<QWidget*>(sLabel29),
                       static_cast<QWidget*>(recordpathedit), static_cast<QWidget*>(sBitBtn7),
                       static_cast<QWidget*>(sLabel30)}) {
        p->layout()->addWidget(w);
    }
    sCheckBox7 = AddBox(p, "sCheckBox7", &rsOwnName, "Vaše jméno (login)", "Your name (login)");
    sCheckBox8 = AddBox(p, "sCheckBox8", &rsPeerName, "Jméno vzdáleného účastníka (login)",
                        "Name of remote user (login)");
    sCheckBox9 = AddBox(p, "sCheckBox9", &rsDateTime, "Datum a čas", "Date and time");
    optrecordsif = AddBox(p, "optrecordsif", &ofEncryptRecords, "Nahrávaný hovor šifrovat",
                          "Encrypt recorded call");
    sLabel31 = new QLabel(p);
    recordheslo = new QLineEdit(p);
    recordheslo->setEchoMode(QLineEdit::Password);
    p->layout()->addWidget(sLabel31);
    p->layout()->addWidget(recordheslo);
    static_cast<QVBoxLayout*>(p->layout())->addStretch(1);
    connect(sBitBtn7, &QPushButton::clicked, this, [this] {
        const QString dir = PickFolder(sSelectFilesFolder);
        if (!dir.isEmpty()) recordpathedit->setText(dir);
    });

    // ---- Transfers
    p = PagePanels[7];
    sLabel2 = new QLabel(p);
    p->layout()->addWidget(sLabel2);
    opt5 = AddBox(p, "opt5", &ofAskLocation, "Nabídnout možnost výběru", "Always ask");
    opt6 = AddBox(p, "opt6", &ofAlwaysSaveFolder, "Vždy ukládat do tohoto adresáře:",
                  "Always use this destination:");
    destadr = new QLineEdit(p);
    destadr->setReadOnly(true);
    sBitBtn2 = new QPushButton(QStringLiteral(">>"), p);
    p->layout()->addWidget(destadr);
    p->layout()->addWidget(sBitBtn2);
    opt7 = AddBox(p, "opt7", &ofConfirmReception, "Potvrzovat přijetí souboru",
                  "Always ask for confirmation of file transfer");
    opt72 = AddBox(p, "opt72", &ofPerUserSubfolder,
                   "Soubory ukládat do podadresáře podle uživatele",
                   "Save files to subfolders named by sender");
    opt3 = AddBox(p, "opt3", &ofShowTransfers, "Po zahájení přenosu zobrazit \"Stav přenosů\"",
                  "Show \"file transfers\" window when transfer starts");
    opt4 = AddBox(p, "opt4", &ofRemoveFinished, "Po dokončení přenosu odstranit záznam",
                  "Remove the item from the list when the transfer is finished");
    opt4->hide();
    sLabel27 = new QLabel(p);
    p->layout()->addWidget(sLabel27);
    sCheckBox6 = AddBox(p, "sCheckBox6", &AntiVirusCheck,
                        "Po dokončení přenosu zkontrolovat antivirem:",
                        "Test by antivirus after receiving file:");
    antivirpath = new QLineEdit(p);
    sBitBtn6 = new QPushButton(QStringLiteral(">>"), p);
    p->layout()->addWidget(antivirpath);
    p->layout()->addWidget(sBitBtn6);
    sLabel1 = new QLabel(p);
    sLabel10 = new QLabel(p);
    JvxSlider6 = NewSlider(p, 0, 12, 1);
    sLabel34 = new QLabel(p);
    JvxSlider7 = NewSlider(p, 2, 10, 1);
    SHDLabel2 = new QLabel(p);
    for (QWidget* w : {static_cast<QWidget*>(sLabel1), static_cast<QWidget*>(sLabel10),
                       static_cast<QWidget*>(JvxSlider6), static_cast<QWidget*>(sLabel34),
                       static_cast<QWidget*>(JvxSlider7), static_cast<QWidget*>(SHDLabel2)}) {
        p->layout()->addWidget(w);
    }
    Numbers.push_back({"JvxSlider6", &ShareQuality, JvxSlider6});
    Numbers.push_back({"JvxSlider7", &ShareFrameRate, JvxSlider7});
    static_cast<QVBoxLayout*>(p->layout())->addStretch(1);
    connect(sBitBtn2, &QPushButton::clicked, this, [this] {
        const QString dir = PickFolder(sSelectFilesFolder);
        if (!dir.isEmpty()) destadr->setText(dir);
    });
    connect(sBitBtn6, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, QString(), antivirpath->text());
        if (!f.isEmpty()) antivirpath->setText(f);
    });
    connect(JvxSlider7, &QSlider::valueChanged, this,
            [this](int v) { SHDLabel2->setText(QString::number(v) + QStringLiteral("/s")); });

    // ---- Locals
    p = PagePanels[8];
    sLabel23 = new QLabel(QStringLiteral("Vyberte jazyk / Select language"), p);
    opt28 = new QComboBox(p);
    opt28->setObjectName(QStringLiteral("opt28"));
    // Both names carry their translation so that a user can find the way back from either
    // language. The position is the LanguageIndex: 0 for Czech, 1 for English.
    opt28->addItems({QStringLiteral("Česky (Czech)"), QStringLiteral("English (Anglicky)")});
    sLabel24 = new QLabel(p);
    sComboBox6 = new QComboBox(p);
    sLabel25 = new QLabel(p);
    sComboBox7 = new QComboBox(p);
    sLabel26 = new QLabel(p);
    // Whole hours in the same range that the constructor accepts for the local time zone.
    optTime = NewSlider(p, -11, 12, 1);
    LabTime = new QLabel(p);
    for (QWidget* w :
         {static_cast<QWidget*>(sLabel23), static_cast<QWidget*>(opt28),
          static_cast<QWidget*>(sLabel24), static_cast<QWidget*>(sComboBox6),
          static_cast<QWidget*>(sLabel25), static_cast<QWidget*>(sComboBox7),
          static_cast<QWidget*>(sLabel26), static_cast<QWidget*>(optTime),
          static_cast<QWidget*>(LabTime)}) {
        p->layout()->addWidget(w);
    }
    static_cast<QVBoxLayout*>(p->layout())->addStretch(1);
    Numbers.push_back({"sComboBox6", &DateFormatIndex, sComboBox6});
    Numbers.push_back({"sComboBox7", &TimeFormatIndex, sComboBox7});
    Numbers.push_back({"optTime", &TimeLagHours, optTime});

    // ---- Coupled controls and those that act at once
    connect(opt1, &QCheckBox::toggled, this, [this](bool on) {
        // Both boxes may be off, unlike the pair opt5 and opt6. Clearing opt14 calls its handler
        // with false, which returns at once, so the two handlers do not chase each other.
        if (on) opt14->setChecked(false);
    });
    connect(opt14, &QCheckBox::toggled, this, [this](bool on) {
        if (!on) return;
        opt1->setChecked(false);
        // Automatic sign-in keeps the hash of the password of this run.
        const QString password = PasswordText ? PasswordText() : QString();
        // An MD5 digest written in hex has 32 characters, so any other length counts as no hash.
        // An existing hash is kept. The password is converted to code page 1250 first, and the
        // hash depends on that encoding.
        if (SavedPasswordHash.size() != 32 && !password.isEmpty()) {
            SavedPasswordHash = QString::fromStdString(Md5Hex(ToCp1250(password)));
        }
    });
    connect(opt5, &QCheckBox::toggled, this, [this](bool) { Pair(opt5, opt6); });
    connect(opt6, &QCheckBox::toggled, this, [this](bool) { Pair(opt6, opt5); });
    // The boxes whose tick decides whether other controls are usable. A new dependency in
    // UpdateEnables needs its box here too. opt5 and opt6 are absent because Pair calls
    // UpdateEnables itself.
    for (QCheckBox* b : {opt11, opt17, opt27, opt22, sCheckBox4, sCheckBox6, sCheckBox1,
                         sCheckBox2, sCheckBox3}) {
        connect(b, &QCheckBox::toggled, this, [this] { UpdateEnables(); });
    }
    connect(opt21, &QCheckBox::toggled, this, [this](bool on) {
        ofMainOnTop = on;
        ApplyMainOnTop(on);
    });
    connect(opt22, &QCheckBox::toggled, this, [this](bool on) {
        ofMainTransparent = on;
        // The flag is set before the call because the slider's handler reads it. Unticking passes
        // 255, which makes the window opaque and leaves WindowAlpha as it was for the next tick.
        ApplyMainAlpha(on ? WindowAlpha : 255);
    });
    connect(opt22slid, &QSlider::valueChanged, this, [this](int v) {
        WindowAlpha = v;
        if (ofMainTransparent) ApplyMainAlpha(v);
    });
    connect(sCheckBox4, &QCheckBox::toggled, this, [this](bool on) {
        sComboBox8->hide();
        // A tick by the user brings back the stored host and port. During loading this is skipped,
        // since FormShow fills the fields itself.
        if (on && !Refreshing) FillProxyFields();
    });
    Detector = new TProxyDetector(this);
    connect(sBitBtn8, &QPushButton::clicked, this, [this] { sBitBtn8Click(); });
    connect(Detector, &TProxyDetector::Finished, this, [this](const QStringList& found) {
        ShowCandidates(found);
    });
    connect(sComboBox8, &QComboBox::activated, this, [this](int i) {
        QString host;
        uint16_t port = 0;
        // An entry that cannot be parsed leaves both fields as they are.
        if (ParseHostPort(sComboBox8->itemText(i), host, port)) {
            Edit9->setText(host);
            Edit10->setText(QString::number(port));
        }
    });
    connect(Edit10, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        const int v = Edit10->text().toInt(&ok);
        if (!ok || v < 0 || v > 65535) Edit10->clear();
    });
    connect(opt12, &QCheckBox::toggled, this, [this](bool on) {
        // The warning is meant for a user who clears the box, so it is held back while FormShow
        // loads a cleared one.
        if (!on && isVisible() && !Refreshing)
            Warn(sNatTestOffWarning);
    });
    connect(opt28, &QComboBox::activated, this, [](int i) {
        // Switches the texts at once, without waiting for OK. Retranslate sets this combo box in
        // code, which does not raise activated, so there is no loop.
        if (i == 0) ApplyCzechTexts();
        else if (i == 1) ApplyEnglishTexts();
    });
    connect(sComboBox4, &QComboBox::activated, this, [this](int i) { sComboBox4Change(i); });
    connect(optTime, &QSlider::valueChanged, this, [this] { UpdateTimeLabel(); });
}

// Loads the chosen event into the shared controls and then works out which of them can be used.
// The previous value of Refreshing is restored instead of false, so a call made while the window
// is being loaded does not end that state early.
void TForm5::SNDpickerChange() {
    const TSoundEventRow& r = SoundEventRows[std::clamp(SNDpicker->currentIndex(), 0, 6)];
    const bool old = Refreshing;
    Refreshing = true;
    SNDallow->setChecked(*r.Allowed);
    SNDmyown->setChecked(*r.OwnFileFlag);
    SNDownfile->setText(SoundFiles[static_cast<size_t>(r.File)]);
    // An event without a jabber switch shows the box unticked, and it is disabled below.
    SNDforjabb->setChecked(r.Jabber && *r.Jabber);
    JvxSlider4->setValue(20 - SoundVolumes[static_cast<size_t>(r.File)]);
    Refreshing = old;
    const bool allowed = SNDallow->isChecked();
    SNDmyown->setEnabled(allowed);
    SNDforjabb->setEnabled(allowed && r.Jabber != nullptr);
    JvxSlider4->setEnabled(allowed);
    sBitBtn4->setEnabled(allowed);
    // The file controls need both ticks: the sound allowed and the own file chosen.
    SNDownfile->setEnabled(allowed && SNDmyown->isChecked());
    sButton7->setEnabled(allowed && SNDmyown->isChecked());
}

// Applies a theme and takes over what ApplyTheme reports, which may be another one than asked for.
// SkinIndex and the combo box then follow the theme in use, so the window does not show a choice
// that had no effect.
void TForm5::sComboBox4Change(int item) {
    // Another theme chosen while the themes are off turns them on.
    if (item != SkinIndex && item >= 0 && item < ThemeCount && !ThemesOn()) {
        SetThemesOn(true);
    }
    const int used = ApplyTheme(item);
    if (used != item) {
        const QSignalBlocker b(sComboBox4);
        sComboBox4->setCurrentIndex(used);
    }
    SkinIndex = used;
    const TTheme& t = ThemeAt(used);
    ISTabControl1->TabTextColor = t.SilverTabs ? QColor(0xC0, 0xC0, 0xC0) : GetSkinColor();
    ISTabControl1->ActiveColor = t.ActiveTab;
    ISTabControl1->update();
    // The status bar keeps its own palette, so its text colour has to be set again after a change
    // of theme.
    if (Form1 && Form1->statusbar) {
        QPalette p = Form1->statusbar->palette();
        p.setColor(QPalette::WindowText, GetSkinColor());
        Form1->statusbar->setPalette(p);
    }
}

// Returns false when the user refuses to have the open rooms closed, and nothing has been switched
// then. The caller has to put its setting back in that case.
bool TForm5::SwitchChatMode(bool toTabs) {
    // An open discussion room closes with the switch: the user is asked first.
    for (int n = 1; n <= ChatPoolSize; ++n) {
        const TChatWinState& w = ChatWinStates.Window(n);
        if (w.IsRoom && w.Shown()) {
            if (!AskYesNo(sChatModeChangeQuery)) {
                return false;
            }
            // One question covers all open rooms, so the search ends at the first.
            break;
        }
    }
    ChatModeSwitch = true;
    SwitchChatWindowMode(toTabs);
    ChatModeSwitch = false;
    return true;
}

// Starts the search and returns; the result arrives through Finished in ShowCandidates. The button
// stays disabled in between, so a second search cannot be started from it.
void TForm5::sBitBtn8Click() {
    sBitBtn8->setEnabled(false);
    sComboBox8->clear();
    Detector->Start();
}

// Offers what the detector found. Selecting the first entry in code does not raise activated, so
// the host and port fields stay as they are until the user picks an entry.
void TForm5::ShowCandidates(const QStringList& found) {
    sComboBox8->clear();
    sComboBox8->addItems(found);
    sComboBox8->setVisible(!found.isEmpty());
    if (found.isEmpty()) {
        Notice(LangText("V systému nebyla zjištěna nastavení pro proxy.",
                        "No proxy settings detected in system."));
    } else {
        sComboBox8->setCurrentIndex(0);
    }
    // The proxy box may have been cleared while the search ran, so the button follows the box and
    // is not simply enabled again.
    sBitBtn8->setEnabled(sCheckBox4->isChecked());
}

void TForm5::Pair(QCheckBox* changed, QCheckBox* other) {
    // Exactly one of the two is ticked: ticking one clears the other, unticking the ticked
    // one ticks it again.
    const QSignalBlocker a(changed), b(other);
    // With opt5 ticked, ticking opt6 clears opt5. Unticking opt5 while opt6 is off ticks opt5
    // again. The blocked signals keep these corrections from calling Pair a second time.
    if (changed->isChecked()) {
        other->setChecked(false);
    } else if (!other->isChecked()) {
        changed->setChecked(true);
    }
    // Needed here because the corrections above were made with signals blocked.
    UpdateEnables();
}

// Derives the enabled states from the ticks alone, so it can be called at any time and as often as
// needed. It changes no values: a disabled control keeps its content, and sBitBtn1Click still
// stores it.
void TForm5::UpdateEnables() {
    opt24->setEnabled(opt11->isChecked());
    opt18com->setEnabled(opt17->isChecked());
    optupd0->setEnabled(opt17->isChecked());
    opt27comb->setEnabled(opt27->isChecked());
    opt22slid->setEnabled(opt22->isChecked());
    for (QWidget* w : {static_cast<QWidget*>(Edit9), static_cast<QWidget*>(Edit10),
                       static_cast<QWidget*>(sBitBtn8)}) {
        w->setEnabled(sCheckBox4->isChecked());
    }
    antivirpath->setEnabled(sCheckBox6->isChecked());
    sBitBtn6->setEnabled(sCheckBox6->isChecked());
    for (QWidget* w : {static_cast<QWidget*>(sBitBtn2), static_cast<QWidget*>(opt7),
                       static_cast<QWidget*>(opt72)}) {
        w->setEnabled(opt6->isChecked());
    }
    JvxSlider1->setEnabled(sCheckBox1->isChecked());
    JvxSlider2->setEnabled(sCheckBox2->isChecked());
    JvxSlider3->setEnabled(sCheckBox3->isChecked());
    if (PhonePage)
        PhonePage->ApplyEnables();
}

// A stored port of 0 means none is set, and the field then proposes 3128. A stored 8080 is shown
// unchanged.
void TForm5::FillProxyFields() {
    Edit9->setText(ProxyHost);
    QString port = QString::number(ProxyPort);
    if (port == QStringLiteral("0")) port.clear();
    if (port.isEmpty()) port = QStringLiteral("3128");
    Edit10->setText(port);
}

// Builds the sign, the number and the word: 1 gives "+1 hour", -1 gives "-1 hour", 5 gives "+5
// hours" and 0 gives "0 hours".
void TForm5::UpdateTimeLabel() {
    const int v = optTime->value();
    const bool one = v == 1 || v == -1;
    LabTime->setText((v > 0 ? QStringLiteral("+") : QString()) + QString::number(v) +
                     (one ? LangText(" hodina", " hour") : LangText(" hodin", " hours")));
}

// Loads the controls from the globals, in the constructor and again when the window is shown, so
// ticks and numbers that were changed but not confirmed do not linger. Handlers still run during
// loading; Refreshing holds back just those that check it.
void TForm5::FormShow() {
    ParseSoundString(false);  // the sound flags as at the last OK
    Refreshing = true;
    for (const TOptionBox& b : Boxes) {
        b.Box->setChecked(*b.Setting);
    }
    // The pairs as the flags give them: automatic sign-in wins over the sign-in window.
    {
        // The loop above also fired the coupling handlers, so its result depends on the order of
        // the boxes. Here the pairs are set again with signals blocked: with ofLoginDialog and
        // ofAutoLogin both true, just opt14 is ticked. opt6 is the opposite of ofAskLocation,
        // whatever ofAlwaysSaveFolder holds.
        const QSignalBlocker a(opt1), c(opt14);
        opt1->setChecked(ofLoginDialog && !ofAutoLogin);
        opt14->setChecked(ofAutoLogin);
        const QSignalBlocker d(opt5), e(opt6);
        opt5->setChecked(ofAskLocation);
        opt6->setChecked(!ofAskLocation);
    }
    // A stored theme past the list gets "---" items up to it.
    while (sComboBox4->count() <= SkinIndex) {
        // Retranslate gives 19 names, with indexes 0 to 18. A SkinIndex of 20 therefore adds two
        // items, 19 and 20; without them SetIndex would select nothing.
        sComboBox4->addItem(QStringLiteral("---"));
    }
    for (const TOptionNumber& n : Numbers) {
        if (auto* c = qobject_cast<QComboBox*>(n.Control)) {
            SetIndex(c, *n.Setting);
        } else if (auto* s = qobject_cast<QSlider*>(n.Control)) {
            // A slider pulls a value outside its range to the nearest end, and OK would then store
            // that end.
            s->setValue(*n.Setting);
        }
    }
    // Replaces what the loop has set: a stored value outside 0..2 shows the middle choice instead
    // of an empty combo box.
    opt18com->setCurrentIndex(UpdatePriority >= 0 && UpdatePriority <= 2 ? UpdatePriority : 1);
    JvxSlider3->setValue(VadThreshold);
    opt28->setCurrentIndex(LanguageIndex == 1 ? 1 : 0);
    Edit7->setText(QString::number(FileTransferPort));
    Edit8->setText(QString::number(CallPort));
    // A path shorter than two characters counts as not set and is shown as the root folder.
    destadr->setText(DownloadDir.size() < 2 ? QDir::rootPath() : DownloadDir);
    recordpathedit->setText(RecordDir);
    recordheslo->setText(RecordPassword);
    antivirpath->setText(AntiVirusPath);
    sCheckBox4->setChecked(!ProxyHost.isEmpty());
    sComboBox8->hide();
    FillProxyFields();
    // valueChanged is not raised when the slider already stands at the loaded value, as with a
    // rate of 2 on first loading, so the text is also set here.
    SHDLabel2->setText(QString::number(JvxSlider7->value()) + QStringLiteral("/s"));
    UpdateTimeLabel();
    UpdateEnables();
    Refreshing = false;
    SNDpickerChange();
}

// Checks the download folder before it touches any setting, so a refusal leaves the stored values
// alone and the window open. After that the controls go into the globals, contradictions are
// settled, the main window is updated, the stored strings are built and the window closes.
void TForm5::sBitBtn1Click() {
    if (opt6->isChecked() && !QDir(destadr->text()).exists()) {
        Warn(LangText("Přednastavený adresář pro příjem souborů \"%1\" je neplatný.",
                      "Defined destination for receiving files \"%1\" is invalid.")
                 .arg(destadr->text()));
        return;
    }
    sComboBox8->hide();
    // Proxy
    bool portOk = false;
    const int port = Edit10->text().toInt(&portOk);
    // The proxy counts just when the box is ticked, the host is filled in and the port lies in
    // 1..65535. Otherwise both settings are cleared, so a host with port 0 means no proxy.
    if (sCheckBox4->isChecked() && !Edit9->text().isEmpty() && !Edit10->text().isEmpty() &&
        Edit10->text() != QStringLiteral("0") && portOk && port > 0 && port <= 65535) {
        ProxyHost = Edit9->text().trimmed();
        ProxyPort = static_cast<uint16_t>(port);
    } else {
        ProxyHost.clear();
        ProxyPort = 0;
    }
    {
        // The tick follows the outcome, so a ticked box without a usable address is cleared.
        // Signals are blocked because its handler would otherwise refill the fields or hide the
        // list as if the user had clicked.
        const QSignalBlocker b(sCheckBox4);
        sCheckBox4->setChecked(!ProxyHost.isEmpty());
    }

    // The old values have to be taken before the loop overwrites them, since the steps further
    // down act just on a change.
    const bool oldAutostart = ofStartWithWindows;
    const bool oldChatTabs = ofChatTabs;
    const bool oldHideOffline = ofHideOffline;
    for (const TOptionBox& b : Boxes) {
        *b.Setting = b.Box->isChecked();
    }
    ofAutoInputDevice2 = ofAutoInputDevice;
    if (ofChatTabs != oldChatTabs && !SwitchChatMode(ofChatTabs)) {
        // The user declined to close the open rooms, so the setting and its box return to the mode
        // still in use. The other settings are stored all the same.
        ofChatTabs = oldChatTabs;
        const QSignalBlocker b(opt30);
        opt30->setChecked(oldChatTabs);
    }
    // opt24 is merely disabled while opt11 is off and may still be ticked, so the dependency is
    // enforced on the stored value.
    ofJabberAlerts = ofJabberAlerts && ofEventAlerts;
    if (ofAutoLogin) {
        ofLoginDialog = false;
    }
    for (const TOptionNumber& n : Numbers) {
        if (auto* c = qobject_cast<QComboBox*>(n.Control)) {
            *n.Setting = c->currentIndex();
        } else if (auto* s = qobject_cast<QSlider*>(n.Control)) {
            *n.Setting = s->value();
        }
    }
    VadThreshold = static_cast<uint16_t>(JvxSlider3->value());
    LanguageIndex = opt28->currentIndex();
    RecordDir = recordpathedit->text();
    RecordPassword = recordheslo->text();
    FileTransferPort = PortFromField(Edit7->text(), 38963);
    CallPort = PortFromField(Edit8->text(), 38964);
    FileExistsAction = 4;
    AntiVirusPath = antivirpath->text();
    DownloadDir = destadr->text();
    // Reads the globals, so it has to follow the loops and corrections above.
    ApplyToMainWindow(oldHideOffline != ofHideOffline);
    // Both strings are built from the globals, so every correction has to be done by now.
    SettingOptions2 = BuildOptions2();
    RebuildSoundString();
    close();
    // The entry is touched just when the option changed, so an ordinary OK leaves the file alone.
    if (oldAutostart != ofStartWithWindows) {
        WriteAutostartEntry(ofStartWithWindows, ProgramPath);
    }
}

void TForm5::ISTabControl1PageChanged() {
    ShowPage(ISTabControl1->PageIndex());
}

// Selects a page in two steps. When the tab control stands on another page, only its index is set,
// and the page is shown when the control reports the change through ISTabControl1PageChanged. The
// second call finds both numbers equal, which ends the recursion.
void TForm5::ShowPage(int index) {
    if (index != ISTabControl1->PageIndex()) {
        ISTabControl1->SetPageIndex(index);
        return;
    }
    for (int i = 0; i < static_cast<int>(PagePanels.size()); ++i) {
        PagePanels[static_cast<size_t>(i)]->setVisible(i == index);
    }
    // Leaving the video page ends its test. PhonePage is told about page 5 as well as its own page
    // 4.
    if (VideoPage && index != 5)
        VideoPage->StopTest();
    if (PhonePage && (index == 4 || index == 5))
        PhonePage->PageShown(PagePanels[static_cast<size_t>(index)]);
}

// Reloads the settings before the window appears. The fitting is done once, on first show, because
// it lays out every page in both languages.
void TForm5::showEvent(QShowEvent* e) {
    FormShow();
    if (!Fitted) {
        Fitted = true;
        FitEveryPage();  // polished now: the sizes are the ones shown
    }
    QWidget::showEvent(e);
}

// Runs for OK as well as for the window's close button, so the phone test always ends and the main
// window is enabled again through OnClosed.
void TForm5::closeEvent(QCloseEvent* e) {
    if (PhonePage)
        PhonePage->StopTest();
    if (OnClosed) {
        OnClosed();
    }
    QWidget::closeEvent(e);
}

void TForm5::FitEveryPage() {
    // The size of the largest page in either language, so that neither choosing a page nor
    // switching the language grows the window. Widths first: the wrapped texts' heights
    // depend on them. Around a page lie the margins of the three layouts that hold it.
    QSize chrome(0, 0);
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(ISTabControl1),
                       PagePanels.front()->parentWidget()}) {
        const QMargins m = w->layout()->contentsMargins();
        // With the margins set in the constructor this adds up to 4 + 4 + 110 = 118 in width and 4
        // + 4 = 8 in height.
        chrome += QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    // LanguageIndex is changed for the measuring, so it is remembered here and restored at the end
    // together with the texts.
    const int language = LanguageIndex;
    QSize page(width() - chrome.width(), 0);
    for (bool heights : {false, true}) {
        for (int lang : {0, 1}) {
            LanguageIndex = lang;
            Retranslate();
            for (QWidget* p : PagePanels) {
                QLayout* l = p->layout();
                // A layout remembers its sizes, so those of the previous language are dropped
                // before measuring.
                l->invalidate();
                const QSize min = l->totalMinimumSize();
                if (!heights) {
                    page.setWidth(std::max(page.width(), min.width()));
                } else {
                    // Uses the width found in the first round over all pages and both languages,
                    // since a wrapped text needs fewer lines on a wider page.
                    const int h = l->hasHeightForWidth() ? l->totalHeightForWidth(page.width()) : 0;
                    page.setHeight(std::max({page.height(), min.height(), h}));
                }
            }
        }
    }
    LanguageIndex = language;
    Retranslate();
    const QSize need = (page + chrome).expandedTo(layout()->totalMinimumSize());
    setMinimumSize(need);
    // Grows the window at most; one that is already larger keeps its size.
    resize(size().expandedTo(need));
}

// Writes the texts in the language of LanguageIndex. It runs in the constructor, on a change of
// language and five times in FitEveryPage, so it must not change a setting or a selection. It
// needs the controls of every page to exist.
void TForm5::Retranslate() {
    setWindowTitle(LangText("Nastavení", "Settings"));
    ApplyOptionHints(*this);
    // Nine texts in the order of PagePanels; the position is the page number.
    const QStringList tabs =
        Items({{"Obecné ", "Main "}, {"Chat ", "Chat "}, {"Rozšířené ", "Advanced "},
               {"Zvuky ", "Sounds "}, {"Telefon ", "Phone "}, {"Video ", "Video "},
               {"Záznam zvuku ", "Call record "}, {"Přenosy ", "Transfers "},
               {"Místní ", "Locals "}});
    for (int i = 0; i < tabs.size(); ++i) {
        ISTabControl1->Pages.SetText(i, tabs[i]);
    }
    for (const TOptionBox& b : Boxes) {
        b.Box->setText(LangText(b.Czech, b.English));
    }
    sLabel14->setText(LangText("Téma vzhledu:", "Visual theme"));
    sLabel6->setText(LangText("Zvuky aplikace a událostí:", "Sounds of application events"));
    sLabel15->setText(LangText("Zvuk pro událost:", "Sound for"));
    for (int i = 0; i < 7; ++i) {
        SNDpicker->setItemText(i, LangText(SoundEventRows[i].Czech, SoundEventRows[i].English));
    }
    SNDallow->setText(LangText("Tento zvuk je povolen", "Allow this sound"));
    SNDmyown->setText(
        LangText("Pro tuto událost použít vlastní zvuk:", "Use my own sound file for this event"));
    SNDforjabb->setText(LangText("Použít i pro jabber kontakt", "Use this sound for jabber also"));
    sLabel16->setText(LangText("Hlasitost přehrávání:", "Volume for playing"));
    sBitBtn4->setText(LangText("Přehrát", "Play"));
    // The position is the theme number handed to ApplyTheme and stored in SkinIndex, so the names
    // have to stay in the order of the themes.
    SetItems(sComboBox4,
             Items({{"Standardní Vantok", "Standard Vantok"}, {"Tmavé sklo", "Dark glass"},
                    {"Neutrální modrá", "Neutral blue"}, {"Zimní mlha", "Winter fog"},
                    {"Sněhový lesk", "Snowy glint"}, {"Kovově šedá", "Metal gray"},
                    {"Soumrak", "Nightfall"}, {"Polární noc", "Polar night"},
                    {"Letní nebe", "Summer sky"}, {"Avanturín", "Aventurine"},
                    {"Oáza", "Oasis"}, {"Orient", "Orient"}, {"Vodní hladina", "Lake"},
                    {"Obsidián", "Obsidian"}, {"Modrá Vantok", "Blue Vantok"},
                    {"Láva", "Magma"}, {"Safír", "Sapphire"},
                    {"Hlubiny oceánu", "Deep ocean"}, {"Pískovec", "Sandstone"}}));
    sCheckBox4->setText(LangText("Použít proxy server", "Use proxy server"));
    sBitBtn8->setText(LangText("Autodetekce", "Autodetect"));
    sLabel22->setText(LangText("U nového chat okna načíst z historie",
                               "When chat window is open, show last"));
    SetItems(sComboBox5, Items({{"Nic", "None"}, {"1 zprávu", "1 message"},
                                {"2 zprávy", "2 messages"}, {"3 zprávy", "3 messages"},
                                {"4 zprávy", "4 messages"}, {"5 zpráv", "5 messages"},
                                {"6 zpráv", "6 messages"}}));
    sLabel12->setText(
        LangText("Pouze pokud je novější verze odlišná v:", "If newer version is different in:"));
    SetItems(opt18com,
             Items({{"Nový build (aktualizovat vždy)", "New build (all updates, all bug fixes)"},
                    {"Aktualizace hlavní verze (důležité opravy)",
                     "Update of main version (important fixes)"},
                    {"Nová hlavní verze (podstatné změny)", "New main version (new features)"}}));
    sLabel17->setText(LangText("Počáteční port UDP pro přenos souboru:",
                               "First used UDP port for file transfers:"));
    sLabel18->setText(
        LangText("Počáteční port UDP pro hovor:", "First used UDP port for calls:"));
    sLabel19->setText(
        LangText("Každý přenos a hovor je uskutečněn přes", "For every new connection is used this"));
    sLabel20->setText(LangText("individuální volný tento nebo následující port.",
                               "or next free port number."));
    sLabel7->setText(LangText("Citlivost:", "Sensitivity:"));
    sLabel8->setText(LangText("Zařízení mikrofonu:", "Microphone device:"));
    sLabel3->setText(
        LangText("Záznamové videozařízení (web kamera):", "Recording videodevice (webcam):"));
    sLabel4->setText(LangText("Rozlišení snímaného obrazu:", "Resolution of recorded video:"));
    if (VideoPage)
        VideoPage->Retranslate();
    if (PhonePage)
        PhonePage->Retranslate();
    sLabel28->setText(LangText("Záznam hovoru", "Record of call"));
    sLabel29->setText(LangText("Nahrávat hovory do umístění:", "Save records to location:"));
    sLabel30->setText(
        LangText("Název souboru složit z:", "Composite file name of these parts:"));
    sLabel31->setText(LangText("Heslo:", "Password:"));
    sLabel2->setText(LangText("Cílový adresář pro přijímané soubory:",
                              "File transfers and destination folder"));
    sLabel27->setText(QStringLiteral("Antivirus:"));
    sLabel1->setText(LangText("Sdílená plocha (platné pro sdílejícího)",
                              "Shared desktop (valid for sharing user)"));
    sLabel10->setText(LangText("Kvalita obrazu", "Image quality"));
    sLabel34->setText(LangText("Frekvence snímání", "Scanning frequency"));
    sLabel24->setText(LangText("Formát data:", "Format of date:"));
    // The position is stored as DateFormatIndex, and that of the list below as TimeFormatIndex.
    // Inserting an item in the middle would change the meaning of saved settings.
    SetItems(sComboBox6,
             Items({{"den.měsíc.rok   D.M.RRRR", "day.month.year  D.M.YYYY"},
                    {"měsíc.den.rok   M.D.RRRR", "month.day.year  M.D.YYYY"},
                    {"měsíc/den/rok   M/D/RRRR", "month/day/year  M/D/YYYY"}}));
    sLabel25->setText(LangText("Formát času:", "Format of time:"));
    SetItems(sComboBox7,
             Items({{"24h hod:min:sek   H:MM:SS", "24h hour:min:sec H:MM:SS"},
                    {"24h hod:min          H:MM", "24h hour:min     H:MM"},
                    {"12h hod:min:sek   H:MM:SS AM/PM", "12h hour:min:sec H:MM:SS"},
                    {"12h hod:min          H:MM AM/PM", "12h hour:min     H:MM"}}));
    sLabel26->setText(LangText("Vaše časové pásmo (GMT):", "Your time zone (GMT):"));
    {
        // The picker follows LanguageIndex, also during the trial runs of FitEveryPage, whose last
        // call brings back the user's language.
        const QSignalBlocker b(opt28);
        opt28->setCurrentIndex(LanguageIndex == 1 ? 1 : 0);
    }
    // The label contains the word for hours, so it has to be built again in the new language.
    UpdateTimeLabel();
}
