/*
 * Follows the machine key from its source text to a digest and, separately, checks the upper-case
 * hex form of a digest. Temporary files stand for the candidate id files, and the host name is the
 * expected fallback when none of them gives text.
 */
#include "app/utils/machine_key.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <fstream>

#include <QTemporaryDir>

#include "crypto/md5.h"
#include "platform/machine_id.h"

namespace {

TEST(DigestToHexUpper, TwoUpperCaseDigitsPerByte) {
    const std::array<uint8_t, 16> Digest = {0x00, 0x01, 0x0A, 0x1F, 0x7F, 0x80, 0xAB, 0xCD,
                                            0xEF, 0xFF, 0x10, 0x20, 0x30, 0x40, 0x50, 0x9C};
    EXPECT_EQ(DigestToHexUpper(Digest), "00010A1F7F80ABCDEFFF10203040509C");
    // The upper-case form of the lower-case MD5 hex.
    std::string Lower = Md5Hex("abc");
    for (char& C : Lower) {
        C = static_cast<char>(toupper(static_cast<unsigned char>(C)));
    }
    EXPECT_EQ(DigestToHexUpper(Md5Bytes("abc")), Lower);
}

std::string HostName() {
    // The buffer is zeroed and its last byte is kept from gethostname, so the name ends in a null
    // even when it is cut short.
    char Name[HOST_NAME_MAX + 1] = {};
    gethostname(Name, sizeof Name - 1);
    return Name;
}

TEST(MachineKey, FirstUsableIdFileThenHostName) {
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const std::string Empty = Dir.filePath("empty").toStdString();
    const std::string Id = Dir.filePath("id").toStdString();
    const std::string Missing = Dir.filePath("missing").toStdString();
    // The unnamed stream closes at the end of the statement, so the text is on disk before it is
    // read back.
    std::ofstream(Empty) << "  \n";
    std::ofstream(Id) << "3d1219c7c4c5404aaa1f6d2a48adfda4\nsecond line\n";

    // A missing file and one holding only blanks are both passed over, and just the first line of
    // the id file counts.
    EXPECT_EQ(ReadMachineKeyText({Missing, Empty, Id}), "3d1219c7c4c5404aaa1f6d2a48adfda4");
    EXPECT_EQ(ReadMachineKeyText({Missing, Empty}), HostName());
    EXPECT_EQ(ReadMachineKeyText({}), HostName());
}

TEST(MachineKey, DigestIsMd5OfTheMachineText) {
    const std::string Text = ReadMachineKeyText();
    ASSERT_FALSE(Text.empty());
    const std::array<uint8_t, 16> Digest = VolumeSerialDigest();
    EXPECT_EQ(std::vector<uint8_t>(Digest.begin(), Digest.end()), Md5Bytes(Text));
    EXPECT_EQ(VolumeSerialDigest(), Digest);
}

}  // namespace
