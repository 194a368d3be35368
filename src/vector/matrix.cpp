/*
 * Turns the solid's model vertices into screen points in two steps that share global arrays.
 * transformObject builds ObjectMatrix from the three angles and fills ViewVertices;
 * projectVertices then reads those, so it must run second. Points are row vectors multiplied from
 * the left, with any translation in the matrix's fourth row. Both steps charge a fixed number of
 * cycles per call.
 */
#include "vector/matrix.h"

#include <cmath>

#include "platform/pc.h"

namespace {

// In radians. The globals' initial values and resetAngles share these constants, so a reset
// restores exactly the starting pose.
constexpr double kStartAngleX = -0.25;
constexpr double kStartAngleY = 0.25;
constexpr double kStartAngleZ = 0.0;
constexpr int32_t kOriginColumn = 160;
constexpr int32_t kOriginRow = 100;

// 486 cycles: three sines and cosines, three products and eight point transforms on the FPU;
// the eight truncations of the projection.
constexpr uint64_t kTransformCycles = 1800;
constexpr uint64_t kProjectCycles = 200;

double& at(Matrix4 m, int r, int c) {
    return m[4 * r + c];
}
double at(const Matrix4 m, int r, int c) {
    return m[4 * r + c];
}

// A positive angle turns the y axis towards z: the point (0, 1, 0) becomes (0, cos, sin).
void rotationX(Matrix4 m, double angle) {
    const double co = std::cos(angle), si = std::sin(angle);
    matrixIdentity(m);
    at(m, 1, 1) = co;
    at(m, 1, 2) = si;
    at(m, 2, 1) = -si;
    at(m, 2, 2) = co;
}

void rotationY(Matrix4 m, double angle) {
    const double co = std::cos(angle), si = std::sin(angle);
    matrixIdentity(m);
    at(m, 0, 0) = co;
    at(m, 0, 2) = -si;
    at(m, 2, 0) = si;
    at(m, 2, 2) = co;
}

void rotationZ(Matrix4 m, double angle) {
    const double co = std::cos(angle), si = std::sin(angle);
    matrixIdentity(m);
    at(m, 0, 0) = co;
    at(m, 0, 1) = si;
    at(m, 1, 0) = -si;
    at(m, 1, 1) = co;
}

}  // namespace

Matrix4 ObjectMatrix = {};
double angleX = kStartAngleX;
double angleY = kStartAngleY;
double angleZ = kStartAngleZ;
Vertex3 ModelVertices[kSolidVertices] = {};
Vertex3 ViewVertices[kSolidVertices] = {};
ScreenPoint ScreenPoints[kSolidVertices] = {};

void resetAngles() {
    angleX = kStartAngleX;
    angleY = kStartAngleY;
    angleZ = kStartAngleZ;
}

void matrixZero(Matrix4 m) {
    for (int i = 0; i < 16; ++i)
        m[i] = 0.0;
}

void matrixIdentity(Matrix4 m) {
    matrixZero(m);
    m[0] = 1.0;
    m[5] = 1.0;
    m[10] = 1.0;
    m[15] = 1.0;
}

void matrixCopy(Matrix4 dst, const Matrix4 src) {
    for (int i = 0; i < 16; ++i)
        dst[i] = src[i];
}

void matrixMultiply(Matrix4 dst, const Matrix4 a, const Matrix4 b) {
    // Formed in a local matrix first, so that dst may be one of the operands.
    Matrix4 product;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // The order of the additions decides how the doubles round, so reordering the terms
            // can change the last bits.
            double sum = at(a, r, 1) * at(b, 1, c) + at(a, r, 0) * at(b, 0, c);
            sum = sum + at(a, r, 2) * at(b, 2, c);
            sum = sum + at(a, r, 3) * at(b, 3, c);
            at(product, r, c) = sum;
        }
    }
    matrixCopy(dst, product);
}

// Treats the point as having a fourth coordinate of 1, which is why row 3 is added unscaled. The
// matrix's fourth column is not read.
void transformPoint(const Matrix4 m, double x, double y, double z, Vertex3* out) {
    double result[3];
    for (int c = 0; c < 3; ++c) {
        double sum = y * at(m, 1, c) + x * at(m, 0, c);
        sum = sum + z * at(m, 2, c);
        sum = sum + at(m, 3, c);
        result[c] = sum;
    }
    out->x = result[0];
    out->y = result[1];
    out->z = result[2];
}

void transformObject() {
    Matrix4 rotation;
    // Starting from identity on each call keeps rounding errors from building up; the angles are
    // absolute, not steps.
    matrixIdentity(ObjectMatrix);
    rotationX(rotation, angleX);
    // Each new rotation goes on the left, so with row vectors it acts before the earlier ones: a
    // vertex is turned about z first, then y, then x.
    matrixMultiply(ObjectMatrix, rotation, ObjectMatrix);
    rotationY(rotation, angleY);
    matrixMultiply(ObjectMatrix, rotation, ObjectMatrix);
    rotationZ(rotation, angleZ);
    matrixMultiply(ObjectMatrix, rotation, ObjectMatrix);
    for (int i = 0; i < kSolidVertices; ++i) {
        const Vertex3& v = ModelVertices[i];
        transformPoint(ObjectMatrix, v.x, v.y, v.z, &ViewVertices[i]);
    }
    platform::spendCycles(kTransformCycles);
}

namespace {

// Truncation toward zero, then the origin added; a point so far off that the sum leaves the
// 32-bit range saturates there (it is off-screen either way).
int32_t toScreen(int32_t origin, double value) {
    constexpr double kLimit = 2147483648.0;
    int64_t whole = 0;
    // Only NaN differs from itself; it lands on the origin.
    if (value != value) {
        whole = 0;
    } else if (value <= -kLimit) {
        whole = INT32_MIN;
    } else if (value >= kLimit) {
        whole = INT32_MAX;
    } else {
        whole = int64_t(value);
    }
    // Summed in 64 bits so that the origin cannot overflow a saturated value. With origin 160,
    // 10.9 gives 170 and -10.9 gives 150.
    const int64_t sum = origin + whole;
    if (sum < INT32_MIN)
        return INT32_MIN;
    if (sum > INT32_MAX)
        return INT32_MAX;
    return int32_t(sum);
}

}  // namespace

// A parallel projection: z is ignored, so depth does not change a point's place or the solid's
// size.
void projectVertices() {
    for (int i = 0; i < kSolidVertices; ++i) {
        ScreenPoints[i].x = toScreen(kOriginColumn, ViewVertices[i].x);
        // Negated because rows count downwards while view y points up: y = 30 lands on row 70.
        ScreenPoints[i].y = toScreen(kOriginRow, -ViewVertices[i].y);
    }
    platform::spendCycles(kProjectCycles);
}
