/*
 * Owns the noise object of a cloud volume, tracks when the volume must be regenerated or relit,
 * and answers density, optical path and light queries on the CPU. Setting hooks configure the
 * noise and raise a flag that Generate consumes. CalcLightingSetup turns a light direction into a
 * sheared light space, and its result is then passed to the light and ambient lookups, which read
 * grids supplied by the caller. Densities come from the GetCloud of the derived class. The
 * light-space functions return shared static storage.
 */
#include "clouds/keyframes/cellularcloudnode.h"

#include "clouds/keyframes/memoryhelpers.h"
#include "clouds/keyframes/timednoise3d.h"
#include "platform/base/runtimeerror.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iostream>

using orvel::math::Matrix4x4;
using orvel::math::Vector3;

namespace orvel::clouds
{
namespace
{
inline bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Taking the bit pattern keeps fractions in the checksum: a change from 0.25 to 0.5 would vanish
// in a conversion to an integer.
inline unsigned int Bits(float f) { return std::bit_cast<unsigned int>(f); }

// i reduced into [0, size) for size > 0.
inline int WrapIndex(int i, int size)
{
    int r = i % size;
    return r < 0 ? r + size : r;
}

// The matrices and vectors the light-space transforms return. They are shared by every node: each
// call overwrites them, so callers copy the result at once.
Matrix4x4& SharedToLightspace()
{
    // GetLight also writes this matrix, by way of GetGridCoordsAndInterps, so a pointer kept from
    // GetTransformToLightspaceMatrix shows other contents after the next light lookup.
    static Matrix4x4 m;
    return m;
}
Matrix4x4& SharedLightspaceToCloudspace()
{
    static Matrix4x4 m;
    return m;
}
Vector3& SharedTextureCoordsReal()
{
    static Vector3 v;
    return v;
}
Vector3& SharedLightCoordsReal()
{
    static Vector3 v;
    return v;
}
} // namespace

// ---- construction and destruction --------------------------------------------------------------

CellularCloudNode::CellularCloudNode(orvel::base::MemoryInterface* memory) : memoryInterface(memory)
{
    InitializePropertiesDefinition();
    WindOffset = Vector3(0.0f, 0.0f, 0.0f);
    SetRecalculate(true);
    Churn = 1.0f;
    ThinLayer = false;
    SetRelight();
    OpticalDensity = 1.8f;
    NoiseResolution = 32;
    NoiseOctaves = 3;
    NoisePeriod = 1.0f;
    // The noise must exist before ChangedNoise, which builds the table from the resolution and
    // octaves set above. During construction that call runs this class's version, even when the
    // object is of a derived type.
    CreateNoise(nullptr);
    ChangedNoise();
}

CellularCloudNode::CellularCloudNode(const CellularCloudNode& other)
    : CellularCloudGrid(other), orvel::base::Referenced(other)
{
    // This constructor has to copy the node's own members by hand; the grid part, with the
    // recalculate flag and the random generator, is already copied by its base.
    CopySettings(other);
    memoryInterface = other.memoryInterface;
    // The grid part copied the source's noise pointer: this node gets a noise of its own.
    noise = nullptr;
    noiseObject = nullptr;
    // The memory interface has been taken over by now, and the new noise is allocated from it. A
    // source without noise still yields a node with a fresh noise.
    CreateNoise(other.noise);
}

CellularCloudNode& CellularCloudNode::operator=(const CellularCloudNode& other)
{
    if (this == &other)
        return *this;
    // Saved because the grid assignment below overwrites noiseObject with the source's pointer.
    // Without restoring it, two nodes would refer to one noise and this node's own pointer would
    // be out of step.
    TimedNoise3D* ownNoise = noise;
    CellularCloudGrid::operator=(other);
    CopySettings(other);
    // The noise stays this node's own (it is freed through this node's memory interface) and takes
    // the source's noise state.
    noise = ownNoise;
    noiseObject = ownNoise;
    // With noise on both sides the state is assigned in place; with noise only in the source a
    // copy is created; a source without noise leaves this node's noise unchanged. The memory
    // interface is not assigned in any of these cases.
    if (noise && other.noise)
        *noise = *other.noise;
    else if (!noise && other.noise)
        CreateNoise(other.noise);
    return *this;
}

CellularCloudNode::~CellularCloudNode() { PrepareToDestroy(); }

// Copies the node's members that the grid's own copy does not cover. A setting added to the node
// must be added here too, or copies and assignments will silently lose it. The noise pointer and
// the memory interface are left to the callers because they concern ownership.
void CellularCloudNode::CopySettings(const CellularCloudNode& other)
{
    NoisePersistence = other.NoisePersistence;
    LightResponse = other.LightResponse;
    MieAsymmetry = other.MieAsymmetry;
    AmbientLightResponse = other.AmbientLightResponse;
    SecondaryLightResponse = other.SecondaryLightResponse;
    SelfShadowScale = other.SelfShadowScale;
    LightExtend = other.LightExtend;
    LightDetail = other.LightDetail;
    MinimumLightElevationDegrees = other.MinimumLightElevationDegrees;
    UseCUDA = other.UseCUDA;
    OpticalDensity = other.OpticalDensity;
    Churn = other.Churn;
    ThinLayer = other.ThinLayer;
    NoisePeriod = other.NoisePeriod;
    WindOffset = other.WindOffset;
    // Copied together with the settings it sums up, so right after the copy NeedsRelight gives the
    // same answer as for the source.
    relightChecksum = other.relightChecksum;
    generationNumber = other.generationNumber;
}

// Allocates a noise through the memory interface, as a copy of the source or new when the source
// is null, and points both noise and noiseObject at it. It does not free an earlier noise, so
// callers must hold none.
void CellularCloudNode::CreateNoise(const TimedNoise3D* source)
{
    TimedNoise3D* created = source ? new (memoryInterface) TimedNoise3D(*source)
                                   : new (memoryInterface) TimedNoise3D(memoryInterface);
    noise = created;
    SetNoise(created);
}

// Frees the noise through the interface it was allocated from. Both pointers are cleared, so the
// destructor can follow an earlier explicit call without freeing it twice.
void CellularCloudNode::PrepareToDestroy()
{
    if (noise)
        DeleteThroughInterface(noise, memoryInterface);
    noise = nullptr;
    SetNoise(nullptr);
}

// ---- settings and hooks --------------------------------------------------------------------------

void CellularCloudNode::Recalculate()
{
    // Persistence is passed on at once because it needs no new table; the rest of the work waits
    // for Generate, which acts on the flag.
    if (noise)
        noise->SetPersistence(NoisePersistence);
    recalculate = true;
}

void CellularCloudNode::ChangedNoise()
{
    // The base hook runs first because it rounds and limits the resolution and octaves that are
    // read below.
    CellularCloudGrid::ChangedNoise();
    if (!noise)
        return;
    // The table depends only on the resolution and the seed. When neither changed (an octave count
    // applied from a keyframe, say) the table, its address and its generation number are kept, so
    // the GPU does not upload the same noise again and records that point to it stay valid.
    const unsigned int resolution = static_cast<unsigned int>(NoiseResolution);
    if (NoiseTableServes(resolution))
    {
        noise->SetOctaves(NoiseOctaves);
        noise->SetPersistence(NoisePersistence);
    }
    else
    {
        noise->Setup(resolution, static_cast<int>(RandomSeed), NoiseOctaves, NoisePersistence);
    }
    noise->SetCacheGrid(GridWidth, GridLength, GridHeight);
    // Scales the resolution by the grid's proportion of height to width: resolution 32 on a grid
    // 128 wide and 16 high gives 4. LimitNoiseByGrid caps the resolution at the width, so a zero
    // width means a zero resolution and the division is skipped.
    if (NoiseResolution != 0 && GridHeight != 0)
        noise->SetInitialGridHeight(static_cast<float>(NoiseResolution) * static_cast<float>(GridHeight) /
                                    static_cast<float>(GridWidth));
}

// Reports whether the present table fits the given resolution and the current seed. It uses noise
// without a test, so callers check the pointer first. The data pointer is tested as well because a
// matching size does not prove that a table exists; resolution 0 needs none.
bool CellularCloudNode::NoiseTableServes(unsigned int resolution) const
{
    return noise->GetGridSize() == resolution && noise->GetSeed() == static_cast<int>(RandomSeed) &&
           (resolution == 0 || noise->GetData() != nullptr);
}

bool CellularCloudNode::ReserveNoiseTable(int resolution)
{
    // True here means there is nothing to reserve: no noise, no positive resolution, or a table
    // that already fits.
    if (!noise || resolution <= 0 || NoiseTableServes(static_cast<unsigned int>(resolution)))
        return true;
    return noise->ReserveTable(static_cast<unsigned int>(resolution));
}

void CellularCloudNode::ReleaseReservedNoiseTable()
{
    if (noise)
        noise->ReleaseReservedTable();
}

void CellularCloudNode::ChangedGrid()
{
    CellularCloudGrid::ChangedGrid();
    if (noiseObject)
        noiseObject->SetCacheGrid(GridWidth, GridLength, GridHeight);
    // Recomputed after the base hook, since rounding the sizes and limiting the resolution can
    // change all three inputs.
    if (noise && NoiseResolution != 0 && GridHeight != 0)
        noise->SetInitialGridHeight(static_cast<float>(NoiseResolution) * static_cast<float>(GridHeight) /
                                    static_cast<float>(GridWidth));
}

// Extends the grid's checksum with the settings that shape the light space and the noise. The
// additions are unsigned so that overflow wraps; only the final sum becomes an int. A setting left
// out of the sum, such as OpticalDensity, does not by itself make NeedsRelight true.
int CellularCloudNode::GetRelightChecksum() const
{
    unsigned int sum = GetRebuildChecksum();
    sum += Bits(SelfShadowScale);
    sum += Bits(LightExtend);
    sum += Bits(MinimumLightElevationDegrees);
    sum += Bits(NoisePersistence);
    sum += Bits(NoisePeriod);
    sum += static_cast<unsigned int>(LightDetail);
    return static_cast<int>(sum);
}

bool CellularCloudNode::NeedsRelight() const { return GetRelightChecksum() != relightChecksum; }

bool CellularCloudNode::Generate()
{
    if (!recalculate)
        return true;
    // Handing back the current sizes leaves them as they are, apart from the minimum of 1. The
    // main effect is the reseeding, so the same RandomSeed starts the same random sequence on each
    // regeneration.
    Init(static_cast<unsigned int>(GridLength), static_cast<unsigned int>(GridWidth),
         static_cast<unsigned int>(GridHeight));
    recalculate = false;
    SetRelight();
    // Advances only when the flag was set; calls that return early above leave the number alone,
    // so it identifies the generated state.
    ++generationNumber;
    return true;
}

orvel::math::NoiseInterface* CellularCloudNode::GetNoiseInterface() { return noise; }

size_t CellularCloudNode::GetMemoryUsage() const
{
    size_t bytes = CellularCloudGrid::GetMemoryUsage();
    if (noise)
        bytes += noise->GetMemoryUsage();
    // The grid's count already contains its own part of the object, so only the difference is
    // added: the total is the size of the whole node plus the noise.
    bytes += sizeof(CellularCloudNode) - sizeof(CellularCloudGrid);
    return bytes;
}

void CellularCloudNode::SaveGrid(std::ostream& s) const { CellularCloudGrid::SaveGrid(s); }

void CellularCloudNode::LoadGrid(std::istream& s)
{
    CellularCloudGrid::LoadGrid(s);
    // Loading the sizes runs no hook, so the relight is requested here; this also happens after a
    // short read.
    NeedRelight();
}

std::ostream& CellularCloudNode::StreamOut(std::ostream& s) const
{
    StreamOutAutoPropertiesDefinition(s);
    return s;
}

std::istream& CellularCloudNode::StreamIn(std::istream& s)
{
    StreamInAutoPropertiesDefinition(s);
    return s;
}

// ---- grid and box geometry -----------------------------------------------------------------------

void CellularCloudNode::GetGrid(int& width, int& length, int& height) const
{
    width = GridWidth;
    length = GridLength;
    height = GridHeight;
}

// Takes width, length, height like GetGrid, not the length-first order of Init and SaveGrid.
void CellularCloudNode::SetGrid(int width, int length, int height)
{
    SetGridWidth(width);
    SetGridHeight(height);
    SetGridLength(length);
}

void CellularCloudNode::GetExtents(Vector3& lower, Vector3& upper, float baseMetres, float widthMetres,
                                   float heightMetres) const
{
    // The box has a square base centred on the origin and stands on baseMetres: a width of 1000
    // spans -500 to 500 in x and y. WindOffset is not included.
    lower = Vector3(-widthMetres / 2.0f, -widthMetres / 2.0f, baseMetres);
    upper = Vector3(widthMetres / 2.0f, widthMetres / 2.0f, baseMetres + heightMetres);
}

Vector3 CellularCloudNode::GetOrigin(Vector3 offset, float baseMetres, float widthMetres)
{
    return Vector3(-widthMetres / 2.0f, -widthMetres / 2.0f, baseMetres) + offset;
}

Vector3 CellularCloudNode::GetInverseScales(float widthMetres, float heightMetres)
{
    // Factors that turn a distance in metres from the lower corner into a fraction of the box, so
    // the sizes must not be zero.
    return Vector3(1.0f / widthMetres, 1.0f / widthMetres, 1.0f / heightMetres);
}

// ---- density and optical path ---------------------------------------------------------------------

bool CellularCloudNode::FindCell(float baseMetres, float widthMetres, float heightMetres, const Vector3& position,
                                 int& i, int& j, int& k) const
{
    Vector3 lower, upper;
    GetExtents(lower, upper, baseMetres, widthMetres, heightMetres);
    const Vector3 size = upper - lower;
    // Position becomes a fraction of the box, then a cell coordinate: x = 250 in a box 1000 wide
    // is 0.75, or cell 48 of 64.
    const double cx = static_cast<double>((position.x - lower.x) / size.x) * GridWidth;
    const double cy = static_cast<double>((position.y - lower.y) / size.y) * GridLength;
    const double cz = static_cast<double>((position.z - lower.z) / size.z) * GridHeight;
    // A box of zero size divides by zero and is rejected here, along with positions that are not
    // finite.
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(cz))
        return false;
    double fi = std::floor(cx), fj = std::floor(cy);
    const double fk = std::floor(cz);
    if (!Wrap)
    {
        if (fi < 0.0 || fi >= GridWidth || fj < 0.0 || fj >= GridLength)
            return false;
    }
    else
    {
        if (GridWidth <= 0 || GridLength <= 0)
            return false;
        // A modulo, however far the point is.
        fi = std::fmod(fi, static_cast<double>(GridWidth));
        // The remainder keeps the sign of the dividend, so cell -1 of 64 stays -1 and is moved to
        // 63.
        if (fi < 0.0)
            fi += GridWidth;
        fj = std::fmod(fj, static_cast<double>(GridLength));
        if (fj < 0.0)
            fj += GridLength;
    }
    i = static_cast<int>(fi);
    j = static_cast<int>(fj);
    // Heights outside the box are not a failure: -1 stands for below and GridHeight for above.
    // Testing before the conversion also keeps a far height from overflowing an int. Callers must
    // check k before reading a cell.
    k = fk < 0.0 ? -1 : (fk >= GridHeight ? GridHeight : static_cast<int>(fk));
    return true;
}

