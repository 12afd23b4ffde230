#pragma once
// The fixture of the sky's GL tests: a sky keyframer and a sky renderer restored on the test platform,
// the sky placed by sun elevation, views from a camera, texture read-back, probes of the tables through
// the shaders' own functions, and PNG output into the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gltestfixture.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/imagefile.h"
#include "platform/crossplatform/texture.h"
#include "platform/sky/baseskyrenderer.h"
#include "platform/sky/skykeyframer.h"
#include "recordlayout.h"

namespace skytest
{
using namespace orvel;
using namespace orvel::crossplatform;
using namespace orvel::sky;

constexpr double kPi = 3.14159265358979323846;

class TestSkyRenderer : public BaseSkyRenderer
{
public:
    using BaseSkyRenderer::BaseSkyRenderer;
    using BaseSkyRenderer::multipleScattering;
    using BaseSkyRenderer::tables;
    Texture* SkyView(int viewId) { return views[viewId].skyView; }
    size_t ViewCount(int viewId) const { return views.count(viewId); }
};

struct ProbeConstants
{
    static constexpr int bindingIndex = 23;
    float worldToLight[16];
    int probeCount[4];
};

struct Float4Record
{
    float x, y, z, w;
};

inline std::string ShaderText(const std::string& relative)
{
    std::ifstream in(std::string(ORVEL_SOURCE_ROOT) + "/shaders/" + relative);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The declaration of the uniform block `name` in a shader file, for the layout checks.
inline std::string BlockDeclaration(const std::string& file, const std::string& name)
{
    const std::string text = ShaderText(file);
    const size_t start = text.find("layout(std140");
    size_t at = text.find("uniform " + name);
    if (at == std::string::npos || start == std::string::npos)
        return "";
    const size_t begin = text.rfind("layout(std140", at);
    const size_t end = text.find("};", at);
    return text.substr(begin, end + 2 - begin);
}

// Elevation (radians) of row j of a sky-view table seen from altitudeKm, as the table's shader places it.
inline double SkyViewElevation(int j, double altitudeKm)
{
    const double rg = 6360.0, r = rg + std::max(altitudeKm, 0.0);
    const double h = -std::acos(rg / r);
    const double v = double(j) / (AtmosphereTableSizes::kSkyViewHeight - 1);
    if (v >= 0.5)
        return h + (2.0 * v - 1.0) * (2.0 * v - 1.0) * (0.5 * kPi - h);
    return h - (1.0 - 2.0 * v) * (1.0 - 2.0 * v) * (h + 0.5 * kPi);
}

inline double SkyViewAzimuth(int i)
{
    const double u = double(i) / (AtmosphereTableSizes::kSkyViewWidth - 1);
    return kPi * u * u;
}

inline int NearestSkyViewRow(double elevationDegrees, double altitudeKm)
{
    int best = 0;
    for (int j = 0; j < AtmosphereTableSizes::kSkyViewHeight; ++j)
        if (std::abs(SkyViewElevation(j, altitudeKm) - elevationDegrees * kPi / 180.0) <
            std::abs(SkyViewElevation(best, altitudeKm) - elevationDegrees * kPi / 180.0))
            best = j;
    return best;
}

// Moves the sky's clock to the moment the sun stands at `degrees` in the morning (or the evening), on a
// day and at a latitude where it reaches the zenith at noon.
inline void SetSunElevation(SkyKeyframer& sky, double degrees, bool evening = false)
{
    sky.SetStartDayOfYear(80);
    sky.SetLatitudeDegrees(0.0f);
    const float4 noon = sky.GetSunDirection(0.5);
    sky.SetLatitudeDegrees(float(std::asin(std::clamp(double(noon.y), -1.0, 1.0)) * 180.0 / kPi));
    const double target = std::sin(degrees * kPi / 180.0);
    double lo = evening ? 0.5 : 0.0, hi = evening ? 1.0 : 0.5;
    for (int i = 0; i < 60; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        ((sky.GetSunDirection(mid).z < target) != evening ? lo : hi) = mid;
    }
    sky.SetTime(0.5 * (lo + hi));
    sky.Update();
}

class SkyGLTest : public orvel::test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        keyframer = std::make_unique<SkyKeyframer>(nullptr, nullptr, 32, 32, 300.0f);
        // The references (closed forms and the double-precision integrator) are for a sun of irradiance 1.
        keyframer->SetMultiplier(1.0f);
        renderer = std::make_unique<TestSkyRenderer>(keyframer.get(), nullptr);
        renderer->RestoreDeviceObjects(platform);
    }
    void TearDown() override
    {
        renderer.reset();
        if (probe)
            delete probe;
        probe = nullptr;
        probeConstants.InvalidateDeviceObjects();
        GLTest::TearDown();
    }

