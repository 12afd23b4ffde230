#pragma once
// Double-precision value types of the scene model: vectors, colours, the affine matrix, the quaternion and
// the dual quaternion, with the conventions of FBX files.
//
// Conventions:
// - Points and directions are `Vector4` (x, y, z, w); a control point has w = 1.
// - `AMatrix` holds four rows of four doubles and is applied to ROW vectors: p' = p M. Row 3 holds the
//   translation, so the sixteen doubles in memory put it at elements 12, 13 and 14.
// - The product A * B is the transform that applies B first and A last (p (A * B) = A(B(p))). So a node's
//   global transform is parentGlobal * local, and T * R * S scales, then rotates, then translates.
// - Euler angles are in degrees, in XYZ order: a point is rotated about X first, then Y, then Z.
// - `Quaternion` is (x, y, z, w) with w the scalar part.
#include <cmath>

namespace orvel::fbx
{
struct Vector2
{
    double data[2] = {0.0, 0.0};

    Vector2() = default;
    Vector2(double x, double y) : data{x, y} {}
    double& operator[](int i) { return data[i & 1]; }
    double operator[](int i) const { return data[i & 1]; }
    bool operator==(const Vector2& o) const { return data[0] == o.data[0] && data[1] == o.data[1]; }
};

// Three doubles: colours and the translation, rotation and scaling values of nodes.
struct Double3
{
    double data[3] = {0.0, 0.0, 0.0};

    Double3() = default;
    Double3(double x, double y, double z) : data{x, y, z} {}
    double& operator[](int i) { return data[Index(i)]; }
    double operator[](int i) const { return data[Index(i)]; }
    bool operator==(const Double3& o) const
    {
        return data[0] == o.data[0] && data[1] == o.data[1] && data[2] == o.data[2];
    }

private:
    static int Index(int i) { return (unsigned)i < 3u ? i : 0; }
};

struct Vector4
{
    double data[4] = {0.0, 0.0, 0.0, 0.0};

    Vector4() = default;
    Vector4(double x, double y, double z, double w = 1.0) : data{x, y, z, w} {}
    explicit Vector4(const Double3& v, double w = 1.0) : data{v[0], v[1], v[2], w} {}

    double& operator[](int i) { return data[i & 3]; }
    double operator[](int i) const { return data[i & 3]; }

    // Component-wise over all four components.
    Vector4 operator+(const Vector4& o) const;
    Vector4 operator-(const Vector4& o) const;
    Vector4 operator*(double s) const;
    Vector4 operator/(double s) const;
    Vector4& operator+=(const Vector4& o);
    Vector4& operator-=(const Vector4& o);
    bool operator==(const Vector4& o) const;
    bool operator!=(const Vector4& o) const { return !(*this == o); }

    // Over x, y and z only.
    double Length() const;
    double DotProduct(const Vector4& o) const;
    Vector4 CrossProduct(const Vector4& o) const;
};

class Quaternion
{
public:
    double data[4] = {0.0, 0.0, 0.0, 1.0};

    // The identity rotation.
    Quaternion() = default;
    Quaternion(double x, double y, double z, double w) : data{x, y, z, w} {}

    double& operator[](int i) { return data[i & 3]; }
    double operator[](int i) const { return data[i & 3]; }

    // The Hamilton product: (a * b) rotates by b first, then by a.
    Quaternion operator*(const Quaternion& o) const;
    Quaternion operator*(double s) const;
    Quaternion operator+(const Quaternion& o) const;
    Quaternion operator-(const Quaternion& o) const;
    Quaternion& operator+=(const Quaternion& o);
    Quaternion& operator-=(const Quaternion& o);
    bool operator==(const Quaternion& o) const;

    // Over all four components.
    double DotProduct(const Quaternion& o) const;
    double Length() const;
    // Scales to length 1; a zero quaternion stays zero.
    void Normalize();
    Quaternion Conjugate() const;
    // The conjugate divided by the squared length; a zero quaternion gives zero.
    Quaternion Inverse() const;