float CellularCloudNode::GetCloudDensity(float baseMetres, float widthMetres, float heightMetres,
                                         const Vector3& position, float time, float cloudiness, float extinction,
                                         float diffusivity) const
{
    int i, j, k;
    // The order of the tests matters, because k is set only when FindCell succeeds. The value is
    // that of the containing cell, without the interpolation of InterpCloud.
    if (!FindCell(baseMetres, widthMetres, heightMetres, position, i, j, k) || k < 0 || k >= GridHeight)
        return 0.0f;
    return GetCloud(i, j, k, time, cloudiness, extinction, diffusivity);
}

float CellularCloudNode::GetOpticalPathLength(float baseMetres, float widthMetres, float heightMetres,
                                              const Vector3& position, const Vector3& direction, float time,
                                              float cloudiness, float extinction, float diffusivity) const
{
    return InternalCalcOpticalPathLength(baseMetres, widthMetres, heightMetres, position, direction, time, cloudiness,
                                         extinction, diffusivity);
}

float CellularCloudNode::InternalCalcOpticalPathLength(float baseMetres, float widthMetres, float heightMetres,
                                                       const Vector3& position, const Vector3& direction,
                                                       float time, float cloudiness, float extinction,
                                                       float diffusivity) const
{
    // Half the number of layers, at most 32: a height of 16 gives 8 samples. A grid with fewer
    // than 2 layers gives no samples and a path of 0.
    const int n = std::min(32, GridHeight / 2);
    if (n <= 0)
        return 0.0f;
    Vector3 lower, upper;
    GetExtents(lower, upper, baseMetres, widthMetres, heightMetres);
    const Vector3 size = upper - lower;
    float step = size.z / static_cast<float>(n);
    Vector3 p = position;
    // An upward ray that starts below the box starts at its base instead.
    if (direction.z > 1e-6f && lower.z > p.z)
        p += direction * ((lower.z - p.z) / direction.z);
    // A vertical unit direction crosses the box height once in n steps, and a horizontal one gets
    // steps twice as long. With a height of 2000 and 8 samples, that is 250 metres or 500 metres
    // per step. The direction is not normalised here, so callers should pass a unit vector.
    step = step * (2.0f - std::fabs(direction.z));
    const Vector3 s = direction * step;
    float sum = 0.0f;
    // A direction that is not finite gives no step to walk.
    if (step != 0.0f && std::isfinite(step))
    {
        for (int i = 0; i < n; ++i)
        {
            const float d = GetCloudDensity(baseMetres, widthMetres, heightMetres, p, time, cloudiness, extinction,
                                            diffusivity);
            // The sample is taken before the point moves, so the first one lies at the start, and
            // each stands for a full step.
            sum += d * step;
            p += s;
            // A wrapped cloud continues past the sides, so the side faces end the walk only when
            // Wrap is clear.
            if (!Wrap)
            {
                if ((s.x >= 0.0f && p.x > upper.x) || (s.x <= 0.0f && p.x < lower.x))
                    break;
                if ((s.y >= 0.0f && p.y > upper.y) || (s.y <= 0.0f && p.y < lower.y))
                    break;
            }
            // With no vertical movement both halves apply, so a horizontal ray outside the box's
            // height stops after its first sample.
            if ((s.z >= 0.0f && p.z > upper.z) || (s.z <= 0.0f && p.z < lower.z))
                break;
        }
    }
    return std::max(sum, 0.0f);
}

