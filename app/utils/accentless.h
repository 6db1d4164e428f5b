// Order of contact and group names that ignores case and Czech accents.
#pragma once

#include <string_view>

// A and B are 8-bit text in code page 1250. ASCII letters are taken in upper case and the
// accented Czech letters as their plain capitals; then bytes compare as unsigned values and a
// prefix comes first. Returns -1, 0 or 1.
int CompareAccentless(std::string_view A, std::string_view B);
