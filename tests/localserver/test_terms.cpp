/*
 * Checks reading the server's terms from text, making and drawing registration codes, and packing
 * terms and picture into one frame. Parsing turns UTF-8 into code page 1250 with CRLF line ends,
 * and a failed parse has to leave the caller's terms as they were. Pictures are checked by
 * decoding them with libjpeg, the frame by comparing its bytes. The tests share no state.
 */
#include "localserver/terms.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <csetjmp>
#include <set>

#include "session/wire/frame.h"

namespace {

struct TJpegSize {
    int Width = 0, Height = 0;
};

// libjpeg hands back only a pointer to the jpeg_error_mgr, so Mgr has to stay the first member for
// the cast in error_exit to reach Jump.
struct TDecodeError {
    jpeg_error_mgr Mgr;
    std::jmp_buf Jump;
};

// Decodes the whole picture; false when libjpeg refuses it.
bool DecodeJpeg(const std::vector<uint8_t>& data, TJpegSize& size) {
    jpeg_decompress_struct cinfo;
    TDecodeError err;
    cinfo.err = jpeg_std_error(&err.Mgr);
    // The error_exit set by jpeg_std_error ends the process, and a replacement must not return to
    // libjpeg, hence the jump.
    err.Mgr.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<TDecodeError*>(c->err)->Jump, 1);
    };
    if (setjmp(err.Jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    std::vector<uint8_t> row(size_t(cinfo.output_width) * size_t(cinfo.output_components));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&cinfo, &p, 1);
    }
    size.Width = int(cinfo.output_width);
    size.Height = int(cinfo.output_height);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

TEST(TermsFile, ParsesNameOwnerAndTexts) {
    // The input mixes a byte order mark, CRLF and bare LF. Inside a section a line starting with #
    // is text, and blank lines before and after the text are dropped while indentation stays.
    const std::string file =
        "\xEF\xBB\xBF# local test server\r\n"
        "\r\n"
        "Name = M\xC5\xAFj server \r\n"
        "owner=Jan\r\n"
        "[cs]\r\n"
        "\r\n"
        "Prvn\xC3\xAD \xC5\x99\xC3\xA1\x64\x65k\r\n"
        "# not a comment here\r\n"
        "\r\n"
        "[en]\n"
        "First line\n"
        "  indented\n";
    TServerTerms t;
    std::string error;
    ASSERT_TRUE(ParseServerTerms(file, t, &error)) << error;
    EXPECT_EQ(t.Name, "M\xF9j server");  // code page 1250
    EXPECT_EQ(t.Owner, "Jan");
    ASSERT_EQ(t.Texts.size(), 2u);
    EXPECT_EQ(t.Texts[0].Lang, TermsLangCzech);
    EXPECT_EQ(t.Texts[0].Text, "Prvn\xED \xF8\xE1\x64\x65k\r\n# not a comment here");
    EXPECT_EQ(t.Texts[1].Lang, TermsLangEnglish);
    EXPECT_EQ(t.Texts[1].Text, "First line\r\n  indented");

    TServerTerms empty;
    ASSERT_TRUE(ParseServerTerms("", empty, &error)) << error;
    EXPECT_TRUE(empty.Name.empty() && empty.Texts.empty());
}

TEST(TermsFile, Errors) {
    // In the 0xFF case U+02D9 is valid UTF-8 but becomes 0xFF in code page 1250, the byte that
    // ends strings in the frame. In the next case the euro sign converts and the emoji after it
    // does not. The last text alone fills MaxSendPayload, leaving no room for the frame's other
    // bytes.
    const struct {
        const char* Name;
        std::string File;
    } cases[] = {
        {"unknown key", "title = x\n"},
        {"no equals sign", "name\n"},
        {"name twice", "name = a\nname = b\n"},
        {"section twice", "[cs]\na\n[cs]\nb\n"},
        {"unknown section", "[de]\nText\n"},
        {"not UTF-8", "name = \xE8\n"},
        {"character of byte 0xFF", "[en]\nx \xCB\x99 y\n"},
        {"character outside code page 1250", "owner = \xE2\x82\xAC\xF0\x9F\x98\x80\n"},
        {"too long for a frame", "[en]\n" + std::string(MaxSendPayload, 'x') + "\n"},
    };
    for (const auto& c : cases) {
        TServerTerms t;
        t.Name = "kept";
        std::string error;
        EXPECT_FALSE(ParseServerTerms(c.File, t, &error)) << c.Name;
        EXPECT_FALSE(error.empty()) << c.Name;
        EXPECT_EQ(t.Name, "kept") << c.Name;
    }
    TServerTerms t;
    std::string error;
    EXPECT_FALSE(LoadServerTerms("/nonexistent/terms.txt", t, &error));
    EXPECT_NE(error.find("/nonexistent/terms.txt"), std::string::npos);
}

TEST(TermsCode, CodesAndPictures) {
    std::set<std::string> codes;
    for (int i = 0; i < 200; ++i) {
        const std::string code = MakeRegistrationCode();
        ASSERT_TRUE(code.size() == 5 || code.size() == 6) << code;
        for (char c : code) {
            ASSERT_EQ(std::string("0O1ILQ").find(c), std::string::npos) << code;
        }
        codes.insert(code);
    }
    // Up to nine repeats among the 200 codes are tolerated.
    EXPECT_GT(codes.size(), 190u);

    // Every character of the alphabet can be drawn; the picture is a JPEG that fits.
    for (const std::string code : {"ABCDEF", "GHJKMN", "PRSTUV", "WXYZ23", "456789", "k7mxp"}) {
        const std::vector<uint8_t> jpeg = RenderCodePicture(code);
        ASSERT_FALSE(jpeg.empty()) << code;
        EXPECT_LE(jpeg.size(), MaxCodePictureBytes);
        TJpegSize size;
        ASSERT_TRUE(DecodeJpeg(jpeg, size)) << code;
        EXPECT_EQ(size.Height, 60);
        // Each character takes 30 pixels, plus 20 for the whole picture: six characters give 200,
        // the five of k7mxp give 170.
        EXPECT_EQ(size.Width, 30 * int(code.size()) + 20);
    }
    EXPECT_TRUE(RenderCodePicture("AB0CD").empty());  // no glyph for 0
    EXPECT_TRUE(RenderCodePicture("").empty());
}

TEST(TermsFrame, RefusesWhatCannotBeFramed) {
    TServerTerms t;
    // The literal is split because the b would otherwise be read as part of the hex escape.
    t.Name =
        "a\xFF"
        "b";
    EXPECT_TRUE(BuildServerTerms({}, {1, 2, 3}, t).empty());
    t.Name = "ok";
    t.Texts = {{0, "lang 0 would end the list"}};
    EXPECT_TRUE(BuildServerTerms({}, {1, 2, 3}, t).empty());
    t.Texts = {{TermsLangEnglish, "x"}};
    EXPECT_TRUE(BuildServerTerms({}, std::vector<uint8_t>(MaxCodePictureBytes + 1), t).empty());
    const std::vector<uint8_t> p = BuildServerTerms({9, 8, 7, 6}, {1, 2, 3}, t);
    // After the four bytes of the first argument come the picture's length, low byte first, and
    // the picture. The name and the empty owner each end with 0xFF, English is language 2, and a
    // language of 0 closes the list.
    const std::vector<uint8_t> expected{0xF0, 9,   8,   7,    6,    3, 0,   1,    2,   3,
                                        0,    'o', 'k', 0xFF, 0xFF, 2, 'x', 0xFF, 0x00};
    EXPECT_EQ(p, expected);
}
