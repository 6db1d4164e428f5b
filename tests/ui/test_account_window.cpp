// The account editor and the password change window: checks before anything is sent, the
// frames of a confirmation, an avatar from a JPEG file, and the server's answers.
#include <gtest/gtest.h>

#include <QWindow>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "crypto/md5.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "session/avatar_jpeg.h"
#include "session/session_state.h"
#include "session/signin_state.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/account_window.h"
#include "ui/dialogs/avatar_editor_window.h"
#include "ui/dialogs/admin_message_window.h"
#include "ui/dialogs/dlg_win.h"

namespace {

// Drives the account editor, the password window and the avatar editor through their click
// handlers and checks the frames that come out. SetUp fills the globals of a signed-in user, then
// points Form22->Send at a lambda that appends each frame to Sent, so the tests see frames in the
// order they were handed over. Server answers go the other way: a test calls HandleAccountAnswer
// and reads the result from the globals, the window state and DlgWin.LastText(). The windows are
// global pointers shared by the tests, so each fixture test starts with a fresh FormShow and ends
// by closing them.
class AccountWindow : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        LanguageIndex = 1;
        ApplyEnglishTexts();
        ResetSignInState();
        // These have to be set before FormShow below, which fills the editor's fields from them.
        OwnSessionId = 5;
        OwnLogin = QStringLiteral("alice");
        OwnFirstName = QStringLiteral("Alice");
        OwnEmail = "Alice@Example.com";
        if (!Form22)
            Form22 = new TForm22();
        // Form22 is created once and outlives the fixture object, so the callback is set anew for
        // each test. One left from an earlier test would write through a pointer to a destroyed
        // fixture.
        Form22->Send = [this](const TAccountFrame& f) { Sent.push_back(f); };
        Form22->FormShow();
    }
    void TearDown() override {
        if (Form10)
            Form10->close();
        Form22->close();
    }
    // Byte 1 of a frame says what kind of request it is. The content begins at byte 3, which is
    // where the tests below start reading.
    std::vector<uint8_t> SubCodes() const {
        std::vector<uint8_t> out;
        for (const auto& f : Sent)
            out.push_back(f[1]);
        return out;
    }
    std::vector<TAccountFrame> Sent;
};

TEST_F(AccountWindow, ShowsTheOwnAccount) {
    EXPECT_EQ(Form22->sLabel2->text(), "alice");
    EXPECT_EQ(Form22->sEdit1->text(), "Alice");
    EXPECT_EQ(Form22->sEdit4->text(), "alice@example.com");  // shown in lower case
    EXPECT_FALSE(Form22->sBitBtn5->isEnabled());           // no own avatar
    EXPECT_FALSE(Form22->optoak[3]->isEnabled());
    EXPECT_FALSE(Form22->State.DataChanged);
}

TEST_F(AccountWindow, IllegalAddressSendsNothing) {
    Form22->optoak[0]->setChecked(true);
    Form22->sEdit3->setText(QStringLiteral("Main (1)"));
    Form22->State.FieldsChanged();  // as typing does
    Form22->sBitBtn3Click();
    // One bad field stops the whole OK. The privacy box was ticked correctly, yet its frame is
    // held back too and the global flag stays clear.
    EXPECT_TRUE(Sent.empty());
    EXPECT_EQ(DlgWin.LastText(), sIllegalCharacters);
    EXPECT_TRUE(Form22->isVisible());
    EXPECT_FALSE(PrivacyFlags[0]);

    Form22->sEdit3->setText(QStringLiteral("Main 1"));
    Form22->sBitBtn3Click();
    // Comparing whole vectors fixes the order as well as the number of frames: privacy first, then
    // the account data.
    EXPECT_EQ(SubCodes(), (std::vector<uint8_t>{acPrivacy, acAccountData}));
    EXPECT_TRUE(PrivacyFlags[0]);
    EXPECT_FALSE(Form22->isVisible());
}

