// The window that finds users on the server and adds contacts (own network or Jabber), with
// the frame helpers it shares with the authorization windows.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>
#include "session/wire/message_codes.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// How the windows hand a frame to the session; SendFrame by default.
using TContactFrameSend = std::function<void(const void* Buf, int Len)>;
TContactFrameSend DefaultContactFrameSend();

// [code][own][text in code page 1250], no terminator.
std::vector<uint8_t> BuildContactTextFrame(uint8_t Code, uint8_t Own, const QString& Text);
// The names of mcSearchResult: from byte 1, each ended by FF; bytes after the last FF are
// ignored.
QStringList ParseSearchResult(std::span<const uint8_t> Payload);
// A search text holding one of ' \ / ? ^ ) ; ( or the double quote.
bool HasIllegalSearchChars(const QString& Text);
bool IsValidJabberId(const QString& Id);

class TForm16 : public QDialog {
    Q_OBJECT
public:
    explicit TForm16(QWidget* parent = nullptr);

    void FormShow();
    void sBitBtn1Click();  // Find
    void sBitBtn2Click();  // Add
    void sListBox1Click();
    void sListBox1DblClick();
    void sRadioButton1Click();  // own network
    void sRadioButton2Click();  // Jabber
    void Retranslate();

    // Server answers; the dispatcher hands them over.
    void ShowResults(const QStringList& Names);
    void ShowNotFound(bool NoSuchUser);  // mcNoSuchUser, else mcSearchEmpty
    void ContactAnswered(const QString& Login, bool Added);

    QLabel* sLabel1 = nullptr;
    QLabel* sLabel2 = nullptr;  // status
    QLabel* sLabel3 = nullptr;
    QLineEdit* sEdit1 = nullptr;
    QPushButton* sBitBtn1 = nullptr;
    QPushButton* sBitBtn2 = nullptr;
    QCheckBox* sRadioButton1 = nullptr;
    QCheckBox* sRadioButton2 = nullptr;
    QListWidget* sListBox1 = nullptr;

    QString LastSearchText;
    uint32_t LastSearchTick = 0;
    TContactFrameSend Send = DefaultContactFrameSend();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void SendText(uint8_t Code, const QString& Text, const QString& Status);
    void SetButtons(bool On);
    void ResetLastSearch();
};

// Created at start-up by the main window (nullptr before).
extern TForm16* Form16;

// The server's answers to searching, adding and authorization, read from one payload
// (byte 0 = code) and handed to the search window or the authorization windows.
void HandleContactSearchFrame(std::span<const uint8_t> Payload);
