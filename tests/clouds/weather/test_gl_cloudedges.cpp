// The cloud edges of the composed frame, against a supersampled reference. The weather renderer draws the
// clouds of its view tests at noon (a layer 30 km wide on a 32 x 32 x 16 grid; a 256 x 256 view, 90 degrees
// wide, over a scene surface across the bottom rows) from a cube of 64 texels a face, four pixels a texel. The reference is the same view drawn from a cube of 256
// texels a face (4 x 4 the texels), its rays jittered within their texels and its frames averaged: the
// clouds as a pixel sees them. The PSNR is taken over the cloud edges (where the reference's opacity
// changes across a pixel), on the pictures as shown (the filmic curve and sRGB).
//
// The frame without temporal accumulation (rays through the texels' centres, the low-resolution cube
// upsampled) is today's; with it, the view's history cube resolves the rays' sub-texel places over frames.
// Besides the figures: a turn of the camera leaves no ghost (the history is fixed in the world's
// directions), and a cut starts the history anew.
#include "clouds/weather/baseweatherrenderer.h"

#include "tests/clouds/render/cloudrendererfixture.h"
#include "tests/clouds/render/testcloudvolume.h"
#include "tests/clouds/weather/weatherview.h"
#include "clouds/keyframes/cloudkeyframe.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/render/basecloudrenderer.h"
#include "clouds/render/tworesframebuffer.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/imagefile.h"
#include "platform/sky/skykeyframer.h"
#include "tests/opengl/gltestfixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;

namespace
{
constexpr int kSize = 256;
constexpr int kCube = 64, kFine = 4;
constexpr int kGridW = 32, kGridL = 32, kGridH = 16;
constexpr int kGroundRows = 64; // a scene surface 3 km away across the bottom rows

using test::ImageFolder;
using test::Shown;

// A picture of kSize x kSize RGBA floats, row 0 at the bottom.
struct Picture
{
    std::vector<float> rgba = std::vector<float>(size_t(kSize) * kSize * 4, 0.0f);
    float* At(int x, int y) { return &rgba[(size_t(y) * kSize + x) * 4]; }
    const float* At(int x, int y) const { return &rgba[(size_t(y) * kSize + x) * 4]; }
};

void WritePng(const std::string& name, const Picture& p)
{
    EXPECT_TRUE(test::SaveShownPicture(name, p.rgba, kSize));
}

// Rows [y0, y0 + rows) of the pictures, one above the other (the first at the top), each pixel shown as
// zoom x zoom: the band above the horizon where the small far clouds are, to look at closely.
void WriteBands(const std::string& name, const std::vector<const Picture*>& pictures, int y0, int rows, int zoom)
{
    crossplatform::ImageData image;
    image.width = kSize * zoom;
    image.length = int(pictures.size()) * rows * zoom;
    image.format = crossplatform::RGBA_8_UNORM;
    image.texels.resize(size_t(image.width) * image.length * 4);
    for (int y = 0; y < image.length; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            const Picture& p = *pictures[size_t(y / (rows * zoom))];
            const float* src = p.At(x / zoom, y0 + rows - 1 - (y % (rows * zoom)) / zoom);
            uint8_t* dst = &image.texels[(size_t(y) * image.width + x) * 4];
            for (int c = 0; c < 3; ++c)
                dst[c] = uint8_t(Shown(src[c]) * 255.0f + 0.5f);
            dst[3] = 255;
        }
    EXPECT_TRUE(crossplatform::SaveImageFile(ImageFolder() + "/" + name + ".png", image));
}

// PSNR (dB, peak 1) of `p` against `reference` over the pixels of `mask`, on the pictures as shown.
double Psnr(const Picture& p, const Picture& reference, const std::vector<char>& mask)
{
    double sum = 0.0;
    int n = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            if (!mask[size_t(y) * kSize + x])
                continue;
            for (int c = 0; c < 3; ++c)
            {
                const double d = Shown(p.At(x, y)[c]) - Shown(reference.At(x, y)[c]);
                sum += d * d;
            }
            n += 3;
        }
    return n ? 10.0 * std::log10(1.0 / std::max(sum / n, 1.0e-12)) : 0.0;
}

