#pragma once
// The precomputed tables of the atmosphere on the GPU: transmittance (256 x 64) and multiple scattering
// (32 x 32), built by compute from the effect "atmosphere_tables" and rebuilt only when the atmosphere's
// parameters change. The sky renderer and the atmospherics renderer each hold one and bind it to the
// effects that integrate paths (shaders/sky/atmosphere.glsl: the block "AtmosphereConstants" and the
// textures "transmittanceTable" and "multipleScatteringTable").
#include <cstdint>

#include "platform/crossplatform/effect.h"
#include "platform/sky/atmosphere.h"

namespace orvel::crossplatform
{
class RenderPlatform;
class Texture;
struct DeviceContext;
}

namespace orvel::sky
{
class AtmosphereTables
{
public:
    AtmosphereTables() = default;
    ~AtmosphereTables();
    AtmosphereTables(const AtmosphereTables&) = delete;
    AtmosphereTables& operator=(const AtmosphereTables&) = delete;

    static void EnsureEffectIsBuilt(crossplatform::RenderPlatform* platform);
    void RestoreDeviceObjects(crossplatform::RenderPlatform* platform);
    void InvalidateDeviceObjects();
    // Loads the effect again; the next Update rebuilds the tables.
    void RecompileShaders();
    // The next Update rebuilds the tables whatever the parameters.
    void ForceRebuild() { built = false; }

    // Builds the tables for `parameters` unless they were built for them already. True when it built.
    bool Update(crossplatform::DeviceContext& ctx, const AtmosphereParameters& parameters);
    // Binds the record and both tables to an effect whose shaders include sky/atmosphere.glsl.
    void Apply(crossplatform::DeviceContext& ctx, crossplatform::Effect* effect);

    bool IsBuilt() const { return built; }
    const AtmosphereParameters& GetParameters() const { return parameters; }
    crossplatform::Texture* GetTransmittanceTexture() const { return transmittance; }
    crossplatform::Texture* GetMultipleScatteringTexture() const { return multipleScattering; }
    // Counts the builds, so that a caller can tell when the tables changed.
    uint32_t GetBuildCount() const { return buildCount; }

private:
    crossplatform::RenderPlatform* renderPlatform = nullptr;
    crossplatform::Effect* effect = nullptr;
    crossplatform::Texture* transmittance = nullptr;
    crossplatform::Texture* multipleScattering = nullptr;
    crossplatform::ConstantBuffer<AtmosphereConstants> constants;
    AtmosphereParameters parameters;
    bool built = false;
    uint32_t buildCount = 0;
};
} // namespace orvel::sky
