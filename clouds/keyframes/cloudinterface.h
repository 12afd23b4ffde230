#pragma once
// The three views the library takes of a CPU cloud volume:
//   CloudInterface      density and optical-path queries, and the volume's noise object;
//   CloudGridInterface  the size of the volume's cell grid;
//   CloudProperties     generation, noise, lighting and appearance settings and the box geometry.
// and LightingSetupStruct, the light space of a volume for one light direction.
//
// Cloud space is in metres: x east, y north, z up. A cloud box is described by three floats:
// baseMetres (altitude of its base), widthMetres (horizontal side, centred on the origin) and
// heightMetres (vertical thickness). Density queries also take the four values of the keyframe
// being sampled (time, cloudiness, extinction, diffusivity) and pass them to the cell read.
#include "clouds/keyframes/autoproperty.h"
#include "platform/math/noise3d.h"
#include "platform/math/vector3.h"

namespace orvel::clouds
{
// The light space of a cloud volume for one light direction: a grid sheared along the light and
// sliced along one principal axis, so that each column of light-space cells follows one ray of light.
struct LightingSetupStruct
{
    // 0, 1 or 2: the cloud axis (x, y, z) along which light space is sliced.
    int principalAxis = 0;
    // Direction towards the light, after the minimum-elevation lift.
    orvel::math::Vector3 lightDirection;
    // -lightDirection / |lightDirection[principalAxis]|: its principal component is +1 or -1.
    orvel::math::Vector3 lightStep;
    // Signed size of light space along each cloud axis, metres.
    orvel::math::Vector3 lightspaceExtent;
    // Cloud-space corner where light-space coordinates are 0, metres.
    orvel::math::Vector3 lightspaceOrigin;
    // Light-space cells along the first cross axis, the second cross axis and the principal axis.
    int lightGrid[3] = {0, 0, 0};
    int lightCellCount = 0;
    int gridCellCount = 0;
    // The cloud grid sizes: width (x), length (y), height (z).
    int densityGrid[3] = {0, 0, 0};
    int lightBufferSize = 0;
    // exp(-3) when the light comes from below, else 1.
    float lightFactor = 0.0f;
    float baseMetres = 0.0f;
    float widthMetres = 0.0f;
    float heightMetres = 0.0f;
};

// Density and optical-path queries of a cloud volume. The only one of the three interfaces an
// implementing object can be deleted through.
class CloudInterface
{
public:
    CloudInterface() = default;
    CloudInterface(const CloudInterface&) = default;
    CloudInterface(CloudInterface&&) = default;
    // An interface holds nothing: assignment copies nothing.
    CloudInterface& operator=(const CloudInterface&) { return *this; }
    CloudInterface& operator=(CloudInterface&&) { return *this; }
    virtual ~CloudInterface() = default;

    // Density integrated along a ray from `position` through the cloud box (metres of density-weighted path).
    virtual float GetOpticalPathLength(float baseMetres, float widthMetres, float heightMetres,
                                       const orvel::math::Vector3& position, const orvel::math::Vector3& direction,
                                       float time, float cloudiness, float extinction, float diffusivity) const = 0;
    // Density integrated along the segment from `start` to `end`, in 64 steps.
    virtual float GetOpticalPathLengthBetween(const orvel::math::Vector3& start, const orvel::math::Vector3& end,
                                              float time, float baseMetres, float widthMetres, float heightMetres,
                                              float cloudiness, float extinction, float diffusivity) const = 0;
    // Density 0 to 1 of the cell that contains `position`.
    virtual float GetCloudDensity(float baseMetres, float widthMetres, float heightMetres,
                                  const orvel::math::Vector3& position, float time, float cloudiness,
                                  float extinction, float diffusivity) const = 0;
    // The noise object the volume owns.
    virtual orvel::math::NoiseInterface* GetNoiseInterface() = 0;
};

// The size of a cloud volume's cell grid.
class CloudGridInterface
{
public:
    CloudGridInterface() = default;
    CloudGridInterface(const CloudGridInterface&) = default;
    CloudGridInterface(CloudGridInterface&&) = default;
    CloudGridInterface& operator=(const CloudGridInterface&) { return *this; }
    CloudGridInterface& operator=(CloudGridInterface&&) { return *this; }

