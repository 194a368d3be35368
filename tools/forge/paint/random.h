// Deterministic randomness for the forge's pictures: a small generator and smooth value noise.
#pragma once

#include <cstdint>

namespace forge {

class Rng {
  public:
    explicit Rng(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    uint32_t next();   // xorshift32
    double uniform();  // [0, 1)
    int below(int n);  // 0 .. n-1
    double range(double a, double b);

  private:
    uint32_t state_;
};

// Smooth value noise in 0..1 (seeded lattice, bicubic fade), and a sum of octaves.
double valueNoise(double x, double y, uint32_t seed);
double fractalNoise(double x, double y, uint32_t seed, int octaves);

}  // namespace forge