float CellularCloudNode::GetOpticalPathLengthBetween(const Vector3& start, const Vector3& end, float time,
                                                     float baseMetres, float widthMetres, float heightMetres,
                                                     float cloudiness, float extinction, float diffusivity) const
{
    const Vector3 u = (end - start).Unit();
    Vector3 a = start;
    if (baseMetres > start.z)
    {
        // Starting below the base, the segment meets the cloud only if it rises and ends at or
        // above the base.
        if (u.z <= 0.0f || baseMetres > end.z)
            return 0.0f;
        // Skips the empty stretch under the base: 1000 metres of height at u.z = 0.5 moves the
        // start 2000 metres along the segment.
        a = start + u * ((baseMetres - start.z) / u.z);
    }
    // The number of samples is fixed, so their spacing grows with the distance: 6400 metres gives
    // steps of 100. A start equal to the end gives step 0 and a sum of 0.
    const float step = (end - a).Length() / 64.0f;
    const Vector3 s = u * step;
    float sum = 0.0f;
    if (step != 0.0f && std::isfinite(step))
    {
        Vector3 w = a;
        for (int i = 0; i < 64; ++i)
        {
            // The walk stays in the caller's coordinates; the wind offset is taken off for the
            // lookup alone, because the box of GetExtents does not move.
            const float d = GetCloudDensity(baseMetres, widthMetres, heightMetres, w - WindOffset, time, cloudiness,
                                            extinction, diffusivity);
            sum += d * step;
            w += s;
            if (!Wrap)
            {
                if ((s.x >= 0.0f && w.x > end.x) || (s.x <= 0.0f && w.x < end.x))
                    break;
                if ((s.y >= 0.0f && w.y > end.y) || (s.y <= 0.0f && w.y < end.y))
                    break;
            }
            // Ends the walk once it passes the end point's height in its direction of travel,
            // which rounding of the summed steps could otherwise allow.
            if ((s.z >= 0.0f && w.z > end.z) || (s.z <= 0.0f && w.z < end.z))
                break;
        }
    }
    return std::max(sum, 0.0f);
}

