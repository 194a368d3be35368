// Random numbers and value noise; see random.h.
#include "paint/random.h"

#include <cmath>

namespace forge {

// Produces repeatable randomness in two ways. The generator advances its state on each draw, so
// results depend on the order of calls, while the noise depends just on position and seed. The
// state must not be zero, which these shifts would map to zero forever; the constructor replaces a
// zero seed.
uint32_t Rng::next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
}

double Rng::uniform() {
    // Dividing 24 bits by 2^24 keeps the result below 1.
    return double(next() >> 8) / double(1u << 24);
}

int Rng::below(int n) {
    return n <= 0 ? 0 : int(next() % uint32_t(n));
}

double Rng::range(double a, double b) {
    return a + (b - a) * uniform();
}

namespace {

double lattice(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return double(h & 0xFFFFFF) / double(0xFFFFFF);
}

}  // namespace

double valueNoise(double x, double y, uint32_t seed) {
    // Floor, unlike a cast, keeps the fractions in 0..1 for negative positions: x = -0.25 gives
    // cell -1 and fraction 0.75.
    int ix = int(std::floor(x)), iy = int(std::floor(y));
    double fx = x - ix, fy = y - iy;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
    double c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

double fractalNoise(double x, double y, uint32_t seed, int octaves) {
    double sum = 0, amplitude = 0.5, total = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += valueNoise(x, y, seed + uint32_t(i) * 101u) * amplitude;
        total += amplitude;
        x *= 2.03;
        y *= 2.03;
        amplitude *= 0.5;
    }
    // Dividing by the summed amplitudes, 0.875 for three octaves, keeps the result in 0..1;
    // octaves must be at least 1.
    return sum / total;
}

}  // namespace forge
