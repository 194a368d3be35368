// The skeletons of the forge's letters as a table: for each character its width and a list of
// strokes, each stroke a path of points and circular arcs in em units (see glyphs.h).
#include <algorithm>
#include <cmath>
#include <utility>

#include "fonts/glyphs.h"
#include "paint/geometry.h"

namespace forge {

namespace {

// One step of a stroke's path: a point, or a circular arc around (x, y) of radius r from angle
// a0 to a1 (degrees, 0 = +x, 90 = down), sampled every 6 degrees or so (at least 4 pieces).
struct PathStep {
    // Selects how pathPoints reads the other fields; for a plain point it ignores r, a0 and a1.
    bool arc = false;
    // The point itself, or the centre of the arc, which is not on the path.
    double x = 0, y = 0;
    double r = 0, a0 = 0, a1 = 0;
};

PathStep to(double x, double y) {
    return {false, x, y, 0, 0, 0};
}
// The angles may run either way: 270 to 180 goes from the top of the circle back to its left side.
// The path follows that direction, so the start angle must match where the previous step ended.
PathStep arc(double cx, double cy, double r, double a0, double a1) {
    return {true, cx, cy, r, a0, a1};
}

// Straight strokes end square; curves are round.
struct StrokeEntry {
    // Copied unchanged into the finished Stroke by buildShape; it concerns the ends of the stroke
    // and does not alter its points.
    bool round = false;
    std::vector<PathStep> path;
};

// The path may have several points, or even an arc; the name only settles that the ends are
// square.
StrokeEntry line(std::vector<PathStep> path) {
    return {false, std::move(path)};
}
StrokeEntry curve(std::vector<PathStep> path) {
    return {true, std::move(path)};
}
// A path of one point, so the finished stroke has no segment at all. Code that walks a stroke's
// points in pairs has to allow for that.
StrokeEntry dot(double x, double y) {
    return line({to(x, y)});
}

// A closed rounded rectangle, as a curve.
StrokeEntry roundRect(double x0, double y0, double x1, double y1, double r) {
    // Runs clockwise from the left end of the top edge. Each straight side ends where the next arc
    // begins, which needs r to be at most half of the width and of the height. The last point lies
    // 0.001 beyond the first, so the outline closes with a tiny overlap in its starting direction.
    return curve({to(x0 + r, y0), to(x1 - r, y0), arc(x1 - r, y0 + r, r, -90, 0), to(x1, y1 - r),
                  arc(x1 - r, y1 - r, r, 0, 90), to(x0 + r, y1), arc(x0 + r, y1 - r, r, 90, 180),
                  to(x0, y0 + r), arc(x0 + r, y0 + r, r, 180, 270), to(x0 + r + 0.001, y0)});
}

struct GlyphEntry {
    // The lookup key, matched exactly. The table has capitals but no small letters, so 'a' is not
    // found as 'A'.
    char code = 0;
    // Width of the skeleton between stroke centres, without the stroke's thickness. It is 0 for a
    // single upright such as 'I'; the fonts add the half-width on both sides.
    double width = 0;
    // Room below the baseline at y = 1, handed on to the shape. The comma sets 0.25 for its tail,
    // which ends at y = 1.2.
    double descent = 0;
    std::vector<StrokeEntry> strokes;
    // When set, the glyph is this other one turned half round (x -> width - x, y -> 1 - y).
    char turnOf = 0;
};

// The descent comes last, although it is stored before the strokes, so that entries without one
// can leave it out.
GlyphEntry glyph(char code, double width, std::vector<StrokeEntry> strokes, double descent = 0) {
    return {code, width, descent, std::move(strokes), 0};
}
// A glyph that is another one turned half round.
GlyphEntry turnedGlyph(char code, char of) {
    // Width and strokes stay empty because glyphShape takes both from the other glyph. That one
    // must be in the table with strokes of its own, as a turn is followed just one step.
    return {code, 0, 0, {}, of};
}

// Two such corners side by side need a width of 0.52. 'J' is exactly that wide, so its two quarter
// arcs meet at x = 0.26 and form a half circle.
constexpr double kR = 0.26;  // corner radius of the round letters

// The measures some letters are built from: width w, corner or bowl radii r, and m the height
// where a bowl meets the stem.
constexpr struct { double w, r1, r2, m; } kB{0.58, 0.2, 0.24, 0.47};
// The bowl's two arcs take up 2 * r = 0.48 of its height m = 0.55, leaving a straight side of
// 0.07. Raising r above m / 2 would make that side run backwards.
constexpr struct { double w, r, m; } kP{0.56, 0.24, 0.55}, kRl{0.58, 0.24, 0.55};
// 'S' needs r = 0.25 exactly: each of its half circles is 2 * r high, and the upper one must end
// at y = 0.5, where the lower one starts. The bowls of '2' and '3' have 0.5 of height each, so
// their r must not exceed 0.25 either.
constexpr struct {
    double w, r;
} kD{0.6, 0.32}, kS{0.56, 0.25}, k2{0.56, 0.22}, k3{0.56, 0.23}, k5{0.56, 0.25}, k6{0.56, 0.24},
    kQuestion{0.5, 0.22};

// In the order the main font holds them.
const std::vector<GlyphEntry> kGlyphTable = {
    glyph('A', 0.6,
          {curve({to(0, 0.6), to(0, kR), arc(kR, kR, kR, 180, 270), to(0.6 - kR, 0),
                  arc(0.6 - kR, kR, kR, 270, 360), to(0.6, 0.6)}),
           line({to(0, 0.5), to(0, 1)}), line({to(0.6, 0.5), to(0.6, 1)}),
           line({to(0, 0.56), to(0.6, 0.56)})}),
    glyph(
        'B', kB.w,
        {line({to(0, 0), to(0, 1)}),
         curve({to(0, 0), to(0.92 * kB.w - kB.r1, 0),
                arc(0.92 * kB.w - kB.r1, kB.r1, kB.r1, -90, 0), to(0.92 * kB.w, kB.m - kB.r1),
                arc(0.92 * kB.w - kB.r1, kB.m - kB.r1, kB.r1, 0, 90), to(0, kB.m)}),
         curve({to(0, kB.m), to(kB.w - kB.r2, kB.m), arc(kB.w - kB.r2, kB.m + kB.r2, kB.r2, -90, 0),
                to(kB.w, 1 - kB.r2), arc(kB.w - kB.r2, 1 - kB.r2, kB.r2, 0, 90), to(0, 1)})}),
    glyph('C', 0.55,
          {curve({to(0.55, 0), to(kR, 0), arc(kR, kR, kR, 270, 180), to(0, 1 - kR),
                  arc(kR, 1 - kR, kR, 180, 90), to(0.55, 1)}),
           line({to(0.55 - 0.02, 0), to(0.55, 0)}), line({to(0.55 - 0.02, 1), to(0.55, 1)})}),
    glyph('D', kD.w,
          {line({to(0, 0), to(0, 1)}),
           curve({to(0, 0), to(kD.w - kD.r, 0), arc(kD.w - kD.r, kD.r, kD.r, -90, 0),
                  to(kD.w, 1 - kD.r), arc(kD.w - kD.r, 1 - kD.r, kD.r, 0, 90), to(0, 1)})}),
    glyph('E', 0.5,
          {line({to(0, 0), to(0, 1)}), line({to(0, 0), to(0.5, 0)}),
           line({to(0, 0.5), to(0.82 * 0.5, 0.5)}), line({to(0, 1), to(0.5, 1)})}),
    glyph('F', 0.5,
          {line({to(0, 0), to(0, 1)}), line({to(0, 0), to(0.5, 0)}),
           line({to(0, 0.5), to(0.82 * 0.5, 0.5)})}),
    glyph('G', 0.58,
          {curve({to(0.58, 0), to(kR, 0), arc(kR, kR, kR, 270, 180), to(0, 1 - kR),
                  arc(kR, 1 - kR, kR, 180, 90), to(0.58 - kR, 1), arc(0.58 - kR, 1 - kR, kR, 90, 0),
                  to(0.58, 0.58)}),
           line({to(0.58 - 0.02, 0), to(0.58, 0)}), line({to(0.58, 0.58), to(0.55 * 0.58, 0.58)})}),
    glyph('H', 0.58,
          {line({to(0, 0), to(0, 1)}), line({to(0.58, 0), to(0.58, 1)}),
           line({to(0, 0.5), to(0.58, 0.5)})}),
    glyph('I', 0, {line({to(0, 0), to(0, 1)})}),
    glyph('J', 0.52,
          {line({to(0.52, 0), to(0.52, 1 - kR)}),
           curve({to(0.52, 1 - kR), arc(0.52 - kR, 1 - kR, kR, 0, 90), to(kR, 1),
                  arc(kR, 1 - kR, kR, 90, 180), to(0, 0.72)}),
           line({to(0, 0.74), to(0, 0.72)})}),
    glyph('K', 0.56,
          {line({to(0, 0), to(0, 1)}), line({to(0.56, -0.02), to(0, 0.56)}),
           line({to(0.26 * 0.56, 0.4), to(0.56, 1.02)})}),
    glyph('L', 0.48, {line({to(0, 0), to(0, 1)}), line({to(0, 1), to(0.48, 1)})}),
    glyph('M', 0.74,
          {line({to(0, 0), to(0, 1)}), line({to(0.74, 0), to(0.74, 1)}),
           curve({to(0, 0), to(0.74 / 2, 0.62), to(0.74, 0)})}),
    glyph(
        'N', 0.6,
        {line({to(0, 0), to(0, 1)}), line({to(0.6, 0), to(0.6, 1)}), line({to(0, 0), to(0.6, 1)})}),
    glyph('O', 0.6, {roundRect(0, 0, 0.6, 1, kR)}),
    glyph(
        'P', kP.w,
        {line({to(0, 0), to(0, 1)}),
         curve({to(0, 0), to(kP.w - kP.r, 0), arc(kP.w - kP.r, kP.r, kP.r, -90, 0),
                to(kP.w, kP.m - kP.r), arc(kP.w - kP.r, kP.m - kP.r, kP.r, 0, 90), to(0, kP.m)})}),
    glyph('Q', 0.6,
          {roundRect(0, 0, 0.6, 1, kR), line({to(0.52 * 0.6, 0.66), to(0.6 + 0.1, 1.12)})}),
    glyph('R', kRl.w,
          {line({to(0, 0), to(0, 1)}),
           curve({to(0, 0), to(kRl.w - kRl.r, 0), arc(kRl.w - kRl.r, kRl.r, kRl.r, -90, 0),
                  to(kRl.w, kRl.m - kRl.r), arc(kRl.w - kRl.r, kRl.m - kRl.r, kRl.r, 0, 90),
                  to(0, kRl.m)}),
           line({to(0.42 * kRl.w, kRl.m), to(kRl.w, 1.05)})}),
    glyph('S', kS.w,
          {curve({to(kS.w, 0), to(kS.r, 0), arc(kS.r, kS.r, kS.r, 270, 90), to(kS.w - kS.r, 0.5),
                  arc(kS.w - kS.r, 0.5 + kS.r, kS.r, -90, 90), to(0, 1)}),
           line({to(kS.w - 0.02, 0), to(kS.w, 0)}), line({to(0.02, 1), to(0, 1)})}),
    glyph('T', 0.58, {line({to(0, 0), to(0.58, 0)}), line({to(0.58 / 2, 0), to(0.58 / 2, 1)})}),
    glyph('U', 0.58,
          {line({to(0, 0), to(0, 1 - kR)}), line({to(0.58, 0), to(0.58, 1 - kR)}),
           curve({to(0, 1 - kR), arc(kR, 1 - kR, kR, 180, 90), to(0.58 - kR, 1),
                  arc(0.58 - kR, 1 - kR, kR, 90, 0)})}),
    glyph('V', 0.6,
          {line({to(0, -0.05), to(0.6 / 2, 1.05)}), line({to(0.6, -0.05), to(0.6 / 2, 1.05)})}),
    glyph('W', 0.86,
          {line({to(0, -0.05), to(0.25 * 0.86, 1.05)}),
           line({to(0.86, -0.05), to(0.75 * 0.86, 1.05)}),
           curve({to(0.25 * 0.86, 1), to(0.5 * 0.86, 0.3), to(0.75 * 0.86, 1)})}),
    glyph('X', 0.6, {line({to(0, 0), to(0.6, 1)}), line({to(0.6, 0), to(0, 1)})}),
    glyph('Y', 0.6,
          {line({to(0, -0.05), to(0.6 / 2, 0.52)}), line({to(0.6, -0.05), to(0.6 / 2, 0.52)}),
           line({to(0.6 / 2, 0.5), to(0.6 / 2, 1)})}),
    glyph('Z', 0.56,
          {line({to(0, 0), to(0.56, 0)}), line({to(0.56, 0), to(0, 1)}),
           line({to(0, 1), to(0.56, 1)})}),
    glyph('0', 0.56, {roundRect(0, 0, 0.56, 1, kR)}),
    glyph('1', 0.36, {line({to(0.36, 0), to(0.36, 1)}), line({to(0.36, 0), to(0, 0.2)})}),
    glyph('2', k2.w,
          {curve({to(0, 0), to(k2.w - k2.r, 0), arc(k2.w - k2.r, k2.r, k2.r, -90, 0),
                  to(k2.w, 0.5 - k2.r), arc(k2.w - k2.r, 0.5 - k2.r, k2.r, 0, 90), to(k2.r, 0.5),
                  arc(k2.r, 0.5 + k2.r, k2.r, 270, 180), to(0, 1), to(k2.w, 1)}),
           line({to(0.02, 0), to(0, 0)}), line({to(0, 1), to(k2.w, 1)})}),
    glyph('3', k3.w,
          {curve({to(0, 0), to(k3.w - k3.r, 0), arc(k3.w - k3.r, k3.r, k3.r, -90, 0),
                  to(k3.w, 0.5 - k3.r), arc(k3.w - k3.r, 0.5 - k3.r, k3.r, 0, 90),
                  to(0.25 * k3.w, 0.5)}),
           curve({to(k3.w - k3.r, 0.5), arc(k3.w - k3.r, 0.5 + k3.r, k3.r, -90, 0),
                  to(k3.w, 1 - k3.r), arc(k3.w - k3.r, 1 - k3.r, k3.r, 0, 90), to(0, 1)}),
           line({to(0.02, 0), to(0, 0)}), line({to(0.02, 1), to(0, 1)}),
           line({to(0.25 * k3.w + 0.02, 0.5), to(0.25 * k3.w, 0.5)})}),
    glyph('4', 0.58,
          {line({to(0.74 * 0.58, 0), to(0.74 * 0.58, 1)}), line({to(0.74 * 0.58, 0), to(0, 0.68)}),
           line({to(0, 0.68), to(0.58, 0.68)})}),
    glyph('5', k5.w,
          {line({to(k5.w, 0), to(0, 0)}), line({to(0, 0), to(0, 0.45)}),
           curve({to(0, 0.45), to(k5.w - k5.r, 0.45), arc(k5.w - k5.r, 0.45 + k5.r, k5.r, -90, 0),
                  to(k5.w, 1 - k5.r), arc(k5.w - k5.r, 1 - k5.r, k5.r, 0, 90), to(0, 1)}),
           line({to(0.02, 1), to(0, 1)})}),
    glyph('6', k6.w,
          {curve({to(k6.w, 0), to(k6.r, 0), arc(k6.r, k6.r, k6.r, 270, 180), to(0, 1 - k6.r),
                  arc(k6.r, 1 - k6.r, k6.r, 180, 90), to(k6.w - k6.r, 1),
                  arc(k6.w - k6.r, 1 - k6.r, k6.r, 90, 0), to(k6.w, 0.45 + k6.r),
                  arc(k6.w - k6.r, 0.45 + k6.r, k6.r, 0, -90), to(0, 0.45)}),
           line({to(k6.w - 0.02, 0), to(k6.w, 0)})}),
    glyph('7', 0.56, {line({to(0, 0), to(0.56, 0)}), line({to(0.56, 0), to(0.3 * 0.56, 1.05)})}),
    glyph('8', 0.58,
          {roundRect(0.05 * 0.58, 0, 0.95 * 0.58, 0.47, 0.2), roundRect(0, 0.47, 0.58, 1, 0.24)}),
    turnedGlyph('9', '6'),
    glyph(' ', 0.34, {}),
    glyph('.', 0, {dot(0, 1)}),
    glyph(',', 0, {dot(0, 1), line({to(0, 1), to(-0.07, 1.2)})}, 0.25),
    glyph('!', 0, {line({to(0, 0), to(0, 0.64)}), dot(0, 1)}),
    glyph('-', 0.34, {line({to(0, 0.52), to(0.34, 0.52)})}),
    glyph(':', 0, {dot(0, 0.38), dot(0, 1)}),
    glyph('\'', 0, {line({to(0, 0), to(0, 0.3)})}),
    glyph('?', kQuestion.w,
          {curve({to(0, 0), to(kQuestion.w - kQuestion.r, 0),
                  arc(kQuestion.w - kQuestion.r, kQuestion.r, kQuestion.r, -90, 0),
                  to(kQuestion.w, 0.45 - kQuestion.r),
                  arc(kQuestion.w - kQuestion.r, 0.45 - kQuestion.r, kQuestion.r, 0, 90),
                  to(kQuestion.w / 2, 0.45)}),
           line({to(kQuestion.w / 2, 0.45), to(kQuestion.w / 2, 0.66)}),
           line({to(0.02, 0), to(0, 0)}), dot(kQuestion.w / 2, 1)}),

};

// Searches from the front, so the first entry with a code would win over a later duplicate. The
// pointer leads into the constant table; the caller does not own it.
const GlyphEntry* findGlyph(char c) {
    const auto& table = kGlyphTable;
    const auto it =
        std::find_if(table.begin(), table.end(), [c](const GlyphEntry& g) { return g.code == c; });
    return it == table.end() ? nullptr : &*it;
}

// Flattens a path into a polyline. Where an arc touches a neighbouring point the same place
// appears twice, up to rounding, so segments of almost no length are normal here.
std::vector<Vec2> pathPoints(const std::vector<PathStep>& path) {
    std::vector<Vec2> points;
    for (const PathStep& step : path) {
        if (!step.arc) {
            points.push_back({step.x, step.y});
            continue;
        }
        // A quarter turn gives 15 pieces and a half turn 30. An arc of 12 degrees would give 2 and
        // is raised to 4. The absolute value is needed for arcs whose angles fall.
        const int steps = std::max(4, int(std::fabs(step.a1 - step.a0) / 6.0));
        // Both ends are included, so 15 pieces give 16 points and the arc reaches the start of the
        // next step.
        for (int i = 0; i <= steps; ++i) {
            // The difference keeps its sign here: from 270 to 180 in 15 pieces, i = 5 gives 240
            // degrees.
            const double a =
                (step.a0 + (step.a1 - step.a0) * double(i) / double(steps)) * kPi / 180.0;
            // With y growing downwards, adding the sine puts 90 degrees at the bottom. For centre
            // (0.26, 0.26) and radius 0.26, 270 degrees gives (0.26, 0) and 180 gives (0, 0.26).
            points.push_back({step.x + step.r * std::cos(a), step.y + step.r * std::sin(a)});
        }
    }
    return points;
}

// Ignores turnOf, which is glyphShape's concern. An entry without strokes, such as the space,
// yields a shape with a width alone, and the fonts test for that to leave the glyph blank.
GlyphShape buildShape(const GlyphEntry& entry) {
    GlyphShape shape;
    shape.width = entry.width;
    shape.descent = entry.descent;
    for (const StrokeEntry& stroke : entry.strokes) {
        shape.strokes.push_back({pathPoints(stroke.path), stroke.round});
    }
    return shape;
}

// Takes the shape by value, so it changes its own copy. Width, descent, stroke order and round
// flags stay as they were.
GlyphShape turned(GlyphShape shape) {
    for (Stroke& stroke : shape.strokes) {
        for (Vec2& p : stroke.points) {
            // Both coordinates are computed from the old p before it is overwritten. In '6', 0.56
            // wide, the end of the top stroke at (0.56, 0) moves to (0, 1) and becomes the lower
            // end of '9'.
            p = {shape.width - p.x, 1.0 - p.y};
        }
    }
    return shape;
}

}  // namespace

// Returns false and leaves *shape untouched for a character outside the table. The font code does
// not look at the result, so every character in its two lists needs an entry here.
bool glyphShape(char c, GlyphShape* shape) {
    const GlyphEntry* entry = findGlyph(c);
    if (!entry) {
        return false;
    }
    // The result takes the source's width, as the turned entry's own is 0 and would mirror the
    // points to negative x.
    if (entry->turnOf != 0) {
        *shape = turned(buildShape(*findGlyph(entry->turnOf)));
    } else {
        *shape = buildShape(*entry);
    }
    return true;
}

// Lists the codes in table order, turned glyphs and the space included. As the table stands, this
// equals kMainFontCharacters.
std::string glyphCharacters() {
    std::string characters;
    for (const GlyphEntry& g : kGlyphTable) {
        characters += g.code;
    }
    return characters;
}

}  // namespace forge
