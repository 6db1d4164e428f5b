// The help texts' mark-up parser on a table of texts.
#include <gtest/gtest.h>

#include "lang/help_markup.h"

namespace {

using P = THelpPiece;

TEST(HelpMarkup, Table) {
    // The mark-up is ^style^text$. A line break becomes a blank and an empty line ends the piece,
    // so "one\r\n\r\ntwo" gives "one " and "two": the first break leaves the blank, the second
    // ends the paragraph. Each break after that adds a piece holding one blank. The third value is
    // NewParagraph, set in this table for those blank pieces and for a heading that follows
    // running text.
    const struct {
        const char* What;
        QString Text;
        std::vector<P> Pieces;
    } cases[] = {
        {"plain text", "Hello", {{"Hello", hsNormal, false}}},
        {"line break inside a paragraph", "one\r\ntwo", {{"one two", hsNormal, false}}},
        {"empty line ends the paragraph", "one\r\n\r\ntwo",
         {{"one ", hsNormal, false}, {"two", hsNormal, false}}},
        {"heading then text", "^heading^Title$\r\n\r\nBody",
         {{"Title", hsHeading, false}, {" ", hsNormal, false}, {"Body", hsNormal, false}}},
        {"heading after a paragraph starts a new one", "Intro\r\n\r\n^heading^Title$",
         {{"Intro ", hsNormal, false}, {"Title", hsHeading, true}}},
        {"style names in any case", "^SubHeading^Part$", {{"Part", hsSubheading, false}}},
        {"mark followed by text", "^mark^Note:$ read this",
         {{"Note:", hsMark, false}, {" read this", hsNormal, false}}},
        {"jump drops its number", "see ^jump^1^here$.",
         {{"see ", hsNormal, false}, {"here", hsJump, false}, {".", hsNormal, false}}},
        {"unknown style leaves normal", "^bold^x$", {{"x", hsNormal, false}}},
        {"unterminated mark ends as normal text", "^mark^never closed",
         {{"never closed", hsNormal, false}}},
        {"each further empty line gives a blank paragraph", "a\r\n\r\n\r\n\r\nb",
         {{"a ", hsNormal, false},
          {" ", hsNormal, true},
          {" ", hsNormal, true},
          {"b", hsNormal, false}}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) {
        const std::vector<P> got = ParseHelpMarkup(c.Text);
        EXPECT_EQ(got, c.Pieces) << c.What;
        // A mismatch also lists each piece the parser returned with its style and flag, which
        // shows where the split went wrong.
        if (got != c.Pieces)
            for (const P& p : got)
                ADD_FAILURE() << c.What << ": [" << p.Text.toStdString() << "] " << p.Style << " "
                              << p.NewParagraph;
    }
}

}  // namespace