    std::vector<float> Read(Texture* t)
    {
        std::vector<float> v;
        if (!t || !t->IsValid())
            return v;
        v.resize(size_t(t->GetTexelCount()) * 4);
        EXPECT_TRUE(t->CopyToMemory(Context(), v.data(), 0, int(t->GetTexelCount())));
        return v;
    }

    // Sets the time to a night of the next thirty days, at 30 degrees of latitude, when the moon stands more
    // than 30 degrees up and is more than half lit while the sun is more than 23 degrees down. False when
    // there is none.
    bool SetBrightMoonlitNight()
    {
        keyframer->SetLatitudeDegrees(30.0f);
        for (int i = 0; i < 30 * 96; ++i)
        {
            const double t = i / 96.0;
            const float4 m = keyframer->GetMoonDirection(t), s = keyframer->GetSunDirection(t);
            const double phase = std::acos(std::clamp(-double(dot3(s, m)), -1.0, 1.0));
            if (m.z > 0.5f && s.z < -0.4f && phase > 1.5)
            {
                keyframer->SetTime(t);
                keyframer->Update();
                return true;
            }
        }
        return false;
    }

    // A view of the sky at `altitudeMetres`, its camera looking along `direction` with a field of view
    // of `fovDegrees`, as the context's view `viewId`.
    void SetView(int viewId, double altitudeMetres, const math::Vector3& direction, float fovDegrees = 90.0f)
    {
        camera.SetPosition(math::Vector3(0.0f, 0.0f, float(altitudeMetres)));
        camera.SetHorizontalFieldOfViewDegrees(fovDegrees);
        camera.LookInDirection(direction, std::abs(direction.z) > 0.99f ? math::Vector3(0, 1, 0) : math::Vector3(0, 0, 1));
        ViewStruct& v = Context().viewStruct;
        v.view_id = viewId;
        v.view = camera.MakeViewMatrix();
        v.proj = camera.MakeDepthReversedProjectionMatrix(1.0f);
        v.Init();
    }

    void Frame()
    {
        renderer->PreRenderUpdate(Context());
    }

