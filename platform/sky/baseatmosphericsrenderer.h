#pragma once
// The atmospherics renderer: the aerial perspective of every view as a froxel volume around the camera in
// the light's space (effect "atmospherics", shaders/sky/scattering_volume.comp), from the sky keyframer's
// atmosphere, with a height fog and, on request, the clouds' shadow on the light (light shafts).
//
// The volume of a view (ScatteringVolume, layout in shaders/common/sky_textures.glsl): in light space (the
// world turned about the vertical so that the light's azimuth is +x), 64 azimuths x 32 elevations (denser
// near the horizon) x 32 distances spaced quadratically out to the maximum fade distance, half of each in
// the low-quality case (cube-map faces of 128 pixels or less). It covers every direction, so that one
// volume serves a whole cube map. Its paths lead to points in front of the ground and run on through it. Texture 0 holds the in-scatter (rgb) and transmittance (a);
// texture 1 the same with the clouds' shadow applied along the light; texture 2 the shadow accumulation
// ("Godrays temp": r the light's visibility at the froxel, g the in-scatter-weighted visibility of the
// path). The light is the sky's dominant light (the sun, or the moon when the sun is down); the in-scatter
// is the sun's and, while the moon matters, the moon's.
//
// Who calls what: the weather renderer constructs it with its memory interface, runs the device-object
// life cycle, connects it (SetSkyInterface with the sky keyframer, SetMaxFadeDistanceKm), sets every frame
// the illumination texture, the fog from the sky keyframe (height, light colour at that height, scale
// height, density), the maximum distance and the cloud layer's origin and scale, hands it the clouds'
// shadow while the light shafts are on, runs PreRenderUpdate once per frame, RenderLightspaceScatteringVolume
// per view, and reads GetScatteringVolume for the clouds, the composite and its diagnostics; the editor and
// the cube-map save switch the light shafts (SetShowGodrays).
#include <cstdint>
#include <map>

#include "platform/crossplatform/effect.h"
#include "platform/math/matrix4x4.h"
#include "platform/sky/atmospheretables.h"
#include "platform/sky/baseskyinterface.h"

namespace orvel::base
{
class MemoryInterface;
}

namespace orvel::crossplatform
{
class RenderPlatform;
class Texture;
struct DeviceContext;
}

namespace orvel::sky
{
class SkyKeyframer;

// The atmospherics renderer's record (shaders/sky/scattering_volume.comp, block "AtmosphericsConstants").
struct AtmosphericsConstants
{
    static constexpr int bindingIndex = 22;
    float lightX[4];            // light space's axes in world space: x horizontal towards the light, z up
    float lightY[4];
    float lightZ[4];
    float lightDirection[4];    // the light (world), whose clouds' shadow the light shafts follow
    float cameraKm[4];          // xyz the camera (world, km); w its altitude km
    float sunDirection[4];      // world; w 1 when the moon's in-scatter is added
    float moonDirection[4];     // world; w the moon's irradiance factor
    float sunIrradiance[4];     // rgb the sun's irradiance above the atmosphere; w the maximum distance km
    float fog[4];               // x height km, y scale height km, z extinction per km at and below the height
    float fogColour[4];         // rgb the light on the fog
    float cloudShadowMatrix[16]; // world metres to the cloud volume's (u, v, w), uploaded for M * p
    float cloudLayer[4];        // x base km, y top km, z 1 when the clouds' shadow is applied, w 1 with the
                                // diffuse light under the clouds
    int volumeSize[4];          // x azimuths, y angles, z distances, w samples per slice
};
static_assert(sizeof(AtmosphericsConstants) == 256, "AtmosphericsConstants is sixteen 16-byte rows");

class BaseAtmosphericsRenderer
{
public:
    static constexpr int kAzimuths = 64;
    static constexpr int kAngles = 32;
    static constexpr int kDistances = 32;
    static constexpr int kSamplesPerSlice = 2;
    static constexpr int kMaxViewAgeFrames = 600;

    explicit BaseAtmosphericsRenderer(base::MemoryInterface* memoryInterface);
    virtual ~BaseAtmosphericsRenderer();
    BaseAtmosphericsRenderer(const BaseAtmosphericsRenderer&) = delete;
    BaseAtmosphericsRenderer& operator=(const BaseAtmosphericsRenderer&) = delete;

    // Builds the effects "atmospherics" and "atmosphere_tables".
    static void EnsureEffectsAreBuilt(crossplatform::RenderPlatform* platform);
    virtual void RestoreDeviceObjects(crossplatform::RenderPlatform* platform);
    virtual void InvalidateDeviceObjects();
    virtual void RecompileShaders();
    // Once per frame: the atmosphere's tables when it changed.
    virtual void PreRenderUpdate(crossplatform::DeviceContext& ctx);

