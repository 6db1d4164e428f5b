// Event sounds: which event sounds with which file and volume, the ring and ringback, the
// sound-file players and the generated built-in waves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_app.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "ui/main/sound_bank.h"
#include "ui/main/sounds.h"
#include "ui/main/sounds_qt.h"

namespace {

// Checks which sound the player asks for, how loud and whether looped, without making any noise.
// TSoundPlayer is given TRecorder as its device, which logs plays and stops and can be told to
// fail, and the tests read that log. The choice depends on global flags, SoundFiles and
// SoundVolumes; SoundsTest saves them, clears the flags and gives entry n the volume n, so a gain
// shows which entry was used. The last two tests do without the recorder: one reads the generated
// waves byte by byte, the other runs the player on the Qt device.
void EnsureApp() {
    EnsureTestApp();
}

// Records what would be heard.
class TRecorder : public TSoundDevice {
public:
    // Id is a wave number for "wave" and "stop" but a stream handle for "stream".
    struct TCall {
        std::string What;  // "wave", "stop", "stream"
        int Id;
        double Gain;
        bool Looped;
    };

    // Failed attempts are counted too, so InitCalls shows how often the player tried to open the
    // device.
    bool Initialize() override {
        ++InitCalls;
        Open = HasDevice;
        return Open;
    }
    bool Initialized() const override { return Open; }
    void Finalize() override { Open = false; }
    bool PlayWave(int Wave, double Gain, bool Looped) override {
        // A failed play uses up one unit of FailPlays and leaves no entry, so the log holds only
        // what would have sounded.
        if (FailPlays > 0) {
            --FailPlays;
            return false;
        }
        Log.push_back({"wave", Wave, Gain, Looped});
        return true;
    }
    void StopWave(int Wave) override { Log.push_back({"stop", Wave, 0, false}); }
    // Returns 0 for failure, which is why the handles count up from 1.
    int OpenStream(const QString& FileName) override {
        if (FailOpen) {
            return 0;
        }
        Files.push_back(FileName);
        Streams.insert(Next);
        return Next++;
    }
    // A failed play leaves the handle in Streams, so a caller that forgets to free it is found
    // out. The fourth argument is not recorded.
    bool PlayStream(int Stream, double Gain, bool Looped, bool) override {
        if (FailStreamPlay) {
            return false;
        }
        Log.push_back({"stream", Stream, Gain, Looped});
        return true;
    }
    void FreeStream(int Stream) override { Streams.erase(Stream); }

    // Counts the starts of one built-in wave; stops and streams are left out.
    int Waves(int wave) const {
        int n = 0;
        for (const TCall& c : Log) {
            n += c.What == "wave" && c.Id == wave;
        }
        return n;
    }

    bool HasDevice = true;
    bool Open = false;
    int InitCalls = 0;
    // The number of coming PlayWave calls that fail, not a switch: 1 lets a retry succeed, 2 makes
    // it fail as well.
    int FailPlays = 0;
    bool FailOpen = false;
    bool FailStreamPlay = false;
    std::vector<TCall> Log;
    std::vector<QString> Files;
    // Handles opened and not yet freed; empty means nothing leaked.
    std::set<int> Streams;
    int Next = 1;
};

// The flags that the fixture saves, clears and restores in a loop. A flag that a test sets but
// that is not listed here would carry its value into later tests.
bool* const AllFlags[] = {&sfSoundSystem,
                          &sfMessageOn,
                          &sfMessageOwnFile,
                          &sfFileOfferOn,
                          &sfFileOfferOwnFile,
                          &sfContactOnlineOn,
                          &sfContactOnlineOwnFile,
                          &sfContactOfflineOn,
                          &sfContactOfflineOwnFile,
                          &sfCallRingOn,
                          &sfCallRingOwnFile,
                          &sfTransferDoneOn,
                          &sfTransferDoneOwnFile,
                          &sfVideoRingOn,
                          &sfVideoRingOwnFile,
                          &sjMessage,
                          &sjContactOnline,
                          &sjContactOffline,
                          &ofRoomSound,
                          &ofLoginMelody};

class SoundsTest : public ::testing::Test {
protected:
    // Clears the listed flags, so a test has to switch on each one it depends on.
    void SetUp() override {
        for (bool* f : AllFlags) {
            // Stored in the order of AllFlags; TearDown relies on the same index.
            Saved.push_back(*f);
            *f = false;
        }
        SavedFiles = SoundFiles;
        SavedVolumes = SoundVolumes;
        SavedClosing = AppClosing;
        AppClosing = false;
        ASSERT_TRUE(Dir.isValid());
        // Entries 1 to 7 belong to the events. The paths are only named here; a file exists once
        // CreateOwnFile has written it.
        for (int n = 1; n <= 7; ++n) {
            SoundFiles[size_t(n)] = Dir.filePath(QStringLiteral("own%1.wav").arg(n));
            SoundVolumes[size_t(n)] = n;
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < std::size(AllFlags); ++i) {
            *AllFlags[i] = Saved[i];
        }
        SoundFiles = SavedFiles;
        SoundVolumes = SavedVolumes;
        AppClosing = SavedClosing;
    }
    // Makes own file n exist.
    void CreateOwnFile(int n) {
        // The content is a real built-in wave, though TRecorder never reads it.
        QFile f(SoundFiles[size_t(n)]);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(BuiltInWave(wvChime));
    }

