// The unsent-messages window: the chat messages that the server had not acknowledged when the
// session broke. The user may copy them (double click); closing the window drops them; the
// sign-in of the same account sends them again.
#pragma once

#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <vector>

#include "chat/chat_lifecycle.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

// The lines that the hidden memo breaks a message text into (265 pixels, word wrap).
QStringList UnsentTextLines(const QString& Text, const QFont& Font);

class TForm26 : public QWidget {
    Q_OBJECT
public:
    explicit TForm26(QWidget* parent = nullptr);

    std::vector<TlostmsgW> Messages;
    QString LostLogin, LostServer;  // the session in which the messages were left

    QListWidget* ListBox1 = nullptr;  // one placeholder line "-" per message
    QPlainTextEdit* Memo1 = nullptr;  // hidden; breaks texts into lines, copies to the clipboard
    QLabel* sLabel1 = nullptr;
    QLabel* sLabel2 = nullptr;
    QLabel* sLabel3 = nullptr;
    QPushButton* sBitBtn1 = nullptr;  // close
    QPushButton* sBitBtn2 = nullptr;  // send again (never shown)

    // Where the resend's frames go: SendFrame unless a test captures them.
    std::function<void(const TFrameBytes&)> FrameSink;

    // The list lines and the captions of the current language, as on showing.
    void RebuildList();
    void sBitBtn1Click();
    // Sends every state-1 message again as mcStoredMessage; the window closes when none is
    // left, else shows the rest. The resend button is disabled afterwards.
    void sBitBtn2Click();
    // Double click on row Index: its text to the clipboard, with the system beep.
    void CopyRow(int Index);
    // The disconnect: memo and list emptied.
    void EmptyList();
    // Shown without taking the focus, the list at its top.
    void ShowInactive();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
};

extern TForm26* Form26;