// The largest difference of luminance as shown between two pictures over `mask`.
double LargestDifference(const Picture& a, const Picture& b, const std::vector<char>& mask)
{
    double largest = 0.0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            if (!mask[size_t(y) * kSize + x])
                continue;
            double d = 0.0;
            const float weights[3] = {0.2126f, 0.7152f, 0.0722f};
            for (int c = 0; c < 3; ++c)
                d += weights[c] * (Shown(a.At(x, y)[c]) - Shown(b.At(x, y)[c]));
            largest = std::max(largest, std::fabs(d));
        }
    return largest;
}

// The world direction (not unit) of pixel (x, y), row 0 at the bottom.
math::Vector3 PixelDirection(const crossplatform::ViewStruct& v, int x, int y)
{
    return test::PixelDirection(v, x, y, kSize);
}

// The horizon band: the pixels from 1 to 8 degrees above the level, above the scene's rows.
bool InBand(const crossplatform::ViewStruct& v, int x, int y)
{
    const math::Vector3 d = PixelDirection(v, x, y);
    const float elevation = std::asin(d.z / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    return y >= kGroundRows + 8 && elevation >= 1.0f * 0.0174533f && elevation <= 8.0f * 0.0174533f;
}

// The band's pixel-to-pixel variance: of luminance as shown, between neighbours along the rows.
double BandVariance(const Picture& p, const crossplatform::ViewStruct& v)
{
    double sum = 0.0;
    int n = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x + 1 < kSize; ++x)
        {
            if (!InBand(v, x, y))
                continue;
            auto lum = [&](int i) {
                return 0.2126 * Shown(p.At(i, y)[0]) + 0.7152 * Shown(p.At(i, y)[1]) + 0.0722 * Shown(p.At(i, y)[2]);
            };
            sum += (lum(x + 1) - lum(x)) * (lum(x + 1) - lum(x));
            ++n;
        }
    EXPECT_GT(n, 1000) << "the band holds enough pixels";
    return sum / std::max(n, 1);
}

class CloudEdgesGL : public test::GLTest
{
protected:
    void SetUp() override
    {
        test::GLTest::SetUp();
        if (IsSkipped())
            return;
        base::EnableDebugBreaks(false);
        test::MakeNoonWeather(env, kGridW, kGridL, kGridH);
        weather.SetMaximumCubemapResolution(kCube);
        weather.RestoreDeviceObjects(platform);
        target = platform->CreateTexture("edges target");
        target->EnsureTexture2DSizeAndFormat(platform, kSize, kSize, crossplatform::RGBA_32_FLOAT, false, true);
        depth = platform->CreateTexture("edges depth");
        depth->EnsureTexture2DSizeAndFormat(platform, kSize, kSize, crossplatform::R_32_FLOAT, false, true);
        volume = platform->CreateTexture("edges test clouds");
        sunDirection = env.skyKeyframer->GetBaseSkyInterface()->GetDirectionToSun();
        azimuth = std::atan2(sunDirection.x, sunDirection.y) + 1.4f;
    }
    void TearDown() override
    {
        if (!IsSkipped())
        {
            weather.InvalidateDeviceObjects();
            delete target;
            delete depth;
            delete volume;
        }
        test::GLTest::TearDown();
    }

