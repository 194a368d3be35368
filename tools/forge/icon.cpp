// The icon: the logo's lettering rules (fonts/glyphs.h, the chrome of paint/shading.h) applied to
// "BM" on a square plate, and the four letter pictures' sunburst behind it, in the colours of the
// logo's palette (art/main_art.h). The PNG is sampled from distances like the pictures; the SVG
// draws the same strokes with the same colours as gradients.
#include "icon.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "art/main_art.h"

namespace forge {

namespace {

constexpr char kIconText[] = "BM";
constexpr double kWeight = 0.15;  // the letters' half-width in em: bolder than the logo's, to read
                                  // at 48 pixels
constexpr double kGapEm = 0.08;

// Where everything lies on an icon of `size` pixels (all in pixels).
struct IconLayout {
    double size = 0;
    Vec2 centre;
    double plateHalf = 0, plateRadius = 0, plateRim = 0;
    std::vector<PlacedGlyph> glyphs;
    double inkTop = 0, inkHeight = 0;
    double bevel = 0, rim = 0, extrude = 0;
    Vec2 shadowOffset;
    double shadowSoftness = 0;
    double rayReach = 0;  // where the sunburst has faded out, from the centre
    Vec2 glint;
    double glintRadius = 0;
};

IconLayout layoutIcon(int size) {
    IconLayout l;
    const double s = size;
    l.size = s;
    l.centre = {s / 2, s / 2};
    l.plateHalf = s * 0.47;
    l.plateRadius = s * 0.18;
    l.plateRim = std::max(1.2, s * 0.03);
    double unit = 0;
    layoutText(kIconText, 0, 0, 1.0, kWeight, kGapEm, &unit);
    const double em = s * 0.66 / unit;
    l.inkHeight = (1 + 2 * kWeight) * em;
    // The logo's proportions: bevel, rim and extrusion in parts of the em.
    l.bevel = em * 0.09;
    l.rim = std::max(0.8, em * 0.06);
    l.extrude = em * 0.11;
    // Centred with the side that sticks out toward the lower right.
    const double width = unit * em;
    const double left = (s - width - 0.6 * l.extrude) / 2;
    l.inkTop = (s - l.inkHeight - 0.8 * l.extrude) / 2;
    l.glyphs = layoutText(kIconText, left, l.inkTop, em, kWeight, kGapEm * em);
    l.shadowOffset = {s * 0.035, s * 0.03};
    l.shadowSoftness = s * 0.03;
    l.rayReach = s * 0.95;
    // The glint sits where the first letter's outline meets the walk from its box's top-left
    // corner toward its centre, as on the letter pictures.
    const PlacedGlyph& first = l.glyphs.front();
    int x0, y0, x1, y1;
    first.bounds(0, &x0, &y0, &x1, &y1);
    l.glint = {double(x0), double(y0)};
    for (double t = 0; t < 1; t += 0.002) {
        const Vec2 p{x0 + (x1 - x0) / 2.0 * t, y0 + (y1 - y0) / 2.0 * t};
        if (first.distance(p.x, p.y) < 0) {
            l.glint = p + Vec2{em * 0.06, em * 0.06};
            break;
        }
    }
    l.glintRadius = l.inkHeight * 0.28;
    return l;
}

// A shade 0..1 of one of the palette's ramps, between its entries (the icon is full colour).
Rgb rampColour(const Palette& palette, int first, int count, double t) {
    const double f = clamp01(t) * double(count - 1);
    const int i = std::min(count - 2, int(f));
    return mix(colourAt(palette, first + i), colourAt(palette, first + i + 1), f - double(i));
}

// The letters' signed distance (pixels) at p; 1e9 far from them.
double letterDistance(const IconLayout& l, Vec2 p, const PlacedGlyph** nearest = nullptr) {
    double best = 1e9;
    for (const PlacedGlyph& g : l.glyphs) {
        int x0, y0, x1, y1;
        g.bounds(l.rim + l.extrude + 2, &x0, &y0, &x1, &y1);
        if (p.x < x0 || p.x > x1 || p.y < y0 || p.y > y1) {
            continue;
        }
        const double d = g.distance(p.x, p.y);
        if (d < best) {
            best = d;
            if (nearest) {
                *nearest = &g;
            }
        }
    }
    return best;
}

// The sunburst of the letter pictures: twelve neon rays fading into the night.
double sunburstShade(const IconLayout& l, Vec2 p) {
    const double dx = p.x - l.centre.x, dy = p.y - l.centre.y;
    const double ray = std::pow(0.5 + 0.5 * std::cos(std::atan2(dy, dx) * 12 + 0.4), 3);
    const double falloff = clamp01(1.0 - std::hypot(dx, dy) / l.rayReach);
    return 0.04 + falloff * falloff * (0.35 + 0.65 * ray) * 0.9;
}

// The gold of a bevelled edge whose outward direction is `outward`, `across` (0..1) from its
// outer to its inner side, lit from the upper left (the letters' rim and the plate's).
double goldEdgeShade(Vec2 outward, double across) {
    const double facing = -(outward.x * 0.6 + outward.y * 0.8);
    return clamp01(0.45 + 0.4 * facing * (1 - across) + 0.25 * (1 - across) - 0.35 * across);
}

// The colour (DAC units) and opacity of the icon at one sample point.
struct Sample {
    Rgb colour;
    double alpha = 0;
};

Sample sampleIcon(const IconLayout& l, const Palette& pal, Vec2 p) {
    const double plate = sdBox(p, l.centre, l.plateHalf, l.plateHalf, l.plateRadius);
    if (plate > 0) {
        return {};
    }
    Rgb c = rampColour(pal, kLogoGlow, kLogoGlowCount, sunburstShade(l, p));
    // The letters' soft shadow on the sunburst, toward the lower right.
    const double shadowDistance = letterDistance(l, p - l.shadowOffset);
    const double shadow = clamp01((l.shadowSoftness - shadowDistance) / (2 * l.shadowSoftness));
    c = mix(c, rampColour(pal, kLogoSky, kLogoSkyCount, 0.02), 0.8 * shadow);
    // The plate's gold edge.
    if (plate > -l.plateRim) {
        const double e = 0.25;
        Vec2 outward{sdBox(p + Vec2{e, 0}, l.centre, l.plateHalf, l.plateHalf, l.plateRadius) -
                         sdBox(p - Vec2{e, 0}, l.centre, l.plateHalf, l.plateHalf, l.plateRadius),
                     sdBox(p + Vec2{0, e}, l.centre, l.plateHalf, l.plateHalf, l.plateRadius) -
                         sdBox(p - Vec2{0, e}, l.centre, l.plateHalf, l.plateHalf, l.plateRadius)};
        const double len = length(outward);
        outward = len > 0 ? outward * (1 / len) : Vec2{0, 0};
        c = rampColour(pal, kLogoGold, kLogoGoldCount,
                       goldEdgeShade(outward, -plate / l.plateRim) * 0.95);
    }
    // The letters: chrome, its gold rim, and the side extruded toward the lower right. The
    // direction away from the edge is found only where the shading needs it.
    const PlacedGlyph* nearest = nullptr;
    const double d = letterDistance(l, p, &nearest);
    Vec2 outward;
    if (nearest && d < l.rim && d > -(l.bevel + 2)) {
        outward = nearest->gradient(p.x, p.y);
    }
    if (d < 0) {
        const double depth = -d;
        const double u = (p.y - l.inkTop) / l.inkHeight;
        double t = chromeShade(depth, l.bevel, outward, u);
        // The bright crest where the bevel facing the light meets the face, as on the logo.
        const double facing = clamp01(outward.x * -0.6 + outward.y * -0.8);
        const double crestWidth = std::max(0.55, l.bevel * 0.25);
        t = std::max(t, std::exp(-std::pow((depth - l.bevel) / crestWidth, 2)) * facing);
        c = rampColour(pal, kLogoChrome, kLogoChromeCount, t);
    } else if (d < l.rim) {
        c = rampColour(pal, kLogoGold, kLogoGoldCount, goldEdgeShade(outward, d / l.rim));
    } else if (d < l.rim + l.extrude) {
        // How far back along the extrusion the rim is met; the distance is never more than the
        // true one, so the walk may step by it.
        for (double k = 0.25; k <= l.extrude;) {
            const double back = letterDistance(l, p - Vec2{0.6 * k, 0.8 * k});
            if (back < l.rim) {
                c = rampColour(pal, kLogoGold, kLogoGoldCount, 0.34 - 0.22 * k / l.extrude);
                break;
            }
            k += std::max(0.25, back - l.rim);
        }
    }
    // A four-pointed glint where the light catches the first letter.
    const double gx = std::fabs(p.x - l.glint.x), gy = std::fabs(p.y - l.glint.y);
    const double r = l.glintRadius;
    const double thin = 6.0 / r + 0.35;
    const double rayH = std::exp(-gy * thin) * std::pow(clamp01(1 - gx / r), 1.5);
    const double rayV = std::exp(-gx * thin) * std::pow(clamp01(1 - gy / r), 1.5);
    const double core = std::exp(-(gx * gx + gy * gy) / (r * 0.9 + 1.0));
    const double v = std::max({rayH, rayV, core});
    c = mix(c, rampColour(pal, kLogoStar, kLogoStarCount, 0.55 + 0.45 * v),
            smoothstep(0.2, 0.6, v));
    return {c, 1.0};
}

uint8_t toByte(double v) {
    return uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
}

bool writePngRgba(const std::string& path, const std::vector<uint8_t>& rgba, int size,
                  std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        *error = path + ": out of memory";
        return false;
    }
    std::vector<png_bytep> rows(static_cast<size_t>(size));
    for (int y = 0; y < size; ++y) {
        rows[size_t(y)] = const_cast<png_bytep>(rgba.data() + size_t(y) * size_t(size) * 4);
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        *error = path + ": write failed";
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(size), png_uint_32(size), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);  // installed once, read often: the smallest file
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0) {
        *error = path + ": write failed";
        return false;
    }
    return true;
}

