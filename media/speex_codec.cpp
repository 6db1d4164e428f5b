/*
 * Holds libspeex and SpeexDSP states and feeds them whole frames of 16-bit samples. Init comes
 * first: it creates the states and sizes the buffers, and a repeated Init frees the old states
 * before that. Without a state the work calls return 0 or leave the data alone. Encoding packs
 * several frames into one bit stream; decoding unpacks them until the stream or the output buffer
 * ends, then denoises the result if asked to. Codec and filters adapt from frame to frame, so an
 * object should see one continuous signal in order.
 */
#include "media/speex_codec.h"

#include <speex/speex.h>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cstring>

// The ctl numbers the wrappers rely on.
static_assert(SPEEX_SET_ENH == 0 && SPEEX_GET_FRAME_SIZE == 3 && SPEEX_SET_QUALITY == 4);
static_assert(SPEEX_SET_COMPLEXITY == 16 && SPEEX_SET_SAMPLING_RATE == 24);
static_assert(SPEEX_SET_HIGHPASS == 44);
static_assert(SPEEX_PREPROCESS_SET_DENOISE == 0 && SPEEX_PREPROCESS_SET_AGC == 2);
static_assert(SPEEX_PREPROCESS_SET_VAD == 4 && SPEEX_PREPROCESS_SET_NOISE_SUPPRESS == 18);
static_assert(SPEEX_PREPROCESS_SET_ECHO_SUPPRESS == 20);
static_assert(SPEEX_PREPROCESS_SET_ECHO_SUPPRESS_ACTIVE == 22);
static_assert(SPEEX_PREPROCESS_SET_ECHO_STATE == 24);

namespace {

// The modulo keeps the number in the library's range: mode 4 gives 1, which is wide band here and
// 16000 in RateFor. Both functions must reduce the number alike, or the encoder would be told a
// rate foreign to its mode.
const SpeexMode* ModeFor(uint8_t mode) {
    return speex_lib_get_mode(mode % 3);
}

int RateFor(uint8_t mode) {
    static const int rates[3] = {8000, 16000, 32000};
    return rates[mode % 3];
}

// The caller owns the returned state and frees it with speex_preprocess_state_destroy. Each ctl
// reads its value through the pointer during the call, so addresses of locals are enough.
// noiseSuppress is the greatest noise attenuation in decibels, a negative number.
void* NewDenoiser(int frameSamples, int rate, int noiseSuppress) {
    SpeexPreprocessState* st = speex_preprocess_state_init(frameSamples, rate);
    int on = 1, off = 0;
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_AGC, &off);
    // VAD stays off: it is the library's default, and setting it only prints a warning.
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &noiseSuppress);
    return st;
}

// speex_preprocess_run wants aligned samples; unaligned frames go through a copy.
void PreprocessFrame(void* pre, uint8_t* frame, int samples, std::vector<int16_t>& scratch) {
    auto* st = static_cast<SpeexPreprocessState*>(pre);
    if (reinterpret_cast<uintptr_t>(frame) % alignof(int16_t) == 0) {
        speex_preprocess_run(st, reinterpret_cast<spx_int16_t*>(frame));
        return;
    }
    // scratch must already hold at least samples elements; TDeNoise::Init sizes it to one frame.
    // Copying back makes this path look in-place to the caller as well.
    std::memcpy(scratch.data(), frame, size_t(samples) * 2);
    speex_preprocess_run(st, scratch.data());
    std::memcpy(frame, scratch.data(), size_t(samples) * 2);
}

}  // namespace

// ---- encoder ----

TWav2Speex::~TWav2Speex() {
    // Init sets up Bits and State together, so a set State also means that Bits has memory to give
    // back.
    if (State) {
        speex_bits_destroy(&Bits);
        speex_encoder_destroy(State);
    }
}