// Follows the direction from a position inside the box to the first face it meets, by taking the
// smallest distance over the axes. From the origin along (0.6, 0, 0.8), with faces at x = 500 and
// z = 1000, the distances are 833 and 1250, so the x face wins. Axes with almost no movement are
// skipped, as dividing by them would give huge values.
Vector3 CellularCloudNode::ProjectToEdge(const Vector3& position, const Vector3& direction, const Vector3& lower,
                                         const Vector3& upper) const
{
    float t = 1e27f;
    for (int a = 0; a < 3; ++a)
    {
        float ta;
        if (direction[a] < -1e-4f)
            ta = (lower[a] - position[a]) / direction[a];
        else if (direction[a] > 1e-4f)
            ta = (upper[a] - position[a]) / direction[a];
        else
            continue;
        t = std::min(t, ta);
    }
    return position + direction * t;
}

// ---- light space ---------------------------------------------------------------------------------

LightingSetupStruct CellularCloudNode::CalcLightingSetup(const Vector3& lightDirection, float baseMetres,
                                                         float widthMetres, float heightMetres)
{
    LightingSetupStruct setup; // every member zero
    Vector3 d = lightDirection;
    if (!IsFinite(d))
    {
        ORVEL_WARN("Light direction is not finite; lighting the clouds from straight above.");
        d = Vector3(0.0f, 0.0f, 1.0f);
    }
    // A direction this short has no usable heading and would lead to divisions by almost zero, so
    // the light is taken from straight above.
    if (d.Length() < 1e-4f)
        d = Vector3(0.0f, 0.0f, 1.0f);
    // A minimum of -90 degrees or less switches the limit off, since no light can be lower.
    if (MinimumLightElevationDegrees > -90.0f)
    {
        const float m = MinimumLightElevationDegrees * 3.1415927f / 180.0f;
        const float cosm = std::cos(m);
        // The light's elevation (the direction need not be of unit length).
        const float elevation = std::asin(std::clamp(d.z / d.Length(), -1.0f, 1.0f));
        // A cosine this close to 1 means a minimum within about 0.26 degrees of the horizon; the
        // light then keeps its own elevation.
        if (m > elevation && std::fabs(cosm) < 0.99999f)
        {
            // Raise the light to elevation m, keeping its horizontal heading. A light with no
            // horizontal heading, or a minimum elevation of (nearly) 90 degrees, is raised to the
            // vertical: the lift would otherwise give no direction at all or one from below.
            const float h = std::sqrt(d.x * d.x + d.y * d.y);
            if (h < 1e-6f || cosm < 1e-6f)
                d = Vector3(0.0f, 0.0f, 1.0f);
            else
            {
                // Height over horizontal length is the tangent of the elevation: for 30 degrees
                // and h = 1, z becomes 0.5 / 0.866 = 0.577. Normalising afterwards does not change
                // the angle.
                d.z = std::sin(m) * h / cosm;
                d.Normalise();
            }
        }
    }
    setup.baseMetres = baseMetres;
    setup.widthMetres = widthMetres;
    setup.heightMetres = heightMetres;
    // Stores the adjusted direction, not the caller's, so that it agrees with the axis, step and
    // origin derived from it below.
    setup.lightDirection = d;
    CalcLightParameters(d, setup.principalAxis, setup.lightStep, setup.lightspaceOrigin, setup.lightspaceExtent,
                        setup.lightFactor, baseMetres, widthMetres, heightMetres);
    const int dims[3] = {GridWidth, GridLength, GridHeight};
    const int a = setup.principalAxis;
    // The light grid lists the two cross axes in cyclic order and the principal axis last. A
    // density grid of 128 by 64 by 16 keeps that order for axis 2 and becomes 64 by 16 by 128 for
    // axis 0. The transforms use the same order.
    setup.lightGrid[0] = dims[(a + 1) % 3];
    setup.lightGrid[1] = dims[(a + 2) % 3];
    setup.lightGrid[2] = dims[a];
    for (int n = 0; n < 3; ++n)
        setup.densityGrid[n] = dims[n];
    // These are numbers of cells, not of floats; InterpGridValues steps through the light grid
    // with four floats per cell.
    setup.lightCellCount = setup.lightGrid[0] * setup.lightGrid[1] * setup.lightGrid[2];
    setup.lightBufferSize = setup.lightCellCount;
    setup.gridCellCount = GridLength * GridWidth * GridHeight;
    return setup;
}

