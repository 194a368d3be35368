// The vector engine: matrices, rotation and projection, and the quad scan filler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "platform/machine.h"
#include "vector/matrix.h"
#include "vector/quad.h"
#include "video/video.h"

namespace {

constexpr double kPi = std::numbers::pi;

// ---- Matrices and projection ----

void setMatrix(Matrix4 m, std::initializer_list<double> values) {
    int i = 0;
    for (double v : values)
        m[i++] = v;
}

TEST(Matrix, MultiplyGivesTheRowByColumnProduct) {
    Matrix4 a, b, product;
    setMatrix(a, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    setMatrix(b, {2, 0, 0, 1, 0, 3, 0, 0, 1, 0, 1, 0, 0, 2, 0, 1});
    matrixMultiply(product, a, b);
    // Row 0: (1, 2, 3, 4) times the columns of b.
    const double expected[16] = {5, 14, 3, 5, 17, 34, 7, 13, 29, 54, 11, 21, 41, 74, 15, 29};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(product[i], expected[i]) << i;
}

TEST(Matrix, MultiplyInPlaceEqualsSeparateDestination) {
    Matrix4 a, b, separate;
    for (int i = 0; i < 16; ++i) {
        a[i] = std::sin(i + 1.0) * 3.0;
        b[i] = std::cos(i * 0.7) - 0.2;
    }
    matrixMultiply(separate, a, b);

    Matrix4 intoA, intoB;
    matrixCopy(intoA, a);
    matrixMultiply(intoA, intoA, b);
    matrixCopy(intoB, b);
    matrixMultiply(intoB, a, intoB);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(intoA[i], separate[i]) << i;
        EXPECT_EQ(intoB[i], separate[i]) << i;
    }

    Matrix4 square, squareInPlace;
    matrixMultiply(square, a, a);
    matrixCopy(squareInPlace, a);
    matrixMultiply(squareInPlace, squareInPlace, squareInPlace);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(squareInPlace[i], square[i]) << i;
}

TEST(Matrix, IdentityZeroAndTranslation) {
    Matrix4 m;
    setMatrix(m, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    matrixZero(m);
    for (double v : m)
        EXPECT_EQ(v, 0.0);
    matrixIdentity(m);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0 : 0.0) << i;
    m[12] = 5;
    m[13] = -6;
    m[14] = 7;
    m[3] = 100;  // column 3 is never read by the point transform
    Vertex3 out{};
    transformPoint(m, 1, 2, 3, &out);
    EXPECT_EQ(out.x, 6);
    EXPECT_EQ(out.y, -4);
    EXPECT_EQ(out.z, 10);
}

struct ProjectionCase {
    double x, y;
    int32_t column, row;
};

TEST(Projection, TruncatesTowardZeroAroundTheScreenCentre) {
    const ProjectionCase cases[] = {
        {-0.5, 0.5, 160, 100}, {-1.5, -1.5, 159, 101}, {1.9, 1.9, 161, 99},
        {0, 0, 160, 100},      {-30, 30, 130, 70},     {159.99, -99.99, 319, 199},
    };
    for (const ProjectionCase& c : cases) {
        for (int i = 0; i < kSolidVertices; ++i)
            ViewVertices[i] = {c.x, c.y, 12.5 * i};
        projectVertices();
        for (int i = 0; i < kSolidVertices; ++i) {
            EXPECT_EQ(ScreenPoints[i].x, c.column) << c.x << "," << c.y;
            EXPECT_EQ(ScreenPoints[i].y, c.row) << c.x << "," << c.y;
        }
    }
}

TEST(Projection, PointsFarOffScreenSaturateInsteadOfOverflowing) {
    ViewVertices[0] = {1e300, -1e300, 0};
    ViewVertices[1] = {-1e300, 1e300, 0};
    ViewVertices[2] = {std::nan(""), 2147483600.0, 0};
    projectVertices();
    EXPECT_EQ(ScreenPoints[0].x, INT32_MAX);
    EXPECT_EQ(ScreenPoints[0].y, INT32_MAX);
    EXPECT_EQ(ScreenPoints[1].x, 160 + INT32_MIN);
    EXPECT_EQ(ScreenPoints[1].y, 100 + INT32_MIN);
    EXPECT_EQ(ScreenPoints[2].x, 160);
    EXPECT_EQ(ScreenPoints[2].y, 100 - 2147483600LL);
}

class Rotation : public ::testing::Test {
  protected:
    void TearDown() override { resetAngles(); }
};

TEST_F(Rotation, StartAnglesAreThoseOfProgramStart) {
    angleX = angleY = angleZ = 7;
    resetAngles();
    EXPECT_EQ(angleX, -0.25);
    EXPECT_EQ(angleY, 0.25);
    EXPECT_EQ(angleZ, 0.0);
}

TEST_F(Rotation, ZeroAnglesLeaveTheVerticesExactly) {
    angleX = angleY = angleZ = 0;
    for (int i = 0; i < kSolidVertices; ++i) {
        ModelVertices[i] = {i * 1.25 - 3.3, 1.0 / (i + 1), -i * 7.77};
    }
    transformObject();
    for (int i = 0; i < kSolidVertices; ++i) {
        EXPECT_EQ(ViewVertices[i].x, ModelVertices[i].x);
        EXPECT_EQ(ViewVertices[i].y, ModelVertices[i].y);
        EXPECT_EQ(ViewVertices[i].z, ModelVertices[i].z);
    }
}

struct RotationCase {
    double ax, ay, az;
    Vertex3 model;
    Vertex3 view;
    int32_t column, row;
};

TEST_F(Rotation, QuarterTurnsAboutEachAxis) {
    const double q = kPi / 2;
    const RotationCase cases[] = {
        {0, 0, q, {30, 0, 0}, {0, 30, 0}, 160, 70},
        {q, 0, 0, {0, 30, 0}, {0, 0, 30}, 160, 100},
        {0, q, 0, {30, 0, 0}, {0, 0, -30}, 160, 100},
        {0, q, 0, {0, 0, 30}, {30, 0, 0}, 190, 100},
        // Z first, then Y: (30, 0, 0) -> (0, 30, 0) -> (0, 30, 0).
        {0, q, q, {30, 0, 0}, {0, 30, 0}, 160, 70},
        // Z first, then X: (30, 0, 0) -> (0, 30, 0) -> (0, 0, 30).
        {q, 0, q, {30, 0, 0}, {0, 0, 30}, 160, 100},
    };
    for (const RotationCase& c : cases) {
        angleX = c.ax;
        angleY = c.ay;
        angleZ = c.az;
        for (Vertex3& v : ModelVertices)
            v = c.model;
        transformObject();
        projectVertices();
        const Vertex3& v = ViewVertices[0];
        EXPECT_NEAR(v.x, c.view.x, 1e-12) << c.ax << " " << c.ay << " " << c.az;
        EXPECT_NEAR(v.y, c.view.y, 1e-12) << c.ax << " " << c.ay << " " << c.az;
        EXPECT_NEAR(v.z, c.view.z, 1e-12) << c.ax << " " << c.ay << " " << c.az;
        // A result a hair under a whole number truncates down: allow that, nothing more.
        EXPECT_NEAR(ScreenPoints[0].x, c.column, 1) << c.ax << " " << c.ay << " " << c.az;
        EXPECT_NEAR(ScreenPoints[0].y, c.row, 1) << c.ax << " " << c.ay << " " << c.az;
    }
}

TEST_F(Rotation, ExactScreenPointsOfTheQuarterTurnExamples) {
    angleX = 0;
    angleY = 0;
    angleZ = kPi / 2;
    ModelVertices[0] = {30, 0, 0};
    transformObject();
    projectVertices();
    EXPECT_EQ(ScreenPoints[0].x, 160);
    EXPECT_EQ(ScreenPoints[0].y, 70);

    angleX = kPi / 2;
    angleZ = 0;
    ModelVertices[0] = {0, 30, 0};
    transformObject();
    projectVertices();
    EXPECT_EQ(ScreenPoints[0].x, 160);
    EXPECT_EQ(ScreenPoints[0].y, 100);
    EXPECT_NEAR(ViewVertices[0].y, 0.0, 1e-12);
    EXPECT_NEAR(ViewVertices[0].z, 30.0, 1e-12);
}

// With points as row vectors, row i of the rotation is where unit vector i goes. Worked by hand
// for quarter turns (angles in radians): about X, y goes to z and z to -y; about Y, x goes to -z
// and z to x; about Z, x goes to y and y to -x. All three at once turn a vector about Z first,
// then Y, then X: x -> y -> y -> z, y -> -x -> z -> -y, z -> z -> x -> x.
TEST_F(Rotation, ObjectMatrixRowsAreTheTurnedUnitVectors) {
    const double q = kPi / 2;
    const struct {
        const char* what;
        double ax, ay, az;
        double rows[3][3];  // the images of x, y and z
    } cases[] = {
        {"about X", q, 0, 0, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
        {"about Y", 0, q, 0, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
        {"about Z", 0, 0, q, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}},
        {"Z, Y, X", q, q, q, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}}},
        {"a whole turn more about Z", 0, 0, q + 2 * kPi, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        angleX = c.ax;
        angleY = c.ay;
        angleZ = c.az;
        transformObject();
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col)
                EXPECT_NEAR(ObjectMatrix[4 * r + col], c.rows[r][col], 1e-12) << r << "," << col;
            EXPECT_EQ(ObjectMatrix[4 * r + 3], 0.0) << r;
        }
        // No translation: the solid turns about its own origin.
        EXPECT_EQ(ObjectMatrix[12], 0.0);
        EXPECT_EQ(ObjectMatrix[13], 0.0);
        EXPECT_EQ(ObjectMatrix[14], 0.0);
        EXPECT_EQ(ObjectMatrix[15], 1.0);
    }
}

