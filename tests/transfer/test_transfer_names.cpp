// Names from a peer stay inside the download folder; ids are drawn as the sender must.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "transfer/safe_file_name.h"
#include "transfer/transfer_id.h"

namespace {

TEST(SafeFileName, Table) {
    struct TCase {
        std::string In, Out;
    };
    // The name is cut after the last slash of either kind, then control bytes and reserved
    // characters become underscores. What is left empty, "." or ".." turns into "_", so "dir/.."
    // gives "_", while "..." is an ordinary name. UTF-8 bytes pass unchanged.
    const TCase cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../x", "x"},
        {"a\\b", "b"},
        {"/etc/passwd", "passwd"},
        {"C:\\Windows\\evil.exe", "evil.exe"},
        {"", "_"},
        {".", "_"},
        {"..", "_"},
        {"dir/", "_"},
        {"dir/..", "_"},
        {"a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
        {std::string("x\x01y\x1F\x7Fz"), "x_y__z"},
        {std::string("nul\0name", 8), "nul_name"},
        {"...", "..."},
        {"\xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD.txt", "\xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeFileName(c.In), c.Out) << c.In;
}

TEST(SafeFileName, PathStaysInFolder) {
    struct TCase {
        std::string Folder, Name, Path;
    };
    // Trailing slashes of the folder shrink to one separator, and the root keeps its only slash.
    const TCase cases[] = {
        {"/home/u/Downloads", "../../x", "/home/u/Downloads/x"},
        {"/home/u/Downloads/", "a\\b", "/home/u/Downloads/b"},
        {"/home/u/Downloads//", "..", "/home/u/Downloads/_"},
        {"/", "x", "/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathInFolder(c.Folder, c.Name), c.Path) << c.Name;
}

TEST(SafeFileName, PerUserSubfolderStaysOneLevelDown) {
    struct TCase {
        bool PerUser;
        std::string Shown, Name, Path;
    };
    // The shown name is not cut at a slash as file names are. Its separators become underscores,
    // so "../../etc" stays one folder called ".._.._etc".
    const TCase cases[] = {
        {false, "Bert (bert)", "a.txt", "/dl/a.txt"},
        {true, "Bert (bert)", "a.txt", "/dl/Bert (bert)/a.txt"},
        {true, "../../etc", "passwd", "/dl/.._.._etc/passwd"},
        {true, "..", "x", "/dl/_/x"},
        {true, "a\\b/c", "../y", "/dl/a_b_c/y"},
        {true, "", "z", "/dl/_/z"},
        {true, "bad:name?", "q", "/dl/bad_name_/q"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DownloadPathFor("/dl", c.PerUser, c.Shown, c.Name), c.Path) << c.Shown;
}

TEST(TransferId, NeverDrawsReservedBytesOrLiveIds) {
    const TTransferId call{3, 4};
    std::set<int> live;
    // Index values 1792 to 2041 count as taken.
    for (int i = 0; i < 250; ++i)
        live.insert(7 * 256 + i);  // most of row 7 is taken
    // Draws are random, so one good id proves little; many are checked.
    for (int i = 0; i < 2000; ++i) {
        const auto id = DrawTransferId([&](TTransferId t) { return live.count(t.Index()) > 0; },
                                       call);
        ASSERT_TRUE(id);
        EXPECT_NE(id->Hi, 255);
        EXPECT_NE(id->Lo, 255);
        EXPECT_NE(id->Hi, call.Hi);
        EXPECT_NE(id->Lo, call.Lo);
        EXPECT_EQ(live.count(id->Index()), 0u);
    }
    // With every id taken the draw must give up and return nothing instead of looping forever.
    EXPECT_FALSE(DrawTransferId([](TTransferId) { return true; }));
}

}  // namespace
