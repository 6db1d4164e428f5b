// The account editor's confirmation (checks before sending, flags cleared once sent), the
// avatar JPEG coding with its size cap, and the own avatar's cache.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "crypto/md5.h"
#include "session/account_editor.h"
#include "session/avatar_jpeg.h"
#include "session/wire/message_codes.h"

namespace {

using TResult = TAccountEditorState::TResult;

// Reduces the frames to their second bytes, so one vector comparison checks the number, kind and
// order of what was sent. A frame too short to have a sub-code gives 0 instead of a read past its
// end.
std::vector<uint8_t> Sub(const std::vector<TAccountFrame>& frames) {
    std::vector<uint8_t> out;
    for (const auto& f : frames) {
        out.push_back(f.size() > 1 ? f[1] : 0);
    }
    return out;
}

// A new QImage has undefined pixels, so the fill is needed before it is encoded or compared.
QImage Square(int side, QColor color) {
    QImage p(side, side, QImage::Format_RGB32);
    p.fill(color);
    return p;
}

// Each row starts from a fresh state, makes its edits and confirms. The fields are edited first
// and privacy last, yet the frames must come out as privacy, avatar, account data, so the order
// belongs to Confirm and not to the user's steps.
TEST(AccountEditor, ConfirmChecksFirstThenSendsInOrder) {
    const TAccountFields good{"Alice", "Smith", "Main 1", "a@b.cz", true};
    // Only the start of a JPEG, which DecodeAvatarJpeg would refuse. The upload row still expects
    // it to be sent, so Confirm does not decode the avatar.
    const std::vector<uint8_t> jpeg{0xFF, 0xD8, 0xFF};
    const struct {
        const char* What;
        TAccountFields Fields;
        bool Edit, Avatar, Remove, Privacy;
        TResult Result;
        std::vector<uint8_t> Sent;  // sub-codes
    } cases[] = {
        {"nothing changed", good, false, false, false, false, TResult::Close, {}},
        {"everything", good, true, true, false, true, TResult::Close,
         {acPrivacy, acAvatarUpload, acAccountData}},
        {"removal", good, false, false, true, false, TResult::Close, {acAvatarRemove}},
        {"bad e-mail sends nothing", {"A", "B", "", "a@b.", true}, true, true, false, true,
         TResult::EmailInvalid, {}},
        {"bracket sends nothing", {"A", "B", "Main (1)", "", true}, true, false, true, true,
         TResult::IllegalCharacters, {}},
        {"bad fields unchanged are not checked", {"A", "B", "Main (1)", "a@", true}, false,
         false, false, true, TResult::Close, {acPrivacy}},
        {"empty e-mail passes", {"A", "B", "", "", false}, true, false, false, false,
         TResult::Close, {acAccountData}},
    };
    for (const auto& c : cases) {
        TAccountEditorState s;
        std::array<bool, 7> flags{};
        // Item 6 is set beforehand and never touched, to show that confirming a change of item 3
        // leaves the other flags alone.
        flags[6] = true;
        // Must come before the edits, because Show drops pending changes.
        s.Show(flags);
        if (c.Edit)
            s.FieldsChanged();
        if (c.Avatar)
            s.SetAvatarData(jpeg);
        if (c.Remove)
            s.RemoveAvatar();
        if (c.Privacy)
            s.SetPrivacyItem(3, true);
        std::vector<TAccountFrame> frames;
        // The 4 is passed in as the id and has to return as the third byte of the frames, checked
        // below.
        EXPECT_EQ(s.Confirm(4, c.Fields, flags, frames), c.Result) << c.What;
        EXPECT_EQ(Sub(frames), c.Sent) << c.What;
        // Refused: the privacy globals stay; sent: they follow the items.
        EXPECT_EQ(flags[3], c.Privacy && c.Result == TResult::Close) << c.What;
        EXPECT_TRUE(flags[6]) << c.What;
        for (const auto& f : frames) {
            EXPECT_EQ(f[0], mcAccount) << c.What;
            EXPECT_EQ(f[2], 4) << c.What;
        }
        if (c.Result == TResult::Close) {
            // A second confirmation sends nothing again.
            EXPECT_EQ(s.Confirm(4, c.Fields, flags, frames), TResult::Close) << c.What;
            // The vector still held the first confirmation's frames when it was passed again, so
            // this also requires Confirm to empty it.
            EXPECT_TRUE(frames.empty()) << c.What;
        }
    }
}

// Setting and removing an avatar exclude each other: the later call wins and clears the flag of
// the earlier one.
TEST(AccountEditor, AvatarFlags) {
    TAccountEditorState s;
    s.Show({});
    s.SetAvatarData({1});
    s.RemoveAvatar();
    EXPECT_TRUE(s.AvatarRemoved);
    EXPECT_FALSE(s.AvatarChanged);
    s.SetAvatarData({2});
    EXPECT_FALSE(s.AvatarRemoved);
    EXPECT_TRUE(s.AvatarChanged);
    s.Show({});
    // Showing the editor again discards the avatar that was set but never confirmed.
    EXPECT_FALSE(s.AvatarChanged || s.AvatarRemoved || s.DataChanged);
}

TEST(AvatarJpeg, RoundTripAndRefusals) {
    const std::vector<uint8_t> jpeg = EncodeAvatarJpeg(Square(130, Qt::blue));
    // An assertion that stops the test, since the next lines index into the data.
    ASSERT_GT(jpeg.size(), 3u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    const QImage back = DecodeAvatarJpeg(jpeg);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(130, 130));
    // JPEG is lossy, so the blue channel may be off by up to 7.
    EXPECT_LT(std::abs(qBlue(back.pixel(65, 65)) - 255), 8);

    // One pixel over the cap. The encoder itself has no such limit, which is why the data is not
    // empty.
    const std::vector<uint8_t> big = EncodePictureJpeg(Square(MaxAvatarSide + 1, Qt::red), 70);
    ASSERT_FALSE(big.empty());
    std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 3));
    std::vector<uint8_t> garbage(jpeg);
    // The first 20 bytes stay intact, so the data still begins like a JPEG and the damage is met
    // further inside.
    for (size_t i = 20; i < garbage.size(); i += 7)
        garbage[i] ^= 0x5A;
    const struct {
        const char* What;
        std::vector<uint8_t> Bytes;
    } refused[] = {
        {"empty", {}},
        {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a'}},
        {"header only", {0xFF, 0xD8, 0xFF}},
        {"above the cap", big},
    };
    for (const auto& c : refused) {
        EXPECT_TRUE(DecodeAvatarJpeg(c.Bytes).isNull()) << c.What;
    }
    // Damaged data must come back, picture or not, without ending the program.
    DecodeAvatarJpeg(truncated);
    DecodeAvatarJpeg(garbage);
    // The same bytes decode once the cap is raised by one, so the refusal above came from the size
    // and not from bad data.
    EXPECT_FALSE(DecodeAvatarJpeg(big, MaxAvatarSide + 1).isNull());
}

