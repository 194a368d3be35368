// Little-endian integers in byte buffers: the byte order of every file the program reads or
// writes (pictures, fonts, the module, the frame log, the WAV). No dependencies, so that every
// layer may use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace le {

template <typename T>
constexpr T read(const uint8_t* p) {
    T v = 0;
    for (size_t i = sizeof(T); i-- > 0;)
        v = T(v << 8 | p[i]);
    return v;
}

template <typename T>
constexpr void write(uint8_t* p, T v) {
    for (size_t i = 0; i < sizeof(T); ++i)
        p[i] = uint8_t(v >> (8 * i));
}

constexpr uint16_t read16(const uint8_t* p) {
    return read<uint16_t>(p);
}
constexpr uint32_t read32(const uint8_t* p) {
    return read<uint32_t>(p);
}
constexpr uint64_t read64(const uint8_t* p) {
    return read<uint64_t>(p);
}
constexpr void write16(uint8_t* p, uint16_t v) {
    write(p, v);
}
constexpr void write32(uint8_t* p, uint32_t v) {
    write(p, v);
}
constexpr void write64(uint8_t* p, uint64_t v) {
    write(p, v);
}

// Appends v to `out`, least significant byte first.
template <typename T>
void append(std::vector<uint8_t>& out, T v) {
    for (size_t i = 0; i < sizeof(T); ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
inline void append16(std::vector<uint8_t>& out, uint16_t v) {
    append(out, v);
}
inline void append32(std::vector<uint8_t>& out, uint32_t v) {
    append(out, v);
}

}  // namespace le
