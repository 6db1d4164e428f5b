// The file a transfer reads or writes, behind a small interface so that engines run on any
// store; the disk form uses stdio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class ITransferFile {
public:
    virtual ~ITransferFile() = default;
    // Reads up to len bytes at pos; returns the count, -1 on error.
    virtual long Read(int64_t pos, uint8_t* buf, size_t len) = 0;
    // Writes all len bytes at pos; false on error.
    virtual bool Write(int64_t pos, const uint8_t* buf, size_t len) = 0;
    virtual int64_t Size() = 0;  // -1 on error
    // Puts what was written on the store; false on error.
    virtual bool Flush() { return true; }
};

class TDiskTransferFile : public ITransferFile {
public:
    // forWriting: opened for update, created when missing; with truncate any content goes.
    static std::unique_ptr<TDiskTransferFile> Open(const std::string& path, bool forWriting,
                                                   bool truncate, std::string* error = nullptr);
    ~TDiskTransferFile() override;
    long Read(int64_t pos, uint8_t* buf, size_t len) override;
    bool Write(int64_t pos, const uint8_t* buf, size_t len) override;
    int64_t Size() override;
    bool Flush() override;

private:
    explicit TDiskTransferFile(std::FILE* f) : F(f) {}
    std::FILE* F = nullptr;
    int64_t Pos = -1;  // where the stream stands, -1 unknown
};