// ---- SVG -------------------------------------------------------------------------------------

std::string svgColour(Rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", toByte(c.r * 255 / 63),
                  toByte(c.g * 255 / 63), toByte(c.b * 255 / 63));
    return text;
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    std::string s = text;
    while (s.back() == '0') {
        s.pop_back();
    }
    if (s.back() == '.') {
        s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

// A glyph's strokes as SVG path elements, in the icon's pixels; `widen` pixels more on each side.
std::string glyphStrokes(const PlacedGlyph& g, double widen) {
    std::string out;
    const double width = 2 * (g.halfWidth * g.size + widen);
    for (const Stroke& stroke : g.shape.strokes) {
        std::string d;
        for (size_t i = 0; i < stroke.points.size(); ++i) {
            const Vec2 e = stroke.points[i];
            const double x = g.x + (e.x + g.halfWidth) * g.size * g.stretch;
            const double y = g.y + (e.y + g.halfWidth) * g.size;
            d += (i == 0 ? "M" : "L") + number(x) + " " + number(y);
        }
        if (stroke.points.size() == 1) {
            d += "h0.01";  // a dot: a stroke of no length still shows its caps
        }
        const char* cap = stroke.round ? "round" : "square";
        const char* join = stroke.round ? "round" : "miter";
        out += "<path d=\"" + d + "\" stroke-width=\"" + number(width) + "\" stroke-linecap=\"" +
               cap + "\" stroke-linejoin=\"" + join + "\"/>";
    }
    return out;
}

// The glyph's body box (diagonal strokes end flat on it), grown by `grow` pixels.
std::string bodyRect(const PlacedGlyph& g, double grow) {
    const double left = g.x - grow, top = g.y - grow;
    const double right = g.x + (g.shape.width + 2 * g.halfWidth) * g.size * g.stretch + grow;
    const double bottom = g.y + (1 + 2 * g.halfWidth + g.shape.descent) * g.size + grow;
    return "<rect x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" +
           number(right - left) + "\" height=\"" + number(bottom - top) + "\"/>";
}

// The letters as strokes `widen` pixels wider on each side, each clipped to its body box (ids
// body<grow-id><n>), in one group with the given attributes.
std::string letters(const IconLayout& l, double widen, const std::string& clipSet,
                    const std::string& attributes) {
    std::string out = "<g fill=\"none\" " + attributes + ">";
    for (size_t i = 0; i < l.glyphs.size(); ++i) {
        out += "<g clip-path=\"url(#" + clipSet + std::to_string(i) + ")\">" +
               glyphStrokes(l.glyphs[i], widen) + "</g>";
    }
    return out + "</g>";
}

}  // namespace