TEST_F(AccountWindow, AvatarFromFileUploadedOnce) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/pic.jpg";
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::yellow);
    ASSERT_TRUE(picture.save(path, "JPG"));
    // Answers the choice of a file with a fixed path, so the test needs nobody at the keyboard.
    Form22->PickPicture = [path] { return path; };
    Form22->sBitBtn2Click();
    // The avatar editor opens over the account editor, which waits for it.
    ASSERT_NE(Form37, nullptr);
    EXPECT_TRUE(Form37->isVisible());
    // windowHandle() is null until a widget has a native window, so this is checked before the
    // pointer is used.
    ASSERT_NE(Form37->windowHandle(), nullptr);
    EXPECT_EQ(Form37->windowHandle()->transientParent(), Form22->windowHandle());
    EXPECT_FALSE(Form22->isEnabled());
    Form37->sBitBtn1Click();
    Form37->sBitBtn3Click();
    EXPECT_FALSE(Form37->isVisible());
    EXPECT_TRUE(Form22->isEnabled());
    // OK in the avatar editor only hands the picture to Form22->State. The frame goes out with the
    // OK of the account editor, which is why exactly one is expected afterwards.
    ASSERT_TRUE(Form22->State.AvatarChanged);
    Form22->sBitBtn3Click();
    ASSERT_EQ(SubCodes(), std::vector<uint8_t>{acAvatarUpload});
    const TAccountFrame& f = Sent[0];
    // The JPEG data follows the three leading bytes. The 400 x 300 picture has been cut and scaled
    // to a 130 x 130 square by now.
    const QImage sent = DecodeAvatarJpeg({f.data() + 3, f.size() - 3});
    EXPECT_EQ(sent.size(), QSize(130, 130));
    EXPECT_EQ(OwnAvatar.size(), QSize(130, 130));
    // A second OK does not upload again.
    Sent.clear();
    Form22->FormShow();
    Form22->sBitBtn3Click();
    EXPECT_TRUE(Sent.empty());

    // A file that is not a JPEG picture is reported, nothing changes.
    QFile bad(dir.path() + "/bad.jpg");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    // Closing flushes the text to disk; the editor could otherwise find an empty file.
    bad.close();
    Form22->FormShow();
    Form22->PickPicture = [&bad] { return bad.fileName(); };
    Form22->sBitBtn2Click();
    Form37->sBitBtn1Click();
    Form37->close();
    EXPECT_FALSE(Form22->State.AvatarChanged);
    EXPECT_EQ(DlgWin.LastText(), sPictureNotBmpJpeg);
}

