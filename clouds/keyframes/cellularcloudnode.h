#pragma once
// CellularCloudNode: the CPU cloud volume. A CellularCloudGrid that owns its noise object, carries the
// lighting, appearance and animation settings of the volume, keeps a generation counter and a
// relight checksum, answers density and optical-path queries by sampling cells along rays, and
// builds the light space of the volume for a light direction (CalcLightingSetup) with the transforms
// between cloud space, light space and texture coordinates.
//
// The library creates only the derived FastCloudNode, which computes the cell values.
#include "clouds/keyframes/cellularcloudgrid.h"
#include "clouds/keyframes/cloudinterface.h"
#include "platform/base/memoryinterface.h"
#include "platform/math/matrix4x4.h"
#include "platform/math/vector3.h"

#include <istream>
#include <ostream>

namespace orvel::clouds
{
class CellularCloudNode : public CellularCloudGrid, public orvel::base::Referenced
{
public:
    explicit CellularCloudNode(orvel::base::MemoryInterface* memoryInterface = nullptr);
    // Copies every setting; the copy owns a noise of its own, a copy of the source's.
    CellularCloudNode(const CellularCloudNode& other);
    // Assigns every setting; the noise keeps its owner and receives the source's noise state.
    CellularCloudNode& operator=(const CellularCloudNode& other);
    ~CellularCloudNode() override;

    using CellularCloudGrid::GetCloud;

    // The noise table that a noise change to `resolution` would build, made now, so that the change
    // cannot then fail for want of memory (a loader makes its allocations before it changes anything);
    // nothing when the present table already serves. False when the memory cannot be had. An unused
    // table is given back by ReleaseReservedNoiseTable (or with the node).
    bool ReserveNoiseTable(int resolution);
    void ReleaseReservedNoiseTable();

    // ---- CloudInterface ----
    float GetOpticalPathLength(float baseMetres, float widthMetres, float heightMetres,
                               const orvel::math::Vector3& position, const orvel::math::Vector3& direction, float time,
                               float cloudiness, float extinction, float diffusivity) const override;
    float GetOpticalPathLengthBetween(const orvel::math::Vector3& start, const orvel::math::Vector3& end, float time,
                                      float baseMetres, float widthMetres, float heightMetres, float cloudiness,
                                      float extinction, float diffusivity) const override;
    // The signed cell read of the cell holding `position` (0 outside the box, or for a non-finite position).
    float GetCloudDensity(float baseMetres, float widthMetres, float heightMetres,
                          const orvel::math::Vector3& position, float time, float cloudiness, float extinction,
                          float diffusivity) const override;
    orvel::math::NoiseInterface* GetNoiseInterface() override;

    // ---- CloudGridInterface ----
    void GetGrid(int& width, int& length, int& height) const override;
    void SetGrid(int width, int length, int height) override;

    // ---- CloudProperties geometry ----
    orvel::math::Vector3 GetOrigin(orvel::math::Vector3 offset, float baseMetres, float widthMetres) override;
    orvel::math::Vector3 GetInverseScales(float widthMetres, float heightMetres) override;
    int GetGenerationNumber() const override { return generationNumber; }
    void GetExtents(orvel::math::Vector3& lower, orvel::math::Vector3& upper, float baseMetres, float widthMetres,
                    float heightMetres) const override;
    const float* GetTransformToLightspaceMatrix(unsigned int axis, const orvel::math::Vector3& lightStep,
                                                const orvel::math::Vector3& lightspaceOrigin,
                                                const orvel::math::Vector3& lightspaceExtent) const override;
    const float* GetTransformLightspaceToCloudspaceMatrix(unsigned int axis, const orvel::math::Vector3& lightStep,
                                                          const orvel::math::Vector3& lightspaceOrigin,
                                                          const orvel::math::Vector3& lightspaceExtent,
                                                          float baseMetres, float widthMetres,
                                                          float heightMetres) const override;
    const orvel::math::Vector3& ConvertTextureCoordsToReal(const LightingSetupStruct& setup, float widthMetres,
                                                           float heightMetres, float u, float v,
                                                           float w) const override;

    // ---- MemoryUsageInterface, grid overrides ----
    size_t GetMemoryUsage() const override;
    void SaveGrid(std::ostream& s) const override;
    void LoadGrid(std::istream& s) override;