std::vector<uint8_t> paintIcon(int size) {
    const IconLayout l = layoutIcon(size);
    const Palette pal = logoPalette();
    // Near edges, 8 x 8 samples a pixel up to 64 pixels, 4 x 4 from 128 on.
    const int sub = std::clamp(512 / size, 4, 8);
    std::vector<uint8_t> rgba(size_t(size) * size_t(size) * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Away from every edge (the plate's, its gold band's, the letters' and their side's,
            // the bevel's, the glint's rays) the picture is smooth: one sample at the pixel's
            // centre is its mean. A sample lies at most 0.71 pixels from the centre.
            const Vec2 centre{x + 0.5, y + 0.5};
            const double plate = sdBox(centre, l.centre, l.plateHalf, l.plateHalf, l.plateRadius);
            const double d = letterDistance(l, centre);
            const bool nearGlint = std::fabs(centre.x - l.glint.x) < l.glintRadius + 1 &&
                                   std::fabs(centre.y - l.glint.y) < l.glintRadius + 1;
            const bool smooth = (plate > 1 || plate < -(l.plateRim + 1)) && !nearGlint &&
                                (d > l.rim + l.extrude + 1 || d < -(l.bevel + 1));
            const int n = smooth ? 1 : sub;
            Rgb sum;
            double alpha = 0;
            for (int sy = 0; sy < n; ++sy) {
                for (int sx = 0; sx < n; ++sx) {
                    const Sample s = sampleIcon(l, pal, {x + (sx + 0.5) / n, y + (sy + 0.5) / n});
                    sum = sum + s.colour * s.alpha;
                    alpha += s.alpha;
                }
            }
            uint8_t* out = &rgba[(size_t(y) * size_t(size) + size_t(x)) * 4];
            if (alpha > 0) {
                const double k = 255.0 / 63.0 / alpha;  // un-premultiplied, DAC to 8 bits
                out[0] = toByte(sum.r * k);
                out[1] = toByte(sum.g * k);
                out[2] = toByte(sum.b * k);
            }
            out[3] = toByte(alpha / (n * n) * 255);
        }
    }
    return rgba;
}

