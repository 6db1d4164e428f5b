/*
 * Lists the mixer lines that can feed a call, picks one, sets its volume and runs the sound test's
 * lamp. FindMixerLines walks devices, destinations and sources and builds texts and line addresses
 * side by side; ChooseMixerLine returns an index into that list, and the line found there is what
 * the volume functions take. The system mixer is the in-memory test mixer filled from Qt's audio
 * inputs, so volumes set on it are remembered but do not reach a device.
 */
#include "media/mic_lines.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <algorithm>
#include <cstdlib>

bool MicLevelOn = false;

namespace {

bool OfferedSource(int type) {
    return type == MixerSrcMicrophone || type == MixerSrcCompactDisc ||
           type == MixerSrcAnalog || type == MixerSrcLine || type == MixerSrcWaveOut;
}

// Applied to both names before they are compared, so two names that differ only after 64 bytes
// count as equal.
std::string Cut64(std::string s) {
    if (s.size() > 64)
        s.resize(64);
    return s;
}

}  // namespace

// A label of exactly 30 characters stays whole, bracket included. When it is cut, a space before
// the bracket remains at the end.
std::string MixerProductLabel(const std::string& product) {
    const size_t open = product.find('(');
    if (product.size() > 30 && open != std::string::npos)
        return product.substr(0, open);
    return product;
}

TMixerLineList FindMixerLines(IAudioMixer& mixer) {
    TMixerLineList out;
    const int devices = mixer.DeviceCount();
    for (int m = 0; m < devices; ++m) {
        const std::string product = MixerProductLabel(mixer.ProductName(m));
        const std::vector<TMixerDestination> dests = mixer.Destinations(m);
        for (size_t i = 0; i < dests.size(); ++i) {
            const TMixerDestination& d = dests[i];
            if (d.ComponentType != MixerDstWaveIn)
                continue;
            const std::string dname = Cut64(d.Name);
            for (size_t j = 0; j < d.Sources.size(); ++j) {
                const TMixerSource& s = d.Sources[j];
                if (!OfferedSource(s.ComponentType))
                    continue;
                std::string item = product + " : " + dname;
                const std::string sname = Cut64(s.Name);
                // A source named like its destination would only repeat the text, so its name is
                // left out.
                if (sname != dname)
                    item += " : " + sname;
                // Both lists grow together, so one index serves for the text and the line. The
                // stored i and j are positions among all destinations and sources, skipped ones
                // included, as the mixer calls expect.
                out.Items.push_back(item);
                out.Lines.push_back({m, int(i), int(j), s.ComponentType});
            }
        }
    }
    return out;
}

TMixerChoice ChooseMixerLine(const TMixerLineList& list, uint8_t stored,
                             const std::string& options2) {
    TMixerChoice c;
    // An empty list leaves the index at -1, which callers must check before using it.
    if (list.Lines.empty())
        return c;
    // With two lines, a stored 1 is taken as it is, while a stored 3 goes on to the automatic
    // choice.
    if (stored != 255 && stored < list.Lines.size()) {
        c.Index = stored;
        return c;
    }
    // The devices changed since the choice was stored: choose again, keep the box as it is.
    const auto mic = std::find_if(list.Lines.begin(), list.Lines.end(), [](const TMixerLine& l) {
        return l.ComponentType == MixerSrcMicrophone;
    });
    // Without a microphone line nothing is chosen, even if lines of other kinds exist.
    if (mic == list.Lines.end())
        return c;
    c.Index = int(mic - list.Lines.begin());
    // The length is tested first, so a text shorter than nine characters ticks the box instead of
    // being read past its end.
    c.TickAuto = stored == 255 && (options2.size() < 9 || options2[8] != 'F');
    return c;
}

uint16_t MixerVolumeOfLevel(int level) {
    if (level >= 100)
        return 65535;
    if (level <= 0)
        return 0;
    // The product is formed in int, at most 99 * 65535, and the division drops the fraction: level
    // 50 gives 32767.
    return uint16_t(level * 65535 / 100);
}

