// The sky renderer's tables on the GPU against the double-precision atmosphere and closed forms: the
// transmittance and multiple-scattering tables, the sky-view table, the light table and the fades.
#include "skyglfixture.h"

using namespace skytest;

// Nothing is drawn here. The shader text is parsed for its block, and the computed layout is
// compared with the C++ record's size and offsets, so a member added, moved or retyped on one side
// alone fails here and not as wrong colours on the screen.
TEST_F(SkyGLTest, RecordsMatchTheShadersLayouts)
{
    const struct
    {
        const char* file;
        const char* block;
        size_t size;
        // Pairs of the member's name as the shader spells it and its byte offset in the C++
        // record. A new member of either record needs an entry here as well.
        std::vector<std::pair<std::string, size_t>> members;
    } records[] = {
        {"sky/atmosphere.glsl", "AtmosphereConstants", sizeof(AtmosphereConstants),
         {{"rayleighScattering", offsetof(AtmosphereConstants, rayleighScattering)},
          {"mieScattering", offsetof(AtmosphereConstants, mieScattering)},
          {"mieExtinction", offsetof(AtmosphereConstants, mieExtinction)},
          {"ozoneAbsorption", offsetof(AtmosphereConstants, ozoneAbsorption)},
          {"ozoneTent", offsetof(AtmosphereConstants, ozoneTent)},
          {"groundAlbedo", offsetof(AtmosphereConstants, groundAlbedo)},
          {"groundRadiusKm", offsetof(AtmosphereConstants, groundRadiusKm)},
          {"topRadiusKm", offsetof(AtmosphereConstants, topRadiusKm)},
          {"earthShadow", offsetof(AtmosphereConstants, earthShadow)},
          {"multipleScattering", offsetof(AtmosphereConstants, multipleScattering)}}},
        {"sky/sky_constants.glsl", "SkyConstants", sizeof(SkyConstants),
         {{"invViewProj", offsetof(SkyConstants, invViewProj)},
          {"viewProj", offsetof(SkyConstants, viewProj)},
          {"sunDirection", offsetof(SkyConstants, sunDirection)},
          {"moonDirection", offsetof(SkyConstants, moonDirection)},
          {"sunIrradiance", offsetof(SkyConstants, sunIrradiance)},
          {"camera", offsetof(SkyConstants, camera)},
          {"depthRect", offsetof(SkyConstants, depthRect)},
          {"viewport", offsetof(SkyConstants, viewport)},
          {"starParams", offsetof(SkyConstants, starParams)},
          {"tableLight", offsetof(SkyConstants, tableLight)},
          {"tableIrradiance", offsetof(SkyConstants, tableIrradiance)},
          {"tableSize", offsetof(SkyConstants, tableSize)},
          {"terrainAlbedo", offsetof(SkyConstants, terrainAlbedo)},
          {"tableGroundIrradiance", offsetof(SkyConstants, tableGroundIrradiance)}}},
    };
    for (const auto& r : records)
    {
        const std::string declaration = BlockDeclaration(r.file, r.block);
        // A wrong path or block name gives an empty declaration; stopping here names the block
        // before the layout parser is handed nothing.
        ASSERT_FALSE(declaration.empty()) << r.block;
        const auto layout = orvel::test::GetBlockLayout(declaration, r.block);
        ASSERT_TRUE(layout.valid) << layout.error;
        EXPECT_TRUE(orvel::test::MatchesRecord(layout, r.size, r.members)) << r.block;
    }
    // The constants of the shared include are the atmosphere's.
    const AtmosphereParameters p;
    // The include is searched as plain text, so the spelling counts as well as the value: writing
    // 6360 for 6360.0 there would fail this test.
    const std::string include = ShaderText("common/sky_textures.glsl");
    EXPECT_NE(include.find("SKY_GROUND_RADIUS_KM = 6360.0"), std::string::npos);
    EXPECT_NE(include.find("SKY_TOP_RADIUS_KM = 6460.0"), std::string::npos);
    EXPECT_EQ(p.groundRadiusKm, 6360.0);
    EXPECT_EQ(p.topRadiusKm, 6460.0);
    // The semicolon is part of the search so that a longer number such as 0.85 cannot pass as 0.8.
    // The same 0.8 is passed to the phase function in the zenith radiance test.
    EXPECT_NE(include.find("SKY_MIE_G = 0.8;"), std::string::npos);
}

