/*
 * Forwards the show's calls to the one Machine, the VGA and the Pc, so that callers need none of
 * their types. It keeps no state of its own.
 */
#include "platform/pc.h"

#include "platform/computer.h"
#include "platform/machine.h"
#include "platform/vga.h"

namespace platform {

uint64_t now() {
    return machine().now();
}

void spendCycles(uint64_t cycles486) {
    machine().spendCycles(cycles486);
}

void spendVideoBytes(size_t bytes) {
    machine().spendVideoBytes(bytes);
}

void spendMemoryBytes(size_t bytes) {
    machine().spendMemoryBytes(bytes);
}

int biosMode() {
    return vga().mode;
}

void showPartEvent(std::string_view name, bool begin) {
    machine().partEvent(name, begin);
}

void showCueWait(int value, bool begin, bool gaveUp) {
    machine().cueWait(value, begin, gaveUp);
}

// Only reports the end to the sink, stamped with the current virtual time; it neither unwinds nor
// stops the program.
void showExit(int status) {
    ShowEvent e;
    e.kind = ShowEvent::Kind::Exit;
    e.t = machine().now();
    e.value = status;
    machine().emit(e);
}

void setProgramReset(void (*reset)()) {
    Pc::setProgramReset(reset);
}

}  // namespace platform