    // ---- the node's own operations ----
    // True when the relight checksum differs from the stored one.
    virtual bool NeedsRelight() const;
    // Consumes the recalculate mark: reseeds, counts a generation, clears the stored relight checksum.
    virtual bool Generate();
    // The ambient light of the cell holding `position`, from an ambient grid (4 floats per cell,
    // float 0 scaled to 0..255, layers from the top down). 0 outside the box horizontally; 1 with an
    // error message when the index falls outside the grid.
    virtual float GetAmbient(const LightingSetupStruct& setup, float widthMetres, float heightMetres,
                             const orvel::math::Vector3& position, const float* ambientGrid);
    // Trilinear lookups of the direct (float 0) and secondary (float 1) light of a light grid.
    virtual float GetLight(const LightingSetupStruct& setup, const orvel::math::Vector3& position,
                           const float* lightGrid) const;
    virtual float GetSecondaryLight(const LightingSetupStruct& setup, const orvel::math::Vector3& position,
                                    const float* lightGrid) const;
    // Density, light, ambient and secondary light of cell (i, j, k). Indices outside the grid give zeros.
    virtual void GetGridValues(const LightingSetupStruct& setup, float& density, float& light, float& ambient,
                               float& secondary, int i, int j, int k, const float* lightGrid,
                               const float* ambientGrid, float time, float cloudiness, float extinction,
                               float diffusivity) const;

    // The light space of the volume for a light direction and a cloud box.
    LightingSetupStruct CalcLightingSetup(const orvel::math::Vector3& lightDirection, float baseMetres,
                                          float widthMetres, float heightMetres);
    // Light-grid coordinates (cells, cell-centred) to metres; the reference is to a vector shared by every node.
    const orvel::math::Vector3& ConvertLightCoordsToReal(const LightingSetupStruct& setup, float x, float y,
                                                         float z) const;

    void SetRelight() { relightChecksum = 0; }
    void SetRecalculate(bool r) { recalculate = r; }
    bool GetRecalculate() const { return recalculate; }

    // The node's property block (66 bytes); the grid's list is not included.
    std::ostream& StreamOut(std::ostream& s) const;
    std::istream& StreamIn(std::istream& s);
    std::ostream& StateStreamOut(std::ostream& s) const { return s; }
    std::istream& StateStreamIn(std::istream& s) { return s; }

    orvel::base::MemoryInterface* GetMemoryInterface() const { return memoryInterface; }

protected:
    // Frees the noise (once).
    virtual void PrepareToDestroy();

    void Recalculate() override;
    void ChangedGrid() override;
    void ChangedNoise() override;
    void NeedRelight() {}
    void NeedRender() {}
    void ChangedSec() { NeedRender(); }

    int GetRelightChecksum() const;
    // The cell holding a position, found by rounding down, so a point outside the box never lands in an
    // edge cell and a wrapped volume repeats with its full period on both sides of the origin. With Wrap
    // set, i and j are wrapped into the grid; k is not bounded beyond being kept within [-1, GridHeight],
    // so callers choose which layers hold cloud. False for a position that is not finite or, without
    // Wrap, outside the box horizontally.
    bool FindCell(float baseMetres, float widthMetres, float heightMetres, const orvel::math::Vector3& position,
                  int& i, int& j, int& k) const;
    float InternalCalcOpticalPathLength(float baseMetres, float widthMetres, float heightMetres,
                                        const orvel::math::Vector3& position, const orvel::math::Vector3& direction,
                                        float time, float cloudiness, float extinction, float diffusivity) const;
    orvel::math::Vector3 ProjectToEdge(const orvel::math::Vector3& position, const orvel::math::Vector3& direction,
                                       const orvel::math::Vector3& lower, const orvel::math::Vector3& upper) const;

    void CalcLightParameters(const orvel::math::Vector3& direction, int& principalAxis,
                             orvel::math::Vector3& lightStep, orvel::math::Vector3& lightspaceOrigin,
                             orvel::math::Vector3& lightspaceExtent, float& lightFactor, float baseMetres,
                             float widthMetres, float heightMetres) const;
    // Cell of the cloud grid holding `position` (truncated; non-finite or negative coordinates give 0).
    void GetCoordsFromPosition(const LightingSetupStruct& setup, const orvel::math::Vector3& position, unsigned int& i,
                               unsigned int& j, unsigned int& k) const;
    void GetGridCoordsAndInterps(const LightingSetupStruct& setup, int& i, int& j, int& k, float& fi, float& fj,
                                 float& fk, const orvel::math::Vector3& position,
                                 const orvel::math::Vector3& lightStep, unsigned int principalAxis,
                                 const int* lightGrid) const;
    float InterpGridValues(const LightingSetupStruct& setup, int i, int j, int k, float fi, float fj, float fk,
                           const float* grid, const int* lightGrid) const;

