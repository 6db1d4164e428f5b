// Versions are compared part by part, each part in full.
#include <gtest/gtest.h>

#include "session/signin_messages.h"

namespace {

TEST(VersionCompare, PartByPart) {
    const struct {
        TVersion A, B;
        int Parts;
        int Result;
    } cases[] = {
        {{1, 0, 0, 0}, {1, 0, 0, 0}, 4, 0},
        {{1, 0, 0, 0}, {1, 0, 0, 1}, 4, -1},
        {{1, 256, 0, 0}, {2, 0, 0, 0}, 4, -1},  // packed, 1.256 would pass 2.0
        {{2, 0, 0, 0}, {1, 256, 0, 0}, 4, 1},
        {{1, 2, 256, 0}, {1, 3, 0, 0}, 4, -1},  // packed, the release spilled into the minor
        {{1, 2, 3, 9}, {1, 2, 3, 1}, 3, 0},     // the build is not compared
        {{1, 2, 3, 0}, {1, 2, 9, 0}, 2, 0},
        {{1, 2, 3, 0}, {1, 3, 0, 0}, 2, -1},
        {{0, 65535, 65535, 65535}, {1, 0, 0, 0}, 4, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareVersionParts(c.A, c.B, c.Parts), c.Result)
            << c.A.Major << "." << c.A.Minor << "." << c.A.Release << "." << c.A.Build << " vs "
            << c.B.Major << "." << c.B.Minor << "." << c.B.Release << "." << c.B.Build;
    }
}

}  // namespace