void TWav2Speex::Init(uint8_t mode, uint8_t quality, int bufSize) {
    if (State) {
        speex_bits_destroy(&Bits);
        speex_encoder_destroy(State);
        State = nullptr;
    }
    State = speex_encoder_init(ModeFor(mode));
    // The later byte arithmetic rests on this value. Wide band gives 320 samples, which is 640
    // bytes of PCM a frame.
    speex_encoder_ctl(State, SPEEX_GET_FRAME_SIZE, &FrameSamples);
    int q = quality, rate = RateFor(mode), complexity = 4, highpass = 1;
    speex_encoder_ctl(State, SPEEX_SET_QUALITY, &q);
    speex_encoder_ctl(State, SPEEX_SET_SAMPLING_RATE, &rate);
    speex_encoder_ctl(State, SPEEX_SET_COMPLEXITY, &complexity);
    speex_encoder_ctl(State, SPEEX_SET_HIGHPASS, &highpass);
    QualityValue = quality;
    // A negative size would become a huge size_t in the assigns below.
    bufSize = std::max(bufSize, 0);
    In.assign(size_t(bufSize), 0);
    Out.assign(size_t(bufSize), 0);
    speex_bits_init(&Bits);
    FirstCall = true;
}

void TWav2Speex::SetQuality(int quality) {
    // Before Init there is nothing to set, and Quality() keeps its old value too.
    if (!State)
        return;
    speex_encoder_ctl(State, SPEEX_SET_QUALITY, &quality);
    QualityValue = quality;
}

int TWav2Speex::EncodeFrames(const void* src, int frames, void* out, int limit) {
    if (!State || frames <= 0 || limit <= 0)
        return 0;
    // src must hold this many samples: two wide-band frames are 640 samples, or 1280 bytes.
    const size_t samples = size_t(frames) * size_t(FrameSamples);
    if (Pcm.size() < samples)
        Pcm.resize(samples);  // grows once to the largest packet of the user
    std::memcpy(Pcm.data(), src, samples * 2);
    if (FirstCall) {
        // Prime the encoder with the first frame; its bits are discarded. The primed frame is
        // a copy, as the library may change the samples it is given.
        FirstCall = false;
        speex_bits_reset(&Bits);
        std::vector<int16_t> first(Pcm.begin(), Pcm.begin() + FrameSamples);
        speex_encode_int(State, first.data(), &Bits);
    }
    // Clears what the priming or the previous packet left behind, so the first frame is encoded
    // twice but sent once. The frames below then share one stream, which speex_bits_write pads to
    // a whole byte.
    speex_bits_reset(&Bits);
    for (int k = 0; k < frames; ++k)
        speex_encode_int(State, Pcm.data() + size_t(k) * size_t(FrameSamples), &Bits);
    return speex_bits_write(&Bits, static_cast<char*>(out), limit);
}

int TWav2Speex::Encode(int len) {
    len = std::clamp(len, 0, BufSize());
    // With 640-byte frames, a len of 1500 gives two frames and leaves the last 220 bytes unused.
    const int frames = FrameSamples > 0 ? len / (2 * FrameSamples) : 0;
    return EncodeFrames(In.data(), frames, Out.data(), int(Out.size()));
}

int TWav2Speex::EncodeTo(const void* src, void* dest, int len) {
    if (len <= 0 || FrameSamples <= 0)
        return 0;
    // The output limit is the input length made even: len 1281 gives two frames and a limit of
    // 1280, so dest needs as much room as the PCM takes.
    return EncodeFrames(src, len / (2 * FrameSamples), dest, len & ~1);
}

int TWav2Speex::EncodeFrom(const void* src, int len) {
    if (len <= 0 || FrameSamples <= 0)
        return 0;
    // src may be longer than BufSize, as only the output lands in the object's buffer. After an
    // Init with bufSize 0 the limit is 0, and so is the result.
    return EncodeFrames(src, len / (2 * FrameSamples), Out.data(), int(Out.size()));
}

// ---- decoder ----

