// BaseCloudRenderer: the noise volumes of "orvel_rendernoise", the change detector over the noise
// settings, and the per-frame check of the texture sizes.
#include "clouds/render/basecloudrenderer.h"
#include "clouds/volume/basegpucloudgenerator.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/base/profilinginterface.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"

#include <algorithm>
#include <cstring>

namespace orvel::clouds
{
using namespace orvel::crossplatform;

namespace
{
template <class T> void DeleteAndNull(T*& p)
{
    delete p;
    p = nullptr;
}

// The largest side a noise volume or the random volume may have.
constexpr int kMaxVolumeSide = 256;
// The largest shadow texture.
constexpr int kMaxShadowTextureSize = 4096;

// Kinds of file-borne sizes, one warning bit each.
enum SizeKind : int
{
    kEdgeNoiseFrequency = 0,
    kEdgeNoiseTextureSize = 1,
    kWorleyTextureSize = 2,
    kShadowTextureSize = 3,
};

int FullMipCount(int side)
{
    int mips = 1;
    while (side > 1)
    {
        side /= 2;
        ++mips;
    }
    return mips;
}
} // namespace

NoiseVolumePlan GetNoiseVolumePlan(int edgeNoiseFrequency, int edgeNoiseTextureSize, int worleyTextureSize)
{
    NoiseVolumePlan plan;
    const int F = std::min(edgeNoiseFrequency, kMaxVolumeSide);
    plan.randomSize = F > 0 ? F : 0;
    plan.randomGroups = (plan.randomSize + 7) / 8;
    plan.frequency = std::max(F, 1);

    int S = edgeNoiseTextureSize > 0 ? edgeNoiseTextureSize : 0;
    while (S > 64)
        S /= 2;
    plan.noiseSize = S;
    if (S > 0)
    {
        // The octaves of the finest mip reach one noise cell per texel; a volume cannot have more mips
        // than its full chain.
        const int maxMips = FullMipCount(S);
        int m = 1;
        while (m < maxMips && (long long)plan.frequency << (m - 1) < S)
            ++m;
        plan.noiseMips = m;
        float strength = 1.0f;
        for (int l = 0; l < m; ++l)
        {
            NoiseVolumePlan::Pass p;
            p.mip = l;
            p.octaves = std::min(m - l, 12);
            p.texSize = S >> l;
            p.strength = strength;
            p.groups = ((S >> l) + 7) / 8;
            plan.noisePasses.push_back(p);
            strength *= 0.5f;
        }
    }

    const int W = std::min(worleyTextureSize, kMaxVolumeSide);
    plan.worleySize = W > 0 ? W : 0;
    plan.worleyGroups = plan.worleySize > 0 ? std::max(plan.worleySize / 8, 1) : 0;
    return plan;
}

int BaseCloudRenderer::CheckedTextureSide(int n, int limit, int kind, const char* what)
{
    if (n > 0 && n <= limit)
        return n;
    const unsigned bit = 1u << kind;
    if (!(warnedSizes & bit))
    {
        if (n <= 0)
            ORVEL_WARN(what << " " << n << " is not a texture size; the texture is not made");
        else
            ORVEL_WARN(what << " " << n << " is larger than " << limit << "; " << limit << " is used");
        warnedSizes |= bit;
    }
    return n <= 0 ? 0 : limit;
}

void BaseCloudRenderer::CreateNoiseTexture(DeviceContext& deviceContext)
{
    if (renderPlatform)
        Create3DNoiseTexture(deviceContext);
}

void BaseCloudRenderer::Create3DNoiseTexture(DeviceContext& ctx)
{
    if (!renderPlatform || !cloudKeyframer)
        return;
    // 1. The settings; sizes out of range are reported once.
    const int F0 = cloudKeyframer->GetEdgeNoiseFrequency();
    const int S0 = cloudKeyframer->GetEdgeNoiseTextureSize();
    CheckedTextureSide(F0, kMaxVolumeSide, kEdgeNoiseFrequency, "EdgeNoiseFrequency");
    CheckedTextureSide(S0, 1 << 30, kEdgeNoiseTextureSize, "EdgeNoiseTextureSize");
    CheckedTextureSide(WorleyTextureSize, kMaxVolumeSide, kWorleyTextureSize, "WorleyTextureSize");
    const NoiseVolumePlan plan = GetNoiseVolumePlan(F0, S0, WorleyTextureSize);
    Effect* e = noiseEffect;
    RendernoiseConstants& c = rendernoiseConstants;

    // 2. The random volume: made once, then only resized.
    if (plan.randomSize > 0)
    {
        if (!randomTexture3D)
            randomTexture3D = renderPlatform->CreateTexture("Clouds: random 3d");
        const int F = plan.randomSize;
        randomTexture3D->EnsureTexture3DSizeAndFormat(renderPlatform, F, F, F, RGBA_32_FLOAT, true, 1, false);
        if (EffectTechnique* t = e ? e->GetTechniqueByName("random_3d_compute") : nullptr)
        {
            e->SetUnorderedAccessView(ctx, "targetTexture32", randomTexture3D, -1, -1);
            c.texSize = F;
            e->SetConstantBuffer(ctx, &rendernoiseConstants);
            e->Apply(ctx, t, 0);
            renderPlatform->DispatchCompute(ctx, plan.randomGroups, plan.randomGroups, plan.randomGroups);
            e->UnbindTextures(ctx);
            e->SetUnorderedAccessView(ctx, "targetTexture32", nullptr);
            e->Unapply(ctx);
        }
    }

    // 3. and 4. The edge-noise volume with its mips, each level from the random volume.
    const int o = cloudKeyframer->GetEdgeNoiseOctaves();
    const float p = cloudKeyframer->GetEdgeNoisePersistence();
    DeleteAndNull(noiseTexture3D);
    if (plan.noiseSize > 0)
    {
        const int S = plan.noiseSize;
        noiseTexture3D = renderPlatform->CreateTexture("Clouds: 3D noise");
        noiseTexture3D->EnsureTexture3DSizeAndFormat(renderPlatform, S, S, S, RGBA_8_SNORM, true, plan.noiseMips,
                                                     false);
        if (EffectTechnique* t = e ? e->GetTechniqueByName("noise_3d_compute_8bit") : nullptr)
        {
            const NoiseVolumePlan::Pass& first = plan.noisePasses[0];
            e->SetTexture(ctx, "random_texture_3d", randomTexture3D);
            e->SetUnorderedAccessView(ctx, "targetTexture8", noiseTexture3D, -1, 0);
            c.octaves = first.octaves;
            c.persistence = p;
            c.texSize = S;
            c.frequency = plan.frequency;
            c.strength = 1.0f;
            c.mip = 0;
            e->SetConstantBuffer(ctx, &rendernoiseConstants);
            e->Apply(ctx, t, 0);
            renderPlatform->DispatchCompute(ctx, first.groups, first.groups, first.groups);
            e->SetTexture(ctx, "random_texture_3d", nullptr);
            e->SetUnorderedAccessView(ctx, "targetTexture8", nullptr);
            e->Unapply(ctx);
            // 5. Each further mip: one octave fewer at half the amplitude.
            e->Apply(ctx, t, 0);
            for (size_t l = 1; l < plan.noisePasses.size(); ++l)
            {
                const NoiseVolumePlan::Pass& pass = plan.noisePasses[l];
                e->SetTexture(ctx, "random_texture_3d", randomTexture3D);
                e->SetUnorderedAccessView(ctx, "targetTexture8", noiseTexture3D, -1, pass.mip);
                c.mip = pass.mip;
                c.octaves = pass.octaves;
                c.texSize = c.texSize / 2;
                c.strength = c.strength * 0.5f;
                e->SetConstantBuffer(ctx, &rendernoiseConstants);
                e->Reapply(ctx);
                renderPlatform->DispatchCompute(ctx, pass.groups, pass.groups, pass.groups);
                e->SetTexture(ctx, "random_texture_3d", nullptr);
                e->SetUnorderedAccessView(ctx, "targetTexture8", nullptr);
            }
            e->Unapply(ctx);
        }
    }

    // 6. The large Perlin-Worley volume, which the GPU cloud generator also reads.
    DeleteAndNull(worleyTexture3D);
    bool worleyFilled = false;
    if (plan.worleySize > 0)
    {
        const int W = plan.worleySize;
        worleyTexture3D = renderPlatform->CreateTexture("Clouds: Worley");
        worleyTexture3D->EnsureTexture3DSizeAndFormat(renderPlatform, W, W, W, RGBA_8_UNORM, true, 1, false);
        if (EffectTechnique* t = e ? e->GetTechniqueByName("perlin_worley_3d_compute_8bit") : nullptr)
        {
            CloudProperties& cp = cloudKeyframer->GetCloudProperties();
            e->SetTexture(ctx, "random_texture_3d", randomTexture3D);
            e->SetUnorderedAccessView(ctx, "targetTextureU8", worleyTexture3D);
            c.octaves = cp.GetNoiseOctaves();
            c.persistence = cp.GetNoisePersistence();
            c.frequency = cp.GetNoiseResolution();
            c.texSize = W;
            e->SetConstantBuffer(ctx, &rendernoiseConstants);
            e->Apply(ctx, t, 0);
            renderPlatform->DispatchCompute(ctx, plan.worleyGroups, plan.worleyGroups, plan.worleyGroups);
            e->Unapply(ctx);
            worleyFilled = true;
        }
    }
    // An unfilled volume would carve the generator's clouds: it gets none then.
    if (gpuCloudGenerator)
        gpuCloudGenerator->SetWorleyTexture(worleyFilled ? worleyTexture3D : nullptr);

    // 7. The small Worley volume.
    DeleteAndNull(smallWorleyTexture3D);
    const int s = NoiseVolumePlan::kSmallWorleySize;
    smallWorleyTexture3D = renderPlatform->CreateTexture("Clouds: Worley small");
    smallWorleyTexture3D->EnsureTexture3DSizeAndFormat(renderPlatform, s, s, s, RGBA_8_UNORM, true, 1, false);
    if (EffectTechnique* t = e ? e->GetTechniqueByName("worley_3d_compute_8bit") : nullptr)
    {
        e->SetTexture(ctx, "random_texture_3d", randomTexture3D);
        e->SetUnorderedAccessView(ctx, "targetTextureU8", smallWorleyTexture3D);
        c.octaves = o;
        c.persistence = p;
        c.texSize = s;
        e->SetConstantBuffer(ctx, &rendernoiseConstants);
        e->Apply(ctx, t, 0);
        const int g = NoiseVolumePlan::kSmallWorleyGroups;
        renderPlatform->DispatchCompute(ctx, g, g, g);
        e->UnbindTextures(ctx);
        e->Unapply(ctx);
    }
}

bool BaseCloudRenderer::FailedNoiseChecksum()
{
    if (!cloudKeyframer)
        return false;
    unsigned c = 0;
    c += unsigned(cloudKeyframer->GetEdgeNoiseTextureSize());
    c += unsigned(cloudKeyframer->GetEdgeNoiseFrequency());
    c += unsigned(cloudKeyframer->GetEdgeNoiseOctaves());
    const float persistence = cloudKeyframer->GetEdgeNoisePersistence();
    unsigned bits = 0;
    std::memcpy(&bits, &persistence, sizeof(bits));
    c += bits;
    c += 8u * unsigned(WorleyTextureSize);
    const bool failed = c != noiseChecksum;
    noiseChecksum = c;
    return failed;
}

void BaseCloudRenderer::EnsureCorrectTextureSizes(DeviceContext&)
{
    orvel::base::ProfileScope scope("EnsureCorrectTextureSizes");
    if (!cloudKeyframer || !renderPlatform)
        return;
    // 1.
    const int3 size = cloudKeyframer->GetTextureSizes();
    const int w = size.x, l = size.y, h = size.z;
    const int s = CheckedTextureSide(cloudKeyframer->GetShadowTextureSize(), kMaxShadowTextureSize, kShadowTextureSize,
                                     "ShadowTextureSize");
    const Float4 clear{0.5f, 0.5f, 0.2f, 1.0f};
    // 2.
    if (shadowTexture && s > 0)
        shadowTexture->EnsureTexture2DSizeAndFormat(renderPlatform, s, s, RGBA_32_FLOAT, false, true, false, 1, 0,
                                                    false, clear, 1.0f, 0);
    // 3.
    if (rainMapTexture && w / 2 > 0 && l / 2 > 0)
        rainMapTexture->EnsureTexture2DSizeAndFormat(renderPlatform, w / 2, l / 2, RGBA_8_UNORM, false, true, false,
                                                     1, 0, false, clear, 1.0f, 0);
    // 4. An external texture is never resized, though the stored size follows the keyframer. The interpolated
    // volume has its whole mip chain (down to one texel on its longest side), built after each interpolation:
    // far cloud is read at the level of a texel's footprint, and empty space is crossed on a coarse level.
    if (w > 0 && l > 0 && h > 0 &&
        (w != cloudTextureSize[0] || l != cloudTextureSize[1] || h != cloudTextureSize[2] || !cloudTexture ||
         !cloudTexture->IsValid()))
    {
        cloudTextureSize[0] = w;
        cloudTextureSize[1] = l;
        cloudTextureSize[2] = h;
        int mips = 1;
        while ((std::max({w, l, h}) >> mips) > 0)
            ++mips;
        if (!externalCloudTexture && cloudTexture &&
            cloudTexture->EnsureTexture3DSizeAndFormat(renderPlatform, w, l, h, RGBA_8_UNORM, true, mips, false))
            completedChecksumValid = false;
    }
}

void BaseCloudRenderer::EnsureTexturesAreUpToDate(DeviceContext& deviceContext)
{
    ProfileStage stage(deviceContext, "EnsureTexturesAreUpToDate");
    // 1.
    EnsureCorrectTextureSizes(deviceContext);
    EnsureTextureCycle();
    // 2. and 3. The volumes are made on the first frame, after Recompile and after a settings change.
    if (FailedNoiseChecksum() && worleyTexture3D)
    {
        DeleteAndNull(worleyTexture3D);
        if (gpuCloudGenerator)
            gpuCloudGenerator->SetWorleyTexture(nullptr);
    }
    if (!worleyTexture3D)
        CreateNoiseTexture(deviceContext);
    // 4. The generator's fills of the three slots.
    if (gpuCloudGenerator && gpuCloudGenerator->GetEnabled() && cloudKeyframer)
    {
        for (int i = 0; i < 3; ++i)
        {
            char name[] = "GPU0 ";
            name[3] = char('0' + i);
            ProfileStage slot(deviceContext, name);
            gpuCloudGenerator->Update(deviceContext, (textureCycleIndex + i) % 3,
                                      cloudKeyframer->GetGpuCloudsParameters(i), nullptr);
        }
    }
}

void BaseCloudRenderer::EnsureCorrectIlluminationTextureSizes()
{
}

void BaseCloudRenderer::EnsureIlluminationTexturesAreUpToDate()
{
}

void BaseCloudRenderer::ClearIterators()
{
    cloudTextureSize[0] = cloudTextureSize[1] = cloudTextureSize[2] = 0;
    // The interpolated texture is made (or sized) afresh: it is rebuilt whatever the checksum.
    completedChecksumValid = false;
}
} // namespace orvel::clouds
