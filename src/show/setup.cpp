// The sound set-up dialogue: the banner, the card's base port and IRQ by one key each, the
// player started with them and the module loaded.
#include <cstdint>
#include <string>

#include "music/music.h"
#include "platform/pc.h"
#include "show/show.h"

const char* const ModuleFile = "BM.DMF";

namespace {

constexpr const char* kSetupTitle = " BLORAN MOTT SeTuP ";
constexpr const char* kPortQuestion =
    "\n\n YO! Enter your GUS BaZe Addrezz (2 = 220h, 3=230h etc.): \n";
constexpr const char* kIrqQuestion = "\n\n\n Mo! eNTeR YouR GUS IRQ : \n";
constexpr const char* kOneMoment = "\n\n ONe MoMeNT SuBMeR.........\n";
constexpr const char* kLetsGo = " LeTZ Go !!\n";
constexpr const char* kInvalidEntry = "\n\n\a Invalid entry !\n\n ";
constexpr const char* kSoundDeviceError = "\nDMF Player ERROR: sounddevice error\n";

struct KeyChoice {
    char key;
    uint16_t value;
};
constexpr KeyChoice kPortKeys[] = {{'1', 0x210}, {'2', 0x220}, {'3', 0x230},
                                   {'4', 0x240}, {'5', 0x250}, {'6', 0x260}};
constexpr KeyChoice kIrqKeys[] = {{'2', 2}, {'3', 3}, {'4', 4}, {'5', 5}, {'6', 6}, {'7', 7}};

// Reads one key and looks it up; an unknown key (or the end of input) ends the program.
template <size_t N>
uint16_t askKey(const KeyChoice (&table)[N]) {
    int key = platform::dosReadKey();
    for (const KeyChoice& choice : table) {
        if (key == static_cast<unsigned char>(choice.key))
            return choice.value;
    }
    platform::dosPrint(kInvalidEntry);
    platform::dosExit(1);
}

}  // namespace

void soundSetup() {
    platform::dosPrint(std::string(6, '\n') + std::string(28, '\xDB') + kSetupTitle +
                       std::string(29, '\xDB') + "\n");
    platform::dosPrint(kPortQuestion);
    uint16_t port = askKey(kPortKeys);
    platform::dosPrint(kIrqQuestion);
    uint16_t irq = askKey(kIrqKeys);

    SoundConfig.deviceKind = 1;
    SoundConfig.basePort = port;
    SoundConfig.irq = uint8_t(irq);
    SoundConfig.dma = 1;
    startPlayer(&SoundConfig);

    platform::dosPrint(kOneMoment);
    reportLoadError(loadModuleFile(ModuleFile));
    platform::playerGetError(&PlayerErrorCode, &PlayerState);
    // The card could not be used: the show runs silently, still timed by the module.
    if (PlayerErrorCode == platform::kPlayerErrorDevice)
        platform::dosPrint(kSoundDeviceError);
    platform::dosPrint(kLetsGo);
}