TSpeex2Wav::~TSpeex2Wav() {
    Release();
}

// Pointers are cleared after freeing, so Init and the destructor can both come through here in any
// order.
void TSpeex2Wav::Release() {
    if (State) {
        speex_bits_destroy(&Bits);
        speex_decoder_destroy(State);
        State = nullptr;
    }
    if (Preprocessor) {
        speex_preprocess_state_destroy(static_cast<SpeexPreprocessState*>(Preprocessor));
        Preprocessor = nullptr;
    }
}

void TSpeex2Wav::Init(uint8_t mode, bool enhance, int bufSize, bool deNoise, int noiseSuppress) {
    Release();
    State = speex_decoder_init(ModeFor(mode));
    speex_decoder_ctl(State, SPEEX_GET_FRAME_SIZE, &FrameSamples);
    int enh = enhance ? 1 : 0, highpass = 1;
    speex_decoder_ctl(State, SPEEX_SET_ENH, &enh);
    speex_decoder_ctl(State, SPEEX_SET_HIGHPASS, &highpass);
    bufSize = std::max(bufSize, 0);
    In.assign(size_t(bufSize), 0);
    // Out bounds the audio of one call: 1500 bytes take two wide-band frames of 640 bytes, and a
    // third is not started.
    Out.assign(size_t(bufSize), 0);
    Frame.assign(size_t(FrameSamples), 0);
    speex_bits_init(&Bits);
    if (deNoise)
        Preprocessor = NewDenoiser(FrameSamples, 16000, noiseSuppress);
    NothingDecoded = true;
}

int TSpeex2Wav::Decode(int len) {
    return DecodeFrom(In.data(), std::clamp(len, 0, int(In.size())));
}

int TSpeex2Wav::DecodeFrom(const void* src, int len) {
    if (!State || len <= 0)
        return 0;
    NothingDecoded = false;
    // Replaces the whole content of Bits, so bits left over from a packet that was cut short do
    // not leak into this one.
    speex_bits_read_from(&Bits, static_cast<const char*>(src), len);
    const size_t frameBytes = size_t(FrameSamples) * 2;
    size_t written = 0;
    while (written + frameBytes <= Out.size()) {
        const int rc = speex_decode_int(State, &Bits, Frame.data());
        if (rc != 0)  // -1 end of stream, -2 corrupt: nothing more of this packet is trusted
            break;
        std::memcpy(Out.data() + written, Frame.data(), frameBytes);
        written += frameBytes;
    }
    Denoise(int(written));
    return int(written);
}

int TSpeex2Wav::Conceal(int frames) {
    if (!State || NothingDecoded || frames <= 0)
        return 0;
    const size_t frameBytes = size_t(FrameSamples) * 2;
    size_t written = 0;
    for (int k = 0; k < frames && written + frameBytes <= Out.size(); ++k) {
        // Null bits tell Speex that a frame was lost; it extrapolates from the decoder state and
        // moves that state on. The state must therefore be the one left by the preceding packets.
        speex_decode_int(State, nullptr, Frame.data());
        std::memcpy(Out.data() + written, Frame.data(), frameBytes);
        written += frameBytes;
    }
    Denoise(int(written));
    return int(written);
}

void TSpeex2Wav::Denoise(int bytes) {
    if (!Preprocessor)
        return;
    // Both callers pass a multiple of the frame size. The preprocessor was created for exactly
    // FrameSamples samples a run, hence the stepping by frames.
    const int frames = bytes / (2 * FrameSamples);
    for (int k = 0; k < frames; ++k)
        speex_preprocess_run(static_cast<SpeexPreprocessState*>(Preprocessor),
                             reinterpret_cast<spx_int16_t*>(Out.data()) + size_t(k) * size_t(FrameSamples));
}

// ---- denoiser ----

TDeNoise::~TDeNoise() {
    if (Preprocessor)
        speex_preprocess_state_destroy(static_cast<SpeexPreprocessState*>(Preprocessor));
}