TEST_F(SkyGLTest, StraightUpTransmittanceMatchesTheClosedForm)
{
    // The tables are built in the course of a frame, so the frame has to come before the probes
    // and the reads of the textures.
    Frame();
    ASSERT_TRUE(renderer->tables.IsBuilt());
    std::vector<Float4Record> q;
    const double altitudes[] = {0.0, 2.0, 10.0, 50.0};
    // A transmittance query holds the altitude in km in x and the cosine of the direction's zenith
    // angle in y; 1 is straight up, where the path has a closed form.
    for (double h : altitudes)
        q.push_back({float(h), 1.0f, 0.0f, 0.0f});
    const std::vector<Float4Record> t = Probe("transmittance", q);
    // A probe that fails to return a record for each query must stop the test here, since the loop
    // indexes both arrays together.
    ASSERT_EQ(t.size(), q.size());
    for (size_t i = 0; i < q.size(); ++i)
    {
        const Rgb expected = ClosedFormZenithTransmittance(altitudes[i]);
        EXPECT_NEAR(t[i].x, expected.r, 0.005 * expected.r) << altitudes[i] << " km";
        EXPECT_NEAR(t[i].y, expected.g, 0.005 * expected.g) << altitudes[i] << " km";
        EXPECT_NEAR(t[i].z, expected.b, 0.005 * expected.b) << altitudes[i] << " km";
    }
    ExpectFiniteAndNonNegative(Read(renderer->tables.GetTransmittanceTexture()), "transmittance table");
    ExpectFiniteAndNonNegative(Read(renderer->tables.GetMultipleScatteringTexture()), "multiple-scattering table");
}

// The transfer is the share of scattered light that is scattered again. Further orders of
// scattering add up as a geometric series, 1 + f + f^2 + ..., which has a finite sum for f below
// one: 0.5 doubles the light, while 1 would grow without bound.
TEST_F(SkyGLTest, MultipleScatteringTransferStaysBelowOne)
{
    Frame();
    std::vector<Float4Record> q;
    const int n = AtmosphereTableSizes::kMultipleScatteringSize;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            q.push_back({float(std::clamp(100.0 * y / (n - 1), 1e-3, 100.0 - 1e-3)), float(-1.0 + 2.0 * x / (n - 1)), 0, 0});
    const std::vector<Float4Record> f = Probe("multiple_scattering", q);
    ASSERT_EQ(f.size(), q.size());
    size_t outside = 0;
    float largest = 0.0f;
    for (const Float4Record& r : f)
        for (float v : {r.x, r.y, r.z})
        {
            // The comparisons are negated so that a NaN, for which both are false, counts as
            // outside. Written as v < 0 or v >= 1 they would let it through.
            outside += (!(v >= 0.0f) || !(v < 1.0f)) ? 1 : 0;
            largest = std::max(largest, v);
        }
    EXPECT_EQ(outside, 0u);
    EXPECT_GT(largest, 0.1f) << "the air near the ground returns a good part of its light";
}