void CellularCloudNode::CalcLightParameters(const Vector3& d, int& axis, Vector3& step, Vector3& origin,
                                            Vector3& extent, float& factor, float baseMetres, float widthMetres,
                                            float heightMetres) const
{
    // The thresholds are fractions of the direction's length, so the axis (and the whole light space)
    // depends on where the light is, not on how long the vector is: a short vertical light such as
    // (0, 0, 0.15) is sliced along z instead of along an x component of 0, which would divide by zero.
    const float length = d.Length();
    // Height is preferred as the slicing axis once the light is more than about 11.5 degrees from
    // the horizontal, whose sine is 0.2. A grid with fewer than 4 layers uses it for nearly all
    // lights. Otherwise the larger horizontal component decides.
    if (std::fabs(d.z) > 0.2f * length || (GridHeight < 4 && std::fabs(d.z) > 0.001f * length))
        axis = 2;
    else
        axis = std::fabs(d.y) > std::fabs(d.x) ? 1 : 0;
    const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
    // Points away from the light and has length 1 along the principal axis, so one unit of step
    // crosses one metre of slice depth: (0.6, 0, 0.8) gives (-0.75, 0, -1).
    step = -d / std::fabs(d[axis]);
    // A light from below is reduced to exp(-3), about 0.05, unless the grid has 2 layers or fewer.
    factor = (d.z < 0.0f && GridHeight > 2) ? std::exp(-6.0f * 0.5f) : 1.0f;

    Vector3 lower, upper;
    GetExtents(lower, upper, baseMetres, widthMetres, heightMetres);
    const Vector3 size = upper - lower;
    extent = size;
    origin = lower;
    // Slices are counted from the face where the light enters. For a light from above that is the
    // top, and the extent becomes negative to run downwards.
    if (step[axis] < 0.0f)
    {
        origin[axis] = upper[axis];
        extent[axis] = -extent[axis];
    }
    if (!Wrap)
    {
        for (int c : {a2, a1})
        {
            if (step[c] < 0.0f)
            {
                origin[c] = upper[c];
                extent[c] = -extent[c];
            }
        }
        // Shear back from the far face along the light, widening the cross axes by the light's travel.
        Vector3 t = origin;
        // The corner on the far face, reached with the signed extent. The step has length 1 along
        // the axis, so going back by the box size returns to the entry face, displaced sideways by
        // the shear.
        t[axis] = origin[axis] + extent[axis];
        const Vector3 u = t - step * size[axis];
        // With a width of 4000, a height of 1000 and step.x = -0.75, origin.x moves from 2000 to
        // 2750 and the extent grows from -4000 to -4750. The slanted space then covers the box on
        // both the entry face and the far face.
        extent[a1] += origin[a1] - u[a1];
        extent[a2] += origin[a2] - u[a2];
        origin = u;
    }
    else
    {
        if (axis != 2)
        {
            // A wrapped cloud goes on beyond the side faces, so the light space begins upstream of
            // the box. With LightExtend 0.5 and an extent of -1000, the origin moves back by 500
            // and the extent becomes -1500.
            const float t = std::fabs(LightExtend * extent[axis]);
            origin = origin - step * t;
            extent[axis] = extent[axis] + LightExtend * extent[axis];
            // Uses the extent already lengthened above, so the added height covers the light's
            // rise or fall over the whole longer path.
            extent.z = extent.z + std::fabs(step.z * extent[axis]);
        }
        for (int c : {a2, a1})
        {
            if (step[c] > 0.0f)
            {
                origin[c] = upper[c];
                // Negative extents are normal in light space: the transforms divide by the signed
                // value, so coordinates still grow from 0 at the origin.
                extent[c] = -extent[c];
            }
        }
    }
}