    // Draws `frames` frames of view `viewId` from 500 m above the place `box` of the layer (fractions of its
    // width) along `azimuth`, 30 degrees up; returns the last picture, and adds every picture into `sum`
    // when given. `amortization` is handed to the weather renderer's Render.
    Picture Draw(int viewId, int frames, Picture* sum = nullptr, float turn = 0.0f, const float* box = nullptr,
                 int amortization = 0)
    {
        auto& ctx = Context();
        crossplatform::ViewStruct& v = ctx.viewStruct;
        v.view_id = viewId;
        const float place[2] = {box ? box[0] : 0.32f, box ? box[1] : 0.25f};
        Picture p;
        for (int frame = 0; frame < frames; ++frame)
        {
            weather.PreRenderUpdate(ctx, 1.0f);
            BaseCloudRenderer* clouds = weather.GetBaseCloudRenderer();
            const CloudKeyframe& key = env.cloudKeyframer->GetInterpolatedKeyframe();
            if (!volumeMade)
            {
                const math::Vector3 sun(sunDirection.x, sunDirection.y, sunDirection.z);
                volume->EnsureTexture3DSizeAndFormat(platform, kGridW, kGridL, kGridH, crossplatform::RGBA_8_UNORM,
                                                     false, 3);
                const std::vector<uint8_t> texels = test::MakeTestCloudVolume(
                    kGridW, kGridL, kGridH, false, sun, 1000.0f * key.extinction, key.cloudWidth, key.cloudHeight);
                volume->SetTexels(ctx, texels.data(), 0, kGridW * kGridL * kGridH);
                platform->GenerateMips(ctx, volume);
                volumeMade = true;
            }
            clouds->SetExternalCloudTexture(volume);
            const float* origin = clouds->GetCloudOffset();

            crossplatform::Camera camera;
            camera.SetPosition(math::Vector3(origin[0] + 1000.0f * place[0] * key.cloudWidth,
                                             origin[1] + 1000.0f * place[1] * key.cloudWidth, 500.0f));
            const float a = azimuth + turn, up = lookUp;
            camera.LookInDirection(math::Vector3(std::sin(a) * std::cos(up), std::cos(a) * std::cos(up), std::sin(up)));
            camera.SetHorizontalFieldOfViewDegrees(90.0f);
            v.view = camera.MakeViewMatrix();
            v.proj = camera.MakeDepthReversedProjectionMatrix(1.0f);
            v.Init();

            std::vector<float> d(size_t(kSize) * kSize, 0.0f);
            std::fill(d.begin(), d.begin() + size_t(kGroundRows) * kSize,
                      crossplatform::GetDepthAtDistance(3000.0f, v.proj));
            depth->SetTexels(ctx, d.data(), 0, kSize * kSize);
            platform->ClearTexture(ctx, target, crossplatform::Float4{0.02f, 0.02f, 0.02f, 1.0f});
            target->ActivateRenderTarget(ctx);
            weather.Render(ctx, v, ZenthraRenderMode(6776 + 256 + extraModeBits), 1.0f, 1.0f, depth, nullptr, nullptr, nullptr,
                           vec3(0.3f, 0.3f, 0.3f), amortization);
            target->DeactivateRenderTarget(ctx);
            EXPECT_TRUE(target->CopyToMemory(ctx, p.rgba.data(), 0, kSize * kSize));
            if (sum)
                for (size_t i = 0; i < p.rgba.size(); ++i)
                    sum->rgba[i] += p.rgba[i];
        }
        view = v;
        return p;
    }

