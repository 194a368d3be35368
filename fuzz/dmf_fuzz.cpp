// The DMF reader on any bytes, and, for what it accepts, the player's load and sync lookup.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/machine.h"
#include "platform/player/dmf.h"
#include "platform/player/player.h"
#include "platform/player/player_host.h"

// Runs in two stages: the bytes are first parsed straight from memory, and only an accepted module
// goes on to the file-based player, whose start, stop, unload and shutdown are paired in order.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::DmfModule module;
    int status = platform::readDmf(data, size, &module);
    // No file is opened at this stage, so a cannot-open status is as wrong as one outside 0 to 7.
    if (status < 0 || status > 7 || status == platform::kLoadCannotOpen)
        std::abort();
    if (status != platform::kLoadOk)
        return 0;

    fuzzsupport::InScratch inScratch;
    fuzzsupport::writeFile("FUZZ.DMF", data, size);
    platform::machine().reset(*platform::findProfile("fast"));
    platform::playerReset();
    // Static, so one block is allocated once and reused by later inputs.
    static std::vector<uint8_t> memory(platform::kPlayerMemoryBytes);
    platform::playerAttachMemory(memory.data(), platform::kPlayerMemoryBytes);
    platform::PlayerConfig config{1, 0x220, 5, 1, 22, 4, 4, 16, 12};
    platform::playerInitDevice(&config);
    int handle = platform::dosOpen("FUZZ.DMF");
    int loaded = platform::playerLoadModule(handle);
    platform::dosClose(handle);
    if (loaded == platform::kLoadOk) {
        platform::playerStart();
        // The sync lookup over two play-throughs, in uneven steps.
        uint64_t end = 2 * platform::playerGiveUpNs() + 1'000'000'000;
        // The + 1 rounds the step up: with a give-up time of 0, end is 1,000,000,000 and step
        // 10,309,279, giving 97 status reads.
        uint64_t step = end / 97 + 1;
        platform::PlayerStatus s;
        for (uint64_t t = 0; t < end; t += step) {
            platform::playerReadStatus(&s);
            platform::machine().spendNs(step);
        }
        platform::playerStop();
        platform::playerUnloadModule();
    }
    platform::playerShutdown();
    // The handle opened here is already closed, so a nonzero count means one leaked elsewhere.
    if (platform::dosOpenHandleCount() != 0)
        std::abort();
    return 0;
}
