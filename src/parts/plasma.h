// The plasma: three title words flashed on cues, then a moving plasma drawn straight into video
// memory on every retrace, with a jolt on every change of the sync value.
#pragma once

#include <array>
#include <cstdint>

constexpr int kPlasmaPhases = 4;
constexpr int kPlasmaRowValues = 160;

// 255 + 255 cos(2 pi i / 256), rounded: 510 at 0, 0 at 126..130.
extern const std::array<uint16_t, 256> PlasmaTable;
extern uint8_t plasmaPhase[kPlasmaPhases];
extern uint8_t columnStep[kPlasmaPhases];
extern uint8_t rowStep[kPlasmaPhases];
extern uint8_t frameStep[kPlasmaPhases];
extern uint16_t PlasmaRow[kPlasmaRowValues];

void plasmaPart();
// Waits for the start of a retrace, draws rows 40..159 of VgaScreen and advances the phases by
// frameStep.
void drawPlasmaFrame();
// The 160 values of one line into PlasmaRow; the phases advance by rowStep.
void computePlasmaRow();
// The phases and steps as at program start (tests).
void resetPlasma();
