// A main window in English whose dispatcher the tests feed with payloads.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/form1.h"

// Hands one decrypted payload to the window's dispatcher, as the reader does.
inline void DispatchTo(TForm1& form, std::span<const uint8_t> payload) {
    const size_t len = std::min(payload.size(), form.RecvBuffer.size());
    std::copy_n(payload.begin(), len, form.RecvBuffer.begin());
    FrameLength = static_cast<uint32_t>(len);
    form.DispatchFrame();
}

// Settings at their defaults, English texts, a fresh main window and an encrypted channel;
// the session state and ids are the test's to set.
class TEncryptedWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        CreateMessageWindows();
        ResetSettingsToDefaults();
        LanguageIndex = 1;
        AssignUiTexts(1);
        Form = std::make_unique<TForm1>();
        ChannelEncrypted = true;
        ConnectionBroken = false;
    }
    void TearDown() override {
        Form.reset();
        ChannelEncrypted = false;
        SessionState = 0;
    }
    void Dispatch(std::span<const uint8_t> payload) { DispatchTo(*Form, payload); }

    std::unique_ptr<TForm1> Form;
};