    // The reference: the view from 4 x 4 the texels, rays jittered within their texels, `frames` frames
    // averaged; `edges` gets the pixels where its opacity changes across a pixel.
    Picture Reference(int viewId, int frames, std::vector<char>& edges)
    {
        weather.SetMaximumCubemapResolution(kFine * kCube);
        TwoResFramebuffer* fb = weather.GetFramebuffer(viewId);
        fb->SetCloudHistoryScale(1); // the composite reads this frame's jittered texels as they are
        Picture sum;
        std::vector<float> opacity(size_t(kSize) * kSize, 0.0f);
        for (int f = 0; f < frames; ++f)
        {
            Draw(viewId, 1, &sum);
            int side = 0;
            const std::vector<float> cube = test::LowResolutionClouds(Context(), weather, viewId, side);
            EXPECT_FALSE(cube.empty()) << "the view's low-resolution clouds cannot be read";
            if (cube.empty())
                break;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x)
                {
                    float s = 0.0f, t = 0.0f;
                    const int face = crossplatform::GetCubeFaceAndTexCoord(PixelDirection(view, x, y), s, t);
                    const int tx = std::clamp(int(s * side), 0, side - 1), ty = std::clamp(int(t * side), 0, side - 1);
                    opacity[size_t(y) * kSize + x] += (1.0f - cube[((size_t(face) * side + ty) * side + tx) * 4 + 3]) / frames;
                }
        }
        weather.SetMaximumCubemapResolution(kCube);
        for (float& v : sum.rgba)
            v /= float(frames);
        edges.assign(size_t(kSize) * kSize, 0);
        for (int y = 1; y + 1 < kSize; ++y)
            for (int x = 1; x + 1 < kSize; ++x)
            {
                auto o = [&](int i, int j) { return opacity[size_t(j) * kSize + i]; };
                const float g = std::max(std::fabs(o(x + 1, y) - o(x - 1, y)), std::fabs(o(x, y + 1) - o(x, y - 1)));
                edges[size_t(y) * kSize + x] = g > 0.04f;
            }
        return sum;
    }

    Environment env;
    // The weather renderer with its composite's choice of tiles in reach of the tests.
    struct Weather : BaseWeatherRenderer
    {
        using BaseWeatherRenderer::BaseWeatherRenderer;
        using BaseWeatherRenderer::compositeInTiles;
    };
    Weather weather{&env, nullptr};
    crossplatform::Texture* target = nullptr;
    crossplatform::Texture* depth = nullptr;
    crossplatform::Texture* volume = nullptr;
    bool volumeMade = false;
    // Added to the render mode's bits.
    int extraModeBits = 0;
    sky::float4 sunDirection;
    float azimuth = 0.0f;
    float lookUp = 0.52f;
    crossplatform::ViewStruct view;
};

int Count(const std::vector<char>& mask)
{
    return int(std::count(mask.begin(), mask.end(), 1));
}
} // namespace

