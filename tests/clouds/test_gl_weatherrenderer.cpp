// The weather renderer on the headless GL device: the composite record as the compiled "hdr" shaders read
// it.
#include "clouds/baseweatherrenderer.h"
#include "tests/opengl/gltestfixture.h"
#include "tests/opengl/recordlayout.h"

#include <cstddef>
#include <fstream>
#include <memory>
#include <string>

using namespace orvel;
using namespace orvel::clouds;
using orvel::test::CaptureWarnings;

namespace
{
// Returns a shader source file below the source root as text, without its preprocessor lines, so
// that the layout helper gets just the declarations. Only the directive lines go: text between an
// #if and its #endif stays, whichever branch it is in. A file that cannot be opened gives an empty
// string, with no error raised here.
std::string ShaderDeclaration(const std::string& file)
{
    std::ifstream in(std::string(ORVEL_SOURCE_ROOT) + "/shaders/" + file);
    std::string line, text;
    // getline drops the newline, so it is put back to keep the lines apart. The search is limited
    // to position 0, so a directive with a space before its # is kept.
    while (std::getline(in, line))
        if (line.rfind("#", 0) != 0)
            text += line + "\n";
    return text;
}

// Adds nothing to GLTest; it gives these tests a suite name of their own.
class WeatherGL : public test::GLTest
{
};

TEST_F(WeatherGL, HdrConstantsAsTheCompositeShadersReadThem)
{
    using H = HdrConstants;
    const auto layout = test::GetBlockLayout(ShaderDeclaration("hdr/composite_constants.glsl"), "HdrConstants");
    ASSERT_TRUE(layout.valid) << layout.error;
    // The names are matched against the shader block and the offsets come from the C++ record, so
    // a member that is added, moved or renamed has to change in the record, the shader and this
    // table together.
    EXPECT_TRUE(test::MatchesRecord(layout, sizeof(H),
                                    {{"scatteringVolumeMatrix", offsetof(H, scatteringVolumeMatrix)},
                                     {"invViewProj", offsetof(H, invViewProj)},
                                     {"viewportToTexRegion", offsetof(H, viewportToTexRegion)},
                                     {"nearInterpolationThreshold", offsetof(H, nearInterpolationThreshold)},
                                     {"viewParameters", offsetof(H, viewParameters)},
                                     {"exposure", offsetof(H, exposure)},
                                     {"gamma", offsetof(H, gamma)},
                                     {"depthToDistanceParameters", offsetof(H, depthToDistanceParameters)},
                                     {"cubemapGroundColour", offsetof(H, cubemapGroundColour)},
                                     {"targetOffset", offsetof(H, targetOffset)},
                                     {"depthTextureSize", offsetof(H, depthTextureSize)},
                                     {"depthSampleCount", offsetof(H, depthSampleCount)},
                                     {"maxDistanceKm", offsetof(H, maxDistanceKm)},
                                     {"cameraPosition", offsetof(H, cameraPosition)}}));
    // Rows are 16 bytes: 348 / 16 = 21.75, rounded up to 22 rows, and 22 * 16 = 352.
    EXPECT_EQ(layout.size, 352); // 348 bytes in whole rows
}

// Every group, technique and pass the composite chooses from compiles and links.
TEST_F(WeatherGL, TheHdrEffectBuildsEveryCompositePass)
{
    // Constructed before the effect, so that messages raised while it is being created are caught.
    CaptureWarnings warnings;
    std::unique_ptr<crossplatform::Effect> effect(platform->CreateEffect("hdr", {}));
    ASSERT_TRUE(effect) << warnings.Text();
    // Creation can succeed and still warn, so a non-null effect alone is not enough.
    EXPECT_EQ(warnings.Text(), "");
    // Four groups of four techniques with three passes each make 48 lookups. Groups and techniques
    // are asserted because they are dereferenced next; a missing pass is only recorded, so one run
    // can list several.
    for (const char* group : {"composite_atmospherics", "composite_atmospherics_near_interp",
                              "composite_atmospherics_msaa", "composite_atmospherics_msaa_near_interp"})
    {
        auto* g = effect->GetTechniqueGroupByName(group);
        ASSERT_TRUE(g) << group;
        for (const char* t : {"main", "main_with_godrays", "main_with_lightpass", "main_with_lightpass_godrays"})
        {
            auto* technique = g->GetTechniqueByName(t);
            ASSERT_TRUE(technique) << group << " " << t;
            for (const char* pass : {"reverse_depth", "forward_depth", "no_depth"})
                EXPECT_TRUE(technique->GetPass(pass)) << group << " " << t << " " << pass;
        }
    }
    auto* cube = effect->GetTechniqueGroupByName("composite_atmospherics_cubemap");
    ASSERT_TRUE(cube && cube->GetTechniqueByName("cubemap"));
    EXPECT_TRUE(effect->GetTechniqueByName("cubemap_to_screenspace_visibility"));
    // The group is used without a null check because the loop above has already asserted that it
    // exists.
    EXPECT_TRUE(effect->GetTechniqueGroupByName("composite_atmospherics")->GetTechniqueByName("debug"));
}
} // namespace