// A sixth of a turn about X after a quarter turn about Z, by hand: (30, 0, 0) goes to (0, 30, 0)
// about Z, then about X y' = 30 cos 60 = 15 and z' = 30 sin 60 = 15 sqrt 3. On screen y is
// upward from row 100: column 160, row 85. Turned the other way round (X first) the vertex would
// stay on the x axis about X and end at (0, 30, 0), row 70.
TEST_F(Rotation, AQuarterTurnAboutZThenASixthAboutX) {
    angleX = kPi / 3;
    angleY = 0;
    angleZ = kPi / 2;
    for (Vertex3& v : ModelVertices)
        v = {30, 0, 0};
    ModelVertices[1] = {0, 0,
                        20};  // about Z it stays; about X z' = 20 cos 60 = 10, y' = -10 sqrt 3
    transformObject();
    projectVertices();
    EXPECT_NEAR(ViewVertices[0].x, 0.0, 1e-12);
    EXPECT_NEAR(ViewVertices[0].y, 15.0, 1e-12);
    EXPECT_NEAR(ViewVertices[0].z, 15.0 * std::sqrt(3.0), 1e-12);
    EXPECT_EQ(ScreenPoints[0].x, 160);
    EXPECT_NEAR(ScreenPoints[0].y, 85, 1);  // 100 - 15, a hair either side truncating
    EXPECT_NEAR(ViewVertices[1].x, 0.0, 1e-12);
    EXPECT_NEAR(ViewVertices[1].y, -10.0 * std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(ViewVertices[1].z, 10.0, 1e-12);
    EXPECT_EQ(ScreenPoints[1].x, 160);
    EXPECT_EQ(ScreenPoints[1].y, 117);  // 100 + 17.32..., truncated toward zero
}

// ---- The quad scan filler ----

constexpr uint8_t kUntouched = 0xEE;
constexpr uint8_t kColour = 7;

class Filler : public ::testing::Test {
  protected:
    void SetUp() override {
        buffer.assign(kWorkBufferBytes, kUntouched);
        WorkBuffer = buffer.data();
        resetClipRows();
    }
    void TearDown() override {
        closeClipRows();
        WorkBuffer = nullptr;
    }
    uint8_t at(int x, int y) const { return buffer[size_t(y) * kScreenWidth + size_t(x)]; }
    int filled() const {
        int n = 0;
        for (uint8_t b : buffer)
            n += b == kColour;
        return n;
    }
    bool unchanged() const {
        for (uint8_t b : buffer) {
            if (b != kUntouched)
                return false;
        }
        return true;
    }
    std::vector<uint8_t> buffer;
};

struct RectCase {
    const char* name;
    Quad quad;
    int left, right, top, bottom;  // expected filled columns left..right, rows top..bottom
};

TEST_F(Filler, FillsExactlyTheExpectedRectangle) {
    const RectCase cases[] = {
        {"square clockwise", {10, 10, 20, 10, 20, 20, 10, 20}, 10, 19, 10, 19},
        {"square reversed", {10, 20, 20, 20, 20, 10, 10, 10}, 10, 19, 10, 19},
        {"square from another corner", {20, 20, 10, 20, 10, 10, 20, 10}, 10, 19, 10, 19},
        {"full screen", {0, 0, 319, 0, 319, 199, 0, 199}, 0, 318, 0, 198},
        {"clipped top left", {-10, -10, 10, -10, 10, 10, -10, 10}, 0, 9, 0, 9},
        {"clipped bottom right", {310, 190, 330, 190, 330, 210, 310, 210}, 310, 318, 190, 199},
        {"the cube's back face", {130, 70, 190, 70, 190, 130, 130, 130}, 130, 189, 70, 129},
    };
    for (const RectCase& c : cases) {
        SetUp();
        fillQuad(c.quad, kColour);
        int wrong = 0;
        for (int y = 0; y < kWorkBufferRows; ++y) {
            for (int x = 0; x < kScreenWidth; ++x) {
                const bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
                wrong += at(x, y) != (inside ? kColour : kUntouched);
            }
        }
        EXPECT_EQ(wrong, 0) << c.name;
        EXPECT_EQ(filled(), (c.right - c.left + 1) * (c.bottom - c.top + 1)) << c.name;
    }
}

TEST_F(Filler, DiamondFillsFiveThousandPixelsSymmetrically) {
    fillQuad(Quad{100, 50, 150, 100, 100, 150, 50, 100}, kColour);
    EXPECT_EQ(filled(), 5000);
    // Row 50 + d holds the columns 100 - d .. 99 + d on the upper half.
    for (int d = 0; d < 50; ++d) {
        const int y = 50 + d;
        for (int x = 0; x < kScreenWidth; ++x) {
            const bool inside = x >= 100 - d && x <= 99 + d;
            ASSERT_EQ(at(x, y) == kColour, inside) << x << "," << y;
        }
    }
}

TEST_F(Filler, QuadsWithoutAreaFillNothing) {
    const Quad flat[] = {
        {10, 50, 200, 50, 120, 50, 30, 50},  // four corners on one row
        {40, 10, 40, 90, 40, 150, 40, 30},   // four corners on one column: spans of length 0
        {77, 77, 77, 77, 77, 77, 77, 77},    // one point
    };
    for (const Quad& q : flat) {
        SetUp();
        fillQuad(q, kColour);
        EXPECT_TRUE(unchanged()) << q.x0 << "," << q.y0;
    }
}

TEST_F(Filler, NothingIsFilledBeforeTheClipRowsAreOpened) {
    closeClipRows();
    EXPECT_EQ(clipTop, 0);
    EXPECT_EQ(clipBottom, 0);
    fillQuad(Quad{0, 0, 319, 0, 319, 199, 0, 199}, kColour);
    EXPECT_TRUE(unchanged());
    resetClipRows();
    EXPECT_EQ(clipTop, 0);
    EXPECT_EQ(clipBottom, 200);
}

TEST_F(Filler, TracedEdgeRecordsFromTheFirstPointToOneShortOfTheLast) {
    // (0,0), (0,0), (1,0), (2,0), (3,1), (4,1), (5,1), (6,2), (7,2), (8,2), (9,2).
    resetEdges();
    traceEdge(0, 0, 10, 3);
    EXPECT_EQ(LeftEdge[0], 0);
    EXPECT_EQ(RightEdge[0], 2);
    EXPECT_EQ(LeftEdge[1], 3);
    EXPECT_EQ(RightEdge[1], 5);
    EXPECT_EQ(LeftEdge[2], 6);
    EXPECT_EQ(RightEdge[2], 9);
    for (int y = 3; y < kEdgeRows; ++y) {
        ASSERT_EQ(LeftEdge[y], 320) << y;
        ASSERT_EQ(RightEdge[y], 0) << y;
    }
    // Backwards: (10,3), (10,3), (9,3), (8,3), (7,2) .. (5,2), (4,1) .. (1,1); row 0 is left out.
    resetEdges();
    traceEdge(10, 3, 0, 0);
    EXPECT_EQ(LeftEdge[3], 8);
    EXPECT_EQ(RightEdge[3], 10);
    EXPECT_EQ(LeftEdge[2], 5);
    EXPECT_EQ(RightEdge[2], 7);
    EXPECT_EQ(LeftEdge[1], 1);
    EXPECT_EQ(RightEdge[1], 4);
    EXPECT_EQ(LeftEdge[0], 320);
    EXPECT_EQ(RightEdge[0], 0);
    // A single point is recorded.
    resetEdges();
    traceEdge(5, 6, 5, 6);
    EXPECT_EQ(LeftEdge[6], 5);
    EXPECT_EQ(RightEdge[6], 5);
}

TEST_F(Filler, TracerSkipsRowsOutsideTheClipRows) {
    resetEdges();
    traceEdge(0, -5, 0, 205);
    for (int y = 0; y < kEdgeRows; ++y) {
        ASSERT_EQ(LeftEdge[y], 0) << y;
        ASSERT_EQ(RightEdge[y], 0) << y;
    }
}

TEST_F(Filler, RowsEntirelyOffScreenFillNothing) {
    const Quad off[] = {
        {-50, 10, -20, 10, -20, 20, -50, 20},  // left of column 0
        {340, 10, 380, 10, 380, 20, 340, 20},  // right of column 319
        {10, -40, 30, -40, 30, -10, 10, -10},  // above row 0
        {10, 210, 30, 210, 30, 240, 10, 240},  // below row 199
        {-900000, -5, -800000, 0, -800000, 9, -900000, 9},
    };
    for (const Quad& q : off) {
        SetUp();
        fillQuad(q, kColour);
        EXPECT_TRUE(unchanged()) << q.x0 << "," << q.y0;
    }
    // A quad reaching from far left to far right fills columns 0..318 only.
    SetUp();
    fillQuad(Quad{-1000, 5, 1000, 5, 1000, 8, -1000, 8}, kColour);
    EXPECT_EQ(filled(), 319 * 3);
    EXPECT_EQ(at(319, 6), kUntouched);
}

TEST_F(Filler, LaterQuadsPaintOverEarlierOnes) {
    fillQuad(Quad{10, 10, 30, 10, 30, 30, 10, 30}, 1);
    fillQuad(Quad{20, 20, 40, 20, 40, 40, 20, 40}, 2);
    EXPECT_EQ(at(15, 15), 1);
    EXPECT_EQ(at(25, 25), 2);
    EXPECT_EQ(at(29, 29), 2);
    EXPECT_EQ(at(35, 35), 2);
    EXPECT_EQ(at(35, 15), kUntouched);
}

TEST_F(Filler, SpanNeverWritesOutsideItsRow) {
    resetEdges();
    LeftEdge[5] = -100;
    RightEdge[5] = 1000;
    fillSpan(5, kColour);
    EXPECT_EQ(filled(), 320);
    for (int x = 0; x < kScreenWidth; ++x)
        EXPECT_EQ(at(x, 5), kColour);
    LeftEdge[6] = 200;
    RightEdge[6] = 100;  // right end before the left end
    fillSpan(6, kColour);
    fillSpan(-1, kColour);
    fillSpan(200, kColour);
    EXPECT_EQ(filled(), 320);
}

// The tracer by its definition, one point a step (both error terms start at 0, a coordinate
// moves when its term exceeds the longer difference), into tables of its own.
void traceByDefinition(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t top, int32_t bottom,
                       std::vector<int32_t>& left, std::vector<int32_t>& right) {
    const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    const int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    const int64_t n = std::max(ax, ay);
    int64_t ex = 0, ey = 0, x = x0, y = y0;
    for (int64_t step = 0; step <= n; ++step) {
        if (y >= top && y < bottom && y >= 0 && y < 200) {
            left[size_t(y)] = std::min<int32_t>(left[size_t(y)], int32_t(x));
            right[size_t(y)] = std::max<int32_t>(right[size_t(y)], int32_t(x));
        }
        ex += ax;
        ey += ay;
        if (ex > n) {
            ex -= n;
            x += dx > 0 ? 1 : -1;
        }
        if (ey > n) {
            ey -= n;
            y += dy > 0 ? 1 : -1;
        }
    }
}

TEST_F(Filler, TracerAndFillerMatchTheirDefinitionOnRandomQuads) {
    std::mt19937 random(5);
    // Corners near the screen and far off it (the definition steps through every point, so
    // "far" stays within reach of it).
    auto coordinate = [&](int32_t span) {
        if (random() % 4 == 0)
            return int32_t(random() % 200001) - 100000;
        return int32_t(random() % uint32_t(3 * span)) - span;
    };
    long mismatches = 0;
    for (int i = 0; i < 3000; ++i) {
        const int32_t top = int32_t(random() % 60), bottom = 140 + int32_t(random() % 80);
        clipTop = top;
        clipBottom = bottom;
        int32_t c[8];
        for (int k = 0; k < 8; ++k)
            c[k] = i % 3 == 0 ? coordinate(k % 2 ? 200 : 320)
                              : int32_t(random() % (k % 2 ? 240 : 400)) - 40;
        std::vector<int32_t> left(200, 320), right(200, 0);
        for (int e = 0; e < 4; ++e) {
            const int f = (e + 1) % 4;
            traceByDefinition(c[2 * e], c[2 * e + 1], c[2 * f], c[2 * f + 1], top, bottom, left,
                              right);
        }
        const int32_t high = std::max(std::min({c[1], c[3], c[5], c[7]}), top);
        const int32_t low = std::min(std::max({c[1], c[3], c[5], c[7]}), bottom);
        std::vector<uint8_t> expected(buffer.size(), kUntouched);
        for (int y = 0; y < 200; ++y) {
            left[size_t(y)] = std::max(left[size_t(y)], 0);
            right[size_t(y)] = std::min(right[size_t(y)], 319);
            if (y >= high && y < low && right[size_t(y)] > left[size_t(y)])
                std::fill_n(expected.begin() + y * 320 + left[size_t(y)],
                            right[size_t(y)] - left[size_t(y)], kColour);
        }
        std::fill(buffer.begin(), buffer.end(), kUntouched);
        fillQuad(Quad{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]}, kColour);
        const bool same = buffer == expected &&
                          std::equal(left.begin(), left.end(), std::begin(LeftEdge)) &&
                          std::equal(right.begin(), right.end(), std::begin(RightEdge));
        mismatches += !same;
    }
    resetClipRows();
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
