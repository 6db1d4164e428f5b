// Qt's repeated sound-server connection warnings become one notice; other messages pass.
#include <gtest/gtest.h>

#include "app/startup/log_filter.h"

// Passes five messages in order through FilteredLogLine with one shared flag, so the result for a
// message depends on those before it.
TEST(LogFilter, SoundServerWarningsBecomeOneNotice) {
    struct Case {
        const char* Message;
        bool Shown;      // anything is printed
        bool Unchanged;  // printed as it came
    } cases[] = {
        {"QWidget::setGeometry: unable to set", true, true},
        {"PulseAudioService: pa_context_connect() failed", true, false},
        {"PulseAudioService: pa_context_connect() failed", false, false},
        {"PulseAudioService: Connection failure: Connection refused", false, false},
        {"something about PulseAudioService: later", true, true},
    };
    // Must live outside the loop: the first matching warning sets it and comes out reworded, and
    // the two after it come out empty.
    bool said = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        const QString in = QString::fromUtf8(c.Message);
        const QString out = FilteredLogLine(in, said);
        EXPECT_EQ(!out.isEmpty(), c.Shown);
        if (c.Shown) {
            EXPECT_EQ(out == in, c.Unchanged) << out.toStdString();
        }
    }
    EXPECT_TRUE(said);
}