// The editor opens on the current avatar; a drag with the mouse picks the square that OK
// hands over; closing the account editor closes the avatar editor.
TEST_F(AccountWindow, AvatarEditorCropsWithTheMouse) {
    QImage current(130, 130, QImage::Format_RGB32);
    current.fill(Qt::white);
    // Only the lower right quarter is blue, so a colour tells which part of the picture a crop
    // took.
    for (int y = 65; y < 130; ++y)
        for (int x = 65; x < 130; ++x)
            current.setPixelColor(x, y, Qt::blue);
    OwnAvatar = current;
    VideoDevice.clear();
    Form22->sBitBtn2Click();
    ASSERT_NE(Form37, nullptr);
    EXPECT_TRUE(Form37->sBitBtn2->isHidden());  // no capture device chosen
    // The picture is centred in the 800 x 600 work area: (800 - 130) / 2 = 335 and (600 - 130) / 2
    // = 235. The blue quarter therefore starts at (400, 300).
    EXPECT_EQ(Form37->Work.PictureArea, QRect(335, 235, 130, 130));

    // Sends the event straight to the image widget. On a release the set of held buttons is empty,
    // because Qt no longer counts the button that was let go.
    const auto mouse = [](QEvent::Type type, QPoint at, Qt::MouseButton button) {
        QMouseEvent e(type, QPointF(at), Form37->Image1->mapToGlobal(QPointF(at)), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
        QCoreApplication::sendEvent(Form37->Image1, &e);
    };
    // The right button does nothing; the left one drags from the blue corner.
    mouse(QEvent::MouseButtonPress, {420, 320}, Qt::RightButton);
    EXPECT_FALSE(Form37->Work.Dragging);
    mouse(QEvent::MouseButtonPress, {400, 300}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {500, 400}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {500, 400}, Qt::LeftButton);
    // The drag spans 100 pixels each way but is limited to the picture, whose last column is 335 +
    // 129 = 464 and last row 235 + 129 = 364. That leaves 464 - 400 = 64 and 364 - 300 = 64.
    EXPECT_EQ(Form37->Work.Selection, QRect(400, 300, 64, 64));
    EXPECT_EQ(Form37->FinalPrew->pixmap().toImage().pixelColor(65, 65), QColor(Qt::blue));

    Form37->sBitBtn3Click();
    ASSERT_TRUE(Form22->State.AvatarChanged);
    const QImage sent = DecodeAvatarJpeg(Form22->State.AvatarData);
    ASSERT_EQ(sent.size(), QSize(130, 130));
    // JPEG is lossy, so the colour is tested against limits. Without the crop the point (10, 10)
    // would be white, with red near 255.
    EXPECT_GT(sent.pixelColor(10, 10).blue(), 200);
    EXPECT_LT(sent.pixelColor(10, 10).red(), 60);

    // With a capture device chosen the camera button shows, disabled while no camera exists.
    VideoDevice = QStringLiteral("cam0");
    Form22->sBitBtn2Click();
    EXPECT_FALSE(Form37->sBitBtn2->isHidden());
    EXPECT_FALSE(Form37->sBitBtn2->isEnabled());
    EXPECT_FALSE(Form37->sBitBtn2->toolTip().isEmpty());
    Form22->close();
    EXPECT_EQ(Form37, nullptr);
    VideoDevice.clear();
}

TEST_F(AccountWindow, PasswordChange) {
    Form22->sBitBtn1Click();
    ASSERT_TRUE(Form10);
    Form10->sEdit1->setText("secret1");
    // Both entries match and have five characters, so only the length rule can object. The next
    // pair has seven characters each and differs, which leaves only the comparison.
    Form10->sEdit2->setText("five5");
    Form10->sEdit3->setText("five5");
    Form10->sBitBtn1Click();
    EXPECT_TRUE(Sent.empty());
    EXPECT_EQ(DlgWin.LastText(), "Minimal length of password is 6 characters.");
    Form10->sEdit2->setText("secret2");
    Form10->sEdit3->setText("secret3");
    Form10->sBitBtn1Click();
    EXPECT_EQ(DlgWin.LastText(), "New password and retyped one are different.");
    EXPECT_TRUE(Sent.empty());
    Form10->sEdit3->setText("secret2");
    Form10->sBitBtn1Click();
    ASSERT_EQ(Sent.size(), 1u);
    // The content is two MD5 sums as hex text, old password first: 32 + 32 = 64 characters after
    // the three leading bytes.
    const std::string hex(Sent[0].begin() + 3, Sent[0].end());
    EXPECT_EQ(hex, Md5Hex("secret1") + Md5Hex("secret2"));
    EXPECT_EQ(Form10->Sent, 1);
    EXPECT_FALSE(Form22->isVisible());
}

TEST_F(AccountWindow, AnswersCloseAndCopyTheFields) {
    Form22->sEdit2->setText(QStringLiteral("Smith"));
    Form22->sCheckBox1->setChecked(false);
    // The answer is fed in without any request before it. On acceptance the values are copied from
    // the editor's fields to the globals, so the fields must still hold what the user entered.
    HandleAccountAnswer(mcAccountAccepted);
    EXPECT_EQ(OwnSurname, "Smith");
    EXPECT_FALSE(OwnEmailVisible);
    EXPECT_FALSE(Form22->isVisible());
    EXPECT_EQ(DlgWin.LastText(), "Changes in account were accepted.");
    Form22->FormShow();
    HandleAccountAnswer(mcAccountRejected);
    EXPECT_EQ(DlgWin.LastText(), "Changes rejected. One of entered values is wrong.");
    HandleAccountAnswer(mcPrivacyAccepted);
    EXPECT_EQ(DlgWin.LastText(), "Changes in privacy were accepted.");
}

TEST(AdminMessage, TextAndUnverifiedPlainNotice) {
    EnsureTestApp();
    LanguageIndex = 1;
    const std::vector<uint8_t> frame{mcAdminMessage, 'H', 'i', ' ', 0x9E};  // cp1250 "ž"
    EXPECT_EQ(AdminMessageText(frame), QString::fromUtf8("Hi ž"));
    // A frame with nothing after its code byte gives an empty text.
    EXPECT_EQ(AdminMessageText(std::vector<uint8_t>{mcAdminMessage}), QString());
    HandleAdminMessage(frame, false);
    ASSERT_TRUE(Form12);
    EXPECT_TRUE(Form12->isVisible());
    EXPECT_EQ(Form12->windowTitle(), "Message from server administrator (unverified)");
    EXPECT_EQ(Form12->Memo1->toPlainText(), QString::fromUtf8("Hi ž"));
    // The second argument alone changes the title; the text of the frame is the same.
    HandleAdminMessage(frame, true);
    EXPECT_EQ(Form12->windowTitle(), "Message from server administrator");
    Form12->close();
}

}  // namespace