    // The rotation of Euler angles (degrees, XYZ order), and back (angles of the rotation).
    void ComposeSphericalXYZ(const Vector4& eulerDegrees);
    Vector4 DecomposeSphericalXYZ() const;
    // Rotates a direction (w ignored; the result has w 0).
    Vector4 Rotate(const Vector4& v) const;
};

class AMatrix
{
public:
    // The identity.
    AMatrix();
    AMatrix(const Vector4& translation, const Vector4& rotationDegrees, const Vector4& scaling);

    // Row r (row 3 is the translation).
    Vector4& operator[](int r) { return rows[r & 3]; }
    const Vector4& operator[](int r) const { return rows[r & 3]; }
    double Get(int r, int c) const { return rows[r & 3][c]; }
    void Set(int r, int c, double v) { rows[r & 3][c] = v; }
    // The sixteen doubles, row after row.
    double* Data() { return &rows[0].data[0]; }
    const double* Data() const { return &rows[0].data[0]; }

    void SetIdentity();
    // T * R * S from a translation, Euler angles (degrees, XYZ) and scaling factors (w components ignored).
    void SetTRS(const Vector4& translation, const Vector4& rotationDegrees, const Vector4& scaling);
    void SetTQS(const Vector4& translation, const Quaternion& rotation, const Vector4& scaling);
    // Each replaces one part and keeps the other two.
    void SetT(const Vector4& translation);
    void SetR(const Vector4& rotationDegrees);
    void SetQ(const Quaternion& rotation);
    void SetS(const Vector4& scaling);

    // The parts of T * R * S (w: 1 for the translation, 0 for rotation and scaling). Scaling is the length of
    // each of the first three rows, negated on x when the matrix mirrors; rotation is what remains.
    Vector4 GetT() const;
    Vector4 GetR() const;
    Quaternion GetQ() const;
    Vector4 GetS() const;

    // The inverse of the whole 4x4 matrix; a singular matrix gives the identity.
    AMatrix Inverse() const;
    AMatrix Transpose() const;
    // B applied first, then this one.
    AMatrix operator*(const AMatrix& b) const;
    AMatrix& operator*=(const AMatrix& b);
    bool operator==(const AMatrix& o) const;
    bool operator!=(const AMatrix& o) const { return !(*this == o); }
    bool IsIdentity(double threshold = 1e-12) const;

    // Transforms a point: x, y and z of p with an implied w of 1 (p's own w is not read).
    Vector4 MultT(const Vector4& p) const;
    // Rotates a direction by the rotation part only (w of the result 0).
    Vector4 MultR(const Vector4& v) const;

private:
    Vector4 rows[4];
};

// Of the Euler angles (degrees, XYZ order) that give the same rotation as `euler` (the angles themselves, or
// (x + 180, 180 - y, z + 180), each shifted by whole turns), the ones nearest to `reference`: so that angles
// read back from a sequence of rotations change smoothly and interpolate the short way.
Vector4 NearestEulerXYZ(const Vector4& euler, const Vector4& reference);

// A rigid transform as a pair of quaternions: the real part is the rotation, the dual part half the
// translation (as a pure quaternion) times the rotation. Weighted sums of dual quaternions blend rigid
// transforms without the shrinking of blended matrices.
class DualQuaternion
{
public:
    // All zero (not the identity): the start of a weighted sum.
    DualQuaternion();
    DualQuaternion(const Quaternion& rotation, const Vector4& translation);

    const Quaternion& GetFirstQuaternion() const { return real; }
    const Quaternion& GetSecondQuaternion() const { return dual; }

    DualQuaternion operator*(double s) const;
    DualQuaternion operator+(const DualQuaternion& o) const;
    DualQuaternion operator-(const DualQuaternion& o) const;
    DualQuaternion& operator+=(const DualQuaternion& o);
    DualQuaternion& operator-=(const DualQuaternion& o);

    // Divides both parts by the length of the real part; a zero real part leaves it unchanged.
    void Normalize();
    // The rigid transform applied to a point (w of the result is p's w).
    Vector4 Deform(const Vector4& p) const;

private:
    Quaternion real;
    Quaternion dual;
};
} // namespace orvel::fbx