const float* CellularCloudNode::GetTransformToLightspaceMatrix(unsigned int axis, const Vector3& step,
                                                               const Vector3& origin, const Vector3& extent) const
{
    Matrix4x4& m = SharedToLightspace();
    m.Identity();
    if (axis > 2)
    {
        ORVEL_WARN("Light-space axis " << axis << " is not 0, 1 or 2; the transform is the identity.");
        return m.m;
    }
    const int a = static_cast<int>(axis);
    const int a1 = (a + 1) % 3, a2 = (a + 2) % 3;
    // The rows exchange the axes, so the ones of the identity would remain in wrong places unless
    // the whole matrix is cleared first.
    for (int i = 0; i < 16; ++i)
        m.m[i] = 0.0f;
    // Slides the point along the light to the origin's slice, then measures it from the origin as
    // a fraction of the extent. A point 1000 below the origin's slice with step ratio 0.75 is
    // shifted by 750 before the division. The next three lines but one do the same for the second
    // cross axis.
    m(0, a1) = 1.0f / extent[a1];
    m(0, a) = -step[a1] / (step[a] * extent[a1]);
    m(0, 3) = (step[a1] * origin[a] / step[a] - origin[a1]) / extent[a1];
    m(1, a2) = 1.0f / extent[a2];
    m(1, a) = -step[a2] / (step[a] * extent[a2]);
    m(1, 3) = (step[a2] * origin[a] / step[a] - origin[a2]) / extent[a2];
    // Depth needs no shear: it is the signed distance from the origin's slice divided by the
    // extent.
    m(2, a) = 1.0f / extent[a];
    m(2, 3) = -origin[a] / extent[a];
    m(3, 3) = 1.0f;
    return m.m;
}

const float* CellularCloudNode::GetTransformLightspaceToCloudspaceMatrix(unsigned int axis, const Vector3& step,
                                                                         const Vector3& origin,
                                                                         const Vector3& extent, float baseMetres,
                                                                         float widthMetres,
                                                                         float heightMetres) const
{
    // Copies the shared matrix at once, as its contents last only until the next call. The inverse
    // goes to a separate static, so both results can be held together.
    const Matrix4x4 toLight(GetTransformToLightspaceMatrix(axis, step, origin, extent));
    Matrix4x4& r = SharedLightspaceToCloudspace();
    if (!toLight.Inverse(r))
    {
        ORVEL_WARN("The light-space transform cannot be inverted (a light-space extent is zero or not finite); "
                   "the transform back to cloud space is the identity.");
        r.Identity();
        return r.m;
    }
    Vector3 lower, upper;
    GetExtents(lower, upper, baseMetres, widthMetres, heightMetres);
    const Vector3 size = upper - lower;
    for (int row = 0; row < 3; ++row)
    {
        // The inverse yields metres. Taking off the lower corner and then dividing the whole row
        // by the box size turns that into fractions of the density box. The subtraction must come
        // first, because the division covers the offset column as well.
        r(row, 3) -= lower[row];
        for (int col = 0; col < 4; ++col)
            r(row, col) /= size[row];
    }
    return r.m;
}

const Vector3& CellularCloudNode::ConvertTextureCoordsToReal(const LightingSetupStruct& setup, float widthMetres,
                                                             float heightMetres, float u, float v, float w) const
{
    Vector3 lower, upper;
    GetExtents(lower, upper, setup.baseMetres, widthMetres, heightMetres);
    Vector3& r = SharedTextureCoordsReal();
    // Maps fractions of the box to metres, with the base taken from the setup and the sizes from
    // the arguments. The returned reference is shared, so a second call replaces the first result.
    r = Vector3(lower.x + (upper.x - lower.x) * u, lower.y + (upper.y - lower.y) * v,
                lower.z + (upper.z - lower.z) * w);
    return r;
}

const Vector3& CellularCloudNode::ConvertLightCoordsToReal(const LightingSetupStruct& setup, float x, float y,
                                                           float z) const
{
    Vector3& real = SharedLightCoordsReal();
    const int a = setup.principalAxis;
    if (a < 0 || a > 2)
    {
        ORVEL_WARN("Light-space axis " << a << " is not 0, 1 or 2.");
        real = Vector3();
        return real;
    }
    const int a1 = (a + 1) % 3, a2 = (a + 2) % 3;
    // Adds half a cell, so that passing index / size gives the cell's centre: with 64 cells the
    // shift is 1/128.
    x += 0.5f / static_cast<float>(setup.lightGrid[0]);
    y += 0.5f / static_cast<float>(setup.lightGrid[1]);
    z += 0.5f / static_cast<float>(setup.lightGrid[2]);
    const Vector3& step = setup.lightStep;
    const Vector3& origin = setup.lightspaceOrigin;
    const Vector3& extent = setup.lightspaceExtent;
    Vector3 r;
    // The reverse of the light-space transform: the cross position is scaled by its extent, then
    // moved along the light by the depth reached. At z = 0 the shear term vanishes.
    r[a1] = origin[a1] + extent[a1] * x + extent[a] * step[a1] / step[a] * z;
    r[a2] = origin[a2] + extent[a2] * y + extent[a] * step[a2] / step[a] * z;
    r[a] = origin[a] + extent[a] * z;
    real = r;
    return real;
}