TEST(AvatarJpeg, OwnAvatarCache) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<uint8_t> jpeg = EncodeAvatarJpeg(Square(130, Qt::green));
    QImage own = Square(4, Qt::black);
    ApplyOwnAvatar(jpeg, dir.path(), own);
    EXPECT_EQ(own.size(), QSize(130, 130));
    // The file is named after the MD5 of the JPEG bytes, so the same avatar gives the same name.
    const QString file = dir.path() + "/Vantok/" +
                         QString::fromStdString(Md5Hex(std::string(jpeg.begin(), jpeg.end()))) +
                         ".jpg";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    // The received bytes are stored as they are, not encoded again.
    EXPECT_EQ(f.readAll(), QByteArray(reinterpret_cast<const char*>(jpeg.data()),
                                      qsizetype(jpeg.size())));

    // No bytes: no avatar. Undecodable: no avatar and no file.
    ApplyOwnAvatar({}, dir.path(), own);
    EXPECT_TRUE(own.isNull());
    QTemporaryDir other;
    const std::vector<uint8_t> bad{0xFF, 0xD8, 0xFF, 0x00, 0x01};
    // The previous step left the picture null; without a new one the check below would pass even
    // if nothing were done.
    own = Square(4, Qt::black);
    ApplyOwnAvatar(bad, other.path(), own);
    EXPECT_TRUE(own.isNull());
    // An empty folder is accepted, a file in it is not.
    EXPECT_FALSE(QDir(other.path() + "/Vantok").exists() &&
                 !QDir(other.path() + "/Vantok").isEmpty());
    // Without an application-data folder the picture is kept, nothing written.
    ApplyOwnAvatar(jpeg, QString(), own);
    EXPECT_FALSE(own.isNull());
}

}  // namespace