// The composed frame at the defaults, accumulated over frames, against today's (no accumulation) and the
// supersampled reference: at least 3 dB better over the cloud edges, with amortization 1 and 2, in two views
// (across the sun's side 30 degrees up, and away from the sun 10 degrees up, where far clouds crowd towards
// the horizon). Printed besides, what accumulation could give at other history resolutions: as many cells
// as texels (the cube's own resolution) and 4 x 4 cells a texel. Pictures, per view: cloud_edges_<view>_today,
// _accumulated, _amortized, _reference, _mask (the edge pixels) and _band (the band above the horizon
// magnified: today, accumulated, reference). In the band from 1 to 8 degrees above the level the
// pixel-to-pixel variance stays within a factor of 2 of the reference's (below twice it: no speckles; above
// half: the far clouds not blurred away) and above today's (more of the far detail shows).
TEST_F(CloudEdgesGL, AccumulatedEdgesComeCloserToASupersampledReference)
{
    const float sunAzimuth = azimuth - 1.4f;
    struct View
    {
        const char* name;
        float azimuth, lookUp;
    } views[] = {{"across", sunAzimuth + 1.4f, 0.52f}, {"away", sunAzimuth + 3.1416f, 0.17f}};
    int id = 100;
    for (const View& v : views)
    {
        azimuth = v.azimuth;
        lookUp = v.lookUp;
        std::vector<char> edges;
        // Two whole passes through the sequence of 16 places a texel: each place weighs the same.
        constexpr int kReferenceFrames = 32;
        const Picture reference = Reference(id++, kReferenceFrames, edges);
        ASSERT_GT(Count(edges), 1000) << v.name << ": the view sees cloud edges";

        weather.GetFramebuffer(id)->SetTemporalAccumulation(false);
        const Picture today = Draw(id++, 4);
        const Picture accumulated = Draw(id++, 64);
        const Picture amortized = Draw(id++, 128, nullptr, 0.0f, nullptr, 2);
        EXPECT_EQ(weather.GetFramebuffer(id - 2)->GetCloudHistoryScale(), 2) << "the default";

        const double psnrToday = Psnr(today, reference, edges), psnrAccumulated = Psnr(accumulated, reference, edges),
                     psnrAmortized = Psnr(amortized, reference, edges);
        std::printf("%s: cloud edges (%d pixels) against 4 x 4 the texels averaged over %d jitters: today %.2f dB, "
                    "accumulated %.2f dB (%+.2f), amortization 2 %.2f dB (%+.2f)\n",
                    v.name, Count(edges), kReferenceFrames, psnrToday, psnrAccumulated, psnrAccumulated - psnrToday, psnrAmortized,
                    psnrAmortized - psnrToday);
        for (const auto& [scale, frames] : {std::pair{1, 64}, std::pair{4, 64}, std::pair{4, 128}})
        {
            weather.GetFramebuffer(id)->SetCloudHistoryScale(scale);
            const Picture p = Draw(id++, frames);
            std::printf("  %d x %d history cells a texel, %d frames: %.2f dB, horizon band's variance ratio %.2f\n",
                        scale, scale, frames, Psnr(p, reference, edges), BandVariance(p, view) / BandVariance(reference, view));
        }
        const std::string prefix = std::string("cloud_edges_") + v.name;
        WritePng(prefix + "_reference", reference);
        WritePng(prefix + "_today", today);
        WritePng(prefix + "_accumulated", accumulated);
        WritePng(prefix + "_amortized", amortized);
        Picture mask;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                for (int c = 0; c < 3; ++c)
                    mask.At(x, y)[c] = edges[size_t(y) * kSize + x] ? 1.0f : 0.0f;
        WritePng(prefix + "_mask", mask);
        int bandLo = kSize, bandHi = -1;
        for (int y = 0; y < kSize; ++y)
            if (InBand(view, kSize / 2, y))
                bandLo = std::min(bandLo, y), bandHi = std::max(bandHi, y);
        ASSERT_LE(bandLo, bandHi) << v.name;
        WriteBands(prefix + "_band", {&today, &accumulated, &reference}, bandLo - 4, bandHi - bandLo + 9, 3);
        EXPECT_GE(psnrAccumulated, psnrToday + 3.0) << v.name;
        EXPECT_GE(psnrAmortized, psnrToday + 3.0) << v.name;

        const double bandReference = BandVariance(reference, view), bandAccumulated = BandVariance(accumulated, view),
                     bandToday = BandVariance(today, view);
        std::printf("  horizon band: pixel-to-pixel variance accumulated %.3g (ratio %.2f), today %.3g (ratio %.2f), "
                    "reference %.3g\n",
                    bandAccumulated, bandAccumulated / bandReference, bandToday, bandToday / bandReference, bandReference);
        EXPECT_LT(bandAccumulated, 2.0 * bandReference) << v.name;
        EXPECT_GT(bandAccumulated, 0.5 * bandReference) << v.name;
        EXPECT_GT(bandAccumulated, bandToday) << v.name << ": the history shows more of the far detail";
    }
}

// A turn of the camera after the history has settled: the history cube is fixed in the world's directions,
// so the turned view's first frame is at least as close to the settled view along the new direction as a
// new view's first frame is, everywhere (a history kept in the view's own pixels would smear the old view
// across the new one). Pictures: cloud_edges_turned.png, cloud_edges_turned_settled.png and
// cloud_edges_turned_new_view.png.
TEST_F(CloudEdgesGL, ATurnOfTheCameraLeavesNoGhost)
{
    constexpr float kTurn = 0.35f; // 20 degrees
    std::vector<char> all(size_t(kSize) * kSize, 1);
    Draw(5, 32);
    const Picture turned = Draw(5, 1, nullptr, kTurn);
    const Picture settled = Draw(6, 32, nullptr, kTurn);
    const Picture fresh = Draw(7, 1, nullptr, kTurn);
    const double turnedLargest = LargestDifference(turned, settled, all), freshLargest = LargestDifference(fresh, settled, all);
    const double turnedPsnr = Psnr(turned, settled, all), freshPsnr = Psnr(fresh, settled, all);
    std::printf("first frame after a 20-degree turn against the settled view: largest difference %.4f, %.2f dB; "
                "a new view's first frame %.4f, %.2f dB\n",
                turnedLargest, turnedPsnr, freshLargest, freshPsnr);
    WritePng("cloud_edges_turned", turned);
    WritePng("cloud_edges_turned_settled", settled);
    WritePng("cloud_edges_turned_new_view", fresh);
    EXPECT_LE(turnedLargest, freshLargest + 0.01);
    EXPECT_GT(turnedPsnr, freshPsnr);
}

