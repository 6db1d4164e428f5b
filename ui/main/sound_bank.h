// The fourteen built-in event sounds, made at run time by a small tone generator as mono
// 16-bit PCM WAV files held in memory.
#pragma once

#include <QByteArray>

constexpr int BuiltInWaveCount = 14;

// The built-in waves by the event they belong to.
enum TBuiltInWave : int {
    wvRing = 0,      // incoming voice or video call, looped
    wvRingback = 1,  // outgoing call, looped
    wvHangup = 2,    // a participant left or was dropped
    wvMicOff = 3,
    wvFileOffer = 4,
    wvMessage = 5,
    wvMicOn = 6,
    wvTransferDone = 7,
    wvContactOnline = 8,
    wvContactOffline = 9,
    wvLoginMelody = 10,
    wvChime = 11,
    wvRecordStart = 12,
    wvRecordStop = 13,
};

struct TWaveSpec {
    int SampleRate;
    int LengthMs;
};

// Sample rate and length of a built-in wave; {0, 0} for an index out of range.
TWaveSpec BuiltInWaveSpec(int Index);

// The complete WAV file (RIFF header and samples) of a built-in wave; empty out of range.
QByteArray BuiltInWave(int Index);
