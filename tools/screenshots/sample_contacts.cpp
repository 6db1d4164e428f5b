/*
 * Builds a contact-list message in memory and runs it through the program's own parser and
 * installer, so that the main window shows sample contacts without a server. FillSampleContactList
 * composes the payload from the Samples table, installs the parsed result as the shared list,
 * delivers the avatar as a message of its own and refreshes Form1. The window title and status
 * text it replaces are kept in file-level variables, and ClearSampleContactList writes them back,
 * so a clear belongs after a fill.
 */
#include "tools/screenshots/sample_contacts.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/md5.h"
#include "lang/ui_texts.h"
#include "session/contacts/contact_list_messages.h"
#include "session/contacts/contact_record.h"
#include "session/session_state.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "ui/controls/contact_list_box.h"
#include "ui/main/avatar_handlers.h"
#include "ui/main/form1.h"

namespace {

using TBytes = std::vector<uint8_t>;

struct TSample {
    const char* Login;
    uint8_t Id;      // 0: offline
    uint8_t Status;  // psPresent, psAway or psOffline
    const char* Alias;
    int Group;                  // 0 or 1
    const char* StatusText[2];  // status text, Czech and English
    bool Avatar;
    const char* Jid = nullptr;  // a Jabber contact's id; nullptr: own network
};

const TSample Samples[] = {
    {"jana.novakova",
     11,
     psPresent,
     "Jana Nováková",
     0,
     {"Na chalupě do neděle", "At the cottage until Sunday"},
     false},
    {"petr.svoboda", 12, psAway, "Petr Svoboda", 0, {"", ""}, false},
    {"babicka", 0, psOffline, "Babička", 0, {"", ""}, false},
    {"martin.kucera", 13, psPresent, "Martin Kučera", 1, {"", ""}, true},
    {"eva.dvorakova", 0, psOffline, "Eva Dvořáková", 1, {"", ""}, false},
    {"tomas@jabber.example.org", 0, psPresent, "Tomáš", 0, {"", ""}, false,
     "tomas@jabber.example.org"},
    {"lucie@jabber.example.org", 0, psOffline, "Lucie", 1, {"", ""}, false,
     "lucie@jabber.example.org"},
};

// The first index is a sample's Group, the second the language, so group 1 in language 1 gives
// "Work".
const char* const GroupNames[2][2] = {{"Rodina", "Family"}, {"Práce", "Work"}};

const char* const OwnLoginSample = "alice";

// What the window showed before the sample list.
QString SavedTitle, SavedStatus;

// Appends the text and then its terminator. An empty text adds the terminator alone, which keeps
// the place of a field that has no value.
void Put(TBytes& B, const std::string& S, uint8_t Term) {
    B.insert(B.end(), S.begin(), S.end());
    B.push_back(Term);
}

// A small face in the colours of the skin.
std::string SampleAvatar() {
    QImage Image(64, 64, QImage::Format_RGB32);
    Image.fill(QColor(96, 140, 200));
    QPainter P(&Image);
    P.setRenderHint(QPainter::Antialiasing);
    P.setPen(Qt::NoPen);
    P.setBrush(QColor(250, 220, 180));
    P.drawEllipse(QPointF(32, 26), 14, 16);
    P.drawEllipse(QPointF(32, 70), 26, 24);
    // The painter is ended before the image is saved, so that nothing is still drawing on it.
    P.end();
    QByteArray Jpeg;
    QBuffer Buffer(&Jpeg);
    Buffer.open(QIODevice::WriteOnly);
    Image.save(&Buffer, "JPG", 85);
    return Jpeg.toStdString();
}

// mcContactListEx as the server sends it.
TBytes SampleListPayload(int Language, const std::string& Avatar) {
    TBytes B{mcContactListEx, 0, 0, 0, 0};
    // Taken over the same JPEG bytes that FillSampleContactList delivers later, so the digest in
    // the list entry matches the picture.
    const std::vector<uint8_t> AvatarDigest = Md5Bytes(Avatar);
    for (const TSample& S : Samples) {
        Put(B, S.Login, 0xFF);
        if (S.Jid) {
            // The Jabber id goes between the kind byte and the status; a contact of the own
            // network has its status directly after the kind.
            B.insert(B.end(), {0x3F, 0x00, 0x00, S.Id, ckJabber});
            Put(B, S.Jid, 0xFF);
            B.insert(B.end(), {S.Status, 0x00});
        } else {
            B.insert(B.end(), {0x3F, 0x00, 0x00, S.Id, ckNative, S.Status, 0x00});
        }
        Put(B, S.StatusText[Language], 0xFF);
        Put(B, S.Alias, 0x00);
        Put(B, GroupNames[S.Group][Language], 0x00);
        Put(B, "", 0xFF);  // first name
        Put(B, "", 0xFF);  // surname
        Put(B, "", 0xFF);  // address
        Put(B, "", 0xFF);  // e-mail
        // An MD5 digest is 16 bytes, and a contact without a picture gets 16 zero bytes, so the
        // next contact starts at the same distance either way.
        if (S.Avatar)
            B.insert(B.end(), AvatarDigest.begin(), AvatarDigest.end());
        else
            B.insert(B.end(), 16, 0x00);
    }
    return B;
}

}  // namespace

void FillSampleContactList(int Language) {
    // Anything but 0 counts as English, which keeps Language a valid index into the two-element
    // text arrays.
    Language = Language == 0 ? 0 : 1;
    const std::string Avatar = SampleAvatar();
    OwnSessionId = 1;
    OwnLogin = QString::fromLatin1(OwnLoginSample);
    ofShowAvatars = true;
    TContactListUpdate Update;
    // A payload that is not accepted ends the fill before anything is installed and before the
    // window's texts are saved or changed.
    if (!ReadContactList(SampleListPayload(Language, Avatar), OwnSessionId, ContactList,
                         ContactCount, OwnLogin, Update))
        return;
    InstallContactList(std::move(Update.List), std::move(Update.Groups));
    for (const TSample& S : Samples) {
        if (!S.Avatar)
            continue;
        // The list carried just the digest, so the picture itself follows in a separate message.
        // In the table this applies to martin.kucera alone.
        TContactAvatarMessage M;
        M.Login = S.Login;
        M.Jpeg.assign(Avatar.begin(), Avatar.end());
        ApplyContactAvatar(ContactList, ContactCount, M, QString());  // no cache file
    }
    if (Form1) {
        // Saved before the sample texts replace them. A second fill without a clear in between
        // would save the sample texts instead.
        SavedTitle = Form1->windowTitle();
        SavedStatus = Form1->statusbar->text();
        Form1->setWindowTitle(QStringLiteral("Vantok (") + OwnLogin + ')');
        Form1->statusbar->setText(sStatusLoggedIn);
        Form1->ListBox1->RebuildContactList();
    }
}

void ClearSampleContactList() {
    ClearContactList(true);
    GroupList.clear();
    if (Form1) {
        Form1->setWindowTitle(SavedTitle);
        Form1->statusbar->setText(SavedStatus);
        Form1->ListBox1->RebuildContactList();
    }
}
