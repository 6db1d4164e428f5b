/*
 * Runs the call player window over a fake sound output, with records made on the spot by the real
 * record writer. One test plays an encrypted record to its end; the other opens a file that is no
 * record, and then an encrypted one for which no password is given. Playing moves on only when the
 * test advances the clock, pumps the output and calls the window's timer, in that order. The
 * stored RecordPassword is global, so each test sets it before opening its encrypted record.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

#include <cmath>

#include "lang/languages.h"
#include "media/call_record.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/call_player_window.h"
#include "ui/dialogs/dlg_win.h"

namespace {

// Each frame has 960 samples, 60 ms at 16000 a second. That is exactly 30 periods of the 500 Hz
// tone, so repeated frames join without a jump.
QString WriteTone(const QTemporaryDir& dir, const QByteArray& pw, int frames) {
    const QString path = dir.filePath(QStringLiteral("call.vcx"));
    TCallRecordWriter w;
    EXPECT_TRUE(w.Start(path, pw));
    std::vector<int16_t> tone(960);
    for (int i = 0; i < 960; ++i)
        tone[size_t(i)] = int16_t(5000 * std::sin(2 * 3.14159265358979 * 500 * i / 16000.0));
    for (int k = 0; k < frames; ++k)
        w.WriteAudio(tone.data(), 960);
    // Closed before the path is returned, so the player opens a finished file.
    w.Close();
    return path;
}

TEST(CallPlayerWindow, PlaysARecordToTheEnd) {
    EnsureTestApp();
    ApplyEnglishTexts();
    static TManualClock clock;
    TForm35 form(std::make_unique<TTestWaveOut>(clock));
    auto& out = static_cast<TTestWaveOut&>(form.Output());
    QTemporaryDir dir;
    // The stored password is wrong on purpose; otherwise the window would have no need to ask.
    RecordPassword = QStringLiteral("other");
    const QString path = WriteTone(dir, "secret", 30);
    int asked = 0;
    form.AskPassword = [&]() -> std::optional<QString> {
        ++asked;
        return QStringLiteral("secret");
    };
    form.show();
    form.OpenRecord(path);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(form.sLabel5->text(), QStringLiteral("Playing..."));
    // 30 frames of 60 ms are 1.8 seconds, shown as whole seconds.
    EXPECT_EQ(form.sLabel3->text(), QStringLiteral("0:00:01"));
    EXPECT_EQ(form.JvxSlider1->maximum(), 6);
    EXPECT_TRUE(form.sBitBtn3->isEnabled());
    EXPECT_FALSE(form.sBitBtn1->isEnabled());
    // 40 steps of 100 ms make 4 seconds, well past the record's 1.8, so the natural end is
    // reached.
    for (int i = 0; i < 40; ++i) {
        clock.Advance(100);
        out.Pump();
        form.Timer1Timer();
    }
    EXPECT_EQ(out.Played.size(), 30u * 960u);
    EXPECT_EQ(form.sLabel5->text(), QStringLiteral("Stopped"));
    EXPECT_TRUE(form.sBitBtn2->isEnabled());
    EXPECT_EQ(form.JvxSlider1->value(), 0);  // back to the start at the natural end
    form.close();
    EXPECT_TRUE(form.sEdit1->text().isEmpty());
}

TEST(CallPlayerWindow, ErrorsLeaveItIdle) {
    EnsureTestApp();
    ApplyEnglishTexts();
    static TManualClock clock;
    TForm35 form(std::make_unique<TTestWaveOut>(clock));
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("bad.vcx"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a record");
    f.close();
    form.OpenRecord(bad);
    EXPECT_TRUE(DlgWin.LastText().startsWith(QStringLiteral("Error has occured during processing file.")));
    EXPECT_TRUE(form.sBitBtn1->isEnabled());
    EXPECT_EQ(form.sLabel5->text(), QStringLiteral("---"));
    EXPECT_TRUE(form.sEdit1->text().isEmpty());

    RecordPassword.clear();
    const QString enc = WriteTone(dir, "secret", 3);
    // No answer, as when the user cancels; it gives the same message as a wrong password.
    form.AskPassword = []() -> std::optional<QString> { return std::nullopt; };
    form.OpenRecord(enc);
    EXPECT_EQ(DlgWin.LastText(), QStringLiteral("Record is encrypted and your entered password is incorrect."));
    EXPECT_TRUE(form.sBitBtn1->isEnabled());
}

}  // namespace
