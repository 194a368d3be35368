// Signed distances; see distance.h.
#include "paint/distance.h"

namespace forge {

// Walks the edges once, keeping the smallest squared distance and flipping `inside` at each
// crossing, then takes a single root. Needs at least one vertex and no equal neighbours, since
// dot(e, e) divides.
double sdPolygon(Vec2 p, const std::vector<Vec2>& v) {
    double d = dot(p - v[0], p - v[0]);
    bool inside = false;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
        Vec2 e = v[j] - v[i];
        Vec2 w = p - v[i];
        double t = clamp01(dot(w, e) / dot(e, e));
        Vec2 b = w - e * t;
        d = std::min(d, dot(b, b));
        bool c1 = p.y >= v[i].y, c2 = p.y<v[j].y, c3 = e.x * w.y> e.y * w.x;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) {
            inside = !inside;
        }
    }
    return (inside ? -1.0 : 1.0) * std::sqrt(d);
}

}  // namespace forge
