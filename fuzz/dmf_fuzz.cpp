// The DMF reader on any bytes, and, for what it accepts, the player's load and sync lookup.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dmf.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::DmfModule module;
    if (platform::readDmf(data, size, &module) != platform::kLoadOk)
        return 0;

    static const std::string dir = [] {
        char pattern[] = "/tmp/bmfuzz-dmf-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    static bool entered = chdir(dir.c_str()) == 0;
    (void)entered;
    std::FILE* file = std::fopen("FUZZ.DMF", "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    platform::machine().reset(*platform::findProfile("fast"));
    platform::playerReset();
    static std::vector<uint8_t> memory(platform::kPlayerMemoryBytes);
    platform::playerAttachMemory(memory.data(), platform::kPlayerMemoryBytes);
    platform::PlayerConfig config{1, 0x220, 5, 1, 22, 4, 4, 16, 12};
    platform::playerInitDevice(&config);
    int handle = platform::dosOpen("FUZZ.DMF");
    int status = platform::playerLoadModule(handle);
    platform::dosClose(handle);
    if (status == platform::kLoadOk) {
        platform::playerStart();
        platform::PlayerStatus s;
        for (int i = 0; i < 64; ++i) {
            platform::playerReadStatus(&s);
            platform::machine().spendNs(250'000'000);
        }
        platform::playerStop();
        platform::playerUnloadModule();
    }
    platform::playerShutdown();
    return 0;
}
