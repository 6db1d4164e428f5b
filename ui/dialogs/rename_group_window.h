// The rename window TForm32 (a contact's own name or a group's name) and the group window
// TForm33 (a contact's group, new groups and their order); thin over rename_group.h.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

#include "session/wire/account_frames.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

constexpr uint8_t RenameGroupKind = 255;

class TForm32 : public QWidget {
    Q_OBJECT
public:
    explicit TForm32(QWidget* parent = nullptr);
    // kind: ckNative, ckJabber or RenameGroupKind; identifier: login, Jabber id or "---".
    void Open(uint8_t kind, const std::string& identifier, const QString& currentName);
    void sBitBtn1Click(bool checkLength = true);  // OK
    void sBitBtn3Click();                          // "Původní jméno"

    QLabel* sLabel4 = nullptr;
    QLabel* sLabel5 = nullptr;
    QLineEdit* sEdit1 = nullptr;
    QPushButton* sBitBtn1 = nullptr;
    QPushButton* sBitBtn2 = nullptr;
    QPushButton* sBitBtn3 = nullptr;
    QLabel* Captions[3] = {};
    uint8_t Kind = 0;
    std::string Identifier;
    std::string OldName;  // group: its 8-bit name
    std::function<void(const TAccountFrame&)> Send;
    std::function<bool(const QString&)> Ask;  // yes/no questions
    std::function<void()> Changed;            // the contact list is rebuilt
};

class TForm33 : public QWidget {
    Q_OBJECT
public:
    explicit TForm33(QWidget* parent = nullptr);
    void Open(uint8_t kind, const std::string& identifier, const QString& ownName);
    void sBitBtn1Click();  // add new group
    void sBitBtn2Click();  // OK
    void sBitBtn4Click();  // remove from group
    void Move(int delta);  // higher -1, lower +1

    QLabel* sLabel4 = nullptr;
    QLabel* sLabel5 = nullptr;
    QListWidget* sListBox1 = nullptr;
    QLineEdit* sEdit1 = nullptr;
    QPushButton* Buttons[6] = {};  // add, OK, close, remove, higher, lower
    QLabel* Captions[4] = {};
    uint8_t Kind = 0;
    std::string Identifier;
    std::function<void(const TAccountFrame&)> Send;
    std::function<void()> Changed;
};

extern TForm32* Form32;
extern TForm33* Form33;
