#pragma once
// 4x4 single-precision matrix, stored row-major: element (row, col) is m[4 * row + col].
//
// Two conventions appear in the code that uses this type, and both are supported explicitly:
//  - column-vector convention (TransformPoint, TransformDirection): p' = M p, the translation sits
//    in column 3 (elements (0,3), (1,3), (2,3));
//  - row-vector convention (TransformPointRowVector, TransformDirectionRowVector): p' = p M, the
//    translation sits in row 3 (elements (3,0), (3,1), (3,2)).
// A matrix built for one convention serves the other once transposed.
#include "platform/math/vector3.h"

namespace orvel::math
{
class Matrix4x4
{
public:
    float m[16];

    // The identity matrix.
    Matrix4x4();
    // Sixteen floats in row-major order; a null pointer gives the identity.
    explicit Matrix4x4(const float* values);
    Matrix4x4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20,
              float m21, float m22, float m23, float m30, float m31, float m32, float m33);

    static Matrix4x4 IdentityMatrix() { return Matrix4x4(); }

    float& operator()(int row, int col) { return m[Index(row, col)]; }
    float operator()(int row, int col) const { return m[Index(row, col)]; }

    const float* Data() const { return m; }
    float* Data() { return m; }

    // Sets this matrix to the identity, in place.
    void Identity();
    // Transposes in place.
    void Transpose();
    Matrix4x4 Transposed() const;

    // Writes the inverse into `out` and returns true. Returns false and leaves `out` untouched when
    // the matrix is singular to within single precision (its determinant, after scaling every row
    // and column to a largest magnitude of 1, is below 1e-6 in magnitude) or holds a non-finite
    // element. The scaling makes the test independent of units: a box of 1 mm or of 1000 km, or an
    // affine transform with a large translation, is judged alike. The inverse is computed in double.
    bool Inverse(Matrix4x4& out) const;
    // The inverse; for a singular matrix the identity (and a warning the first time this happens).
    Matrix4x4 Inverse() const;

    // Computed in double; a value beyond the float range becomes an infinity of its sign.
    float Determinant() const;

    // Column-vector convention, affine (the fourth row is ignored, no division by w):
    // result_i = sum_j M(i,j) p_j + M(i,3).
    Vector3 TransformPoint(const Vector3& p) const;
    // result_i = sum_j M(i,j) d_j.
    Vector3 TransformDirection(const Vector3& d) const;
    // Row-vector convention, affine (the fourth column is ignored):
    // result_j = sum_i p_i M(i,j) + M(3,j).
    Vector3 TransformPointRowVector(const Vector3& p) const;
    // result_j = sum_i d_i M(i,j).
    Vector3 TransformDirectionRowVector(const Vector3& d) const;

    bool operator==(const Matrix4x4& o) const;
    bool operator!=(const Matrix4x4& o) const { return !(*this == o); }

    // The transform from oblique texture coordinates (u, v, w), each 0 to 1 across the volume, to
    // cartesian metres. With a = principalAxis (0, 1 or 2; anything else is treated as 2 with a
    // warning) and the cross axes a1 = (a + 1) mod 3, a2 = (a + 2) mod 3, the three edges of the
    // volume are:
    //   U = extents[a1] * e(a1)                                    (u runs along axis a1)
    //   V = extents[a2] * s / s[a2],  s = secondaryDirection       (v runs along s)
    //   W = extents[a]  * d / d[a],   d = principalDirection       (w runs along d)
    // and the point is origin + u U + v V + w W. So w moves one full extent along the principal axis
    // while it shears along the principal direction, and v likewise along the secondary direction.
    // With principalAxis 2, principalDirection (0, 0, 1) and secondaryDirection (0, 1, 0) the shear
    // vanishes and (u, v, w) maps to origin + extents * (u, v, w) component by component.
    // A direction whose component along its own axis is below 1e-6 in magnitude (or not finite)
    // cannot span the volume; it is replaced by that axis (no shear) and a warning is printed.
    //
    // Storage: the ROW-VECTOR convention. Rows 0, 1, 2 hold U, V, W and row 3 holds (origin, 1), so
    // TransformPointRowVector((u, v, w)) gives the cartesian point. Transposing the result gives the
    // column-vector form (translation in column 3), the form of the other cloud-space transforms.
    static Matrix4x4 ObliqueToCartesianTransform(int principalAxis, const Vector3& principalDirection,
                                                 const Vector3& secondaryDirection, const Vector3& origin,
                                                 const Vector3& extents);

private:
    // Out-of-range rows or columns are reported and mapped to element 0 (no out-of-bounds access).
    static int Index(int row, int col)
    {
        if ((unsigned)row < 4u && (unsigned)col < 4u)
            return 4 * row + col;
        return BadIndex();
    }
    static int BadIndex();
};

static_assert(sizeof(Matrix4x4) == 64, "Matrix4x4 is sixteen floats");

// result = a * b, the ordinary row-by-column product: result(i,j) = sum_k a(i,k) b(k,j).
// `result` may be the same object as `a` or `b`.
void Multiply(Matrix4x4& result, const Matrix4x4& a, const Matrix4x4& b);
Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b);
} // namespace orvel::math