void TDeNoise::Init(int frameSamples, int rate, int noiseSuppress) {
    if (Preprocessor) {
        speex_preprocess_state_destroy(static_cast<SpeexPreprocessState*>(Preprocessor));
        Preprocessor = nullptr;
    }
    FrameSamples = frameSamples;
    Preprocessor = NewDenoiser(frameSamples, rate, noiseSuppress);
    Scratch.assign(size_t(frameSamples), 0);
}

void TDeNoise::Process(void* data, int len) {
    if (!Preprocessor || len <= 0 || FrameSamples <= 0)
        return;
    auto* p = static_cast<uint8_t*>(data);
    // For 160-sample frames a len of 700 gives two runs of 320 bytes, and the last 60 bytes stay
    // as they were.
    const int frames = len / (2 * FrameSamples);
    for (int k = 0; k < frames; ++k)
        PreprocessFrame(Preprocessor, p + size_t(k) * size_t(FrameSamples) * 2, FrameSamples, Scratch);
}

// ---- echo canceller ----

TEchoCanceller::~TEchoCanceller() {
    Release();
}

void TEchoCanceller::Release() {
    // The preprocessor goes first because it holds a pointer to the echo state, set in Init.
    if (Preprocessor) {
        speex_preprocess_state_destroy(static_cast<SpeexPreprocessState*>(Preprocessor));
        Preprocessor = nullptr;
    }
    if (Echo) {
        speex_echo_state_destroy(static_cast<SpeexEchoState*>(Echo));
        Echo = nullptr;
    }
}

void TEchoCanceller::Init(int frameBytes, int tailBytes, int rate, int suppress) {
    Release();
    // The library counts in samples while the parameters are bytes: 640 and 4096 become a frame of
    // 320 and a tail of 2048 samples.
    FrameSamples = frameBytes / 2;
    SpeexEchoState* echo = speex_echo_state_init(FrameSamples, tailBytes / 2);
    speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    Echo = echo;
    OutFrame.assign(size_t(FrameSamples) * 2, 0);  // 2 × FrameBytes bytes
    Play.assign(size_t(FrameSamples), 0);
    Rec.assign(size_t(FrameSamples), 0);
    SpeexPreprocessState* pre = speex_preprocess_state_init(FrameSamples, rate);
    int on = 1;
    speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_DENOISE, &on);
    // Links the two states, so the preprocessor can also reduce the echo that the adaptive filter
    // leaves. The two suppress settings below, in decibels, have no effect without this link.
    speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_ECHO_STATE, echo);
    speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS, &suppress);
    speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS_ACTIVE, &suppress);
    Preprocessor = pre;
}

void TEchoCanceller::Cancel(const void* play, void* rec, int len) {
    if (!Echo || len <= 0 || FrameSamples <= 0)
        return;
    const size_t frameBytes = size_t(FrameSamples) * 2;
    const int frames = (len / 2) / FrameSamples;
    auto* r = static_cast<uint8_t*>(rec);
    const auto* p = static_cast<const uint8_t*>(play);
    for (int k = 0; k < frames; ++k) {
        // Working on copies meets the sample alignment whatever rec and play are, and keeps the
        // output apart from the input as the canceller expects.
        std::memcpy(Rec.data(), r + size_t(k) * frameBytes, frameBytes);
        std::memcpy(Play.data(), p + size_t(k) * frameBytes, frameBytes);
        speex_echo_cancellation(static_cast<SpeexEchoState*>(Echo), Rec.data(), Play.data(),
                                OutFrame.data());
        // Must follow the cancellation of the same frame, since it takes its residual echo
        // estimate from the echo state just updated.
        speex_preprocess_run(static_cast<SpeexPreprocessState*>(Preprocessor), OutFrame.data());
        std::memcpy(r + size_t(k) * frameBytes, OutFrame.data(), frameBytes);
    }
}
