/*
 * Implements the vector, quaternion, matrix and dual quaternion arithmetic for transforms. Euler
 * angles are in degrees, and conversions between them, quaternions and matrices go through a 3x3
 * rotation for column vectors. AMatrix stores the transpose of that, for row vectors, with
 * translation in the last row. Matrix setters that change one part read the others back and
 * rebuild the whole, so GetT, GetS and GetQ must agree with SetTRS and SetTQS. Dual quaternions
 * are summed, normalized and then applied to points.
 */
#include "applications/aerochron/fbx/fbxmath.h"
#include <glm/glm.hpp>

namespace orvel::fbx
{
namespace
{
constexpr double kDegrees = 180.0 / 3.14159265358979323846;
constexpr double kRadians = 3.14159265358979323846 / 180.0;

// 3x3 rotation for column vectors (c[row][col]) of Euler angles in degrees, XYZ order: Rz * Ry * Rx.
void EulerToColumnRotation(const Vector4& e, double c[3][3])
{
    // X turns first, then Y, then Z. For (0, 0, 90), c[1][0] is 1 and c[0][1] is -1, so the X axis
    // turns onto Y.
    const double sx = std::sin(e[0] * kRadians), cx = std::cos(e[0] * kRadians);
    const double sy = std::sin(e[1] * kRadians), cy = std::cos(e[1] * kRadians);
    const double sz = std::sin(e[2] * kRadians), cz = std::cos(e[2] * kRadians);
    c[0][0] = cy * cz;
    c[0][1] = cz * sx * sy - cx * sz;
    c[0][2] = cx * cz * sy + sx * sz;
    c[1][0] = cy * sz;
    c[1][1] = cx * cz + sx * sy * sz;
    c[1][2] = cx * sy * sz - cz * sx;
    c[2][0] = -sy;
    c[2][1] = cy * sx;
    c[2][2] = cx * cy;
}

Vector4 ColumnRotationToEuler(const double c[3][3])
{
    // Rounding can push the element slightly past 1 or -1, where asin would give NaN.
    const double s = c[2][0] < -1.0 ? -1.0 : (c[2][0] > 1.0 ? 1.0 : c[2][0]);
    const double y = std::asin(-s);
    double x, z;
    // Near 90 degrees of Y both atan2 calls below would get arguments close to zero, so the angles
    // would be noise. Gimbal lock example: (30, 90, 10) comes back as (20, 90, 0), the same
    // rotation.
    if (std::fabs(s) < 1.0 - 1e-12)
    {
        x = std::atan2(c[2][1], c[2][2]);
        z = std::atan2(c[1][0], c[0][0]);
    }
    else
    {
        // Gimbal lock: only x + z (or x - z) is defined; all of it goes to x.
        x = std::atan2(-c[1][2], c[1][1]);
        z = 0.0;
    }
    return Vector4(x * kDegrees, y * kDegrees, z * kDegrees, 0.0);
}

void QuaternionToColumnRotation(const Quaternion& q0, double c[3][3])
{
    Quaternion q = q0;
    // The formulas below hold for unit length only. A zero quaternion stays zero and yields the
    // identity.
    q.Normalize();
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    c[0][0] = 1 - 2 * (y * y + z * z);
    c[0][1] = 2 * (x * y - z * w);
    c[0][2] = 2 * (x * z + y * w);
    c[1][0] = 2 * (x * y + z * w);
    c[1][1] = 1 - 2 * (x * x + z * z);
    c[1][2] = 2 * (y * z - x * w);
    c[2][0] = 2 * (x * z - y * w);
    c[2][1] = 2 * (y * z + x * w);
    c[2][2] = 1 - 2 * (x * x + y * y);
}

Quaternion ColumnRotationToQuaternion(const double c[3][3])
{
    Quaternion q;
    const double trace = c[0][0] + c[1][1] + c[2][2];
    // Each branch divides by a component that is large in its case, which avoids dividing by
    // almost zero. A half turn about X has diagonal (1, -1, -1) and trace -1, so w is 0; the next
    // branch gets s = 4 and x = 1.
    if (trace > 0.0)
    {
        const double s = 0.5 / std::sqrt(trace + 1.0);
        q = Quaternion((c[2][1] - c[1][2]) * s, (c[0][2] - c[2][0]) * s, (c[1][0] - c[0][1]) * s, 0.25 / s);
    }
    else if (c[0][0] > c[1][1] && c[0][0] > c[2][2])
    {
        const double s = 2.0 * std::sqrt(1.0 + c[0][0] - c[1][1] - c[2][2]);
        q = Quaternion(0.25 * s, (c[0][1] + c[1][0]) / s, (c[0][2] + c[2][0]) / s, (c[2][1] - c[1][2]) / s);
    }
    else if (c[1][1] > c[2][2])
    {
        const double s = 2.0 * std::sqrt(1.0 + c[1][1] - c[0][0] - c[2][2]);
        q = Quaternion((c[0][1] + c[1][0]) / s, 0.25 * s, (c[1][2] + c[2][1]) / s, (c[0][2] - c[2][0]) / s);
    }
    else
    {
        const double s = 2.0 * std::sqrt(1.0 + c[2][2] - c[0][0] - c[1][1]);
        q = Quaternion((c[0][2] + c[2][0]) / s, (c[1][2] + c[2][1]) / s, 0.25 * s, (c[1][0] - c[0][1]) / s);
    }
    q.Normalize();
    return q;
}
} // namespace

// ---- Vector4 ----

Vector4 Vector4::operator+(const Vector4& o) const
{
    return Vector4(data[0] + o.data[0], data[1] + o.data[1], data[2] + o.data[2], data[3] + o.data[3]);
}

Vector4 Vector4::operator-(const Vector4& o) const
{
    return Vector4(data[0] - o.data[0], data[1] - o.data[1], data[2] - o.data[2], data[3] - o.data[3]);
}

Vector4 Vector4::operator*(double s) const
{
    return Vector4(data[0] * s, data[1] * s, data[2] * s, data[3] * s);
}

Vector4 Vector4::operator/(double s) const
{
    return Vector4(data[0] / s, data[1] / s, data[2] / s, data[3] / s);
}

Vector4& Vector4::operator+=(const Vector4& o)
{
    return *this = *this + o;
}

Vector4& Vector4::operator-=(const Vector4& o)
{
    return *this = *this - o;
}

bool Vector4::operator==(const Vector4& o) const
{
    return data[0] == o.data[0] && data[1] == o.data[1] && data[2] == o.data[2] && data[3] == o.data[3];
}

// Measures x, y and z only, because DotProduct leaves w out.
double Vector4::Length() const
{
    return std::sqrt(DotProduct(*this));
}

double Vector4::DotProduct(const Vector4& o) const
{
    return data[0] * o.data[0] + data[1] * o.data[1] + data[2] * o.data[2];
}

Vector4 Vector4::CrossProduct(const Vector4& o) const
{
    return Vector4(data[1] * o.data[2] - data[2] * o.data[1], data[2] * o.data[0] - data[0] * o.data[2],
                   data[0] * o.data[1] - data[1] * o.data[0], 0.0);
}

// ---- Quaternion ----

Quaternion Quaternion::operator*(const Quaternion& o) const
{
    // Hamilton product, where order matters: in a * b used with Rotate, b turns the vector first.
    const double x1 = data[0], y1 = data[1], z1 = data[2], w1 = data[3];
    const double x2 = o.data[0], y2 = o.data[1], z2 = o.data[2], w2 = o.data[3];
    return Quaternion(w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2, w1 * y2 - x1 * z2 + y1 * w2 + z1 * x2,
                      w1 * z2 + x1 * y2 - y1 * x2 + z1 * w2, w1 * w2 - x1 * x2 - y1 * y2 - z1 * z2);
}

Quaternion Quaternion::operator*(double s) const
{
    return Quaternion(data[0] * s, data[1] * s, data[2] * s, data[3] * s);
}

Quaternion Quaternion::operator+(const Quaternion& o) const
{
    return Quaternion(data[0] + o.data[0], data[1] + o.data[1], data[2] + o.data[2], data[3] + o.data[3]);
}

Quaternion Quaternion::operator-(const Quaternion& o) const
{
    return Quaternion(data[0] - o.data[0], data[1] - o.data[1], data[2] - o.data[2], data[3] - o.data[3]);
}

Quaternion& Quaternion::operator+=(const Quaternion& o)
{
    return *this = *this + o;
}

Quaternion& Quaternion::operator-=(const Quaternion& o)
{
    return *this = *this - o;
}

bool Quaternion::operator==(const Quaternion& o) const
{
    return data[0] == o.data[0] && data[1] == o.data[1] && data[2] == o.data[2] && data[3] == o.data[3];
}

double Quaternion::DotProduct(const Quaternion& o) const
{
    return data[0] * o.data[0] + data[1] * o.data[1] + data[2] * o.data[2] + data[3] * o.data[3];
}

double Quaternion::Length() const
{
    return std::sqrt(DotProduct(*this));
}

void Quaternion::Normalize()
{
    const double l = Length();
    // A zero quaternion has no direction and is left as it is.
    if (l > 0.0)
        *this = *this * (1.0 / l);
}

Quaternion Quaternion::Conjugate() const
{
    return Quaternion(-data[0], -data[1], -data[2], data[3]);
}

Quaternion Quaternion::Inverse() const
{
    // Dividing by the squared length makes this the inverse for any nonzero length, not just unit
    // quaternions. Zero gives zero instead of a division by zero.
    const double l2 = DotProduct(*this);
    if (l2 == 0.0)
        return Quaternion(0, 0, 0, 0);
    return Conjugate() * (1.0 / l2);
}

void Quaternion::ComposeSphericalXYZ(const Vector4& e)
{
    double c[3][3];
    EulerToColumnRotation(e, c);
    *this = ColumnRotationToQuaternion(c);
}

Vector4 Quaternion::DecomposeSphericalXYZ() const
{
    double c[3][3];
    QuaternionToColumnRotation(*this, c);
    return ColumnRotationToEuler(c);
}

Vector4 Quaternion::Rotate(const Vector4& v) const
{
    const Quaternion p(v[0], v[1], v[2], 0.0);
    // The true inverse cancels the quaternion's length, so a quaternion that is not normalized
    // still rotates without scaling.
    const Quaternion r = (*this) * p * Inverse();
    return Vector4(r[0], r[1], r[2], 0.0);
}

// ---- AMatrix ----

AMatrix::AMatrix()
{
    SetIdentity();
}

AMatrix::AMatrix(const Vector4& t, const Vector4& r, const Vector4& s)
{
    SetTRS(t, r, s);
}

void AMatrix::SetIdentity()
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            rows[i][j] = i == j ? 1.0 : 0.0;
}