    ORVEL_INTERFACE_PROPERTY(int, GridLength, "Y (North-South) axis grid size of volumetric texture.")
    ORVEL_INTERFACE_PROPERTY(int, GridWidth, "X (East-West) axis grid size of volumetric texture.")
    ORVEL_INTERFACE_PROPERTY(int, GridHeight, "Z (Up-Down) axis grid size of volumetric texture.")
    // The three sizes, x first.
    virtual void GetGrid(int& width, int& length, int& height) const = 0;
    // SetGridWidth(width), SetGridHeight(height), SetGridLength(length), in that order.
    virtual void SetGrid(int width, int length, int height) = 0;

protected:
    // Not deletable through this interface (use CloudInterface).
    ~CloudGridInterface() = default;
};

// Generation, noise, lighting and appearance settings of a cloud volume, and its geometry.
class CloudProperties
{
public:
    CloudProperties() = default;
    CloudProperties(const CloudProperties&) = default;
    CloudProperties(CloudProperties&&) = default;
    CloudProperties& operator=(const CloudProperties&) { return *this; }
    CloudProperties& operator=(CloudProperties&&) { return *this; }

    ORVEL_INTERFACE_PROPERTY(bool, Wrap, "Wrap the cloud data horizontally")
    ORVEL_INTERFACE_PROPERTY(unsigned int, RandomSeed, "Integer random number seed for cloud generation")
    ORVEL_INTERFACE_PROPERTY(int, NoiseResolution, "Resolution of the 3D Perlin noise used to generate clouds")
    ORVEL_INTERFACE_PROPERTY(int, NoiseOctaves,
                             "Number of octaves in the Perlin noise function. A cloud keyframer will override this "
                             "setting; see orvel::clouds::CloudKeyframe::octaves")
    ORVEL_INTERFACE_PROPERTY(float, NoisePersistence,
                             "Persistence over successive fractal scales of the cloud-generation noise function. A "
                             "cloud keyframer will override this setting; see "
                             "orvel::clouds::CloudKeyframe::persistence")
    ORVEL_INTERFACE_PROPERTY(float, NoisePeriod, "Period (in daytime units) over which noise changes")
    ORVEL_INTERFACE_PROPERTY(float, OpticalDensity, "Density of clouds for rendering. Not used by all renderers.")
    ORVEL_INTERFACE_PROPERTY(float, Churn, "Time-dependent churning of cloud fractal edges.")
    ORVEL_INTERFACE_PROPERTY(bool, ThinLayer, "Draw these clouds as a thin 2D layer? Used by renderers.")
    ORVEL_INTERFACE_PROPERTY(float, SelfShadowScale, "Scale of self-shadowing, zero=complete,one=none.")
    ORVEL_INTERFACE_PROPERTY(int, LightDetail, "Detail level for lighting.")
    ORVEL_INTERFACE_PROPERTY(float, MinimumLightElevationDegrees,
                             "Minimum elevation for lighting - if light direction is below this angle, it will be "
                             "raised - useful for sunsets.")

    // South-west corner of the box at its base, plus `offset`.
    virtual orvel::math::Vector3 GetOrigin(orvel::math::Vector3 offset, float baseMetres, float widthMetres) = 0;
    // (1/width, 1/width, 1/height).
    virtual orvel::math::Vector3 GetInverseScales(float widthMetres, float heightMetres) = 0;
    // How many times the volume was regenerated.
    virtual int GetGenerationNumber() const = 0;
    // The corners of the box: (-w/2, -w/2, base) and (w/2, w/2, base + height).
    virtual void GetExtents(orvel::math::Vector3& lower, orvel::math::Vector3& upper, float baseMetres,
                            float widthMetres, float heightMetres) const = 0;
    // Cloud space to light-space texture coordinates. The result points to a matrix shared by every
    // volume: the next call overwrites it, so callers copy it at once.
    virtual const float* GetTransformToLightspaceMatrix(unsigned int axis, const orvel::math::Vector3& lightStep,
                                                        const orvel::math::Vector3& lightspaceOrigin,
                                                        const orvel::math::Vector3& lightspaceExtent) const = 0;
    // Light-space texture coordinates to box-normalised coordinates (0 to 1 across the box); shared
    // storage as above.
    virtual const float* GetTransformLightspaceToCloudspaceMatrix(unsigned int axis,
                                                                  const orvel::math::Vector3& lightStep,
                                                                  const orvel::math::Vector3& lightspaceOrigin,
                                                                  const orvel::math::Vector3& lightspaceExtent,
                                                                  float baseMetres, float widthMetres,
                                                                  float heightMetres) const = 0;
    // Box-normalised coordinates to metres; the reference is to a vector shared by every volume.
    virtual const orvel::math::Vector3& ConvertTextureCoordsToReal(const LightingSetupStruct& setup,
                                                                   float widthMetres, float heightMetres, float u,
                                                                   float v, float w) const = 0;

protected:
    // Not deletable through this interface (use CloudInterface).
    ~CloudProperties() = default;
};
} // namespace orvel::clouds