std::string iconSvg(int size) {
    const IconLayout l = layoutIcon(size);
    const Palette pal = logoPalette();
    const double s = size;
    auto glow = [&](double t) { return svgColour(rampColour(pal, kLogoGlow, kLogoGlowCount, t)); };
    auto gold = [&](double t) { return svgColour(rampColour(pal, kLogoGold, kLogoGoldCount, t)); };
    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << size << "\" height=\"" << size
        << "\" viewBox=\"0 0 " << size << " " << size << "\">\n<defs>\n";
    // The sunburst: the night between the rays, and each ray, by distance from the centre.
    svg << "<radialGradient id=\"night\" gradientUnits=\"userSpaceOnUse\" cx=\"" << number(s / 2)
        << "\" cy=\"" << number(s / 2) << "\" r=\"" << number(l.rayReach) << "\">";
    for (int i = 0; i <= 8; ++i) {
        const double f = 1.0 - i / 8.0;
        svg << "<stop offset=\"" << number(i / 8.0) << "\" stop-color=\""
            << glow(0.03 + f * f * 0.3 * 0.8) << "\"/>";
    }
    svg << "</radialGradient>\n<radialGradient id=\"ray\" gradientUnits=\"userSpaceOnUse\" cx=\""
        << number(s / 2) << "\" cy=\"" << number(s / 2) << "\" r=\"" << number(l.rayReach) << "\">";
    for (int i = 0; i <= 8; ++i) {
        const double f = 1.0 - i / 8.0;
        svg << "<stop offset=\"" << number(i / 8.0) << "\" stop-color=\""
            << glow(0.03 + f * f * 0.8) << "\" stop-opacity=\"" << number(f > 0 ? 1 : 0) << "\"/>";
    }
    svg << "</radialGradient>\n";
    // The chrome: the environment it mirrors, from the letters' top to their foot, on the face.
    svg << "<linearGradient id=\"chrome\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\""
        << number(l.inkTop) << "\" x2=\"0\" y2=\"" << number(l.inkTop + l.inkHeight) << "\">";
    for (int i = 0; i <= 32; ++i) {
        const double u = i / 32.0;
        svg << "<stop offset=\"" << number(u) << "\" stop-color=\""
            << svgColour(rampColour(pal, kLogoChrome, kLogoChromeCount,
                                    chromeShade(2 * l.bevel, l.bevel, {0, 0}, u)))
            << "\"/>";
    }
    svg << "</linearGradient>\n";
    // The gold, lit from the upper left: the letters' rim and the plate's edge, each one
    // gradient over its whole extent (a gradient per stroke would show seams where they meet).
    auto goldGradient = [&](const char* id, double x0, double y0, double x1, double y1) {
        const double reach = 0.6 * (x1 - x0) + 0.8 * (y1 - y0);
        svg << "<linearGradient id=\"" << id << "\" gradientUnits=\"userSpaceOnUse\" x1=\""
            << number(x0) << "\" y1=\"" << number(y0) << "\" x2=\"" << number(x0 + 0.6 * reach)
            << "\" y2=\"" << number(y0 + 0.8 * reach) << "\"><stop offset=\"0\" stop-color=\""
            << gold(0.85) << "\"/><stop offset=\"1\" stop-color=\"" << gold(0.35)
            << "\"/></linearGradient>\n";
    };
    int textX0, textY0, textX1, textY1, unused;
    l.glyphs.front().bounds(l.rim, &textX0, &textY0, &unused, &textY1);
    l.glyphs.back().bounds(l.rim, &unused, &unused, &textX1, &unused);
    goldGradient("gold", textX0, textY0, textX1, textY1);
    goldGradient("plateGold", s / 2 - l.plateHalf, s / 2 - l.plateHalf, s / 2 + l.plateHalf,
                 s / 2 + l.plateHalf);
    svg << "<filter id=\"soft\" x=\"-20%\" y=\"-20%\" width=\"140%\" height=\"140%\">"
        << "<feGaussianBlur stdDeviation=\"" << number(l.shadowSoftness * 0.6) << "\"/></filter>\n";
    svg << "<filter id=\"rayEdge\"><feGaussianBlur stdDeviation=\"" << number(s * 0.012)
        << "\"/></filter>\n";
    svg << "<radialGradient id=\"glint\"><stop offset=\"0\" stop-color=\"#ffffff\"/>"
        << "<stop offset=\"0.5\" stop-color=\""
        << svgColour(rampColour(pal, kLogoStar, kLogoStarCount, 0.7))
        << "\" stop-opacity=\"0.8\"/><stop offset=\"1\" stop-color=\""
        << svgColour(rampColour(pal, kLogoStar, kLogoStarCount, 0.5))
        << "\" stop-opacity=\"0\"/></radialGradient>\n";
    const std::string plateRect =
        "x=\"" + number(s / 2 - l.plateHalf) + "\" y=\"" + number(s / 2 - l.plateHalf) +
        "\" width=\"" + number(2 * l.plateHalf) + "\" height=\"" + number(2 * l.plateHalf) +
        "\" rx=\"" + number(l.plateRadius) + "\"";
    svg << "<clipPath id=\"plate\"><rect " << plateRect << "/></clipPath>\n";
    // Each letter's body box for its face, rim and inner face, and its face as a mask (a clip
    // path takes no strokes).
    for (size_t i = 0; i < l.glyphs.size(); ++i) {
        const PlacedGlyph& g = l.glyphs[i];
        svg << "<clipPath id=\"face" << i << "\">" << bodyRect(g, 0) << "</clipPath>"
            << "<clipPath id=\"rim" << i << "\">" << bodyRect(g, l.rim) << "</clipPath>"
            << "<clipPath id=\"inner" << i << "\">" << bodyRect(g, -l.bevel) << "</clipPath>\n"
            << "<mask id=\"faceMask" << i << "\" maskUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" "
            << "width=\"" << size << "\" height=\"" << size << "\"><g clip-path=\"url(#face" << i
            << ")\" fill=\"none\" stroke=\"#ffffff\">" << glyphStrokes(g, 0) << "</g></mask>\n";
    }
    svg << "</defs>\n";

    // The plate: the night, the rays, the letters' shadow; then its gold edge.
    svg << "<g clip-path=\"url(#plate)\">\n<rect " << plateRect << " fill=\"url(#night)\"/>\n"
        << "<g fill=\"url(#ray)\" filter=\"url(#rayEdge)\">";
    for (int k = 0; k < 12; ++k) {
        // The rays' middles, where cos(12a + 0.4) is 1; each as wide as its brighter half.
        const double a = (2 * kPi * k - 0.4) / 12, half = 0.085;
        const double r = l.rayReach;
        svg << "<path d=\"M" << number(s / 2) << " " << number(s / 2) << "L"
            << number(s / 2 + r * std::cos(a - half)) << " "
            << number(s / 2 + r * std::sin(a - half)) << "L"
            << number(s / 2 + r * std::cos(a + half)) << " "
            << number(s / 2 + r * std::sin(a + half)) << "Z\"/>";
    }
    svg << "</g>\n"
        << letters(l, l.shadowSoftness * 0.5, "rim",
                   "stroke=\"" + svgColour(rampColour(pal, kLogoSky, kLogoSkyCount, 0.02)) +
                       "\" stroke-opacity=\"0.8\" filter=\"url(#soft)\" transform=\"translate(" +
                       number(l.shadowOffset.x) + " " + number(l.shadowOffset.y) + ")\"")
        << "\n</g>\n";
    const double inset = l.plateRim / 2;
    svg << "<rect x=\"" << number(s / 2 - l.plateHalf + inset) << "\" y=\""
        << number(s / 2 - l.plateHalf + inset) << "\" width=\"" << number(2 * (l.plateHalf - inset))
        << "\" height=\"" << number(2 * (l.plateHalf - inset)) << "\" rx=\""
        << number(l.plateRadius - inset) << "\" fill=\"none\" stroke=\"url(#plateGold)\" "
        << "stroke-width=\"" << number(l.plateRim) << "\"/>\n";
    // The letters: the extruded side (deepest first), the gold rim, the chrome face.
    const int steps = std::max(2, int(std::ceil(l.extrude / 0.5)));
    for (int k = steps; k >= 1; --k) {
        const double depth = l.extrude * k / steps;
        svg << letters(l, l.rim, "rim",
                       "stroke=\"" + gold(0.34 - 0.22 * k / steps) + "\" transform=\"translate(" +
                           number(0.6 * depth) + " " + number(0.8 * depth) + ")\"")
            << "\n";
    }
    svg << letters(l, l.rim, "rim", "stroke=\"url(#gold)\"") << "\n";
    // The face: its bevel, light where the edge faces the light (upper left) and dark where it
    // faces away (the face moved away from the light covers all but the lit side), then the
    // flat chrome inside it.
    const std::string lit =
        svgColour(rampColour(pal, kLogoChrome, kLogoChromeCount,
                             0.82 * chromeShade(0.5 * l.bevel, l.bevel, {-0.6, -0.8}, 0.3)));
    const std::string away = svgColour(rampColour(
        pal, kLogoChrome, kLogoChromeCount, chromeShade(0.5 * l.bevel, l.bevel, {0.6, 0.8}, 0.6)));
    for (size_t i = 0; i < l.glyphs.size(); ++i) {
        const PlacedGlyph& g = l.glyphs[i];
        int x0, y0, x1, y1;
        g.bounds(1, &x0, &y0, &x1, &y1);
        svg << "<g mask=\"url(#faceMask" << i << ")\"><rect x=\"" << x0 << "\" y=\"" << y0
            << "\" width=\"" << x1 - x0 << "\" height=\"" << y1 - y0 << "\" fill=\"" << lit
            << "\"/><g clip-path=\"url(#face" << i << ")\" fill=\"none\" stroke=\"" << away
            << "\" transform=\"translate(" << number(1.2 * l.bevel) << " " << number(1.6 * l.bevel)
            << ")\">" << glyphStrokes(g, 0) << "</g></g>\n"
            << "<g clip-path=\"url(#inner" << i << ")\" fill=\"none\" stroke=\"url(#chrome)\">"
            << glyphStrokes(g, -l.bevel) << "</g>\n";
    }
    // The glint: a four-pointed star.
    const double r = l.glintRadius, w = r * 0.12;
    const Vec2 g = l.glint;
    svg << "<path fill=\"url(#glint)\" d=\"M" << number(g.x - r) << " " << number(g.y) << "L"
        << number(g.x - w) << " " << number(g.y - w) << "L" << number(g.x) << " " << number(g.y - r)
        << "L" << number(g.x + w) << " " << number(g.y - w) << "L" << number(g.x + r) << " "
        << number(g.y) << "L" << number(g.x + w) << " " << number(g.y + w) << "L" << number(g.x)
        << " " << number(g.y + r) << "L" << number(g.x - w) << " " << number(g.y + w) << "Z\"/>\n";
    svg << "</svg>\n";
    return svg.str();
}

bool writeIcon(const std::string& path, int size, std::string* error) {
    if (size < kIconMinSize || size > kIconMaxSize) {
        *error = "the icon's size must be " + std::to_string(kIconMinSize) + " to " +
                 std::to_string(kIconMaxSize) + " pixels, not " + std::to_string(size);
        return false;
    }
    const bool svg = path.size() >= 4 && path.compare(path.size() - 4, 4, ".svg") == 0;
    if (!svg) {
        return writePngRgba(path, paintIcon(size), size, error);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << iconSvg(size);
    out.close();
    if (!out) {
        *error = path + ": write failed";
        return false;
    }
    return true;
}

}  // namespace forge