    // The sky whose atmosphere and lights the volume shows (not owned; null draws nothing).
    void SetSkyInterface(SkyKeyframer* skyKeyframer);
    SkyKeyframer* GetSkyInterface() const { return skyKeyframer; }
    // The volume's reach, km (finite and above 0; the sky keyframer's maximum distance).
    void SetMaxFadeDistanceKm(float km);
    float GetMaxFadeDistanceKm() const { return maxFadeDistanceKm; }
    // The sky's illumination (sky-view) texture; kept for the views' use, not read by the volume.
    void SetIlluminationTexture(crossplatform::Texture* texture) { illuminationTexture = texture; }
    crossplatform::Texture* GetIlluminationTexture() const { return illuminationTexture; }

    // The height fog: extinction `density` per km (grey, scattering all it removes) at and below
    // `heightKm`, falling off exponentially with `scaleHeightKm` above it, lit by `colour` (the light's
    // irradiance at the fog height) with the isotropic phase function and by the sky's multiple scattering.
    void SetFogHeightKm(float km);
    void SetFogScaleHeightKm(float km);
    void SetFogDensity(float perKm);
    void SetFogColour(const float4& colour);

    // The cloud layer: the lower corner of its box in metres (x, y, z; z its base) and the cloud renderer's
    // three scales, whose third is 1 / (the layer's height in metres). Null pointers are ignored.
    void SetCloudOriginAndScale(const float* origin, const float* scale);
    // The clouds' shadow: a 2D texture whose red channel is the light's transmittance through the layer at
    // (u, v), and the matrix from world metres to the layer's (u, v, w) in the column-vector convention
    // (p' = M p), as the cloud renderer keeps them. Null texture: no shadow.
    void SetCloudShadowTexture(crossplatform::Texture* shadowTexture, const math::Matrix4x4& shadowMatrix);
    // The diffuse light the clouds let down, per texel of the cloud shadow texture (x the share of the sky's
    // irradiance, y of the sun's on a level surface, as the terrain draws it); not owned, may be null. The
    // light shafts' air under the clouds is lit by it instead of by the clear sky.
    void SetCloudDiffuseTexture(crossplatform::Texture* diffuseTexture) { cloudDiffuseTexture = diffuseTexture; }

    // The light shafts: rendered only while this is on, a shadow is set and the caller asks for them.
    bool GetShowGodrays() const { return showGodrays; }
    void SetShowGodrays(bool on) { showGodrays = on; }

    // Fills the scattering volume of the context's view (its camera, light and the sky's current state).
    // `lowQuality` halves each axis. `godrays` asks for the light shafts. The fade textures, the combined
    // depth and the update texture are not read: the volume is integrated from the atmosphere directly.
    virtual void RenderLightspaceScatteringVolume(crossplatform::DeviceContext& ctx, bool lowQuality,
                                                  LocalFadeTextures* fadeTextures,
                                                  crossplatform::Texture* combinedDepthTexture,
                                                  crossplatform::Texture* updateTexture, bool godrays);
    // The scattering volume of a view (made empty for a new view). Never null.
    ScatteringVolume* GetScatteringVolume(int viewId);

protected:
    struct ViewVolume
    {
        ScatteringVolume volume;
        int64_t lastUsed = 0;
    };
    ViewVolume& GetView(int viewId);
    void FreeView(ViewVolume& v);
    // Light space for a light direction: its axes in world space (x horizontal towards the light, z up).
    static void MakeLightSpace(const float4& light, float x[3], float y[3], float z[3]);

    base::MemoryInterface* memoryInterface = nullptr;
    SkyKeyframer* skyKeyframer = nullptr;
    crossplatform::RenderPlatform* renderPlatform = nullptr;
    crossplatform::Effect* effect = nullptr;
    crossplatform::ConstantBuffer<AtmosphericsConstants> constants;
    AtmosphereTables tables;
    crossplatform::Texture* illuminationTexture = nullptr;
    crossplatform::Texture* cloudShadowTexture = nullptr;
    crossplatform::Texture* cloudDiffuseTexture = nullptr;
    math::Matrix4x4 cloudShadowMatrix;
    float cloudOrigin[3] = {0.0f, 0.0f, 0.0f};
    float cloudScale[3] = {0.0f, 0.0f, 0.0f};
    float maxFadeDistanceKm = 300.0f;
    float fogHeightKm = 0.0f;
    float fogScaleHeightKm = 1.0f;
    float fogDensity = 0.0f;
    float4 fogColour;
    bool showGodrays = true;
    std::map<int, ViewVolume> views;
    int64_t frame = 0;
};
} // namespace orvel::sky