// With multiple scattering off and the sun at the zenith, the zenith radiance from the ground is
// T_total * sum_i beta_i P_i(0) H_i (1 - e^(-100 km / H_i)) (the disc excluded).
TEST_F(SkyGLTest, ZenithRadianceUnderAZenithSunMatchesTheClosedForm)
{
    // The closed form needs the sun and the view on one vertical line, so the direction the
    // keyframer really gives is checked before it is used.
    SetSunElevation(*keyframer, 90.0);
    ASSERT_GT(keyframer->GetDirectionToSun().z, 0.99999f);
    // Set before the first frame, so the tables are built without multiple scattering from the
    // start and need no reload.
    renderer->multipleScattering = false;
    Frame();
    SetView(0, 0.0, math::Vector3(0, 0, 1));
    // The size given is that of the fade tables. The sky-view table drawn by the same call keeps
    // its own fixed size, which is why 8 by 8 is enough in the tests that read the sky view alone.
    renderer->Render2DFades(Context(), 8, 8);
    const std::vector<float> table = Read(renderer->SkyView(0));
    ASSERT_FALSE(table.empty());
    const AtmosphereParameters p;
    // Light scattered at a height h has crossed the air above h, and then crosses the air below h
    // on its way to the ground. The product is the whole column's transmittance whatever h is, so
    // it comes out of the integral and leaves that of the density alone.
    const Rgb total = ClosedFormZenithTransmittance(0.0);
    // Light from the zenith sun goes straight on to reach the eye, so the scattering angle is zero
    // and its cosine is 1 for both phase functions.
    const double pr = Atmosphere::RayleighPhase(1.0), pm = Atmosphere::CornetteShanksPhase(1.0, 0.8);
    const int w = AtmosphereTableSizes::kSkyViewWidth, top = AtmosphereTableSizes::kSkyViewHeight - 1;
    for (int c = 0; c < 3; ++c)
    {
        // The factor 1000 turns coefficients per metre into coefficients per km, to go with the
        // scale heights of 8 and 1.2 km. The 100 km top hardly cuts the columns: 8 * (1 - e^-12.5)
        // is 7.99997 km.
        const double expected = total[c] * (p.rayleighScattering[c] * 1000.0 * pr * 8.0 * (1.0 - std::exp(-100.0 / 8.0)) +
                                            p.mieScattering * 1000.0 * pm * 1.2 * (1.0 - std::exp(-100.0 / 1.2)));
        // The top row is the zenith, where all azimuths meet in one direction, so the first,
        // middle and last columns must hold the same radiance.
        for (int i : {0, w / 2, w - 1})
            EXPECT_NEAR(table[(size_t(top) * w + i) * 4 + c], expected, 0.02 * expected) << "channel " << c;
    }
}

