// The windows that show the authorization requests of other users, and their pool.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <vector>

#include "ui/dialogs/contact_search_window.h"  // TContactFrameSend

class QLabel;
class QPushButton;

// One request: the requester is the text of sLabel2; Kind is ckNative or ckJabber.
class TForm19 : public QDialog {
    Q_OBJECT
public:
    explicit TForm19(QWidget* parent = nullptr);

    void FormShow();
    void sBitBtn1Click();  // permit
    void sBitBtn2Click();  // refuse
    void sBitBtn3Click();  // add the requester

    QString Requester() const;

    QLabel* sLabel1 = nullptr;
    QLabel* sLabel2 = nullptr;
    QLabel* sLabel3 = nullptr;
    QPushButton* sBitBtn1 = nullptr;
    QPushButton* sBitBtn2 = nullptr;
    QPushButton* sBitBtn3 = nullptr;
    uint8_t Kind = 0;
    TContactFrameSend Send = DefaultContactFrameSend();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void SendAnswer(uint8_t Code);
};

class Tauthwins {
public:
    Tauthwins() = default;
    ~Tauthwins();
    Tauthwins(const Tauthwins&) = delete;
    Tauthwins& operator=(const Tauthwins&) = delete;

    // Shows the request in a free (hidden) window or a new one. A requester whose request is
    // already on screen gets no second window; the open one is refreshed and flashed again.
    // Returns the window that shows it.
    TForm19* ShowRequest(const QString& Requester, uint8_t Kind);

    // Frees every window (end of the program).
    void FreeWindows();

    std::vector<TForm19*> Windows;
    TContactFrameSend Send = DefaultContactFrameSend();  // given to every new window
};

extern Tauthwins AuthWindows;

// Whether the contact list holds the requester: by login for ckNative, by Jabber id for
// ckJabber (ASCII case ignored).
bool RequesterIsContact(const QString& Requester, uint8_t Kind);
