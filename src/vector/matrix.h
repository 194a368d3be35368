// The geometry of the vector engine: 4x4 matrices of doubles (row-major, points as row vectors
// multiplied from the left), the object rotation built from three angles, the transformation of
// the eight vertices of a solid and their orthographic projection to screen coordinates.
#pragma once

#include <cstdint>

// Element (r, c) is element 4r + c. Row 3 is the translation.
using Matrix4 = double[16];

struct Vertex3 {
    double x;
    double y;
    double z;
};

struct ScreenPoint {
    int32_t x;  // column
    int32_t y;  // row
};

constexpr int kSolidVertices = 8;

extern Matrix4 ObjectMatrix;
extern double angleX;
extern double angleY;
extern double angleZ;
extern Vertex3 ModelVertices[kSolidVertices];
extern Vertex3 ViewVertices[kSolidVertices];
extern ScreenPoint ScreenPoints[kSolidVertices];

void matrixZero(Matrix4 m);
void matrixIdentity(Matrix4 m);
void matrixCopy(Matrix4 dst, const Matrix4 src);
// dst = a x b; dst may be a or b.
void matrixMultiply(Matrix4 dst, const Matrix4 a, const Matrix4 b);
// out = (x, y, z, 1) x m, its first three components.
void transformPoint(const Matrix4 m, double x, double y, double z, Vertex3* out);
// ObjectMatrix = Rz x Ry x Rx from the three angles; ViewVertices from ModelVertices.
void transformObject();
// ScreenPoints from ViewVertices: the view origin on column 160, row 100, y upward.
void projectVertices();

// Puts the angles back to their program-start values (a fresh program; tests).
void resetAngles();
