/*
 * Implements a row-major 4x4 float matrix: construction, products, inversion, and point and
 * direction transforms for both vector conventions. Determinants and inverses go through glm in
 * double precision, with ToGlm swapping the index order on the way in and the inverse loop
 * swapping it back. Inversion first judges singularity on a rescaled copy, then inverts the
 * original values. The product and the inverse are built in local arrays and copied out last, so a
 * destination may also be an operand.
 */
#include "platform/math/matrix4x4.h"

#include "platform/base/runtimeerror.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#define GLM_FORCE_CTOR_INIT
#include <glm/glm.hpp>
#include <glm/gtc/matrix_inverse.hpp>

namespace orvel::math
{
namespace
{
// Our storage is row-major; glm is column-major, so element (r, c) of ours is g[c][r].
glm::dmat4 ToGlm(const float* m)
{
    // In double, a product of four float elements, at most about 1e154, cannot overflow.
    glm::dmat4 g;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            g[c][r] = m[4 * r + c];
    return g;
}

// Determinant after scaling each row, then each column, to a largest magnitude of 1.
// Returns 0 for a matrix with a zero row or column.
double EquilibratedDeterminant(const float* m)
{
    // Scaling keeps the singularity test independent of units: a uniform scale of 0.001 has a
    // plain determinant of 1e-9, yet gives 1 here. The value serves only that test, as it is not
    // the matrix's real determinant.
    double a[4][4];
    for (int r = 0; r < 4; ++r)
    {
        double big = 0.0;
        for (int c = 0; c < 4; ++c)
            big = std::max(big, std::fabs(double(m[4 * r + c])));
        if (big == 0.0)
            return 0.0;
        for (int c = 0; c < 4; ++c)
            a[r][c] = m[4 * r + c] / big;
    }
    // Columns are scaled after the rows, so this pass works on the scaled copy in a, and a row's
    // largest magnitude may end up above 1 again.
    for (int c = 0; c < 4; ++c)
    {
        double big = 0.0;
        for (int r = 0; r < 4; ++r)
            big = std::max(big, std::fabs(a[r][c]));
        if (big == 0.0)
            return 0.0;
        for (int r = 0; r < 4; ++r)
            a[r][c] /= big;
    }
    glm::dmat4 g;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            g[c][r] = a[r][c];
    return glm::determinant(g);
}

// Compared with the equilibrated determinant, never with the plain one, which would reject small
// but regular scales.
constexpr double kSingularThreshold = 1e-6;
} // namespace

Matrix4x4::Matrix4x4() { Identity(); }

Matrix4x4::Matrix4x4(const float* values)
{
    // A non-null pointer must give 16 readable floats in row-major order.
    if (values)
        std::memcpy(m, values, sizeof(m));
    else
        Identity();
}

Matrix4x4::Matrix4x4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                     float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
    : m{m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33}
{
}

int Matrix4x4::BadIndex()
{
    ORVEL_ASSERT_TEXT(false, "Matrix4x4 row and column in 0..3");
    return 0;
}

void Matrix4x4::Identity()
{
    // The diagonal sits at indices 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void Matrix4x4::Transpose()
{
    // j starts above the diagonal so that each pair is swapped once; a full loop would swap
    // everything back.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            std::swap(m[4 * i + j], m[4 * j + i]);
}

Matrix4x4 Matrix4x4::Transposed() const
{
    Matrix4x4 t(*this);
    t.Transpose();
    return t;
}

float Matrix4x4::Determinant() const
{
    double d = glm::determinant(ToGlm(m));
    // Converting a double beyond the float range is undefined, so such values become a signed
    // infinity first. A NaN fails this comparison and falls through.
    if (std::fabs(d) > double(std::numeric_limits<float>::max()))
        return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return float(d); // NaN stays NaN
}

bool Matrix4x4::Inverse(Matrix4x4& out) const
{
    // Has to precede the scaling, because std::max(big, NaN) keeps big and would let a NaN pass
    // unnoticed there.
    for (float v : m)
        if (!std::isfinite(v))
            return false;
    double eq = EquilibratedDeterminant(m);
    // Written as a negated >= so that a NaN determinant also counts as singular.
    if (!(std::fabs(eq) >= kSingularThreshold))
        return false;
    glm::dmat4 inv = glm::inverse(ToGlm(m));
    float result[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            double v = inv[c][r];
            // A regular matrix can still have an inverse too large for float: a diagonal of
            // (1e-40, 1, 1, 1) passes the determinant test but needs 1e40. Returning here leaves
            // out untouched.
            if (!(std::fabs(v) <= double(std::numeric_limits<float>::max())))
                return false;
            result[4 * r + c] = float(v);
        }
    std::memcpy(out.m, result, sizeof(result));
    return true;
}

Matrix4x4 Matrix4x4::Inverse() const
{
    Matrix4x4 out;
    if (!Inverse(out))
    {
        // The flag is shared by all matrices, so a singular matrix met every frame does not flood
        // the log.
        static bool warned = false;
        if (!warned)
        {
            warned = true;
            ORVEL_WARN("Matrix4x4::Inverse: singular matrix, using the identity");
        }
        out.Identity();
    }
    return out;
}

Vector3 Matrix4x4::TransformPoint(const Vector3& p) const
{
    // Column-vector form, M p, with the translation in the last column (m[3], m[7], m[11]). The
    // bottom row is ignored and there is no divide by w, so this suits affine matrices, not
    // projections.
    return Vector3(m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                   m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]);
}

Vector3 Matrix4x4::TransformDirection(const Vector3& d) const
{
    return Vector3(m[0] * d.x + m[1] * d.y + m[2] * d.z, m[4] * d.x + m[5] * d.y + m[6] * d.z,
                   m[8] * d.x + m[9] * d.y + m[10] * d.z);
}

Vector3 Matrix4x4::TransformPointRowVector(const Vector3& p) const
{
    // Row-vector form, p M, with the translation in the last row (m[12] to m[14]), the layout that
    // ObliqueToCartesianTransform builds. The last column is ignored, again without a divide by w.
    return Vector3(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                   p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]);
}