void CellularCloudNode::GetCoordsFromPosition(const LightingSetupStruct& setup, const Vector3& position,
                                              unsigned int& i, unsigned int& j, unsigned int& k) const
{
    Vector3 lower, upper;
    GetExtents(lower, upper, setup.baseMetres, setup.widthMetres, setup.heightMetres);
    const Vector3 size = upper - lower;
    // The result is not limited to the grid: a position at 1.5 box widths on a grid of 64 gives
    // index 96, so callers must check the upper bound.
    const float c[3] = {(position.x - lower.x) / size.x * static_cast<float>(GridWidth),
                        (position.y - lower.y) / size.y * static_cast<float>(GridLength),
                        (position.z - lower.z) / size.z * static_cast<float>(GridHeight)};
    unsigned int out[3];
    for (int n = 0; n < 3; ++n)
    {
        // Truncated toward zero; what an unsigned index cannot hold (negative, far, not a number) gives 0.
        out[n] = (c[n] >= 0.0f && c[n] < 4.0e9f) ? static_cast<unsigned int>(c[n]) : 0u;
    }
    i = out[0];
    j = out[1];
    k = out[2];
}

void CellularCloudNode::GetGridCoordsAndInterps(const LightingSetupStruct& setup, int& i, int& j, int& k, float& fi,
                                                float& fj, float& fk, const Vector3& position,
                                                const Vector3& lightStep, unsigned int axis,
                                                const int* lightGrid) const
{
    // Takes the axis and step from the arguments but the origin and extent from the setup, so they
    // must belong to the same light. The shared matrix is copied before use.
    const Matrix4x4 m(GetTransformToLightspaceMatrix(axis, lightStep, setup.lightspaceOrigin, setup.lightspaceExtent));
    const Vector3 p = m.TransformPoint(position);
    const double g[3] = {static_cast<double>(p.x) * lightGrid[0], static_cast<double>(p.y) * lightGrid[1],
                         static_cast<double>(p.z) * lightGrid[2]};
    int idx[3] = {0, 0, 0};
    float frac[3] = {0.0f, 0.0f, 0.0f};
    for (int n = 0; n < 3; ++n)
    {
        if (!std::isfinite(g[n]))
            continue; // rejected: cell 0 with no fraction
        const double fl = std::floor(g[n]);
        // The fraction is measured from the rounded-down cell, so it lies between 0 and 1 for
        // negative coordinates too.
        frac[n] = static_cast<float>(g[n] - fl);
        const int size = lightGrid[n];
        if (size <= 0)
            continue;
        if (axis == 2 && n < 2)
        {
            // When slicing by height, the cross indices wrap: -0.25 with size 64 rounds down to -1
            // and becomes cell 63 with fraction 0.75. Depth, and the cross axes of the other
            // slicings, are clamped instead.
            double r = std::fmod(fl, static_cast<double>(size)); // exact, however far
            if (r < 0.0)
                r += size;
            idx[n] = static_cast<int>(r);
        }
        else
            idx[n] = static_cast<int>(std::clamp(fl, 0.0, static_cast<double>(size - 1)));
        // Adding the size to a tiny negative remainder can round up to the size itself.
        if (idx[n] >= size)
            idx[n] = size - 1;
    }
    i = idx[0];
    j = idx[1];
    k = idx[2];
    fi = frac[0];
    fj = frac[1];
    fk = frac[2];
}

float CellularCloudNode::InterpGridValues(const LightingSetupStruct& setup, int i, int j, int k, float fi, float fj,
                                          float fk, const float* grid, const int* lightGrid) const
{
    if (!grid || !lightGrid || lightGrid[0] <= 0 || lightGrid[1] <= 0 || lightGrid[2] <= 0)
        return 0.0f;
    const int sx = lightGrid[0], sy = lightGrid[1], sz = lightGrid[2];
    // Brings a corner index into the grid before reading, because the interpolation asks for i +
    // 1, j + 1 and k + 1, which can lie one past the end.
    auto value = [&](int x, int y, int z) {
        if (Wrap)
        {
            if (x < 0)
                x = WrapIndex(x, sx);
            if (y < 0)
                y = WrapIndex(y, sy);
            if (z < 0)
                z = WrapIndex(z, sz);
            if (setup.principalAxis == 2)
            {
                // When slicing by height the cross axes repeat, so the neighbour of the last cell
                // is cell 0; for the other axes the last cell is repeated.
                x %= sx;
                y %= sy;
            }
            else
            {
                x = std::clamp(x, 0, sx - 1);
                y = std::clamp(y, 0, sy - 1);
            }
            if (z > sz - 1)
                z = sz - 1;
        }
        else
        {
            x = std::clamp(x, 0, sx - 1);
            y = std::clamp(y, 0, sy - 1);
            z = std::clamp(z, 0, sz - 1);
        }
        // Cells are stored with x running fastest, then y, then z. The arithmetic is in size_t so
        // that large grids do not overflow an int.
        const size_t cell = static_cast<size_t>(x) + static_cast<size_t>(sx) * (y + static_cast<size_t>(sy) * z);
        // Each cell holds four floats and the first is read. GetSecondaryLight relies on this: it
        // passes the grid pointer moved on by one.
        return grid[4 * cell];
    };
    auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    const float c0 = lerp(lerp(value(i, j, k), value(i + 1, j, k), fi),
                          lerp(value(i, j + 1, k), value(i + 1, j + 1, k), fi), fj);
    const float c1 = lerp(lerp(value(i, j, k + 1), value(i + 1, j, k + 1), fi),
                          lerp(value(i, j + 1, k + 1), value(i + 1, j + 1, k + 1), fi), fj);
    return lerp(c0, c1, fk);
}