// The sky-view table against the double-precision ray-march for a table of suns and view directions. Below
// the horizon the path ends on the ground, lit as the terrain is: its albedo times the sun's irradiance
// through the air and the sky's irradiance there, over pi, seen through the path.
TEST_F(SkyGLTest, SkyViewMatchesTheReferenceRayMarch)
{
    const struct
    {
        double elevation, azimuth; // degrees; azimuth from the sun's
    } views[] = {{90, 0}, {45, 0}, {45, 180}, {10, 90}, {2, 0}, {2, 180}, {-10, 0}};
    for (bool ms : {false, true})
    {
        renderer->multipleScattering = ms;
        // On the second pass the tables already exist from the first. The reload makes the next
        // frame build them again, now with the changed setting.
        renderer->ReloadTextures();
        AtmosphereParameters p;
        p.multipleScattering = ms;
        Atmosphere reference(p);
        // The reference's own tables depend on the atmosphere and not on the sun, so one build
        // serves the four sun elevations below.
        reference.BuildTables(64, 20);
        for (double sun : {90.0, 30.0, 5.0, -2.0})
        {
            SetSunElevation(*keyframer, sun);
            Frame();
            SetView(0, 0.0, math::Vector3(0, 1, 0));
            renderer->Render2DFades(Context(), 8, 8);
            const std::vector<float> table = Read(renderer->SkyView(0));
            ASSERT_FALSE(table.empty());
            const float sz = keyframer->GetDirectionToSun().z;
            // The sun is placed in the x-z plane because the table's azimuths are measured from
            // it. Its height is the keyframer's actual one, not the angle asked for, and the max
            // guards the root against a z that rounds to just above 1.
            const double s[3] = {std::sqrt(std::max(0.0, 1.0 - double(sz) * sz)), 0.0, sz};
            for (const auto& v : views)
            {
                // The views are moved to the nearest row and column, and the reference is then
                // marched along that texel's own direction. The gap between the angle asked for
                // and the table's angle therefore adds nothing to the error.
                const int j = NearestSkyViewRow(v.elevation, 0.0);
                int i = 0;
                for (int k = 0; k < AtmosphereTableSizes::kSkyViewWidth; ++k)
                    if (std::abs(SkyViewAzimuth(k) - v.azimuth * kPi / 180.0) < std::abs(SkyViewAzimuth(i) - v.azimuth * kPi / 180.0))
                        i = k;
                const double e = SkyViewElevation(j, 0.0), az = SkyViewAzimuth(i);
                const double dir[3] = {std::cos(e) * std::cos(az), std::cos(e) * std::sin(az), std::sin(e)};
                // The path starts at altitude 0 and its length limit is far beyond the atmosphere,
                // so the ground or the top of the air ends it.
                PathIntegral ref = reference.IntegratePath(0.0, dir, s, 1e9, 600, false);
                if (ref.hitGround)
                {
                    // The hit point is measured from the planet's centre, with the viewer standing
                    // at (0, 0, ground radius). The sun's angle is then taken against the local
                    // vertical there, not the viewer's.
                    const double x[3] = {dir[0] * ref.length, dir[1] * ref.length,
                                         reference.GroundRadius() + dir[2] * ref.length};
                    const double r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
                    const double muS = (x[0] * s[0] + x[1] * s[1] + x[2] * s[2]) / r;
                    const math::Vector3 a = renderer->GetGroundAlbedo();
                    // This e is the irradiance on the ground and hides the elevation e above,
                    // which is no longer needed once dir is built. The max drops the direct
                    // sunlight where the sun is below the local horizon and leaves the sky's part.
                    const Rgb e = reference.SunTransmittance(r, muS, 512) * std::max(muS, 0.0) +
                                  reference.SkyIrradiance(0.0, s, 12, 64);
                    // A diffuse surface sends out albedo * irradiance / pi in all directions, and
                    // the path's transmittance dims this before it joins the light scattered along
                    // the way.
                    ref.inscatter += ref.transmittance * Rgb(a.x, a.y, a.z) * e / kPi;
                }
                // The ground in twilight is lit by the sky alone, whose irradiance comes from the tables'
                // multiple scattering: within 5%.
                const double tolerance = ref.hitGround && sun < 0.0 ? 0.05 : 0.03;
                for (int c = 0; c < 3; ++c)
                {
                    const double gpu = table[(size_t(j) * AtmosphereTableSizes::kSkyViewWidth + i) * 4 + c];
                    // The small absolute term keeps the tolerance above zero where the reference
                    // is almost black and a relative bound alone would ask for exact equality.
                    EXPECT_NEAR(gpu, ref.inscatter[c], tolerance * ref.inscatter[c] + 1e-7)
                        << "multiple scattering " << ms << ", sun " << sun << ", view (" << v.elevation << ", "
                        << v.azimuth << "), channel " << c;
                }
            }
        }
    }
}

TEST_F(SkyGLTest, MultipleScatteringOnlyAddsLight)
{
    SetSunElevation(*keyframer, 20.0);
    Frame();
    SetView(0, 1000.0, math::Vector3(0, 1, 0));
    renderer->Render2DFades(Context(), 8, 8);
    const std::vector<float> withMs = Read(renderer->SkyView(0));
    renderer->multipleScattering = false;
    // Both sky views must share the sun and the camera, so the setting is the one thing changed.
    // The reload makes the next frame rebuild the tables with it; view 0 keeps the camera set
    // earlier.
    renderer->ReloadTextures();
    Frame();
    renderer->Render2DFades(Context(), 8, 8);
    const std::vector<float> single = Read(renderer->SkyView(0));
    ASSERT_EQ(withMs.size(), single.size());
    size_t darker = 0, brighter = 0;
    for (size_t i = 0; i < withMs.size(); ++i)
    {
        // The fourth channel is not a colour and is left out of both counts.
        if (i % 4 == 3)
            continue;
        darker += withMs[i] < single[i] * (1.0f - 1e-5f) ? 1 : 0;
        brighter += withMs[i] > single[i] * 1.01f ? 1 : 0;
    }
    EXPECT_EQ(darker, 0u);
    // The size counts four channels a texel but brighter can count three, so half the size is two
    // thirds of the colours: for 100 texels, more than 200 of 300 values must gain over 1%.
    EXPECT_GT(brighter, withMs.size() / 2);
    ExpectFiniteAndNonNegative(withMs, "sky view");
}

