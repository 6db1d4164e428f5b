// The options window TForm5: nine pages chosen from a vertical tab list, each control bound
// to one setting. Showing fills the controls from the settings, OK writes them back (in
// memory; the main window writes the settings file at close). The language, the main
// window's transparency and always-on-top state act at once.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class TISTabControl;
class TProxyDetector;

// A check box and the yes/no setting it shows.
struct TOptionBox {
    const char* Name;
    bool* Setting;
    QCheckBox* Box;
    const char* Czech;
    const char* English;
};

// A list, slider or field and the number it shows.
struct TOptionNumber {
    const char* Name;
    int* Setting;
    QWidget* Control;  // QComboBox (item index) or QSlider (value)
};

// The autostart entry: the desktop file that starts the program after log-in.
QString AutostartFilePath();
// Writes (on) or removes (off) the entry for the program at programPath. False on a failed
// write.
bool WriteAutostartEntry(bool on, const QString& programPath);

// One entry of the sounds page's event list and the settings its controls edit.
struct TSoundEventRow {
    const char* Czech;
    const char* English;
    bool* Allowed;
    bool* OwnFileFlag;
    int File;       // entry of SoundFiles and SoundVolumes
    bool* Jabber;   // null: the event has no Jabber flag
    int Event;      // TSoundEvent
};
extern const TSoundEventRow SoundEventRows[7];

// OK's rule for the two port fields: an integer from 1 to 64,999, else the fallback.
int PortFromField(const QString& text, int fallback);

class TForm5 : public QWidget {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);

    void FormShow();
    void sBitBtn1Click();  // OK
    void ISTabControl1PageChanged();
    void Retranslate();
    void ShowPage(int index);
    void Panel3Click() { ShowPage(4); }

    TISTabControl* ISTabControl1 = nullptr;
    std::vector<QWidget*> PagePanels;  // in tab order
    QPushButton* sBitBtn1 = nullptr;   // OK

    std::vector<TOptionBox> Boxes;
    std::vector<TOptionNumber> Numbers;

    QCheckBox* Box(const char* name) const;
    QWidget* Number(const char* name) const;

    // Page "Main"
    QCheckBox *opt1, *opt14, *opt10, *opt11, *opt24, *opt23, *opt20, *opt21, *opt22, *opt27,
        *opt15;
    QSlider* opt22slid;
    QComboBox* opt27comb;
    QLabel* sLabel14;
    QComboBox* sComboBox4;  // theme
    QCheckBox* sCheckBox4;  // use proxy
    QLineEdit *Edit9, *Edit10;
    QPushButton* sBitBtn8;
    QComboBox* sComboBox8;
    // Page "Chat"
    QCheckBox *opt2, *opt30, *opt9, *opt19, *opt32, *opt33, *opt34, *opt35;
    QLabel* sLabel22;
    QComboBox* sComboBox5;
    // Page "Advanced"
    QCheckBox *opt12, *opt13, *opt26, *opt8, *opt16, *opt25, *opt17, *optupd0;
    QLabel *sLabel12, *sLabel17, *sLabel18, *sLabel19, *sLabel20;
    QComboBox* opt18com;
    QLineEdit *Edit7, *Edit8;
    // Page "Sounds"
    QCheckBox *zvuky, *opt29;
    QLabel *sLabel6, *sLabel15, *sLabel16;
    QComboBox* SNDpicker;
    QCheckBox *SNDallow, *SNDmyown, *SNDforjabb;
    QLineEdit* SNDownfile;
    QPushButton *sButton7, *sBitBtn4;
    QSlider* JvxSlider4;  // 20 minus the volume
    void SNDpickerChange();
    std::function<QString()> PickSoundFile;     // the own-file button's file choice
    std::function<void(int row)> PlaySample;    // the Play button
    // The program's sound device: open now, and opened on demand (false when it cannot be).
    std::function<bool()> SoundDeviceOpen, OpenSoundDevice;
    // Page "Phone"
    QCheckBox *sCheckBox1, *sCheckBox2, *sCheckBox3, *inpauto, *opt31;
    QSlider *JvxSlider1, *JvxSlider2, *JvxSlider3;
    QLabel *sLabel7, *sLabel8;
    // Page "Video"
    QLabel *sLabel3, *sLabel4;
    QComboBox *sComboBox1, *sComboBox3;
    class TPhonePage* PhonePage = nullptr;  // line list, levels, sound test, notice panel
    class TVideoPage* VideoPage = nullptr;  // the rest of the page: quality, test, preview
    // Page "Call record"
    QLabel *sLabel28, *sLabel29, *sLabel30, *sLabel31;
    QLineEdit *recordpathedit, *recordheslo;
    QPushButton* sBitBtn7;
    QCheckBox *sCheckBox7, *sCheckBox8, *sCheckBox9, *optrecordsif;
    // Page "Transfers"
    QLabel *sLabel2, *sLabel27, *sLabel1, *sLabel10, *sLabel34, *SHDLabel2;
    QCheckBox *opt5, *opt6, *opt7, *opt72, *opt3, *opt4, *sCheckBox6;
    QLineEdit *destadr, *antivirpath;
    QPushButton *sBitBtn2, *sBitBtn6;
    QSlider *JvxSlider6, *JvxSlider7;
    // Page "Locals"
    QLabel *sLabel23, *sLabel24, *sLabel25, *sLabel26, *LabTime;
    QComboBox *opt28, *sComboBox6, *sComboBox7;
    QSlider* optTime;

    // Hooks to the rest of the program (the main window by default).
    std::function<void(bool)> ApplyMainOnTop;
    std::function<void(int)> ApplyMainAlpha;
    // After OK: the inactivity timer, the reconnect timer, the contact list and its menu.
    std::function<void(bool hideOfflineChanged)> ApplyToMainWindow;
    std::function<void()> OnClosed;
    std::function<QString()> PasswordText;  // the password typed at sign-in  // enables the main window again
    std::function<void(const QString& text)> Warn;     // modal warning of OK
    std::function<void(const QString& text)> Notice;   // information, not modal
    std::function<QString(const QString& title)> PickFolder;
    TProxyDetector* Detector = nullptr;
    void sBitBtn8Click();  // Autodetect
    void sComboBox4Change(int item);
    // The switch between tabbed and separate chat windows; false when the user keeps the
    // old mode (asked while a discussion room is open).
    bool SwitchChatMode(bool toTabs);
    std::function<bool(const QString& text)> AskYesNo;  // theme, applied at once
    void ShowCandidates(const QStringList& found);
    QString ProgramPath;  // written into the autostart entry

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QCheckBox* AddBox(QWidget* page, const char* name, bool* setting, const char* cz,
                      const char* en);
    void BuildPages();
    void FitEveryPage();
    void Pair(QCheckBox* ticked, QCheckBox* other);
    void UpdateEnables();
    void FillProxyFields();
    void UpdateTimeLabel();
    bool Refreshing = false;
    bool Fitted = false;  // FitEveryPage ran (at the first show)
};

extern TForm5* Form5;
// True while the chat-window mode switch runs (room windows then close without asking).
extern bool ChatModeSwitch;