    std::vector<bool> Saved;
    std::array<QString, 8> SavedFiles;
    std::array<int, 8> SavedVolumes;
    bool SavedClosing = false;
    QTemporaryDir Dir;
    // Declared before Player, which works on it: members are destroyed in reverse order, so the
    // device outlives the player.
    TRecorder Device;
    TSoundPlayer Player{Device};
};

// Entry is the event's index in both SoundFiles and SoundVolumes.
struct TEventRow {
    TSoundEvent Event;
    bool* On;
    bool* OwnFile;
    int Entry;
    int Wave;
};

// The call and the video ring share wvRing, so only their entries, 5 and 7, tell them apart.
const TEventRow EventRows[] = {
    {TSoundEvent::Message, &sfMessageOn, &sfMessageOwnFile, 1, wvMessage},
    {TSoundEvent::FileOffer, &sfFileOfferOn, &sfFileOfferOwnFile, 2, wvFileOffer},
    {TSoundEvent::ContactOnline, &sfContactOnlineOn, &sfContactOnlineOwnFile, 3, wvContactOnline},
    {TSoundEvent::ContactOffline, &sfContactOfflineOn, &sfContactOfflineOwnFile, 4,
     wvContactOffline},
    {TSoundEvent::CallRing, &sfCallRingOn, &sfCallRingOwnFile, 5, wvRing},
    {TSoundEvent::TransferDone, &sfTransferDoneOn, &sfTransferDoneOwnFile, 6, wvTransferDone},
    {TSoundEvent::VideoRing, &sfVideoRingOn, &sfVideoRingOwnFile, 7, wvRing},
};

TEST_F(SoundsTest, EachEventHasItsFlagsFileVolumeAndWave) {
    for (const TEventRow& row : EventRows) {
        SCOPED_TRACE(row.Entry);
        sfSoundSystem = true;
        *row.On = true;
        // ChooseEventSound only decides, so this test needs no open device and looks at the result
        // directly.
        TSoundChoice c = ChooseEventSound(row.Event);
        EXPECT_TRUE(c.Allowed);
        EXPECT_FALSE(c.OwnFile);
        EXPECT_EQ(c.Wave, row.Wave);
        // Volume is the step from the settings, not a gain, and the fixture made it equal to the
        // entry number.
        EXPECT_EQ(c.Volume, row.Entry);

        *row.OwnFile = true;
        c = ChooseEventSound(row.Event);
        EXPECT_TRUE(c.OwnFile);
        EXPECT_EQ(c.FileName, SoundFiles[size_t(row.Entry)]);

        sfSoundSystem = false;  // the sound system switches off every event
        EXPECT_FALSE(ChooseEventSound(row.Event).Allowed);
        // Switched on again so that the next refusal can come only from the event's own flag.
        sfSoundSystem = true;
        *row.On = false;
        EXPECT_FALSE(ChooseEventSound(row.Event).Allowed);
        *row.OwnFile = false;
    }
}

TEST_F(SoundsTest, RoomAndJabberEventsNeedTheirOwnOptions) {
    // The general switches are all on, so a refusal below can come only from the option in the
    // row.
    sfSoundSystem = sfMessageOn = sfContactOnlineOn = sfContactOfflineOn = sfFileOfferOn = true;
    struct {
        TSoundEvent Event;
        bool Jabber, Room;
        bool* Option;
    } rows[] = {
        {TSoundEvent::Message, false, true, &ofRoomSound},
        {TSoundEvent::Message, true, false, &sjMessage},
        {TSoundEvent::ContactOnline, true, false, &sjContactOnline},
        {TSoundEvent::ContactOffline, true, false, &sjContactOffline},
    };
    for (const auto& r : rows) {
        *r.Option = false;
        EXPECT_FALSE(ChooseEventSound(r.Event, r.Jabber, r.Room).Allowed);
        // While the option is off, the same event from an ordinary contact must still sound.
        EXPECT_TRUE(ChooseEventSound(r.Event, false, false).Allowed);
        *r.Option = true;
        EXPECT_TRUE(ChooseEventSound(r.Event, r.Jabber, r.Room).Allowed);
    }
    // Other events of a Jabber contact have no option of their own.
    EXPECT_TRUE(ChooseEventSound(TSoundEvent::FileOffer, true, false).Allowed);
}

// The gain is 10 to the power of -v/20, with v cut to 0..100: 20 gives 0.1, 6 gives about 0.501,
// -5 counts as 0 and 500 as 100, which gives 0.00001.
TEST_F(SoundsTest, VolumeStepsAreDecibelsBelowFull) {
    EXPECT_DOUBLE_EQ(VolumeGain(0), 1.0);
    EXPECT_NEAR(VolumeGain(20), 0.1, 1e-12);
    EXPECT_NEAR(VolumeGain(6), 0.501, 1e-3);
    EXPECT_DOUBLE_EQ(VolumeGain(-5), 1.0);  // out-of-range entries are cut
    EXPECT_NEAR(VolumeGain(500), 1e-5, 1e-12);

    sfSoundSystem = sfMessageOn = true;
    // Replaces the fixture's volume of 1, whose gain would be too close to full to show much.
    SoundVolumes[1] = 20;
    Player.PlayEventSound(TSoundEvent::Message);
    ASSERT_EQ(Device.Log.size(), 1u);
    EXPECT_EQ(Device.Log[0].Id, wvMessage);
    EXPECT_NEAR(Device.Log[0].Gain, 0.1, 1e-12);
}

TEST_F(SoundsTest, OwnFileReplacesTheWaveAndAMissingOneStaysSilent) {
    sfSoundSystem = sfFileOfferOn = sfFileOfferOwnFile = true;
    Player.PlayEventSound(TSoundEvent::FileOffer);  // the device opens on the built-in path
    EXPECT_TRUE(Device.Log.empty());                // own file missing: nothing, no fallback
    // Opened by hand so that the silence after the next call comes from the absent file and not
    // from a closed device.
    Device.Initialize();
    Player.PlayEventSound(TSoundEvent::FileOffer);
    EXPECT_TRUE(Device.Log.empty());

    CreateOwnFile(2);
    Player.PlayEventSound(TSoundEvent::FileOffer);
    ASSERT_EQ(Device.Log.size(), 1u);
    EXPECT_EQ(Device.Log[0].What, "stream");
    EXPECT_NEAR(Device.Log[0].Gain, VolumeGain(2), 1e-12);
    EXPECT_FALSE(Device.Log[0].Looped);
    EXPECT_EQ(Device.Files.back(), SoundFiles[2]);
    Player.PlayEventSound(TSoundEvent::FileOffer);  // files play side by side
    // The second play opens its own stream and leaves the first one running.
    EXPECT_EQ(Device.Streams.size(), 2u);

    sfSoundSystem = false;  // whatever the other flags say
    Player.PlayEventSound(TSoundEvent::FileOffer);
    // Without the own file the call takes the built-in path, which must be silent as well; the log
    // stays at the two streams played above.
    sfFileOfferOwnFile = false;
    Player.PlayEventSound(TSoundEvent::FileOffer);
    Player.PlayMicOnSound();
    EXPECT_EQ(Device.Log.size(), 2u);
}

TEST_F(SoundsTest, OneShotPlayerFreesAStreamThatFailsToPlay) {
    CreateOwnFile(1);
    Device.Initialize();
    // The file opens and gets a handle, and only the play fails; the player then has to give the
    // handle back.
    Device.FailStreamPlay = true;
    Player.ExtPlayer.Play(SoundFiles[1], 0);
    EXPECT_TRUE(Device.Streams.empty());
    Device.FailStreamPlay = false;
    Device.FailOpen = true;
    Player.ExtPlayer.Play(SoundFiles[1], 0);
    // An empty path is tried too; nothing may reach the log.
    Player.ExtPlayer.Play(QString(), 0);
    EXPECT_TRUE(Device.Log.empty());
}

TEST_F(SoundsTest, BuiltInWavesPlayOnceAtTheirVolumes) {
    // The events' own switches stay off, and the methods below play all the same.
    sfSoundSystem = ofLoginMelody = true;
    // Sounds without a volume entry hand the device a gain of -1, while the others pass the gain
    // of their entry.
    struct {
        void (TSoundPlayer::*Method)();
        int Wave;
        double Gain;
    } rows[] = {
        {&TSoundPlayer::PlayMessageSound, wvMessage, VolumeGain(1)},
        {&TSoundPlayer::PlayFileOfferSound, wvFileOffer, VolumeGain(2)},
        {&TSoundPlayer::PlayContactOnlineSound, wvContactOnline, VolumeGain(3)},
        {&TSoundPlayer::PlayContactOfflineSound, wvContactOffline, VolumeGain(4)},
        {&TSoundPlayer::PlayTransferDoneSound, wvTransferDone, VolumeGain(6)},
        {&TSoundPlayer::PlayMicOnSound, wvMicOn, -1},
        {&TSoundPlayer::PlayMicOffSound, wvMicOff, -1},
        {&TSoundPlayer::PlayRecordStartSound, wvRecordStart, -1},
        {&TSoundPlayer::PlayRecordStopSound, wvRecordStop, -1},
        {&TSoundPlayer::PlayHangupSound, wvHangup, -1},
        {&TSoundPlayer::PlayChimeSound, wvChime, -1},
    };
    for (const auto& r : rows) {
        // Each method starts from an empty log, so exactly one entry proves that it played once.
        Device.Log.clear();
        (Player.*r.Method)();
        ASSERT_EQ(Device.Log.size(), 1u) << r.Wave;
        EXPECT_EQ(Device.Log[0].Id, r.Wave);
        EXPECT_NEAR(Device.Log[0].Gain, r.Gain, 1e-12);
        EXPECT_FALSE(Device.Log[0].Looped);
    }
    // The first method opened the device, and the ten after it found it open.
    EXPECT_EQ(Device.InitCalls, 1);  // opened on demand once

    Device.Log.clear();
    Player.PlayLoginMelody();  // a melody that still plays starts again
    // The stop comes first and then the new start; in the other order the stop would silence the
    // fresh melody.
    ASSERT_EQ(Device.Log.size(), 2u);
    EXPECT_EQ(Device.Log[0].What, "stop");
    EXPECT_EQ(Device.Log[1].Id, wvLoginMelody);
    ofLoginMelody = false;
    Player.PlayLoginMelody();
    EXPECT_EQ(Device.Log.size(), 2u);
}

TEST_F(SoundsTest, NoDeviceIsSilentAndAPlayErrorRetriesOnce) {
    sfSoundSystem = true;
    Device.HasDevice = false;
    Player.InitAtStart();
    Player.PlayMessageSound();
    Player.StartRingback();
    EXPECT_TRUE(Device.Log.empty());
    // A ringback that could not start must not count as playing, since that flag blocks the ring.
    EXPECT_FALSE(Player.RingbackPlaying);

    Device.HasDevice = true;
    // The first play fails, the player starts the device anew and tries again, and that second try
    // is the one entry in the log.
    Device.FailPlays = 1;
    Player.PlayMicOffSound();
    EXPECT_EQ(Device.Waves(wvMicOff), 1);
    // The failures use up the play and its one retry. A third try would succeed and raise the
    // count to 2.
    Device.FailPlays = 2;  // fails again after the new start: silent
    Player.PlayMicOffSound();
    EXPECT_EQ(Device.Waves(wvMicOff), 1);

    sfSoundSystem = false;
    // Closes the device first, so the last check shows that InitAtStart does not open it while
    // sounds are off.
    Player.Finalize();
    Player.InitAtStart();
    EXPECT_FALSE(Device.Initialized());
}

TEST_F(SoundsTest, RingAndRingbackExcludeEachOther) {
    sfSoundSystem = sfCallRingOn = sfVideoRingOn = true;
    Player.StartCallRinging();
    Player.StartCallRinging();  // a second incoming call starts no second ring
    Player.StartVideoRinging();
    Player.StartRingback();
    // Four starts leave one ring: whichever of ring and ringback runs first keeps the other out
    // until it is stopped.
    EXPECT_EQ(Device.Waves(wvRing), 1);
    EXPECT_EQ(Device.Waves(wvRingback), 0);
    EXPECT_TRUE(Device.Log[0].Looped);
    // Entry 5 belongs to the call ring; the video ring that was refused would have used entry 7.
    EXPECT_NEAR(Device.Log[0].Gain, VolumeGain(5), 1e-12);
    EXPECT_TRUE(Player.RingPlaying);
    EXPECT_FALSE(Player.RingbackPlaying);

    Player.StopRinging();
    EXPECT_FALSE(Player.RingPlaying);
    EXPECT_EQ(Device.Log.back().What, "stop");
    // The same contest the other way round, now with the ringback first.
    Player.StartRingback();
    Player.StartVideoRinging();
    Player.StartRingback();
    EXPECT_EQ(Device.Waves(wvRingback), 1);
    EXPECT_EQ(Device.Waves(wvRing), 1);
    Player.PlayHangupSound();  // no hang-up sound over the ringback
    EXPECT_EQ(Device.Waves(wvHangup), 0);
    Player.StopRingback();
    EXPECT_FALSE(Player.RingbackPlaying);
    Player.StartVideoRinging();
    // With the ringback stopped the video ring may start, and its gain shows that it uses its own
    // entry.
    EXPECT_NEAR(Device.Log.back().Gain, VolumeGain(7), 1e-12);

    AppClosing = true;
    Player.PlayHangupSound();
    EXPECT_EQ(Device.Waves(wvHangup), 0);
}

TEST_F(SoundsTest, OwnRingFileRepeatsAndAMissingOneRingsSilently) {
    sfSoundSystem = sfCallRingOn = sfCallRingOwnFile = true;
    Device.Initialize();
    Player.StartCallRinging();
    // The repeating player exists even though its file did not open, while RingPlaying stays false
    // because it stands for the built-in ring.
    ASSERT_TRUE(Player.ExtPlayerRepeat);
    EXPECT_FALSE(Player.ExtPlayerRepeat->HasStream());
    Player.StartCallRinging();
    EXPECT_TRUE(Device.Log.empty());  // not the built-in ring either
    EXPECT_FALSE(Player.RingPlaying);
    Player.StopRinging();
    // Stopping removes the player, so the next start looks for the file again.
    EXPECT_FALSE(Player.ExtPlayerRepeat);

    CreateOwnFile(5);
    Player.StartCallRinging();
    Player.StartCallRinging();
    ASSERT_EQ(Device.Log.size(), 1u);
    EXPECT_EQ(Device.Log[0].What, "stream");
    EXPECT_TRUE(Device.Log[0].Looped);
    EXPECT_NEAR(Device.Log[0].Gain, VolumeGain(5), 1e-12);
    // The second start opened no second stream.
    EXPECT_EQ(Device.Streams.size(), 1u);
    Player.StopRinging();
    // Stopping frees the looped stream as well, which would otherwise play on.
    EXPECT_TRUE(Device.Streams.empty());
}

// The built-in waves are well-formed, short and different from one another.
TEST(SoundBank, FourteenDistinctShortPcmWaves) {
    // Sample rate and length in milliseconds, in the order of the wave numbers.
    const TWaveSpec expected[BuiltInWaveCount] = {
        {16000, 8440}, {16000, 2430}, {16000, 1020}, {16000, 700}, {16000, 1780},
        {16000, 1200}, {16000, 790},  {16000, 4040}, {16000, 280}, {16000, 390},
        {22050, 1140}, {44100, 870},  {16000, 430},  {16000, 140}};
    std::set<QByteArray> seen;
    for (int i = 0; i < BuiltInWaveCount; ++i) {
        SCOPED_TRACE(i);
        const QByteArray w = BuiltInWave(i);
        const TWaveSpec spec = BuiltInWaveSpec(i);
        EXPECT_EQ(spec.SampleRate, expected[i].SampleRate);
        EXPECT_EQ(spec.LengthMs, expected[i].LengthMs);
        // 44 bytes is the size of the plain WAV header. The check must stop the test, because the
        // fields below are read straight from memory.
        ASSERT_GT(w.size(), 44);
        const auto* d = reinterpret_cast<const uchar*>(w.constData());
        EXPECT_EQ(w.left(4), "RIFF");
        // The RIFF size leaves out its own eight bytes, the tag and the size field.
        EXPECT_EQ(qFromLittleEndian<quint32>(d + 4), quint32(w.size() - 8));
        EXPECT_EQ(w.mid(8, 8), "WAVEfmt ");
        EXPECT_EQ(qFromLittleEndian<quint16>(d + 20), 1);  // PCM
        EXPECT_EQ(qFromLittleEndian<quint16>(d + 22), 1);  // mono
        EXPECT_EQ(qFromLittleEndian<quint32>(d + 24), quint32(spec.SampleRate));
        EXPECT_EQ(qFromLittleEndian<quint16>(d + 34), 16);
        EXPECT_EQ(w.mid(36, 4), "data");
        const quint32 bytes = qFromLittleEndian<quint32>(d + 40);
        EXPECT_EQ(bytes, quint32(w.size() - 44));
        // Two bytes make one sample, so wave 13 has 16000 * 140 / 1000 = 2240 samples in 4480
        // bytes.
        EXPECT_EQ(bytes / 2, quint32(int64_t(spec.SampleRate) * spec.LengthMs / 1000));
        int peak = 0;
        for (quint32 k = 0; k < bytes / 2; ++k) {
            // Widened to int before abs, because 32768, the magnitude of the lowest 16-bit sample,
            // does not fit in 16 bits.
            peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(d + 44 + 2 * k))));
        }
        EXPECT_GT(peak, 3000);   // audible
        EXPECT_LT(peak, 32767);  // not clipped
        // The set compares whole files, so two equal waves would make it smaller than the number
        // of waves.
        seen.insert(w);
    }
    EXPECT_EQ(seen.size(), size_t(BuiltInWaveCount));
    // The numbers just outside both ends of the range give an empty array.
    EXPECT_TRUE(BuiltInWave(-1).isEmpty());
    EXPECT_TRUE(BuiltInWave(BuiltInWaveCount).isEmpty());
}

// The Qt device on a machine without sound: every method stays silent.
TEST(QtSoundDevice, WorksSilentlyWhateverTheAudioOutput) {
    EnsureApp();
    // This test runs without the fixture, so it saves and restores the one flag it changes.
    const bool saved = sfSoundSystem;
    sfSoundSystem = true;
    {
        // The device comes first so that it is destroyed after the player that uses it.
        TQtSoundDevice device;
        TSoundPlayer player(device);
        player.InitAtStart();
        // Whether these plays sound depends on the machine, so only what holds with and without an
        // output is checked below.
        player.PlayMessageSound();
        player.StartRingback();
        player.StopRingback();
        player.ExtPlayer.Play(QStringLiteral("/nonexistent/file.wav"), 3);
        EXPECT_EQ(device.OpenStream(QStringLiteral("/nonexistent/file.wav")), 0);
        // No stream has this handle; freeing it must do nothing.
        device.FreeStream(42);
        player.Finalize();
        EXPECT_FALSE(device.Initialized());
    }
    sfSoundSystem = saved;
}

}  // namespace
