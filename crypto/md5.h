// MD5 message digest as a small class tree: TMessageDigest -> TMD4Family -> TMD5.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

class TMessageDigest {
public:
    TMessageDigest(int32_t blockSize, int32_t digestSize);
    virtual ~TMessageDigest() = default;

    void Update(const void* data, int32_t len);
    void UpdateString(std::string_view s);
    void UpdateStream(std::istream& stream);
    virtual void Final();
    virtual void Reset();
    virtual std::string AlgorithmName() const = 0;

    std::string HexDigest() const;                    // lower-case hex, throws before Final
    const std::vector<uint8_t>& DigestBytes() const;  // throws before Final

protected:
    virtual void Compress(const uint8_t* data, int32_t count);

    std::vector<uint8_t> Digest;
    std::vector<uint8_t> Block;
    int32_t Buffered = 0;
    int32_t BlockSize;
    int32_t DigestSize;
    int64_t BlockCount = 0;  // 64-bit so that the bit length stays right past 128 GiB
    bool Complete = false;
};

class TMD4Family : public TMessageDigest {
public:
    TMD4Family(int32_t blockSize, int32_t digestSize, const uint8_t* initialState, bool bigEndian);
    void Final() override;
    void Reset() override;

protected:
    std::vector<uint8_t> InitialState;
    std::vector<uint8_t> State;
    bool BigEndian;
};

class TMD5 : public TMD4Family {
public:
    TMD5();
    std::string AlgorithmName() const override { return "MD5"; }

protected:
    void Compress(const uint8_t* data, int32_t count) override;
};

// Convenience: MD5 of a byte string as lower-case hex (32 characters) or as 16 raw bytes.
std::string Md5Hex(std::string_view data);
std::vector<uint8_t> Md5Bytes(std::string_view data);