TEST_F(SkyGLTest, TheEarthShadowDarkensTheLowSkyOppositeTheSetSun)
{
    SetSunElevation(*keyframer, -2.0);
    // The row nearest 3 degrees above the level and the last column, the azimuth farthest from the
    // sun, where the shadow of the ground lies in the evening sky.
    const int j = NearestSkyViewRow(3.0, 0.0), i = AtmosphereTableSizes::kSkyViewWidth - 1;
    float red[2], blue[2];
    for (bool shadow : {true, false})
    {
        keyframer->SetShowEarthShadow(shadow);
        // The switch changes the atmosphere's tables, so a new frame has to follow it before the
        // sky view is drawn again.
        Frame();
        SetView(0, 0.0, math::Vector3(0, 1, 0));
        renderer->Render2DFades(Context(), 8, 8);
        const std::vector<float> table = Read(renderer->SkyView(0));
        ASSERT_FALSE(table.empty());
        red[shadow ? 0 : 1] = table[(size_t(j) * AtmosphereTableSizes::kSkyViewWidth + i) * 4 + 0];
        blue[shadow ? 0 : 1] = table[(size_t(j) * AtmosphereTableSizes::kSkyViewWidth + i) * 4 + 2];
    }
    // Index 0 is with the shadow and 1 without. Red must lose more than a fifth; blue is merely
    // not allowed to gain, with a little room for rounding.
    EXPECT_LT(red[0], 0.8f * red[1]);
    EXPECT_LE(blue[0], blue[1] * 1.0001f);
}

TEST_F(SkyGLTest, LightTableHoldsSunMoonAndAmbientByAltitude)
{
    SetSunElevation(*keyframer, 90.0);
    keyframer->SetMultiplier(2.0f);
    Frame();
    Texture* table = renderer->GetLightTableTexture();
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->IsValid());
    EXPECT_EQ(table->GetWidth(), 64);
    EXPECT_EQ(table->GetLength(), 3);
    const std::vector<float> t = Read(table);
    ExpectFiniteAndNonNegative(t, "light table");
    // Row 0 at the top altitude: the sun's irradiance itself; at the ground: times the zenith transmittance.
    const Rgb ground = ClosedFormZenithTransmittance(0.0);
    for (int c = 0; c < 3; ++c)
    {
        // Texels run along x with altitude, column 63 being the top, and hold four floats each. No
        // air lies above the top, so the value there is the multiplier of 2 set above.
        EXPECT_NEAR(t[63 * 4 + c], 2.0f, 0.01f);
        EXPECT_NEAR(t[0 * 4 + c], 2.0 * ground[c], 0.005 * 2.0 * ground[c]);
    }
    // Row 2, the ambient irradiance, against the keyframer's on the CPU, at three altitudes.
    for (int x : {0, 10, 40})
    {
        // The inverse of the table's column mapping: column 0 is the ground, 63 the maximum
        // altitude, and column 10 lies at 10/63, about 16%, of it.
        const float altitude = keyframer->GetMaxAltitudeKm() * x / 63.0f;
        const float4 cpu = keyframer->GetAmbientColour(altitude);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(t[(2 * 64 + x) * 4 + c], cpu[c], 0.15f * cpu[c]) << "altitude " << altitude << ", channel " << c;
    }
    EXPECT_GT(t[(2 * 64) * 4 + 2], t[(2 * 64) * 4 + 0]) << "the sky's light is blue";
}

