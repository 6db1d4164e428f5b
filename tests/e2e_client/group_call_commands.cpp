// Calls of several participants through the real windows: the call button on several selected
// rows, the contact menu's call item on a group header (the question answered yes), the phone's
// state, and what the players are playing now (measured from a mark, while the call runs).
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>

#include <mutex>

#include "media/phone_client.h"
#include "media/wave_io.h"
#include "session/contacts/contact_record.h"
#include "session/signin_state.h"
#include "tests/e2e_client/driver.h"
#include "tests/e2e_client/replies.h"
#include "tests/media/tone.h"
#include "ui/controls/contact_list_box.h"
#include "ui/dialogs/dlg_yes_no.h"
#include "ui/main/call_handlers.h"
#include "ui/main/form1.h"

namespace {

using driverreplies::Err;
using driverreplies::Ok;
using driverreplies::UseToneBackend;

std::mutex LiveLock;
std::vector<int16_t> Live;  // what the players finished since the last mark

int RowOfLogin(const QString& login) {
    const std::string l = login.toLatin1().toStdString();
    for (size_t r = 0; r < ListRows.size(); ++r)
        if (ListRows[r].Kind == rkContact &&
            SameTextAscii(ContactList[size_t(ListRows[r].Index)].Login, l))
            return int(r);
    return -1;
}

int RowOfGroup(const QString& name) {
    const std::string n = name.toLatin1().toStdString();
    for (size_t r = 0; r < ListRows.size(); ++r)
        if (ListRows[r].Kind == rkGroup && ListRows[r].Index < int(GroupList.size()) &&
            SameTextAscii(GroupList[size_t(ListRows[r].Index)].Name, n))
            return int(r);
    return -1;
}

// Notes the group question when it shows (whoever answers it: the driver answers every
// question yes).
struct TQuestionWatch : QObject {
    bool Asked = false;
    TQuestionWatch() {
        if (DlgYesNo)
            DlgYesNo->installEventFilter(this);
    }
    ~TQuestionWatch() override {
        if (DlgYesNo)
            DlgYesNo->removeEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show)
            Asked = true;
        return QObject::eventFilter(o, e);
    }
};

}  // namespace

// "grouptone HZ" (the test backend with this tone; the players hand on what they play),
// "callrows LOGIN..." (selects the rows, presses the call button), "callgroup NAME" (the
// contact menu's call item on the group header; both tell whether the question was asked),
// "groupmark" (forgets what was played), "groupheard HZ..." (power of each tone in what was
// played since the mark), "phone" (the phone's state and the bridge's members).
void TE2eDriver::AddGroupCallCommands() {
    Commands["grouptone"] = [](const QString& Args) {
        return UseToneBackend(Args, [](IMediaClock& clock) {
            return std::make_unique<driverreplies::TLiveWaveOut>(clock, LiveLock, Live);
        });
    };
    Commands["callrows"] = [](const QString& Args) {
        TsodListBox* box = Form1->ListBox1;
        box->ClearSelection();
        for (const QString& login : Args.split(' ', Qt::SkipEmptyParts)) {
            const int row = RowOfLogin(login);
            if (row < 0)
                return Err("no row for " + login);
            box->SetSelected(row, true);
            box->SetItemIndex(row);
        }
        Form1->ListBox1Click();
        if (!Form1->sbutton3->isEnabled())
            return Err("the call button is disabled");
        TQuestionWatch question;
        Form1->sbutton3->click();
        QJsonObject o;
        o["asked"] = question.Asked;
        return Ok(o);
    };
    Commands["callgroup"] = [](const QString& Args) {
        const int row = RowOfGroup(Args);
        if (row < 0)
            return Err("no group " + Args);
        TsodListBox* box = Form1->ListBox1;
        box->ClearSelection();
        box->SetSelected(row, true);
        box->SetItemIndex(row);
        // What a right click on the header sets before the menu opens.
        Form1->MenuOnContact = false;
        Form1->MenuOnGroup = true;
        if (!Form1->PopupMenu2Popup())
            return Err("the contact menu did not open");
        if (!Form1->Volat1->isVisible() || !Form1->Volat1->isEnabled())
            return Err("the item is not offered");
        TQuestionWatch question;
        Form1->Volat1->trigger();
        QJsonObject o;
        o["asked"] = question.Asked;
        o["caption"] = Form1->Volat1->text();
        return Ok(o);
    };
    Commands["groupmark"] = [](const QString&) {
        std::lock_guard g(LiveLock);
        Live.clear();
        return Ok();
    };
    Commands["groupheard"] = [](const QString& Args) {
        std::lock_guard g(LiveLock);
        QJsonObject o;
        o["samples"] = int(Live.size());
        QJsonArray power;
        for (const QString& hz : Args.split(' ', Qt::SkipEmptyParts))
            power.append(
                Live.size() > 1600 ? tone::Goertzel(Live.data(), Live.size(), hz.toDouble()) : 0.0);
        o["power"] = power;
        return Ok(o);
    };
    Commands["phone"] = [](const QString&) {
        TPhoneClient* p = CallPhone();
        if (!p)
            return Err("no phone");
        QJsonObject o;
        o["state"] = p->CallState();
        o["bridge"] = p->BridgeExists();
        QJsonArray members;
        for (const std::string& m : p->Members())
            members.append(QString::fromStdString(m));
        o["members"] = members;
        return Ok(o);
    };
}
