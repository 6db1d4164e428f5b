// The microphone lines of the options window's phone page: the audio mixers as a small
// interface of our own (the system one over Qt Multimedia, a test one), the list of lines
// that can serve as microphone input, the automatic choice, setting a line's volume, and the
// voice lamp of the sound test.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Component types of mixer lines.
inline constexpr int MixerDstWaveIn = 7;
inline constexpr int MixerSrcLine = 4098;
inline constexpr int MixerSrcMicrophone = 4099;
inline constexpr int MixerSrcCompactDisc = 4101;
inline constexpr int MixerSrcWaveOut = 4104;
inline constexpr int MixerSrcAnalog = 4106;

struct TMixerSource {
    std::string Name;  // long name, at most 64 characters
    int ComponentType = 0;
};
struct TMixerDestination {
    std::string Name;
    int ComponentType = 0;
    std::vector<TMixerSource> Sources;
};

class IAudioMixer {
public:
    virtual ~IAudioMixer() = default;
    virtual int DeviceCount() = 0;
    virtual std::string ProductName(int device) = 0;
    virtual std::vector<TMixerDestination> Destinations(int device) = 0;
    // Volume 0..65535 per channel.
    virtual std::pair<uint16_t, uint16_t> Volume(int device, int destination, int line) = 0;
    // flag 1 also sets the line's mute control and, on a destination with a selector, its item.
    virtual void SetVolume(int device, int destination, int line, uint16_t left, uint16_t right,
                           int flag) = 0;
    // Whether a set volume reaches the device (else only the software gain changes the level).
    virtual bool HasHardwareVolume() const { return true; }
};

// One offered line.
struct TMixerLine {
    int Device = 0;
    int Destination = 0;
    int Line = 0;
    int ComponentType = 0;
    bool operator==(const TMixerLine&) const = default;
};

struct TMixerLineList {
    std::vector<std::string> Items;  // the texts of the line list
    std::vector<TMixerLine> Lines;   // in the same order
};

// Every source of the five kinds under a wave-input destination of every mixer.
TMixerLineList FindMixerLines(IAudioMixer& mixer);
// The product name part of an item: cut before its first "(" when longer than 30 characters.
std::string MixerProductLabel(const std::string& product);

struct TMixerChoice {
    int Index = -1;         // MixerLineIndex
    bool TickAuto = false;  // tick the automatic input box
};
// stored 255 takes the first microphone line (and ticks the automatic box unless the 9th
// character of options2 is "F"); a stored index outside the list takes the automatic choice
// too, without touching the box.
TMixerChoice ChooseMixerLine(const TMixerLineList& list, uint8_t stored,
                             const std::string& options2);

// The mixer volume of a level in percent.
uint16_t MixerVolumeOfLevel(int level);
// Sets the line to the level: both channels, first with the flag 1, then with 0.
void SetMixerLineLevel(IAudioMixer& mixer, const TMixerLine& line, int level);
// Writes the line's current volume back (selects the line without changing its volume).
void RewriteMixerLine(IAudioMixer& mixer, const TMixerLine& line);

// The voice lamp of the sound test.
class TVoiceLamp {
public:
    struct Result {
        int Peak = 0;
        bool Lamp = false;  // while on, the buffer is played back
    };
    // One full input buffer of 16-bit samples; nowMs is the millisecond tick.
    Result Feed(const int16_t* samples, int size, int threshold, uint32_t nowMs);
    void Reset() { *this = TVoiceLamp(); }
    bool Lamp() const { return LampOn; }

private:
    bool WasAbove = false;
    bool LampOn = false;
    uint32_t FellAt = 0;
};

// The machine's mixers: one per audio input device, with one wave-input destination and one
// source (a monitor of an output as a wave-output line, anything else as a microphone). The
// devices have no volume control of their own here: the volume is kept for the call code.
std::unique_ptr<IAudioMixer> NewSystemAudioMixer();

// A mixer of given devices, for tests.
class TTestAudioMixer : public IAudioMixer {
public:
    struct Device {
        std::string Product;
        std::vector<TMixerDestination> Destinations;
    };
    struct SetCall {
        int Device, Destination, Line;
        uint16_t Left, Right;
        int Flag;
    };
    int DeviceCount() override { return int(Devices.size()); }
    std::string ProductName(int device) override;
    std::vector<TMixerDestination> Destinations(int device) override;
    std::pair<uint16_t, uint16_t> Volume(int device, int destination, int line) override;
    void SetVolume(int device, int destination, int line, uint16_t left, uint16_t right,
                   int flag) override;

    bool HasHardwareVolume() const override { return HardwareVolume; }

    std::vector<Device> Devices;
    bool HardwareVolume = true;
    std::map<std::tuple<int, int, int>, std::pair<uint16_t, uint16_t>> Volumes;
    std::vector<SetCall> Calls;
};

// Set by the phone page: the software gain of the microphone applies.
extern bool MicLevelOn;
