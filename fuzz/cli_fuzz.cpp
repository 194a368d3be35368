// The command-line parser on any arguments: the input is split at zero bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "host/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back() += char(data[i]);
        }
    }
    host::ParseResult r = host::parseOptions(args);
    if (r.ok && r.options.scale < 0)
        __builtin_trap();
    if (!r.ok && r.error.empty())
        __builtin_trap();
    return 0;
}