// The cloud march takes the light of a ray's altitudes from the cubic through the table's values at the ends
// and thirds of its span. Over 3 km spans where clouds and rain lie, the cubic follows the table within
// 1.5% (the blue of a sun 2 degrees up within 6.5%), and the table's sunlight the sun's transmittance (the
// transmittance table's, as the light table's writer reads it), for suns from 2 degrees up.
TEST_F(SkyGLTest, TheLightTablesCubicFollowsTheTableAndTheSunsTransmittance)
{
    for (double elevation : {2.0, 10.0, 45.0})
    {
        SetSunElevation(*keyframer, elevation);
        // With a multiplier of 1 the sun's row equals the transmittance itself, which lets the
        // check further down compare the two without a scale.
        keyframer->SetMultiplier(1.0f);
        Frame();
        Texture* table = renderer->GetLightTableTexture();
        ASSERT_TRUE(table && table->IsValid());
        const float top = keyframer->GetMaxAltitudeKm();
        const float mu = keyframer->GetDirectionToSun().z;
        for (float lowKm : {0.0f, 0.5f, 1.5f})
            for (float row : {0.0f, 2.0f})
            {
                std::vector<Float4Record> lookups, transmittances;
                for (int k = 0; k <= 30; ++k)
                {
                    // Thirty-one samples 0.1 km apart cover the 3 km span. Those at k = 0, 10, 20
                    // and 30 fall on the cubic's own nodes; the samples between them show how far
                    // it strays from the table.
                    const float km = lowKm + 0.1f * k;
                    // One record serves both probes: altitude, the table's top altitude, the row,
                    // and the low end of the span the cubic is fitted over.
                    lookups.push_back({km, top, row, lowKm});
                    transmittances.push_back({km, mu, 0.0f, 0.0f});
                }
                const std::vector<Float4Record> cubic = Probe("light_cubic", lookups, 1, {{"lightTableTexture", table}});
                const std::vector<Float4Record> light = Probe("light_table", lookups, 1, {{"lightTableTexture", table}});
                const std::vector<Float4Record> t = Probe("transmittance", transmittances);
                ASSERT_EQ(cubic.size(), lookups.size());
                for (size_t i = 0; i < lookups.size(); ++i)
                {
                    const std::string where = "sun " + std::to_string(elevation) + " degrees up, row " +
                                              std::to_string(int(row)) + ", " + std::to_string(lookups[i].x) + " km";
                    EXPECT_NEAR(cubic[i].x, light[i].x, 0.015 * light[i].x) << where;
                    EXPECT_NEAR(cubic[i].y, light[i].y, 0.015 * light[i].y) << where;
                    // The low sun's blue, a hundredth of its red and falling off fastest near the ground,
                    // bends more than a cubic follows: within 6%.
                    const double blue = row == 0.0f && elevation < 5.0 ? 0.065 : 0.015;
                    EXPECT_NEAR(cubic[i].z, light[i].z, blue * light[i].z) << where;
                    // Row 0 is the sunlight, so the transmittance is its reference. Row 2 is the
                    // sky's ambient light and has no such counterpart.
                    if (row == 0.0f)
                    {
                        EXPECT_NEAR(light[i].y, t[i].y, 0.015 * t[i].y) << where;
                    }
                }
            }
    }
}

