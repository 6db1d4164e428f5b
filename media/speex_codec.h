// The voice codec wrappers over Speex and SpeexDSP: wide-band encoder and decoder (with
// packet-loss concealment and optional noise suppression), a stand-alone denoiser and the
// echo canceller. All audio is 16-bit signed mono PCM in host order.
//
// Buffers are sized once in Init; nothing is allocated per call. None of the classes is
// thread-safe: each object belongs to one thread or is guarded by its owner's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <speex/speex_bits.h>

// Speex modes by number: 0 narrow band (8 kHz), 1 wide band (16 kHz), 2 ultra-wide (32 kHz).
inline constexpr int SpeexWideBand = 1;

class TWav2Speex {
public:
    TWav2Speex() = default;
    ~TWav2Speex();
    TWav2Speex(const TWav2Speex&) = delete;
    TWav2Speex& operator=(const TWav2Speex&) = delete;

    // Mode mod 3 picks the Speex mode; complexity 4, high-pass on, VBR/VAD/DTX off.
    // BufSize sizes InBuf and OutBuf (0 for users of EncodeTo only).
    void Init(uint8_t mode, uint8_t quality, int bufSize);
    void SetQuality(int quality);  // from the next frame
    int Quality() const { return QualityValue; }
    int FrameSize() const { return FrameSamples; }  // samples per codec frame

    uint8_t* InBuf() { return In.data(); }
    const uint8_t* OutBuf() const { return Out.data(); }
    int BufSize() const { return int(In.size()); }

    // Encodes the whole frames of the first len bytes of InBuf into OutBuf; returns the bytes
    // written (at most BufSize). A trailing partial frame is ignored.
    int Encode(int len);
    // Encodes len bytes at src (whole frames) into dest, at most len & ~1 bytes.
    int EncodeTo(const void* src, void* dest, int len);
    // As EncodeTo, output into OutBuf (at most BufSize bytes).
    int EncodeFrom(const void* src, int len);

private:
    int EncodeFrames(const void* src, int frames, void* out, int limit);

    SpeexBits Bits{};
    void* State = nullptr;
    int FrameSamples = 0;
    int QualityValue = 0;
    bool FirstCall = true;
    std::vector<uint8_t> In, Out;
    std::vector<int16_t> Pcm;  // aligned copy of the input (the library may alter it)
};

class TSpeex2Wav {
public:
    TSpeex2Wav() = default;
    ~TSpeex2Wav();
    TSpeex2Wav(const TSpeex2Wav&) = delete;
    TSpeex2Wav& operator=(const TSpeex2Wav&) = delete;

    void Init(uint8_t mode, bool enhance, int bufSize, bool deNoise, int noiseSuppress);
    int FrameSize() const { return FrameSamples; }
    uint8_t* InBuf() { return In.data(); }
    const uint8_t* OutBuf() const { return Out.data(); }
    int BufSize() const { return int(Out.size()); }

    // Decodes the packet (len bytes of InBuf, or at src) into OutBuf; returns PCM bytes.
    // Decoding stops at the end of the stream, at the first corrupt frame, and when the next
    // frame would not fit into OutBuf, so no packet writes past it or loops for long.
    int Decode(int len);
    int DecodeFrom(const void* src, int len);
    // Concealment of `frames` lost frames (as many as fit); 0 until a packet was decoded.
    int Conceal(int frames);

private:
    void Denoise(int bytes);
    void Release();

    SpeexBits Bits{};
    void* State = nullptr;
    void* Preprocessor = nullptr;
    int FrameSamples = 0;
    bool NothingDecoded = true;
    std::vector<uint8_t> In, Out;
    std::vector<int16_t> Frame;
};

class TDeNoise {
public:
    TDeNoise() = default;
    ~TDeNoise();
    TDeNoise(const TDeNoise&) = delete;
    TDeNoise& operator=(const TDeNoise&) = delete;

    void Init(int frameSamples, int rate, int noiseSuppress);
    // Runs the preprocessor in place on each whole frame; a trailing partial frame is left.
    void Process(void* data, int len);

private:
    void* Preprocessor = nullptr;
    int FrameSamples = 0;
    std::vector<int16_t> Scratch;
};

class TEchoCanceller {
public:
    TEchoCanceller() = default;
    ~TEchoCanceller();
    TEchoCanceller(const TEchoCanceller&) = delete;
    TEchoCanceller& operator=(const TEchoCanceller&) = delete;

    void Init(int frameBytes, int tailBytes, int rate, int suppress);
    // rec holds len bytes just captured, play the same amount last played; rec is replaced by
    // the cleaned signal, frame by frame (whole frames only).
    void Cancel(const void* play, void* rec, int len);

private:
    void Release();
    void* Echo = nullptr;
    void* Preprocessor = nullptr;
    std::vector<int16_t> OutFrame, Play, Rec;
    int FrameSamples = 0;
};