// A cut: the camera jumps 6 km. The history starts anew, so the frames after the jump are those of a new
// view at the new place; without the reset they would carry the old place's clouds. Compared in the sky
// rows: there the scene depth is the far plane in every frame, while along the scene's edge the reduced
// depth of each view follows its own cycle of sampling offsets.
TEST_F(CloudEdgesGL, ACutStartsTheHistoryAnew)
{
    const float there[2] = {0.52f, 0.45f};
    Draw(8, 16);
    const Picture cut = Draw(8, 3, nullptr, 0.0f, there);
    const Picture fresh = Draw(9, 3, nullptr, 0.0f, there);
    EXPECT_EQ(weather.GetFramebuffer(8)->GetCloudHistoryFrames(), 3);
    std::vector<char> sky(size_t(kSize) * kSize, 0);
    std::fill(sky.begin() + size_t(kGroundRows + 24) * kSize, sky.end(), 1);
    // The two agree but for a texel or so (the two views' other per-frame state is not the same either).
    int differing = 0, pixels = 0;
    for (int y = kGroundRows + 24; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x, ++pixels)
            for (int c = 0; c < 3; ++c)
                if (std::fabs(Shown(cut.At(x, y)[c]) - Shown(fresh.At(x, y)[c])) > 1.0f / 255.0f) // a level of the PNG
                {
                    ++differing;
                    break;
                }
    std::printf("after the cut, %d of %d sky pixels differ from a new view's\n", differing, pixels);
    EXPECT_LT(differing, pixels / 1000);
    EXPECT_GT(Psnr(cut, fresh, sky), 50.0);
}


// The composite in tiles shows what the whole pass shows, the history included: where a pixel sees the far
// plane the whole pass reads the history's cells, which may hold cloud over texels that hold none this
// frame (with amortization a texel is drawn once in a block of frames, its neighbours in the others: the
// cells a texel drawn clear keeps while its neighbours still hold cloud stay until it is drawn again). Here
// the view's low-resolution clouds are cleared after the history has settled, and the frame is composited
// from them and the history, once in tiles and once as one pass. Looking 10 degrees up away from the sun,
// the tiles across the level (which take the ground's pass, and are clear tiles when their texels are) hold
// the far clouds above the horizon. Pictures: cloud_edges_history_tiled.png and _whole.png.
TEST_F(CloudEdgesGL, TheTiledCompositeShowsTheHistory)
{
    azimuth += 3.1416f - 1.4f;
    lookUp = 0.17f;
    Draw(10, 32);
    platform->ClearTexture(Context(), weather.GetFramebuffer(10)->GetLowResFramebuffer(0),
                           crossplatform::Float4{0.0f, 0.0f, 0.0f, 1.0f});
    extraModeBits = NO_LOW_RESOLUTION_UPDATE;
    const Picture tiled = Draw(10, 1);
    weather.compositeInTiles = false;
    const Picture whole = Draw(10, 1);
    float worst = 0.0f;
    for (size_t i = 0; i < whole.rgba.size(); ++i)
        worst = std::max(worst, std::abs(tiled.rgba[i] - whole.rgba[i]) / std::max(std::abs(whole.rgba[i]), 0.01f));
    WritePng("cloud_edges_history_tiled", tiled);
    WritePng("cloud_edges_history_whole", whole);
    EXPECT_LT(worst, 1.0e-3);
}