float CellularCloudNode::GetLight(const LightingSetupStruct& setup, const Vector3& position,
                                  const float* lightGrid) const
{
    // Returns darkness when there is no light grid or the position is not finite, before the
    // transform is computed.
    if (!lightGrid || !IsFinite(position))
        return 0.0f;
    int i, j, k;
    float fi, fj, fk;
    GetGridCoordsAndInterps(setup, i, j, k, fi, fj, fk, position, setup.lightStep,
                            static_cast<unsigned int>(setup.principalAxis), setup.lightGrid);
    return InterpGridValues(setup, i, j, k, fi, fj, fk, lightGrid, setup.lightGrid);
}

float CellularCloudNode::GetSecondaryLight(const LightingSetupStruct& setup, const Vector3& position,
                                           const float* lightGrid) const
{
    if (!lightGrid)
        return 0.0f;
    // Moving the pointer by one float selects the second value of each cell through the same
    // lookup. The null test above must come first, since a moved null pointer would pass
    // GetLight's test.
    return GetLight(setup, position, lightGrid + 1);
}

float CellularCloudNode::GetAmbient(const LightingSetupStruct& setup, float widthMetres, float heightMetres,
                                    const Vector3& position, const float* ambientGrid)
{
    if (!ambientGrid || !IsFinite(position))
        return 0.0f;
    Vector3 lower, upper;
    GetExtents(lower, upper, setup.baseMetres, widthMetres, heightMetres);
    const Vector3 size = upper - lower;
    double c[3] = {static_cast<double>((position.x - lower.x) / size.x) * setup.densityGrid[0],
                   static_cast<double>((position.y - lower.y) / size.y) * setup.densityGrid[1],
                   static_cast<double>((position.z - lower.z) / size.z) * setup.densityGrid[2]};
    if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2]))
        return 0.0f;
    // Below the box reads the bottom layer, above it the top layer.
    c[2] = std::clamp(c[2], 0.0, static_cast<double>(setup.densityGrid[2] - 1));
    // Cells by rounding down; outside the grid horizontally (on either side) there is no ambient light.
    const double fi = std::floor(c[0]), fj = std::floor(c[1]);
    // Unlike the light lookup, this does not wrap sideways, even when Wrap is set.
    if (fi < 0.0 || fi > setup.densityGrid[0] - 1 || fj < 0.0 || fj > setup.densityGrid[1] - 1)
        return 0.0f;
    const int i = static_cast<int>(fi), j = static_cast<int>(fj);
    const int k = std::max(0, static_cast<int>(c[2]));
    // Ambient layers are stored from the top down: with 16 layers, k = 0 reads layer 15 and k = 15
    // reads layer 0. The product is formed in 64 bits.
    const int64_t m =
        (static_cast<int64_t>(GridHeight - 1 - k) * GridLength + j) * static_cast<int64_t>(GridWidth) + i;
    const int64_t cells = static_cast<int64_t>(setup.densityGrid[0]) * setup.densityGrid[1] * setup.densityGrid[2];
    // The index uses the node's present sizes and the limit those recorded in the setup, so a grid
    // enlarged after the setup was made can fail here. The fallback is full ambient light.
    if (m < 0 || m >= cells)
    {
        std::cerr << "ERROR lookup in CellularCloudNode::GetAmbient\n";
        return 1.0f;
    }
    // Stored values run on a scale of 0 to 255 and are returned as fractions.
    return ambientGrid[4 * m] / 255.0f;
}

void CellularCloudNode::GetGridValues(const LightingSetupStruct& setup, float& density, float& light, float& ambient,
                                      float& secondary, int i, int j, int k, const float* lightGrid,
                                      const float* ambientGrid, float time, float cloudiness, float extinction,
                                      float diffusivity) const
{
    // Indices are not wrapped here, whatever Wrap says; outside the grid all four outputs are set
    // to 0, so they are defined on each path.
    if (i < 0 || j < 0 || k < 0 || i >= GridWidth || j >= GridLength || k >= GridHeight)
    {
        density = light = ambient = secondary = 0.0f;
        return;
    }
    density = GetCloud(i, j, k, time, cloudiness, extinction, diffusivity);
    // The same top-down layer order as in GetAmbient, so the base layer reads the last ambient
    // layer.
    const int kk = k >= 1 ? GridHeight - 1 - k : GridHeight - 1;
    ambient = ambientGrid ? ambientGrid[4 * (static_cast<size_t>(i) +
                                             (static_cast<size_t>(j) + static_cast<size_t>(kk) * GridLength) *
                                                 static_cast<size_t>(GridWidth))] /
                                255.0f
                          : 0.0f;
    Vector3 lower, upper;
    GetExtents(lower, upper, setup.baseMetres, setup.widthMetres, setup.heightMetres);
    const Vector3 size = upper - lower;
    // The light lookups take metres, so the cell's centre is computed: cell 0 of 64 in a box 6400
    // wide lies at -3200 + 50 = -3150.
    const Vector3 p(lower.x + (static_cast<float>(i) + 0.5f) / static_cast<float>(GridWidth) * size.x,
                    lower.y + (static_cast<float>(j) + 0.5f) / static_cast<float>(GridLength) * size.y,
                    lower.z + (static_cast<float>(k) + 0.5f) / static_cast<float>(GridHeight) * size.z);
    light = GetLight(setup, p, lightGrid);
    secondary = GetSecondaryLight(setup, p, lightGrid);
}
} // namespace orvel::clouds