void AMatrix::SetTRS(const Vector4& t, const Vector4& r, const Vector4& s)
{
    double c[3][3];
    EulerToColumnRotation(r, c);
    for (int i = 0; i < 3; ++i)
    {
        // Swapping the indices of `c` turns the column-vector rotation into row-vector form. Scale
        // multiplies whole rows, so a point is scaled first, then rotated, then moved.
        for (int j = 0; j < 3; ++j)
            rows[i][j] = s[i] * c[j][i];
        rows[i][3] = 0.0;
    }
    rows[3] = Vector4(t[0], t[1], t[2], 1.0);
}

void AMatrix::SetTQS(const Vector4& t, const Quaternion& q, const Vector4& s)
{
    double c[3][3];
    QuaternionToColumnRotation(q, c);
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            rows[i][j] = s[i] * c[j][i];
        rows[i][3] = 0.0;
    }
    rows[3] = Vector4(t[0], t[1], t[2], 1.0);
}

void AMatrix::SetT(const Vector4& t)
{
    rows[3] = Vector4(t[0], t[1], t[2], 1.0);
}

void AMatrix::SetR(const Vector4& r)
{
    // GetT and GetS return copies made before the rows are overwritten. Rebuilding from
    // translation, rotation and scale drops any shear, in SetQ and SetS too.
    SetTRS(GetT(), r, GetS());
}

