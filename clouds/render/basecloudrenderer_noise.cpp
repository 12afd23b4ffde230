// BaseCloudRenderer: the noise volumes of "orvel_rendernoise", the change detector over the noise
// settings, and the per-frame check of the texture sizes.
#include "clouds/render/basecloudrenderer.h"
#include "clouds/volume/basegpucloudgenerator.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/base/atomicfile.h"
#include "platform/base/profilinginterface.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/effect.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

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

// ---- Volumes kept between runs ----
// A file holds one single-mip volume of 4-byte texels: the header (the magic "OVOL", the side, the bytes of a
// texel, the key; little-endian as the machine that wrote it) and then the texels as the texture holds them.
// It is named after the key, which covers everything that decides the texels, so a file is never out of date:
// other settings or other programs look for another file (and replace the one before).
constexpr char kVolumeMagic[4] = {'O', 'V', 'O', 'L'};
constexpr size_t kVolumeHeaderBytes = 20;

uint64_t Fnv1a(uint64_t h, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
    {
        h ^= bytes[i];
        h *= 1099511628211ull;
    }
    return h;
}

// The key of a volume: the fingerprints of the programs that make it and the values its passes use. 0 when a
// program's fingerprint is unknown (such a volume is not kept).
template <class... Values> uint64_t VolumeKey(std::initializer_list<const EffectTechnique*> techniques, Values... values)
{
    uint64_t h = 1469598103934665603ull;
    for (const EffectTechnique* t : techniques)
    {
        const EffectPass* pass = t ? t->GetPass(0) : nullptr;
        const uint64_t source = pass ? pass->GetSourceKey() : 0;
        if (source == 0)
            return 0;
        h = Fnv1a(h, &source, sizeof(source));
    }
    ((h = Fnv1a(h, &values, sizeof(values))), ...);
    return h == 0 ? 1 : h;
}

std::string VolumeFilePath(const std::string& folder, const char* kind, uint64_t key)
{
    char hex[17];
    std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(key));
    return folder + "/" + kind + "-" + hex + ".ovol";
}

// Reads the side^3 texels of the volume with this key into `texels`; false when the file is missing, or
// is not exactly such a volume (a short or long file, another header: it is then made again and replaced).
bool ReadVolumeFile(const std::string& path, int side, uint64_t key, std::vector<uint8_t>& texels)
{
    const size_t dataBytes = size_t(side) * side * side * 4;
    uint64_t size = 0;
    std::string error;
    const int fd = orvel::base::OpenRegularFileForReading(path, kVolumeHeaderBytes + dataBytes, size, error);
    if (fd < 0)
        return false;
    std::vector<uint8_t> bytes;
    if (size == kVolumeHeaderBytes + dataBytes)
    {
        bytes.resize(size_t(size));
        size_t done = 0;
        while (done < bytes.size())
        {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        if (done != bytes.size())
            bytes.clear();
    }
    ::close(fd);
    if (bytes.empty())
        return false;
    uint32_t storedSide = 0, texelBytes = 0;
    uint64_t storedKey = 0;
    std::memcpy(&storedSide, bytes.data() + 4, 4);
    std::memcpy(&texelBytes, bytes.data() + 8, 4);
    std::memcpy(&storedKey, bytes.data() + 12, 8);
    if (std::memcmp(bytes.data(), kVolumeMagic, 4) != 0 || storedSide != uint32_t(side) || texelBytes != 4 ||
        storedKey != key)
        return false;
    texels.assign(bytes.begin() + kVolumeHeaderBytes, bytes.end());
    return true;
}

void WriteVolumeFile(const std::string& folder, const std::string& path, int side, uint64_t key,
                     const std::vector<uint8_t>& texels)
{
    std::vector<uint8_t> bytes(kVolumeHeaderBytes);
    const uint32_t storedSide = uint32_t(side), texelBytes = 4;
    std::memcpy(bytes.data(), kVolumeMagic, 4);
    std::memcpy(bytes.data() + 4, &storedSide, 4);
    std::memcpy(bytes.data() + 8, &texelBytes, 4);
    std::memcpy(bytes.data() + 12, &key, 8);
    bytes.insert(bytes.end(), texels.begin(), texels.end());
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string error;
    if (!orvel::base::WriteFileAtomically(path, bytes.data(), bytes.size(), &error))
    {
        ORVEL_WARN("The noise volume cannot be kept in " << path << ": " << error);
        return;
    }
    // One file of a kind is kept: those of other keys (settings or programs since changed) go, so that the
    // folder does not grow with every change.
    const std::string name = std::filesystem::path(path).filename().string();
    const std::string prefix = name.substr(0, name.size() - 16 - 5); // "<kind>-"
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string other = it->path().filename().string();
        if (other != name && other.size() == name.size() && other.compare(0, prefix.size(), prefix) == 0 &&
            other.compare(other.size() - 5, 5, ".ovol") == 0 && it->is_regular_file(ec))
            std::filesystem::remove(it->path(), ec);
    }
}

// Fills `texture` (side^3 texels of 4 bytes, one mip) from the file of its key in `folder`, or else with
// `fill` (true when it dispatched the passes), and then keeps what fill made in that file. No folder or
// no key: fill alone. True when the volume was filled either way.
bool FillKeptVolume(DeviceContext& ctx, Texture* texture, int side, const std::string& folder, const char* kind,
                    uint64_t key, const std::function<bool()>& fill)
{
    if (folder.empty() || key == 0 || side <= 0)
        return fill();
    const std::string path = VolumeFilePath(folder, kind, key);
    const int count = side * side * side;
    std::vector<uint8_t> texels;
    if (ReadVolumeFile(path, side, key, texels))
    {
        texture->SetTexels(ctx, texels.data(), 0, count);
        return true;
    }
    if (!fill())
        return false;
    texels.resize(size_t(count) * 4);
    if (texture->CopyToMemory(ctx, texels.data(), 0, count))
        WriteVolumeFile(folder, path, side, key, texels);
    return true;
}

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

    // 6. The large Perlin-Worley volume, which the GPU cloud generator also reads. It and the small one are
    // read from the compiled-shader folder when a run before kept them there.
    const std::string& keptFolder = renderPlatform->GetShaderBinaryPath();
    EffectTechnique* randomTechnique = e ? e->GetTechniqueByName("random_3d_compute") : nullptr;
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
            const int octaves = cp.GetNoiseOctaves();
            const float persistence = cp.GetNoisePersistence();
            const int frequency = cp.GetNoiseResolution();
            const uint64_t key =
                VolumeKey({t, randomTechnique}, plan.randomSize, W, octaves, persistence, frequency);
            worleyFilled = FillKeptVolume(ctx, worleyTexture3D, W, keptFolder, "clouds-worley", key, [&] {
                e->SetTexture(ctx, "random_texture_3d", randomTexture3D);
                e->SetUnorderedAccessView(ctx, "targetTextureU8", worleyTexture3D);
                c.octaves = octaves;
                c.persistence = persistence;
                c.frequency = frequency;
                c.texSize = W;
                e->SetConstantBuffer(ctx, &rendernoiseConstants);
                e->Apply(ctx, t, 0);
                renderPlatform->DispatchCompute(ctx, plan.worleyGroups, plan.worleyGroups, plan.worleyGroups);
                e->Unapply(ctx);
                return true;
            });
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
        const uint64_t key = VolumeKey({t, randomTechnique}, plan.randomSize, s, o, p);
        FillKeptVolume(ctx, smallWorleyTexture3D, s, keptFolder, "clouds-worley-small", key, [&] {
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
            return true;
        });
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
