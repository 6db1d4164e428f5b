// The account editor TForm22 and the password change window TForm10: thin windows over the
// editor state and the account frames (session/account_editor.h).
#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include "session/account_editor.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

class TForm10 : public QWidget {
    Q_OBJECT
public:
    explicit TForm10(QWidget* parent = nullptr);
    void FormShow();
    void sBitBtn1Click();  // "Potvrdit"
    void Retranslate();

    QLineEdit* sEdit1 = nullptr;  // current
    QLineEdit* sEdit2 = nullptr;  // new
    QLineEdit* sEdit3 = nullptr;  // repeat
    QPushButton* sBitBtn1 = nullptr;
    QPushButton* sBitBtn2 = nullptr;
    QLabel* Labels[3] = {};
    int Sent = -1;
};

class TForm22 : public QWidget {
    Q_OBJECT
public:
    explicit TForm22(QWidget* parent = nullptr);

    void FormShow();
    void sBitBtn1Click();  // "Změnit heslo"
    void sBitBtn2Click();  // "Změnit avatar": opens the avatar editor
    void sBitBtn3Click();  // "Potvrdit změny"
    void sBitBtn5Click();  // "Odstranit avatar"
    void sBitBtn6Click();  // "Soukromí"
    void SetAvatarPicture(const QImage& picture);
    void Retranslate();
    TAccountFields Fields() const;

    QLabel* sLabel2 = nullptr;
    QLineEdit* sEdit1 = nullptr;
    QLineEdit* sEdit2 = nullptr;
    QLineEdit* sEdit3 = nullptr;
    QLineEdit* sEdit4 = nullptr;
    QCheckBox* sCheckBox1 = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* sBitBtn1 = nullptr;
    QPushButton* sBitBtn2 = nullptr;
    QPushButton* sBitBtn3 = nullptr;
    QPushButton* sBitBtn4 = nullptr;
    QPushButton* sBitBtn5 = nullptr;
    QPushButton* sBitBtn6 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* optoak[5] = {};
    QLabel* Captions[5] = {};

    TAccountEditorState State;
    // Where the frames go (SendFrame by default) and which file the avatar comes from (an
    // open dialog by default); tests replace them.
    std::function<void(const TAccountFrame&)> Send;
    std::function<QString()> PickPicture;

protected:
    void hideEvent(QHideEvent* e) override;

private:
    void PrivacyItemToggled(int bit, bool on);
    bool Loading = false;
};

extern TForm22* Form22;
extern TForm10* Form10;

// Shows the account editor (created on first use).
void ShowAccountEditor();
// The server's answers: mcAccountAccepted, mcAccountRejected, mcPrivacyAccepted.
void HandleAccountAnswer(uint8_t code);
// mcOwnAvatar.
void HandleOwnAvatarFrame(std::span<const uint8_t> payload);