void AMatrix::SetQ(const Quaternion& q)
{
    SetTQS(GetT(), q, GetS());
}

void AMatrix::SetS(const Vector4& s)
{
    SetTQS(GetT(), GetQ(), s);
}

Vector4 AMatrix::GetT() const
{
    return Vector4(rows[3][0], rows[3][1], rows[3][2], 1.0);
}

Vector4 AMatrix::GetS() const
{
    // Row lengths carry no sign, so a negative triple product, meaning a mirrored matrix, is
    // reported as a negative X scale. Unrotated scale (1, -2, 3) reads back as (-1, 2, 3), and
    // GetQ supplies the matching half turn about Z.
    Vector4 s(rows[0].Length(), rows[1].Length(), rows[2].Length(), 0.0);
    if (rows[0].CrossProduct(rows[1]).DotProduct(rows[2]) < 0.0)
        s[0] = -s[0];
    return s;
}

Quaternion AMatrix::GetQ() const
{
    // Dividing by the signed scale removes the mirroring, leaving a proper rotation for the
    // conversion. A row of zero scale has no direction, so the identity axis takes its place.
    const Vector4 s = GetS();
    double c[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            c[j][i] = s[i] != 0.0 ? rows[i][j] / s[i] : (i == j ? 1.0 : 0.0);
    return ColumnRotationToQuaternion(c);
}

Vector4 AMatrix::GetR() const
{
    return GetQ().DecomposeSphericalXYZ();
}

AMatrix AMatrix::Inverse() const
{
    // glm indexes columns first, so `g` holds the transpose. The inverse of a transpose is the
    // transpose of the inverse, so copying back with the same indices gives the right result.
    glm::dmat4 g;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            g[i][j] = rows[i][j];
    AMatrix out;
    const double det = glm::determinant(g);
    // A singular matrix, or one with a non-finite determinant, yields the identity that `out`
    // starts as.
    if (det == 0.0 || !std::isfinite(det))
        return out;
    const glm::dmat4 inv = glm::inverse(g);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.rows[i][j] = inv[i][j];
    return out;
}

AMatrix AMatrix::Transpose() const
{
    AMatrix out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.rows[i][j] = rows[j][i];
    return out;
}

AMatrix AMatrix::operator*(const AMatrix& b) const
{
    // Row vectors: p (A * B) = (p B) A, so the stored product is B's rows times A.
    AMatrix out;
    // The sum goes into a separate matrix because operator*= passes its own rows as an operand.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += b.rows[i][k] * rows[k][j];
            out.rows[i][j] = sum;
        }
    return out;
}