    // clang-format off
#define ORVEL_CELLULARCLOUDNODE_PROPERTIES(P, C)                                                                  \
    C(Begin, Generation)                                                                                         \
    P(float, NoisePersistence, 0.5f, NO_DEFAULT, RANGE(0.0f, 1.0f), "Persistence over successive fractal scales of the cloud-generation noise function.", HOOK(Recalculate)) \
    C(End, Generation)                                                                                           \
    C(Begin, Lighting)                                                                                           \
    P(float, LightResponse, 1.0f, NO_DEFAULT, RANGE(0.0f, 4.0f), "How brightly the cloud scatters sunlight in all directions", HOOK(NeedRender)) \
    P(float, MieAsymmetry, 0.87f, NO_DEFAULT, RANGE(0.0f, 0.9f), "Mie scattering eccentricity.", HOOK(NeedRender)) \
    P(float, AmbientLightResponse, 1.0f, NO_DEFAULT, RANGE(0.0f, 5.0f), "How brightly the cloud scatters ambient light", HOOK(NeedRender)) \
    P(float, SecondaryLightResponse, 1.0f, NO_DEFAULT, RANGE(0.0f, 4.0f), "Light contribution from secondary (internal) scattering", HOOK(ChangedSec)) \
    P(float, SelfShadowScale, 0.001f, NO_DEFAULT, RANGE(0.0f, 1.0f), "Extent to which self-shadowing fades away.", HOOK(NeedRelight)) \
    P(float, LightExtend, 0.3f, NO_DEFAULT, RANGE(0.0f, 1.0f), "When lighting at low angles, how far back to extend the light volume as a proportion of the the cloud volume, default 0.3. Use this to prevent sharp boundary artifacts near sunrise/sunset.", HOOK(NeedRelight)) \
    P(int, LightDetail, 1, NO_DEFAULT, RANGE(1, 8), "DEPRECATED: How much detail to use in lighting = how much memory it uses.", HOOK(NeedRelight)) \
    P(float, MinimumLightElevationDegrees, 3.0f, NO_DEFAULT, RANGE(-90.0f, 90.0f), "Minimum elevation for lighting , default 3 degrees - if light direction is below this angle, it will be raised - useful for sunsets. Used to prevent clouds from being lit from below - if the incoming light angle is below this threshold, it is raised. Although clouds can be lit from below in reality, usually this is only possible for very high altitude clouds, due to occlusion from the Earth.", HOOK(NeedRelight)) \
    P(bool, UseCUDA, false, NO_DEFAULT, NO_RANGE, "Whether to use CUDA (if available, PC only).", NO_HOOK)        \
    C(End, Lighting)                                                                                             \
    C(Begin, Appearance)                                                                                         \
    P(float, OpticalDensity, 1.8f, NO_DEFAULT, RANGE(0.0f, 12.0f), "Density of clouds for rendering", HOOK(NeedRender)) \
    P(float, Churn, 1.0f, NO_DEFAULT, NO_RANGE, "Time-dependent churning of cloud fractal edges.", HOOK(NeedRender)) \
    P(bool, ThinLayer, false, NO_DEFAULT, NO_RANGE, "Draw these clouds as a thin 2D layer?", NO_HOOK)            \
    C(End, Appearance)                                                                                           \
    C(Begin, Animation)                                                                                          \
    P(float, NoisePeriod, 1.0f, DEFAULT(0.0f), RANGE(0.0f, 1e23f), "Period (in daytime units, one day = one unit) over which noise changes", NO_HOOK) \
    P(orvel::math::Vector3, WindOffset, {}, NO_DEFAULT, NO_RANGE, "3D wind offset, in metres.", NO_HOOK)          \
    C(End, Animation)
    // clang-format on
    ORVEL_AUTO_PROPERTIES(CellularCloudNode, Definition, 80, ORVEL_CELLULARCLOUDNODE_PROPERTIES)
#undef ORVEL_CELLULARCLOUDNODE_PROPERTIES

protected:
    int relightChecksum = 0;
    int generationNumber = 0;
    // Owned: created by the constructor through the memory interface, freed by PrepareToDestroy.
    TimedNoise3D* noise = nullptr;
    orvel::base::MemoryInterface* memoryInterface = nullptr;

private:
    // True when the noise's table is the one a noise change to `resolution` would build.
    bool NoiseTableServes(unsigned int resolution) const;
    // Copies the property values, the relight checksum and the generation number.
    void CopySettings(const CellularCloudNode& other);
    // Makes this node's own noise (a copy of `source` when given, else a new one) and hooks it up.
    void CreateNoise(const TimedNoise3D* source);
};
} // namespace orvel::clouds