void SetMixerLineLevel(IAudioMixer& mixer, const TMixerLine& line, int level) {
    const uint16_t v = MixerVolumeOfLevel(level);
    mixer.SetVolume(line.Device, line.Destination, line.Line, v, v, 1);
    mixer.SetVolume(line.Device, line.Destination, line.Line, v, v, 0);
}

void RewriteMixerLine(IAudioMixer& mixer, const TMixerLine& line) {
    // The volume is read once, before the first write, so both writes carry the same values.
    const auto [l, r] = mixer.Volume(line.Device, line.Destination, line.Line);
    mixer.SetVolume(line.Device, line.Destination, line.Line, l, r, 1);
    mixer.SetVolume(line.Device, line.Destination, line.Line, l, r, 0);
}

// Size is in bytes, and every second sample is looked at. The lamp goes on with the first buffer
// above the threshold and outlasts the sound by a second, so short gaps in speech do not make it
// flicker.
TVoiceLamp::Result TVoiceLamp::Feed(const int16_t* samples, int size, int threshold,
                                    uint32_t nowMs) {
    Result r;
    int lo = 0, hi = 0;
    const int count = size / 2;
    for (int i = 0; i + 1 < count; i += 2) {
        lo = std::min<int>(lo, samples[i]);
        hi = std::max<int>(hi, samples[i]);
    }
    r.Peak = std::max(std::abs(lo), std::abs(hi));
    const bool above = r.Peak > threshold;
    if (above)
        LampOn = true;
    if (WasAbove && !above)
        FellAt = nowMs;
    // Having fallen at tick 5000, the lamp is still on at 6000 and goes off with the first quiet
    // buffer from 6001. The unsigned difference stays right when the tick wraps past zero.
    if (LampOn && !above && nowMs - FellAt > 1000)
        LampOn = false;
    WasAbove = above;
    r.Lamp = LampOn;
    return r;
}

std::string TTestAudioMixer::ProductName(int device) {
    return device >= 0 && device < int(Devices.size()) ? Devices[size_t(device)].Product
                                                        : std::string();
}

std::vector<TMixerDestination> TTestAudioMixer::Destinations(int device) {
    return device >= 0 && device < int(Devices.size()) ? Devices[size_t(device)].Destinations
                                                        : std::vector<TMixerDestination>{};
}

// A line that was never set reads as 0 on both channels.
std::pair<uint16_t, uint16_t> TTestAudioMixer::Volume(int device, int destination, int line) {
    const auto it = Volumes.find({device, destination, line});
    return it == Volumes.end() ? std::pair<uint16_t, uint16_t>{0, 0} : it->second;
}

// Volumes keeps the latest value per line, whatever the flag; Calls keeps every call in order, so
// a test can check the flag 1 and flag 0 pair.
void TTestAudioMixer::SetVolume(int device, int destination, int line, uint16_t left,
                                uint16_t right, int flag) {
    Volumes[{device, destination, line}] = {left, right};
    Calls.push_back({device, destination, line, left, right, flag});
}

namespace {

class TSystemAudioMixer : public TTestAudioMixer {
public:
    // The inputs are read once, here. A device plugged in later appears only in a newly made
    // mixer.
    TSystemAudioMixer() {
        HardwareVolume = false;
        for (const QAudioDevice& dev : QMediaDevices::audioInputs()) {
            const std::string name = dev.description().toStdString();
            // PulseAudio gives the monitor of an output an id with this ending; it records what is
            // being played, hence the wave-output type.
            const bool monitor = dev.id().endsWith(".monitor");
            Device d;
            d.Product = name;
            d.Destinations.push_back(
                {"Capture", MixerDstWaveIn,
                 {{monitor ? "Monitor" : "Microphone",
                   monitor ? MixerSrcWaveOut : MixerSrcMicrophone}}});
            Devices.push_back(std::move(d));
            // Must follow the push_back, as the key is the new device's index. Without this entry
            // the line would read as volume 0, and RewriteMixerLine would store that.
            Volumes[{int(Devices.size()) - 1, 0, 0}] = {65535, 65535};
        }
    }
};

}  // namespace

std::unique_ptr<IAudioMixer> NewSystemAudioMixer() {
    return std::make_unique<TSystemAudioMixer>();
}