TEST_F(SkyGLTest, FadeTablesStartClearAndOnlyLoseLight)
{
    SetSunElevation(*keyframer, 25.0);
    Frame();
    // An odd number of elevations puts a row on the level, where the paths from the ground end at once
    // below and run on above.
    SetView(3, 0.0, math::Vector3(0, 1, 0));
    renderer->Render2DFades(Context(), 32, 17);
    LocalFadeTextures* f = renderer->GetLocalFadeTextures(3);
    ASSERT_TRUE(f->loss && f->inscatter && f->skylight);
    EXPECT_EQ(f->loss->GetWidth(), 32);
    EXPECT_EQ(f->loss->GetLength(), 17);
    const std::vector<float> loss = Read(f->loss), insc = Read(f->inscatter), skyl = Read(f->skylight);
    ExpectFiniteAndNonNegative(loss, "loss");
    ExpectFiniteAndNonNegative(insc, "inscatter");
    ExpectFiniteAndNonNegative(skyl, "skylight");
    for (int y = 0; y < 17; ++y)
        for (int c = 0; c < 4; ++c)
        {
            // The first column is at distance zero, where nothing has been lost, so it must be
            // exactly 1. Each later column lies farther along the same path and may not exceed the
            // one before.
            EXPECT_EQ(loss[size_t(y) * 32 * 4 + c], 1.0f) << "row " << y;
            for (int x = 1; x < 32; ++x)
                EXPECT_LE(loss[(size_t(y) * 32 + x) * 4 + c], loss[(size_t(y) * 32 + x - 1) * 4 + c]) << x << ", " << y;
        }
    // One kilometre along the ground loses the sea-level extinction (0.9898 red, 0.9632 blue).
    const std::vector<Float4Record> level = Probe(
        "fade", {{1.0f / 300.0f, 0.0f, 1.0f, 0.0f}}, 3,
        {{"lossTexture", f->loss}, {"inscTexture", f->inscatter}, {"skylTexture", f->skylight}});
    // One query gives three records, one for each table, with the loss first. The distance in it
    // is a fraction of 300 km, so 1/300 is the one kilometre.
    ASSERT_EQ(level.size(), 3u);
    // A level path of 1 km rises only about 8 cm over the curved ground, so the extinction can be
    // taken as constant: red is about 0.01025 per km, and e^-0.01025 gives 0.9898.
    const Rgb sigma = Atmosphere().Extinction(0.0);
    EXPECT_NEAR(level[0].x, std::exp(-sigma.r), 0.01 * std::exp(-sigma.r));
    EXPECT_NEAR(level[0].z, std::exp(-sigma.b), 0.01 * std::exp(-sigma.b));
}

TEST_F(SkyGLTest, TheColourTableIsTheFadesOfAKeyframeAtTheGround)
{
    SkyKeyframe* k = static_cast<SkyKeyframe*>(keyframer->InsertKeyframe(0.3f));
    ASSERT_NE(k, nullptr);
    k->haze = 0.25f;
    // The clock is set to the keyframe's own time, so that the sky drawn on the GPU has that
    // keyframe's values and can be compared with the table computed for it.
    keyframer->SetTime(0.3);
    keyframer->Update();
    Frame();
    SetView(5, 0.0, math::Vector3(0, 1, 0));
    renderer->Render2DFades(Context(), 16, 8);
    const LocalFadeTextures* f = renderer->GetLocalFadeTextures(5);
    const std::vector<float> gpu[3] = {Read(f->loss), Read(f->inscatter), Read(f->skylight)};
    // Room for four tables of 16 * 8 * 4 = 512 floats, one more than the three that have contents.
    // The fill of -1 cannot be mistaken for a result, so it shows whether a call has written.
    std::vector<float> cpu(16 * 8 * 4 * 4, -1.0f);
    // An unknown keyframe id and a zero width must both be refused. These calls come before the
    // good one, while the fill still shows an unwanted write.
    EXPECT_FALSE(renderer->GetColourTable(Context(), k->uniqueId + 1000, 16, 8, 4, cpu.data()));
    EXPECT_FALSE(renderer->GetColourTable(Context(), k->uniqueId, 0, 8, 4, cpu.data()));
    EXPECT_EQ(cpu[0], -1.0f) << "a refused table writes nothing";
    ASSERT_TRUE(renderer->GetColourTable(Context(), k->uniqueId, 16, 8, 4, cpu.data()));
    const double tolerance[3] = {0.01, 0.05, 0.1};
    for (int z = 0; z < 3; ++z)
    {
        const float largest = *std::max_element(gpu[z].begin(), gpu[z].end());
        // The tables lie one after another, so table z starts at float z * 512. The share of the
        // table's largest value gives the near-zero entries a tolerance of their own.
        for (size_t i = 0; i < gpu[z].size(); ++i)
            EXPECT_NEAR(cpu[z * gpu[z].size() + i], gpu[z][i], tolerance[z] * std::abs(gpu[z][i]) + 1e-4 * largest)
                << "table " << z << ", entry " << i / 4 << ", channel " << i % 4;
    }
    // The fourth table, floats 1536 to 2047, must have been overwritten with zeros and not left at
    // the fill of -1.
    for (size_t i = 3 * gpu[0].size(); i < cpu.size(); ++i)
        ASSERT_EQ(cpu[i], 0.0f) << "tables after the third are zero";
}

