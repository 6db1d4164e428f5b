/*
 * Reads and writes a disk file at given offsets through one stdio stream. Pos remembers where the
 * stream stands, so a call that continues the last one skips the seek; a failure in Read or Write
 * sets it to -1, which makes the next one seek.
 */
#include "transfer/transfer_file.h"

#include <cerrno>
#include <cstring>

std::unique_ptr<TDiskTransferFile> TDiskTransferFile::Open(const std::string& path,
                                                           bool forWriting, bool truncate,
                                                           std::string* error) {
    std::FILE* f = nullptr;
    if (!forWriting) {
        f = std::fopen(path.c_str(), "rb");
    } else if (truncate) {
        f = std::fopen(path.c_str(), "w+b");
    } else {
        f = std::fopen(path.c_str(), "r+b");
        // The r+b mode keeps the content but cannot create a file. Only a missing file leads to
        // w+b, which would empty an existing one.
        if (!f && errno == ENOENT)
            f = std::fopen(path.c_str(), "w+b");
    }
    if (!f) {
        if (error)
            *error = std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<TDiskTransferFile>(new TDiskTransferFile(f));
}

TDiskTransferFile::~TDiskTransferFile() {
    if (F)
        std::fclose(F);
}

long TDiskTransferFile::Read(int64_t pos, uint8_t* buf, size_t len) {
    if (Pos != pos) {
        std::fflush(F);
        if (fseeko(F, pos, SEEK_SET) != 0) {
            Pos = -1;
            return -1;
        }
    }
    const size_t got = std::fread(buf, 1, len, F);
    // A short count at the end of the file is no error: with 100 bytes left, asking for 4096
    // returns 100.
    if (got < len && std::ferror(F)) {
        Pos = -1;
        return -1;
    }
    Pos = pos + static_cast<int64_t>(got);
    return static_cast<long>(got);
}

bool TDiskTransferFile::Write(int64_t pos, const uint8_t* buf, size_t len) {
    if (Pos != pos) {
        std::fflush(F);
        if (fseeko(F, pos, SEEK_SET) != 0) {
            Pos = -1;
            return false;
        }
    }
    if (std::fwrite(buf, 1, len, F) != len) {
        Pos = -1;
        return false;
    }
    Pos = pos + static_cast<int64_t>(len);
    return true;
}

int64_t TDiskTransferFile::Size() {
    std::fflush(F);
    if (fseeko(F, 0, SEEK_END) != 0)
        return -1;
    // The stream now stands at the end, so the next Read or Write must seek.
    Pos = -1;
    return ftello(F);
}

bool TDiskTransferFile::Flush() { return std::fflush(F) == 0; }
