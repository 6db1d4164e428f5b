// The 20 chat windows, the smiley picker and the unsent-messages window, whose resent
// frames the test collects in Sent.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "chat/chat_pool.h"
#include "ui/chat/chat_windows.h"
#include "ui/chat/smiley_picker.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/unsent_messages_window.h"

// Gives each test fresh chat state: the pool is reset, the windows are built, and Form26 passes
// its frames to Sent. TearDown deletes in the reverse order. Form26 goes while the fixture still
// exists, because its sink captures this and writes to Sent.
class TChatWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        LanguageIndex = 1;
        ChatWinStates = TChatPool();
        // Form7 is created before CreateChatWindows and deleted after FreeChatWindows.
        if (!Form7) {
            Form7 = new TForm7();
        }
        CreateChatWindows();
        Form26 = new TForm26();
        Form26->FrameSink = [this](const TFrameBytes& F) { Sent.push_back(F); };
    }
    void TearDown() override {
        delete Form26;
        Form26 = nullptr;
        FreeChatWindows();
        delete Form7;
        Form7 = nullptr;
        ChatWinStates = TChatPool();
        OwnSessionId = 0;
    }

    std::vector<TFrameBytes> Sent;
};