    // Runs a probe technique over `queries`, with `results` outputs per query.
    std::vector<Float4Record> Probe(const char* technique, const std::vector<Float4Record>& queries, int results = 1,
                                    const std::vector<std::pair<const char*, Texture*>>& textures = {},
                                    const math::Matrix4x4& worldToLight = math::Matrix4x4())
    {
        if (!probe)
        {
            probe = platform->CreateEffect("sky_probe");
            probeConstants.RestoreDeviceObjects(platform);
        }
        EXPECT_NE(probe, nullptr);
        if (!probe)
            return {};
        StructuredBuffer<Float4Record> in, out;
        in.RestoreDeviceObjects(platform, int(queries.size()), false, false,
                                const_cast<Float4Record*>(queries.data()));
        out.RestoreDeviceObjects(platform, int(queries.size()) * results, true, true);
        std::memcpy(probeConstants.worldToLight, worldToLight.m, sizeof(probeConstants.worldToLight));
        probeConstants.probeCount[0] = int(queries.size());
        probeConstants.LinkToEffect(probe, "ProbeConstants");
        probe->SetConstantBuffer(Context(), &probeConstants);
        renderer->tables.Apply(Context(), probe);
        for (const auto& [name, texture] : textures)
            probe->SetTexture(Context(), name, texture);
        in.Apply(Context(), probe, "probeInput");
        out.ApplyForWriting(Context(), probe, "probeOutput");
        probe->Apply(Context(), probe->GetTechniqueByName(technique), 0);
        platform->DispatchCompute(Context(), (int(queries.size()) + 63) / 64, 1, 1);
        probe->Unapply(Context());
        out.CopyToReadBuffer(Context());
        glFinish();
        std::vector<Float4Record> result(queries.size() * results);
        const Float4Record* r = out.MapReadBuffer(Context());
        EXPECT_NE(r, nullptr);
        if (r)
            std::memcpy(result.data(), r, result.size() * sizeof(Float4Record));
        out.UnmapReadBuffer(Context());
        probe->UnbindTextures(Context());
        return result;
    }

    std::unique_ptr<SkyKeyframer> keyframer;
    std::unique_ptr<TestSkyRenderer> renderer;
    Camera camera;
    Effect* probe = nullptr;
    ConstantBuffer<ProbeConstants> probeConstants;
};

inline void ExpectFiniteAndNonNegative(const std::vector<float>& texels, const char* what)
{
    ASSERT_FALSE(texels.empty()) << what;
    size_t bad = 0;
    for (float v : texels)
        bad += (!std::isfinite(v) || v < 0.0f) ? 1 : 0;
    EXPECT_EQ(bad, 0u) << what;
}

// exp(-sum sigma_i H_i (e^(-h/H_i) - e^(-100/H_i)) - ozone) straight up from h km, for haze 0.
inline Rgb ClosedFormZenithTransmittance(double h)
{
    const AtmosphereParameters p;
    auto layer = [&](double sigmaPerKm, double H) { return sigmaPerKm * H * (std::exp(-h / H) - std::exp(-100.0 / H)); };
    auto ozonePrimitive = [](double x) {
        if (x <= 10.0)
            return 0.0;
        if (x <= 25.0)
            return 0.5 * (x - 10.0) * (x - 10.0) / 15.0;
        if (x <= 40.0)
            return 15.0 - 0.5 * (40.0 - x) * (40.0 - x) / 15.0;
        return 15.0;
    };
    const double ozone = ozonePrimitive(100.0) - ozonePrimitive(h);
    double d[3];
    for (int c = 0; c < 3; ++c)
        d[c] = layer(p.rayleighScattering[c] * 1000.0, 8.0) + layer(p.mieExtinction * 1000.0, 1.2) +
               p.ozoneAbsorption[c] * 1000.0 * ozone;
    return Exp(Rgb(d[0], d[1], d[2]) * -1.0);
}

// Tone-maps linear radiance into an 8-bit image and writes it as a PNG next to the test program.
inline void WritePng(const std::string& name, const std::vector<float>& texels, int w, int h, float scale)
{
    ImageData image;
    image.width = w;
    image.length = h;
    image.format = RGBA_8_UNORM;
    image.texels.resize(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
            {
                // Texel row 0 is the bottom of the picture; the file's first row is its top.
                const float v = texels[(size_t(h - 1 - y) * w + x) * 4 + c];
                const float mapped = c == 3 ? 1.0f : std::pow(1.0f - std::exp(-std::max(v, 0.0f) * scale), 1.0f / 2.2f);
                image.texels[(size_t(y) * w + x) * 4 + c] = uint8_t(std::clamp(mapped, 0.0f, 1.0f) * 255.0f + 0.5f);
            }
    EXPECT_TRUE(SaveImageFile(std::string(ORVEL_TEST_BINARY_DIR) + "/" + name, image));
}
} // namespace skytest
