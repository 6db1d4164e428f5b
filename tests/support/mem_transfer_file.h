// A transfer file held in memory, for tests and benchmarks that move whole files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "transfer/transfer_file.h"

class TMemFile : public ITransferFile {
public:
    std::vector<uint8_t> Bytes;
    long Read(int64_t pos, uint8_t* buf, size_t len) override {
        const size_t n = std::min(len, Bytes.size() - size_t(pos));
        std::copy_n(Bytes.begin() + pos, n, buf);
        return long(n);
    }
    bool Write(int64_t pos, const uint8_t* buf, size_t len) override {
        if (size_t(pos) + len > Bytes.size())
            Bytes.resize(size_t(pos) + len);
        std::copy_n(buf, len, Bytes.begin() + pos);
        return true;
    }
    int64_t Size() override { return int64_t(Bytes.size()); }
};
