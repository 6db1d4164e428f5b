// The microphone lines: which mixer sources are offered and how they read, the automatic
// choice, the volume of a level and the voice lamp of the sound test.
#include <gtest/gtest.h>

#include <vector>

#include "media/mic_lines.h"

namespace {

// The two mixers differ on purpose in where wave input sits. The first has a playback destination
// ahead of it, so its recording destination has index 1, while the second mixer's has index 0. An
// index mixed up between device, destination and source therefore shows in the expected lines.
TTestAudioMixer TwoMixers() {
    TTestAudioMixer m;
    m.Devices.push_back({"USB Headset",
                         {{"Speakers", 4, {{"Wave", MixerSrcWaveOut}}},
                          {"Recording", MixerDstWaveIn,
                           {{"Line In", MixerSrcLine},
                            {"Microphone", MixerSrcMicrophone},
                            {"Recording", MixerSrcAnalog},
                            {"Telephone", 4102}}}}});
    m.Devices.push_back({"Onboard Audio Controller (Rev. 2)",
                         {{"Capture", MixerDstWaveIn,
                           {{"CD Player", MixerSrcCompactDisc}, {"Mic", MixerSrcMicrophone}}}}});
    return m;
}

TEST(MicLines, OffersTheFiveKindsUnderWaveInputOnly) {
    TTestAudioMixer m = TwoMixers();
    const TMixerLineList list = FindMixerLines(m);
    // The second product name has 33 characters with "(" as the 26th, so 25 are kept, the space
    // before the parenthesis included. That space and the separator's own give the two blanks
    // before the colon.
    const std::vector<std::string> items = {
        "USB Headset : Recording : Line In",
        "USB Headset : Recording : Microphone",
        "USB Headset : Recording",  // the source named as its destination
        "Onboard Audio Controller  : Capture : CD Player",
        "Onboard Audio Controller  : Capture : Mic",
    };
    EXPECT_EQ(list.Items, items);
    // Device, destination and source indexes count from 0 within their parent, followed by the
    // source's type. Entries run parallel to the item texts, so one index must serve both vectors.
    const std::vector<TMixerLine> lines = {{0, 1, 0, MixerSrcLine},
                                           {0, 1, 1, MixerSrcMicrophone},
                                           {0, 1, 2, MixerSrcAnalog},
                                           {1, 0, 0, MixerSrcCompactDisc},
                                           {1, 0, 1, MixerSrcMicrophone}};
    EXPECT_EQ(list.Lines, lines);
}

TEST(MicLines, ProductNameCut) {
    // A cut needs both a name longer than 30 characters and a parenthesis in it; the last two rows
    // each meet just one of these conditions and stay whole.
    const struct {
        std::string In, Out;
    } cases[] = {
        {"Realtek HD Audio Des (Model 7)", "Realtek HD Audio Des (Model 7)"},  // 30: whole
        {"Realtek HD Audio Dev(Model 77)x", "Realtek HD Audio Dev"},  // 31 with "(" at 21
        {"Realtek HD Audio De(Model 77)xx", "Realtek HD Audio De"},  // 31, "(" at 20: 19 kept
        {"A very long mixer product name without any parenthesis",
         "A very long mixer product name without any parenthesis"},
        {"Short (x)", "Short (x)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MixerProductLabel(c.In), c.Out) << c.In;
    }
}

TEST(MicLines, NoWaveInputSourceGivesAnEmptyList) {
    TTestAudioMixer m;
    // Each destination fails for its own reason: the first is wave input but has a source of a
    // kind that is not offered, the second has a microphone but is not wave input.
    m.Devices.push_back({"Card", {{"Capture", MixerDstWaveIn, {{"Telephone", 4102}}},
                                  {"Output", 4, {{"Microphone", MixerSrcMicrophone}}}}});
    EXPECT_TRUE(FindMixerLines(m).Lines.empty());
}

TEST(MicLines, Choice) {
    TTestAudioMixer m = TwoMixers();
    const TMixerLineList list = FindMixerLines(m);
    TMixerLineList noMic;
    // Built by hand without a microphone line: the automatic choice must answer -1 here, yet a
    // stored index of 1 is still honoured.
    noMic.Items = {"a", "b"};
    noMic.Lines = {{0, 0, 0, MixerSrcLine}, {0, 0, 1, MixerSrcCompactDisc}};
    const struct {
        const TMixerLineList* List;
        uint8_t Stored;
        std::string Options2;
        int Index;
        bool Tick;
    } cases[] = {
        {&list, 255, "TTTTTTTTTT", 1, true},   // first microphone line, box ticked
        {&list, 255, "TTTTTTTTF", 1, false},   // the 9th character says no
        {&list, 255, "TTT", 1, true},          // a short option string ticks
        {&list, 3, "TTTTTTTTTT", 3, false},    // the stored line
        {&list, 9, "TTTTTTTTTT", 1, false},    // stored past the list: chosen again
        {&noMic, 255, "TTTTTTTTTT", -1, false},  // only line and CD sources
        {&noMic, 1, "TTTTTTTTTT", 1, false},
    };
    for (const auto& c : cases) {
        const TMixerChoice got = ChooseMixerLine(*c.List, c.Stored, c.Options2);
        // The stored index is a uint8_t, which a stream would print as a character, hence the cast
        // in the message.
        EXPECT_EQ(got.Index, c.Index) << int(c.Stored) << " " << c.Options2;
        EXPECT_EQ(got.TickAuto, c.Tick) << int(c.Stored) << " " << c.Options2;
    }
    EXPECT_EQ(ChooseMixerLine(TMixerLineList{}, 255, "").Index, -1);
}

// The volume is the level's share of 65535, rounded down: 50 gives 32767.5 and so 32767, 2 gives
// 1310.7 and so 1310. Levels above 100 count as 100.
TEST(MicLines, LevelSetsBothChannelsTwice) {
    const struct {
        int Level;
        uint16_t Volume;
    } cases[] = {{100, 65535}, {300, 65535}, {50, 32767}, {2, 1310}, {0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(MixerVolumeOfLevel(c.Level), c.Volume) << c.Level;
    }
    TTestAudioMixer m = TwoMixers();
    // The line is source 1 of destination 0 on device 1. One call writes the volume twice, first
    // with flag 1, then with flag 0, and both channels get the same value.
    SetMixerLineLevel(m, {1, 0, 1, MixerSrcMicrophone}, 50);
    ASSERT_EQ(m.Calls.size(), 2u);
    EXPECT_EQ(m.Calls[0].Flag, 1);
    EXPECT_EQ(m.Calls[1].Flag, 0);
    for (const auto& call : m.Calls) {
        EXPECT_EQ(call.Device, 1);
        EXPECT_EQ(call.Line, 1);
        EXPECT_EQ(call.Left, 32767);
        EXPECT_EQ(call.Right, 32767);
    }
    // Rewriting keeps the volume the line has.
    m.Volumes[{0, 1, 1}] = {1000, 2000};
    // Unequal channels show that left and right are carried over separately rather than levelled.
    RewriteMixerLine(m, {0, 1, 1, MixerSrcMicrophone});
    EXPECT_EQ(m.Volume(0, 1, 1), (std::pair<uint16_t, uint16_t>{1000, 2000}));
    EXPECT_EQ(m.Calls.back().Flag, 0);
}

// The 1150 samples make 2300 bytes, the length passed to Feed, which counts bytes and not samples.
std::vector<int16_t> Buffer(int16_t evenSample, int16_t oddSample) {
    std::vector<int16_t> b(1150);
    for (size_t i = 0; i < b.size(); ++i) {
        b[i] = i % 2 ? oddSample : evenSample;
    }
    return b;
}

TEST(VoiceLamp, PeakOfEverySecondSample) {
    TVoiceLamp lamp;
    // The odd samples are not looked at.
    EXPECT_EQ(lamp.Feed(Buffer(100, 30000).data(), 2300, 500, 0).Peak, 100);
    // A negative sample counts by its magnitude, so -700 reads as a peak of 700.
    EXPECT_EQ(lamp.Feed(Buffer(-700, 0).data(), 2300, 500, 0).Peak, 700);
    // The last even sample is left out when its index plus 1 is not below the count.
    std::vector<int16_t> odd(5, 0);
    odd[4] = 9000;
    // Ten bytes are five samples, and index 4 plus 1 is not below 5, so the 9000 is skipped. The 0
    // also shows that the 700 of the previous call is not carried over.
    EXPECT_EQ(lamp.Feed(odd.data(), 10, 500, 0).Peak, 0);
    EXPECT_EQ(lamp.Feed(odd.data(), 0, 500, 0).Peak, 0);
}

TEST(VoiceLamp, GoesOutMoreThanASecondAfterTheVoice) {
    TVoiceLamp lamp;
    const std::vector<int16_t> loud = Buffer(1200, 0), quiet = Buffer(100, 0);
    // The steps share one lamp and depend on their order. The second runs from the first quiet
    // buffer at 244, not from the last loud one at 172; otherwise the lamp would already be out at
    // 1244.
    const struct {
        const std::vector<int16_t>* Data;
        uint32_t At;
        bool Lamp;
    } steps[] = {
        {&quiet, 0, false},  {&loud, 100, true},    {&loud, 172, true},
        {&quiet, 244, true},  // fell at 244
        {&quiet, 1000, true}, {&quiet, 1244, true},  // exactly 1000 ms: still on
        {&quiet, 1245, false}, {&loud, 1300, true},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(lamp.Feed(s.Data->data(), 2300, 1000, s.At).Lamp, s.Lamp) << s.At;
    }
}

}  // namespace
