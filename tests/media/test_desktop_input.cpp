/*
 * Runs input commands through ApplyInput into a sink that logs each call as text, so that the
 * order and number of injected events are compared along with their values. A separate test checks
 * the mapping from virtual keys to keysyms, where 0 means that there is none.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/desktop_input.h"

using namespace sd;

namespace {

class TRecorder : public TInputSink {
public:
    void MoveTo(int x, int y) override { Log.push_back("move " + std::to_string(x) + "," + std::to_string(y)); }
    void Button(TMouseButton b, bool down) override {
        Log.push_back(std::string(b == TMouseButton::Left ? "left" : b == TMouseButton::Right ? "right" : "middle") +
                      (down ? " down" : " up"));
    }
    void Key(uint16_t vk, bool down) override {
        Log.push_back("key " + std::to_string(vk) + (down ? " down" : " up"));
    }
    std::vector<std::string> Log;
};

}  // namespace

// A mouse command moves the pointer first, so a press lands at its own position; a button or
// action that isn't handled leaves just the move. A key command sends press and release together,
// with the modifiers held around both.
TEST(DesktopInput, CommandsBecomeInjectedEvents) {
    struct TCase {
        const char* Name;
        TInput In;
        std::vector<std::string> Log;
    } cases[] = {
        {"move", {icMouse, mbNone, maUp, 10, 20, 0, 0}, {"move 10,20"}},
        {"left press", {icMouse, mbLeft, maDown, 10, 20, 0, 0}, {"move 10,20", "left down"}},
        {"left release", {icMouse, mbLeft, maUp, 10, 20, 0, 0}, {"move 10,20", "left up"}},
        {"right press", {icMouse, mbRight, maDown, 1, 2, 0, 0}, {"move 1,2", "right down"}},
        {"middle only moves", {icMouse, mbMiddle, maDown, 1, 2, 0, 0}, {"move 1,2"}},
        {"odd action only moves", {icMouse, mbLeft, 9, 1, 2, 0, 0}, {"move 1,2"}},
        {"off the screen is kept on it", {icMouse, mbNone, maUp, -50, 5000, 0, 0}, {"move 0,767"}},
        {"plain key", {icKey, mbNone, maUp, 0, 0, 0x41, 0}, {"key 65 down", "key 65 up"}},
        {"shift and ctrl around the key, released in that order",
         {icKey, mbNone, maUp, 0, 0, 0x41, kmShift | kmCtrl},
         {"key 16 down", "key 17 down", "key 65 down", "key 65 up", "key 16 up", "key 17 up"}},
        {"alt", {icKey, mbNone, maUp, 0, 0, 0x73, kmAlt},
         {"key 18 down", "key 115 down", "key 115 up", "key 18 up"}},
        {"windows bit not held", {icKey, mbNone, maUp, 0, 0, 0x41, kmWin},
         {"key 65 down", "key 65 up"}},
        {"unknown command", {7, mbLeft, maDown, 1, 1, 0x41, 0}, {}},
    };
    for (const TCase& c : cases) {
        TRecorder r;
        // On this 1376 by 768 screen the last valid position is 1375,767, which is why y = 5000
        // becomes 767 and x = -50 becomes 0.
        ApplyInput(c.In, r, 1376, 768);
        EXPECT_EQ(r.Log, c.Log) << c.Name;
    }
}

TEST(DesktopInput, VirtualKeysHaveKeysyms) {
    // 'A' serves as the probe: if even that has no keysym, the mapping isn't built in and the
    // checks below would fail for no useful reason.
    if (KeysymOfVirtualKey('A') == 0) {
        GTEST_SKIP() << "built without X11";
    }
    EXPECT_NE(KeysymOfVirtualKey('A'), KeysymOfVirtualKey('B'));
    EXPECT_NE(KeysymOfVirtualKey(0x0D), 0u);  // Enter
    EXPECT_NE(KeysymOfVirtualKey(0x7B), 0u);  // F12
    EXPECT_EQ(KeysymOfVirtualKey(0xFF), 0u);
}