TEST_F(SkyGLTest, TablesAreRebuiltOnlyWhenTheAtmosphereChanges)
{
    Frame();
    const uint32_t built = renderer->tables.GetBuildCount();
    EXPECT_EQ(built, 1u);
    keyframer->TimeStep(0.01f);
    keyframer->Update();
    Frame();
    EXPECT_EQ(renderer->tables.GetBuildCount(), built) << "the clock alone changes no table";
    SkyKeyframe* k = static_cast<SkyKeyframe*>(keyframer->InsertKeyframe(0.0f));
    ASSERT_NE(k, nullptr);
    k->haze = 0.5f;
    // The haze is set on the keyframe; the update carries it into the keyframer's current values
    // before the next frame looks at them.
    keyframer->Update();
    Frame();
    EXPECT_EQ(renderer->tables.GetBuildCount(), built + 1) << "haze";
    keyframer->SetShowEarthShadow(false);
    Frame();
    EXPECT_EQ(renderer->tables.GetBuildCount(), built + 2) << "earth shadow";
    renderer->ReloadTextures();
    Frame();
    EXPECT_EQ(renderer->tables.GetBuildCount(), built + 3) << "reload";
    // A second frame after the reload shows that the request is spent by one build and does not
    // repeat.
    Frame();
    EXPECT_EQ(renderer->tables.GetBuildCount(), built + 3);
}

// Each view has its own tables for its camera; the illumination texture is the last drawn view's; a view
// that is not drawn for long enough gives its tables back.
TEST_F(SkyGLTest, ViewsKeepTheirOwnTablesUntilTheyAgeOut)
{
    SetSunElevation(*keyframer, 20.0);
    Frame();
    SetView(1, 0.0, math::Vector3(0, 1, 0));
    renderer->Render2DFades(Context(), 8, 8);
    Texture* low = renderer->SkyView(1);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(renderer->GetIlluminationTexture(), low);
    // The altitude is in metres, while the atmosphere's own figures are in km.
    SetView(2, 8000.0, math::Vector3(0, 1, 0));
    renderer->Render2DFades(Context(), 8, 8);
    Texture* high = renderer->SkyView(2);
    ASSERT_NE(high, nullptr);
    EXPECT_NE(high, low);
    EXPECT_EQ(renderer->GetIlluminationTexture(), high);
    // From 8 km the zenith is darker than from the ground: less air above.
    const std::vector<float> a = Read(low), b = Read(high);
    // The first texel of the top row, counted in floats; adding 2 picks blue.
    const size_t zenith = (size_t(AtmosphereTableSizes::kSkyViewHeight - 1) * AtmosphereTableSizes::kSkyViewWidth) * 4;
    EXPECT_LT(b[zenith + 2], a[zenith + 2]);
    // The loop is inclusive, so it runs one frame more than the greatest age. Asking for view 2's
    // textures after each frame counts as use and keeps it alive, while view 1 is never asked for.
    for (int i = 0; i <= BaseSkyRenderer::kMaxViewAgeFrames; ++i)
    {
        Frame();
        renderer->GetLocalFadeTextures(2);
    }
    EXPECT_EQ(renderer->ViewCount(1), 0u) << "view 1 aged out";
    EXPECT_EQ(renderer->ViewCount(2), 1u);
    // Dropping view 1 must leave the illumination texture on view 2, the last one drawn.
    EXPECT_EQ(renderer->GetIlluminationTexture(), high);
}
