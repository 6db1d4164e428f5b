// The help texts' mark-up: paragraphs end at an empty line (CR LF CR LF), a line break inside
// one reads as a blank, and "^style^text$" spans: heading, subheading, mark, and
// "^jump^N^text$" whose topic number is dropped.
#pragma once

#include <QString>

#include <vector>

enum THelpStyle { hsNormal = 0, hsHeading = 1, hsSubheading = 2, hsMark = 3, hsJump = 4 };

struct THelpPiece {
    QString Text;
    int Style = hsNormal;
    bool NewParagraph = false;  // starts a paragraph; otherwise continues the current one
    bool operator==(const THelpPiece&) const = default;
};

std::vector<THelpPiece> ParseHelpMarkup(const QString& text);