AMatrix& AMatrix::operator*=(const AMatrix& b)
{
    return *this = *this * b;
}

bool AMatrix::operator==(const AMatrix& o) const
{
    for (int i = 0; i < 4; ++i)
        if (rows[i] != o.rows[i])
            return false;
    return true;
}

bool AMatrix::IsIdentity(double threshold) const
{
    // The threshold is absolute and covers the translation row as well.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (std::fabs(rows[i][j] - (i == j ? 1.0 : 0.0)) > threshold)
                return false;
    return true;
}

Vector4 AMatrix::MultT(const Vector4& p) const
{
    Vector4 out;
    // Takes the point's w as 1 whatever p[3] holds, so translation always applies.
    for (int j = 0; j < 4; ++j)
        out[j] = p[0] * rows[0][j] + p[1] * rows[1][j] + p[2] * rows[2][j] + rows[3][j];
    return out;
}

Vector4 AMatrix::MultR(const Vector4& v) const
{
    // Scale and translation play no part. Each call decomposes the matrix, so for many vectors it
    // is cheaper to keep the result of GetQ.
    return GetQ().Rotate(v);
}

Vector4 NearestEulerXYZ(const Vector4& euler, const Vector4& reference)
{
    // Both triples describe the same rotation. For euler (180, 10, 180) and reference (0, 170, 0),
    // the second is (360, 170, 360), which whole turns bring to exactly the reference.
    const Vector4 candidates[2] = {Vector4(euler[0], euler[1], euler[2], 0.0),
                                   Vector4(euler[0] + 180.0, 180.0 - euler[1], euler[2] + 180.0, 0.0)};
    Vector4 best = candidates[0];
    double bestDistance = -1.0;
    for (const Vector4& c : candidates)
    {
        Vector4 shifted = c;
        double distance = 0.0;
        for (int i = 0; i < 3; ++i)
        {
            // Picks the whole turns that bring the angle within 180 degrees of the reference: 350
            // against -5 gives -1 turn, so -10. A non-finite result leaves the angle unshifted.
            const double turns = std::round((reference[i] - c[i]) / 360.0);
            if (std::isfinite(turns))
                shifted[i] = c[i] + turns * 360.0;
            const double d = shifted[i] - reference[i];
            distance += d * d;
        }
        // The negative start value marks that nothing is chosen yet. On a tie the angles as given
        // win.
        if (bestDistance < 0.0 || distance < bestDistance)
        {
            best = shifted;
            bestDistance = distance;
        }
    }
    return best;
}

