// The rename and group windows: the name rules before sending, the frames and the local list.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "session/contacts/contact_record.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/rename_group_window.h"

namespace {

class RenameGroupWindows : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        LanguageIndex = 1;
        ApplyEnglishTexts();
        OwnSessionId = 4;
        ContactList.assign(1, Tklient());
        Tklient bob;
        bob.Login = "bob";
        bob.GroupIndex = 0;
        ContactList.push_back(bob);
        Tklient ann;
        ann.Login = "ann";
        ContactList.push_back(ann);
        ContactCount = 2;
        GroupList.clear();
        TGroupItem work;
        work.Name = "Work";
        work.Key = GroupKeyOf("Work");
        GroupList.push_back(work);
        if (!Form32)
            Form32 = new TForm32();
        if (!Form33)
            Form33 = new TForm33();
        Form32->Send = Form33->Send = [this](const TAccountFrame& f) { Sent.push_back(f); };
        Form32->Ask = [](const QString&) { return true; };
    }
    void TearDown() override {
        Form32->close();
        Form33->close();
        ContactList.assign(1, Tklient());
        ContactCount = 0;
        GroupList.clear();
    }
    std::vector<TAccountFrame> Sent;
};

TEST_F(RenameGroupWindows, RenameContactChecksTheName) {
    const struct {
        const char* Name;
        QString Warning;  // empty: sent
    } cases[] = {
        {"ab", sContactNameLength},
        {"a.b.c", sNameInvalidChars},
        {"abcdefghijklmnop", sContactNameLength},
        {"Bobby", QString()},
    };
    for (const auto& c : cases) {
        Sent.clear();
        Form32->Open(ckNative, "bob", QString());
        Form32->sEdit1->setText(QString::fromUtf8(c.Name));
        Form32->sBitBtn1Click();
        if (c.Warning.isEmpty()) {
            ASSERT_EQ(Sent.size(), 1u) << c.Name;
            EXPECT_EQ(Sent[0], BuildContactAlias(4, 0, "bob", "Bobby"));
            EXPECT_EQ(ContactList[1].Alias, "Bobby");
        } else {
            EXPECT_TRUE(Sent.empty()) << c.Name;
            EXPECT_EQ(DlgWin.LastText(), c.Warning) << c.Name;
        }
    }
    // "Original name" sends an empty alias without the length rule.
    Sent.clear();
    Form32->Open(ckNative, "bob", "Bobby");
    EXPECT_TRUE(Form32->sBitBtn3->isEnabled());
    Form32->sBitBtn3Click();
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0], BuildContactAlias(4, 0, "bob", ""));
    EXPECT_EQ(ContactList[1].Alias, "");
}

TEST_F(RenameGroupWindows, RenameGroupRefusesAnExistingName) {
    Form32->Open(RenameGroupKind, "---", "Work");
    EXPECT_FALSE(Form32->sBitBtn3->isEnabled());
    Form32->sEdit1->setText("WORK");
    Form32->sBitBtn1Click();
    EXPECT_TRUE(Sent.empty());
    EXPECT_EQ(DlgWin.LastText(), sGroupNameExists);
    Form32->sEdit1->setText("Office");
    Form32->sBitBtn1Click();
    ASSERT_EQ(Sent.size(), 1u);  // bob is the only member
    EXPECT_EQ(Sent[0], BuildContactGroup(4, 0, "bob", "Office"));
    EXPECT_EQ(GroupList[0].Name, "Office");
}

TEST_F(RenameGroupWindows, AssignNewGroupAndOrder) {
    Form33->Open(ckNative, "ann", QString());
    ASSERT_EQ(Form33->sListBox1->count(), 1);
    Form33->sEdit1->setText("Friends");
    Form33->sBitBtn1Click();
    ASSERT_EQ(Form33->sListBox1->count(), 2);
    EXPECT_EQ(Form33->sListBox1->currentRow(), 1);
    Form33->Move(-1);  // Friends above Work
    Form33->sBitBtn2Click();
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0], BuildContactGroup(4, 0, "ann", "Friends"));
    // The groups take the window's order, ann in Friends and bob still in Work.
    ASSERT_EQ(GroupList.size(), 2u);
    EXPECT_EQ(GroupList[0].Name, "Friends");
    EXPECT_EQ(GroupList[1].Name, "Work");
    EXPECT_EQ(GroupList[0].Order, 0);
    EXPECT_EQ(GroupList[1].Order, 1);
    EXPECT_EQ(ContactList[2].GroupIndex, 0);
    EXPECT_EQ(ContactList[1].GroupIndex, 1);

    // A group added but not chosen does not become a group.
    Sent.clear();
    Form33->Open(ckNative, "bob", QString());
    Form33->sEdit1->setText("Unused");
    Form33->sBitBtn1Click();
    Form33->sBitBtn4Click();  // remove bob from his group instead
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0], BuildContactGroup(4, 0, "bob", ""));
    EXPECT_EQ(GroupList.size(), 2u);
    EXPECT_EQ(ContactList[1].GroupIndex, -1);
}

}  // namespace