Vector3 Matrix4x4::TransformDirectionRowVector(const Vector3& d) const
{
    return Vector3(d.x * m[0] + d.y * m[4] + d.z * m[8], d.x * m[1] + d.y * m[5] + d.z * m[9],
                   d.x * m[2] + d.y * m[6] + d.z * m[10]);
}

bool Matrix4x4::operator==(const Matrix4x4& o) const
{
    // Exact comparison without tolerance: 0 equals -0, and a matrix holding a NaN is not equal
    // even to itself.
    for (int i = 0; i < 16; ++i)
        if (m[i] != o.m[i])
            return false;
    return true;
}

Matrix4x4 Matrix4x4::ObliqueToCartesianTransform(int principalAxis, const Vector3& principalDirection,
                                                 const Vector3& secondaryDirection, const Vector3& origin,
                                                 const Vector3& extents)
{
    int a = principalAxis;
    if (a < 0 || a > 2)
    {
        ORVEL_WARN("ObliqueToCartesianTransform: principal axis " << principalAxis << " is not 0, 1 or 2; using 2");
        a = 2;
    }
    // The other two axes follow cyclically: principal axis 2 gives 0 and 1, principal axis 0 gives
    // 1 and 2.
    const int a1 = (a + 1) % 3;
    const int a2 = (a + 2) % 3;

    // An edge direction scaled so that its component along `axis` is 1; the bare axis when the
    // direction has no usable component along it.
    auto edge = [](const Vector3& dir, int axis, const char* name) {
        Vector3 e;
        float along = dir[axis];
        bool finite = std::isfinite(dir.x) && std::isfinite(dir.y) && std::isfinite(dir.z);
        if (!finite || !(std::fabs(along) >= 1e-6f))
        {
            ORVEL_WARN("ObliqueToCartesianTransform: the " << name << " direction (" << dir.x << ", " << dir.y << ", "
                                                           << dir.z << ") has no component along axis " << axis
                                                           << "; using the axis itself");
            e[axis] = 1.0f;
            return e;
        }
        // For direction (1, 0, 2) along axis 2 this gives (0.5, 0, 1); an extent of 10 then makes
        // the edge (5, 0, 10). The extent thus measures the span along the axis, not the length of
        // the slanted edge.
        e = dir / along;
        e[axis] = 1.0f;
        return e;
    };

    Vector3 u;
    u[a1] = extents[a1];
    Vector3 v = edge(secondaryDirection, a2, "secondary") * extents[a2];
    Vector3 w = edge(principalDirection, a, "principal") * extents[a];

    // For row vectors, (0, 0, 0) maps to origin and (1, 1, 1) to origin + u + v + w. The third
    // input coordinate follows the principal direction whichever axis that is.
    return Matrix4x4(u.x, u.y, u.z, 0.0f, v.x, v.y, v.z, 0.0f, w.x, w.y, w.z, 0.0f, origin.x, origin.y, origin.z, 1.0f);
}

void Multiply(Matrix4x4& result, const Matrix4x4& a, const Matrix4x4& b)
{
    // Writing straight into result would corrupt elements still to be read when it is the same
    // object as a or b.
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[4 * i + k] * b.m[4 * k + j];
            r[4 * i + j] = sum;
        }
    std::memcpy(result.m, r, sizeof(r));
}

Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b)
{
    Matrix4x4 r;
    Multiply(r, a, b);
    return r;
}
} // namespace orvel::math
