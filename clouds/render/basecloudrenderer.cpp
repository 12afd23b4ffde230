// BaseCloudRenderer: construction and destruction, the device objects, the settings and accessors, and
// the small geometric queries.
#include "clouds/render/basecloudrenderer.h"
#include "clouds/render/cloudscatteringtable.h"
#include "clouds/volume/basegpucloudgenerator.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/memoryhelpers.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace orvel::clouds
{
using namespace orvel::crossplatform;

namespace
{
// Takes the pointer by reference so the caller's own member becomes null. Since deleting null does
// nothing, RestoreDeviceObjects and InvalidateDeviceObjects can each run twice, or one after the
// other, without deleting an object a second time.
template <class T> void DeleteAndNull(T*& p)
{
    delete p;
    p = nullptr;
}

// Builds a linearly filtered sampler without depth comparison; x, y and z are Wrapping values
// passed as ints, one per texture axis. The caller owns the result, which the renderer frees with
// DeleteAndNull.
SamplerState* MakeSampler(RenderPlatform* platform, int x, int y, int z)
{
    SamplerStateDesc d;
    d.x = SamplerStateDesc::Wrapping(x);
    d.y = SamplerStateDesc::Wrapping(y);
    d.z = SamplerStateDesc::Wrapping(z);
    d.filtering = SamplerStateDesc::LINEAR;
    d.depthComparison = SamplerStateDesc::COMPARISON_NONE;
    return platform->CreateSamplerState(&d);
}

// The table of multiply-scattered light, for the march's texture of it (its slice at the sun of the frame),
// or false (with a warning) when its file is missing, damaged or of another layout, or the platform cannot
// hold the texture. `texture` is then null.
bool LoadScatteringTable(RenderPlatform* platform, std::vector<float>& texels, Texture*& texture)
{
    using Table = CloudScatteringTable;
    // Both outputs are reset before anything can fail, so each early way out leaves no texels and
    // a null texture, the state UpdateScatteringSlice tests for. The old texture is not deleted
    // here: the caller must do that first or its pointer is lost.
    texels.clear();
    texture = nullptr;
    const std::string path = platform->FindTextureFile(kCloudScatteringTableFile);
    Table table;
    std::string error;
    if (path.empty())
        error = std::string(kCloudScatteringTableFile) + " not found";
    else if (LoadCloudScatteringTable(path, table, &error))
    {
        // The texture has axes for depth, thickness and view but none for the sun, because it
        // holds one sun slice at a time. It has no contents until UpdateScatteringSlice uploads
        // the first slice.
        Texture* t = platform->CreateTexture("Clouds: scattering table at the sun");
        if (t)
            t->EnsureTexture3DSizeAndFormat(platform, Table::kDepthNodes, Table::kThicknessNodes, Table::kViewNodes,
                                            RGBA_32_FLOAT);
        if (t && t->IsValid() && t->GetWidth() == Table::kDepthNodes && t->GetDepth() == Table::kViewNodes)
        {
            // The whole table stays in main memory, since each new sun cosine is interpolated from
            // it. It is moved only once the texture is known to be usable, so texels and texture
            // are either both present or both absent.
            texels = std::move(table.texels);
            texture = t;
            return true;
        }
        // Reached with a null or an unusable texture; delete accepts both.
        delete t;
        error = "the platform cannot make its texture";
    }
    ORVEL_WARN("The cloud scattering table is not used (" << error << "); cloud light falls back to the two-stream model");
    return false;
}
} // namespace

// Only stores the two pointers. The generator and the device objects are made later by
// RestoreDeviceObjects, and the keyframer is never deleted by this class's destructor.
BaseCloudRenderer::BaseCloudRenderer(CloudKeyframer* keyframer, orvel::base::MemoryInterface* memory)
    : memoryInterface(memory), cloudKeyframer(keyframer)
{
}

// Frees just the generator, which outlives InvalidateDeviceObjects. It was allocated through the
// memory interface, so it must go back through the same one and not through a plain delete.
BaseCloudRenderer::~BaseCloudRenderer()
{
    DeleteThroughInterface(gpuCloudGenerator, memoryInterface);
    gpuCloudGenerator = nullptr;
}

void BaseCloudRenderer::EnsureEffectsAreBuilt(RenderPlatform* platform)
{
    if (!platform)
        return;
    for (const char* name : {"clouds", "orvel_rendernoise", "orvel_gpu_clouds"})
        platform->EnsureEffectIsBuilt(name, {});
}

void BaseCloudRenderer::RecompileShaders()
{
    // Set before the call, so that a Recompile which cannot run yet, for example without a
    // platform, leaves the request pending.
    recompileNeeded = true;
    Recompile();
}

// Can be called again without InvalidateDeviceObjects in between, because each texture and sampler
// is deleted before it is made anew. The order matters: the generator and the three cloud textures
// must exist before they are joined in step 12, and the shaders are loaded after that.
void BaseCloudRenderer::RestoreDeviceObjects(RenderPlatform* platform)
{
    // 1.
    renderPlatform = platform;
    // The generator survives InvalidateDeviceObjects, so it is made only when there is none. It
    // can still be null after a failed allocation, hence the tests before its later uses.
    if (!gpuCloudGenerator)
        CreateGpuCloudGenerator();
    // 2.
    cloudShadowStruct = CloudShadowStruct();
    solverRanLastFrame = false;
    lastSkyTime = 0.0f;
    lastRain = 1.0f;
    rainMapInputs.clear();
    cloudShadowInputs.clear();
    // 3. An external texture is only forgotten.
    if (externalCloudTexture)
        cloudTexture = nullptr;
    else
        DeleteAndNull(cloudTexture);
    // From here the renderer owns cloudTexture again. If the flag stayed set, the texture made in
    // step 6 would later be forgotten instead of deleted.
    externalCloudTexture = false;
    // 4.
    queryInputBuffer.RestoreDeviceObjects(platform, 1, false, true);
    volumeQueryBuffer.RestoreDeviceObjects(platform, 1, true, true);
    lineQueryBuffer.RestoreDeviceObjects(platform, 1, true, true);
    cloudConstants.RestoreDeviceObjects(platform);
    cloudStaticConstants.RestoreDeviceObjects(platform);
    cloudPerViewConstants.RestoreDeviceObjects(platform);
    cloudLightpassConstants.RestoreDeviceObjects(platform);
    rendernoiseConstants.RestoreDeviceObjects(platform);
    cloudRaytraceConstants.RestoreDeviceObjects(platform);
    cloudDebugConstants.RestoreDeviceObjects(platform);
    // 5. The faces' inverse view-projections, negated.
    for (int i = 0; i < 6; ++i)
    {
        // A reference into the record, so the matrix is written and negated in place.
        mat4& m = cloudStaticConstants.cubeInvViewProj[i];
        GetCubeInvViewProjMatrix(m.m, i, true, false);
        m *= -1.0f;
    }
    // With a null platform the state above has been reset and the constant record filled, but no
    // texture, sampler or shader is made.
    if (!platform)
        return;
    // 6.
    cloudTexture = platform->CreateTexture("Clouds: Interpolated 3D Cloud");
    // 7.
    for (int i = 0; i < 3; ++i)
    {
        // The three are named "Clouds: 0" to "Clouds: 2" and get no size here. Their pointers go
        // to the generator in step 12, so remaking them means calling SetDirectTargets again.
        DeleteAndNull(cloudTextures[i]);
        char name[32];
        std::snprintf(name, sizeof(name), "Clouds: %d", i);
        cloudTextures[i] = platform->CreateTexture(name);
    }
    // 8.
    if (gpuCloudGenerator)
        gpuCloudGenerator->ResetChecksums();
    recompileNeeded = true;
    // 9. A file that cannot be found gives an invalid texture (and the platform's warning).
    DeleteAndNull(rainbowScatterTexture);
    DeleteAndNull(rainbowDiffractionTexture);
    rainbowScatterTexture = platform->CreateTexture("rainbow_scatter.png");
    rainbowDiffractionTexture = platform->CreateTexture("rainbow_diffraction_i_vs_a.png");
    // Must come before the load, which overwrites the pointer without deleting what it held.
    DeleteAndNull(scatteringTableTexture);
    LoadScatteringTable(platform, scatteringTableTexels, scatteringTableTexture);
    // No cosine can be -2, so the first call of UpdateScatteringSlice cannot match the stored
    // value and has to fill the new, empty texture.
    scatteringSliceSunCosine = -2.0f;
    // 10. Wrapping in x and y and clamping in z; clamping everywhere.
    DeleteAndNull(wrapSamplerState);
    DeleteAndNull(clampSamplerState);
    wrapSamplerState = MakeSampler(platform, SamplerStateDesc::WRAP, SamplerStateDesc::WRAP, SamplerStateDesc::CLAMP);
    clampSamplerState =
        MakeSampler(platform, SamplerStateDesc::CLAMP, SamplerStateDesc::CLAMP, SamplerStateDesc::CLAMP);
    // 11.
    DeleteAndNull(shadowTexture);
    DeleteAndNull(rainMapTexture);
    shadowTexture = platform->CreateTexture("Clouds: shadow_fb");
    rainMapTexture = platform->CreateTexture("Clouds: rain_map");
    // 12.
    if (gpuCloudGenerator)
    {
        gpuCloudGenerator->RestoreDeviceObjects(platform);
        gpuCloudGenerator->SetDirectTargets(cloudTextures);
    }
    // 13.
    RecompileShaders();
    // The build state is reset last, so the next build starts from the beginning and does not
    // resume one whose textures are gone.
    ClearIterators();
    rebuildCount = 0;
    blockStep = 0;
    checksumInProgress = 0;
    // Zero could itself be a real checksum, so this flag, not the value, says whether
    // checksumInProgress counts.
    checksumInProgressValid = false;
}

// Releases the device objects but keeps the platform pointer, the keyframer and the generator, so
// RestoreDeviceObjects can build everything again.
void BaseCloudRenderer::InvalidateDeviceObjects()
{
    for (Texture*& t : cloudTextures)
        DeleteAndNull(t);
    DeleteAndNull(effect);
    // The techniques were looked up in the effect just deleted, so they are only nulled, never
    // deleted on their own.
    mixCloudsTechnique = cloudShadowTechnique = altCloudShadowTechnique = rainMapTechnique = nullptr;
    cloudMipTechnique = lineQueriesTechnique = pointQueriesTechnique = nullptr;
    DeleteAndNull(rainbowScatterTexture);
    DeleteAndNull(rainbowDiffractionTexture);
    // The table's texels stay in memory, but with a null texture UpdateScatteringSlice returns at
    // once. RestoreDeviceObjects loads both again.
    DeleteAndNull(scatteringTableTexture);
    DeleteAndNull(noiseEffect);
    queryInputBuffer.InvalidateDeviceObjects();
    volumeQueryBuffer.InvalidateDeviceObjects();
    lineQueryBuffer.InvalidateDeviceObjects();
    edgeListBuffer.InvalidateDeviceObjects();
    edgeListArgsBuffer.InvalidateDeviceObjects();
    cloudConstants.InvalidateDeviceObjects();
    cloudStaticConstants.InvalidateDeviceObjects();
    cloudPerViewConstants.InvalidateDeviceObjects();
    cloudLightpassConstants.InvalidateDeviceObjects();
    rendernoiseConstants.InvalidateDeviceObjects();
    cloudRaytraceConstants.InvalidateDeviceObjects();
    cloudDebugConstants.InvalidateDeviceObjects();
    pointQueryInputs.clear();
    pointQueryResults.clear();
    lineQueryInputs.clear();
    lineQueryResults.clear();
    DeleteAndNull(randomTexture3D);
    DeleteAndNull(worleyTexture3D);
    DeleteAndNull(smallWorleyTexture3D);
    DeleteAndNull(noiseTexture3D);
    DeleteAndNull(shadowTexture);
    // A texture given through SetExternalCloudTexture belongs to its giver and is dropped, not
    // deleted. The flag stays set until RestoreDeviceObjects clears it.
    if (externalCloudTexture)
        cloudTexture = nullptr;
    else
        DeleteAndNull(cloudTexture);
    DeleteAndNull(rainMapTexture);
    DeleteAndNull(wrapSamplerState);
    DeleteAndNull(clampSamplerState);
    DeleteAndNull(blendAllChannels);
    DeleteAndNull(blendColourOnly);
    // Zeroed so that the recorded size does not describe a texture that no longer exists.
    cloudTextureSize[0] = cloudTextureSize[1] = cloudTextureSize[2] = 0;
    // The generator stays (its own device objects go; it forgets the Worley volume and the targets).
    if (gpuCloudGenerator)
    {
        gpuCloudGenerator->InvalidateDeviceObjects();
        gpuCloudGenerator->SetDirectTargets(nullptr);
    }
    // The record keeps pointers to the textures just deleted.
    cloudShadowStruct = CloudShadowStruct();
    ClearIterators();
}

// The renderer keeps ownership. The result is null before the first RestoreDeviceObjects or when
// the allocation failed.
BaseGpuCloudGenerator* BaseCloudRenderer::GetBaseGpuCloudGenerator()
{
    return gpuCloudGenerator;
}

// The object must be released with DeleteThroughInterface and the same memory interface, as the
// destructor does.
BaseGpuCloudGenerator* BaseCloudRenderer::CreateGpuCloudGenerator(orvel::base::MemoryInterface* memory)
{
    // The allocation functions are noexcept: a failed allocation gives null and constructs nothing, and
    // a constructor that throws gives the block back through the matching operator delete.
    return new (memory) BaseGpuCloudGenerator();
}

// Overwrites the pointer without freeing an earlier generator, so call it only when there is none.
void BaseCloudRenderer::CreateGpuCloudGenerator()
{
    gpuCloudGenerator = CreateGpuCloudGenerator(memoryInterface);
}

CloudKeyframer* BaseCloudRenderer::GetCloudKeyframer()
{
    return cloudKeyframer;
}

Texture* BaseCloudRenderer::GetRandomTexture3D()
{
    return noiseTexture3D;
}

// The result points to one static array shared by all renderers, and the next call overwrites it.
// Copy the values if they are needed for longer.
const float* BaseCloudRenderer::GetCloudScales() const
{
    static float scales[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (!cloudKeyframer)
        return scales;
    const CloudKeyframe& k = cloudKeyframer->GetInterpolatedKeyframe();
    scales[0] = 0.001f * k.cloudWidth;
    scales[1] = 0.001f * k.cloudWidth;
    // The height is in kilometres and the scale is per metre: a height of 4 gives 1 / 4000 =
    // 0.00025.
    scales[2] = 1.0f / (1000.0f * k.cloudHeight);
    scales[3] = 0.0f;
    return scales;
}

// Gives the lower corner of the layer shifted by the wind, in metres. As with GetCloudScales, the
// array is static and holds only until the next call.
const float* BaseCloudRenderer::GetCloudOffset() const
{
    static float offset[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (!cloudKeyframer)
        return offset;
    const CloudKeyframe& k = cloudKeyframer->GetInterpolatedKeyframe();
    math::Vector3 lower, upper;
    // The keyframe keeps base, width and height in kilometres while the extents are wanted in
    // metres, hence the factors of 1000.
    cloudKeyframer->GetCloudProperties().GetExtents(lower, upper, 1000.0f * k.cloudBase, 1000.0f * k.cloudWidth,
                                                    1000.0f * k.cloudHeight);
    // The keyframe's offsets are added without a factor, so they are already in metres. The wind
    // moves the layer only sideways; z stays that of the lower corner.
    const math::Vector3 o = math::Vector3(k.offsetx, k.offsety, 0.0f) + lower;
    offset[0] = o.x;
    offset[1] = o.y;
    offset[2] = o.z;
    offset[3] = 0.0f;
    return offset;
}

void BaseCloudRenderer::SetMaxSlices(int viewId, int n)
{
    // Caps the count at 255: 255 stays, 256 and 300 both become 255. Zero and negative values are
    // stored as given.
    maxSlices[viewId] = n >= 256 ? 255 : n;
}

int BaseCloudRenderer::GetMaxSlices(int viewId) const
{
    // Uses find, not the index operator, so asking about an unknown view adds no entry; such a
    // view reports 0.
    auto it = maxSlices.find(viewId);
    return it == maxSlices.end() ? 0 : it->second;
}

// The renderer's own texture is deleted on the first call; later calls only swap the pointer,
// since the one before belonged to the caller. The caller must keep the texture alive while the
// renderer uses it.
void BaseCloudRenderer::SetExternalCloudTexture(Texture* t)
{
    if (!externalCloudTexture)
        DeleteAndNull(cloudTexture);
    cloudTexture = t;
    externalCloudTexture = true;
    // The new texture holds none of the clouds yet.
    completedChecksumValid = false;
}

CloudInterface* BaseCloudRenderer::GetCloudInterface()
{
    return cloudKeyframer ? cloudKeyframer->GetCloudInterface() : nullptr;
}

const CloudInterface* BaseCloudRenderer::GetCloudInterface() const
{
    // In a const method the pointer is const but the keyframer it points to is not, so the cast is
    // needed to pick the const overload.
    return cloudKeyframer ? static_cast<const CloudKeyframer*>(cloudKeyframer)->GetCloudInterface() : nullptr;
}

CloudGridInterface* BaseCloudRenderer::GetCloudGridInterface()
{
    return cloudKeyframer ? cloudKeyframer->GetCloudGridInterface() : nullptr;
}

const CloudGridInterface* BaseCloudRenderer::GetCloudGridInterface() const
{
    return cloudKeyframer ? static_cast<const CloudKeyframer*>(cloudKeyframer)->GetCloudGridInterface() : nullptr;
}

orvel::sky::OvercastCallback* BaseCloudRenderer::GetOvercastCallback()
{
    return cloudKeyframer;
}

const orvel::sky::OvercastCallback* BaseCloudRenderer::GetOvercastCallback() const
{
    return cloudKeyframer;
}

// Takes kilometres and stores metres: 300 becomes 300000.
void BaseCloudRenderer::SetMaxFadeDistanceKm(float km)
{
    const float metres = km * 1000.0f;
    // A NaN differs from everything, so it is stored.
    if (metres != maxFadeDistanceMetres)
        maxFadeDistanceMetres = metres;
}

void BaseCloudRenderer::SetMaxFadeAltitudeKm(float km)
{
    maxFadeAltitudeMetres = km * 1000.0f;
}

void BaseCloudRenderer::ForceRelight()
{
    if (cloudKeyframer)
        cloudKeyframer->ForceRelight();
}

// Compares the camera with a level one grid cell above the layer's lower corner, not with the
// corner itself. For a layer from 2000 to 6000 m with 16 cells, a cell is 250 m and the level 2250
// m, so a camera at 2100 m still gives false.
bool BaseCloudRenderer::IsCameraAboveCloudBase(math::Vector3 cameraPos) const
{
    if (!cloudKeyframer)
        return false;
    const CloudKeyframe& k = cloudKeyframer->GetInterpolatedKeyframe();
    math::Vector3 lower, upper;
    cloudKeyframer->GetCloudProperties().GetExtents(lower, upper, 1000.0f * k.cloudBase, 1000.0f * k.cloudWidth,
                                                    1000.0f * k.cloudHeight);
    int x = 0, y = 0, z = 0;
    cloudKeyframer->GetCloudGridInterface()->GetGrid(x, y, z);
    // The cast makes this a floating-point division. A grid height of 0 then gives infinity or NaN
    // instead of a crash, and the last comparison is false.
    const float layer = (upper.z - lower.z) / float(z);
    const float level = lower.z + layer;
    // A level of exactly 0, as when both extents are 0, gives false however high the camera is.
    if (level == 0.0f)
        return false;
    return cameraPos.z > level;
}

void BaseCloudRenderer::DetailChanged()
{
}
// The march reads the table for a level slab lit at the sun's cosine, the same for every ray of a frame: its
// slice at that cosine, interpolated between the table's sun nodes (uniform in elevation) here, leaves the
// march one read of a small texture a sample instead of two of the whole table.
void BaseCloudRenderer::UpdateScatteringSlice(DeviceContext& deviceContext, float sunCosine)
{
    using Table = CloudScatteringTable;
    // The size test guards the unchecked indexing below, and the exact comparison skips the work
    // and the upload while the sun stands still.
    if (!scatteringTableTexture || !scatteringTableTexture->IsValid() || scatteringTableTexels.size() != Table::TexelCount() * Table::kChannels ||
        sunCosine == scatteringSliceSunCosine)
        return;
    scatteringSliceSunCosine = sunCosine;
    const double lowest = std::asin(Table::kMinSunCosine);
    // Clamping keeps the value within the range of asin and the table; a sun below the lowest node
    // uses that node's light.
    const double elevation = std::asin(std::clamp(double(sunCosine), Table::kMinSunCosine, 1.0));
    // Maps the elevation to a fractional node number. With 9 nodes, an elevation 0.3 of the way up
    // gives 0.3 x 8 = 2.4, so node 2 and a weight of 0.4 towards node 3.
    const double node = std::clamp((elevation - lowest) / (0.5 * M_PI - lowest), 0.0, 1.0) * (Table::kSunNodes - 1);
    // The cap keeps i0 + 1 inside the table. With 9 nodes and the sun overhead, node is 8, i0 is 7
    // and the weight 1, which gives exactly the last node.
    const int i0 = std::min(int(node), Table::kSunNodes - 2);
    const float w = float(node - i0);
    // The texture's format has four floats a texel, so kChannels must be four for this buffer to
    // fit it.
    std::vector<float> slice(size_t(Table::kDepthNodes) * Table::kThicknessNodes * Table::kViewNodes * Table::kChannels);
    float* out = slice.data();
    // Depth runs fastest and view slowest, matching the width, height and depth the texture was
    // made with. Another loop order would scramble the slice, because the output is written in
    // sequence.
    for (int v = 0; v < Table::kViewNodes; ++v)
        for (int th = 0; th < Table::kThicknessNodes; ++th)
            for (int d = 0; d < Table::kDepthNodes; ++d)
            {
                // Index counts texels, so it is multiplied by the channels to reach the texel's
                // first float. The two pointers differ only in the sun node.
                const float* a = &scatteringTableTexels[Table::Index(d, th, i0, v) * Table::kChannels];
                const float* b = &scatteringTableTexels[Table::Index(d, th, i0 + 1, v) * Table::kChannels];
                for (int c = 0; c < Table::kChannels; ++c)
                    *out++ = a[c] + w * (b[c] - a[c]);
            }
    // The last argument counts texels, not floats: the whole texture is replaced, starting from
    // texel 0.
    scatteringTableTexture->SetTexels(deviceContext, slice.data(), 0,
                                      Table::kDepthNodes * Table::kThicknessNodes * Table::kViewNodes);
}
} // namespace orvel::clouds

