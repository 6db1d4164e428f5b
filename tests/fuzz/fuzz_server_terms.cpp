// Arbitrary text as the server terms file of the local server.
#include <cstdint>
#include <string>
#include <string_view>

#include "localserver/terms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TServerTerms terms;
    std::string error;
    ParseServerTerms(std::string_view(reinterpret_cast<const char*>(data), size), terms, &error);
    return 0;
}