// ---- DualQuaternion ----

DualQuaternion::DualQuaternion() : real(0, 0, 0, 0), dual(0, 0, 0, 0) {}

DualQuaternion::DualQuaternion(const Quaternion& rotation, const Vector4& t) : real(rotation)
{
    // The dual part is half of translation times rotation, which Deform undoes. With no rotation
    // and t = (2, 0, 0) it is (1, 0, 0, 0).
    dual = (Quaternion(t[0], t[1], t[2], 0.0) * rotation) * 0.5;
}

DualQuaternion DualQuaternion::operator*(double s) const
{
    DualQuaternion d;
    d.real = real * s;
    d.dual = dual * s;
    return d;
}

DualQuaternion DualQuaternion::operator+(const DualQuaternion& o) const
{
    // Signs are not aligned: q and -q are the same rotation but cancel in a sum, so a blend needs
    // its terms in the same hemisphere first.
    DualQuaternion d;
    d.real = real + o.real;
    d.dual = dual + o.dual;
    return d;
}

DualQuaternion DualQuaternion::operator-(const DualQuaternion& o) const
{
    DualQuaternion d;
    d.real = real - o.real;
    d.dual = dual - o.dual;
    return d;
}

DualQuaternion& DualQuaternion::operator+=(const DualQuaternion& o)
{
    return *this = *this + o;
}

DualQuaternion& DualQuaternion::operator-=(const DualQuaternion& o)
{
    return *this = *this - o;
}

void DualQuaternion::Normalize()
{
    // Both parts are divided by the length of the real part, which keeps the translation in
    // proportion to the rotation. A zero real part leaves the value unchanged.
    const double l = real.Length();
    if (l == 0.0)
        return;
    real = real * (1.0 / l);
    dual = dual * (1.0 / l);
}

Vector4 DualQuaternion::Deform(const Vector4& p) const
{
    // Rotation works at any nonzero length, but the translation below uses the conjugate as the
    // inverse, so the real part must have unit length; normalize a blended sum before this. The
    // point's w passes through unchanged.
    const Vector4 rotated = real.Rotate(p);
    const Quaternion t = (dual * real.Conjugate()) * 2.0;
    return Vector4(rotated[0] + t[0], rotated[1] + t[1], rotated[2] + t[2], p[3]);
}
} // namespace orvel::fbx
