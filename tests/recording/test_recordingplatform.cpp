// The recording platform against a scripted sequence: every call in order with its arguments and bytes,
// the effects it was told of, the viewport it reports, texels kept in memory, and errno on demand.
#include "recording/recordingplatform.h"
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;
using orvel::test::RecordingPlatform;

namespace
{
// The record is 32 bytes: 16 for scale, 4 for count and 12 for pad, which rounds it up to a
// multiple of 16. The static bindingIndex takes no room in it. Both numbers appear in the expected
// log, so changing a field or the slot means changing those lines too.
struct DemoConstants
{
    static constexpr int bindingIndex = 6;
    float scale[4];
    int count;
    float pad[3];
};

TEST(RecordingPlatform, LogsAScriptedFrameInOrderWithArgumentsAndBytes)
{
    // Declared first so that it is destroyed last, after the effect, textures and constant buffer
    // made from it.
    RecordingPlatform p;
    // An effect has to be defined before CreateEffect can find it. Here "draw" sits in the unnamed
    // group with two passes, and "march" in group "far" with one compute pass.
    p.DefineEffect("demo", {{"", "draw", {"opaque", "blend"}}, {"far", "march", {"main"}, true}});
    p.SetViewport(Viewport{0, 0, 1000, 800});
    DeviceContext& ctx = p.GetImmediateContext();

    ConstantBuffer<DemoConstants> constants;
    constants.RestoreDeviceObjects(&p);
    std::unique_ptr<Effect> effect(p.CreateEffect("demo", {{"QUALITY", "2"}}));
    ASSERT_NE(effect, nullptr);
    // A name that was never defined gives null, and the attempt is still logged.
    EXPECT_EQ(p.CreateEffect("missing"), nullptr);
    constants.LinkToEffect(effect.get(), "DemoConstants");
    EffectTechnique* draw = effect->GetTechniqueByName("draw");
    EffectTechnique* march = effect->GetTechniqueGroupByName("far")->GetTechniqueByName("march");
    ASSERT_NE(draw, nullptr);
    ASSERT_NE(march, nullptr);
    EXPECT_EQ(effect->GetTechniqueByName("absent"), nullptr);
    EXPECT_EQ(draw->GetPassCount(), 2);
    EXPECT_TRUE(march->GetPass(0)->IsCompute());

    std::unique_ptr<Texture> target(p.CreateTexture("target"));
    target->EnsureTexture2DSizeAndFormat(&p, 64, 32, RGBA_32_FLOAT, false, true);
    std::unique_ptr<Texture> source(p.CreateTexture("source"));
    // SetShape gives the texture its size, format and sample count without adding a line to the
    // log, unlike the Ensure call on the target.
    static_cast<test::RecordingTexture*>(source.get())->SetShape(16, 8, RGBA_16_FLOAT, 4);
    EXPECT_EQ(source->GetSampleCount(), 4);

    // Viewport queries are logged as well, so each of these checks adds a line to the expected
    // list, and adding or moving one changes the sequence.
    EXPECT_EQ(p.GetViewport(ctx).w, 1000);
    target->ActivateRenderTarget(ctx);
    EXPECT_EQ(p.GetViewport(ctx).w, 64);
    {
        // The stage ends in its destructor, so the inner braces put Profiler::End after the last
        // Unapply and before the target is deactivated.
        ProfileStage stage(ctx, "Stage");
        constants.scale[0] = 1.5f;
        constants.count = 7;
        effect->SetConstantBuffer(ctx, &constants);
        effect->SetTexture(ctx, "sourceTexture", source.get());
        effect->Apply(ctx, draw, "blend");
        p.SetTopology(ctx, Topology::TRIANGLESTRIP);
        p.Draw(ctx, 4, 0);
        effect->Unapply(ctx);
        effect->SetTexture(ctx, "sourceTexture", nullptr);
        // The pass is chosen by index here and by name above, yet the log gives the pass name both
        // times: index 0 of "march" reads "main".
        effect->Apply(ctx, march, 0);
        p.DispatchCompute(ctx, 8, 4, 1);
        effect->Unapply(ctx);
    }
    target->DeactivateRenderTarget(ctx);
    EXPECT_EQ(p.GetViewport(ctx).h, 800);
    p.ClearTexture(ctx, target.get(), Float4{0.0f, 0.5f, 1.0f, 1.0f});

    // Arguments left to their defaults are written out too, such as the two -1 at the end of
    // ClearTexture. Enums appear as numbers, and Draw adds the topology in force, here 5. A call
    // that works through another is followed by the inner one, as with
    // Texture::ActivateRenderTarget and Platform::ActivateRenderTargets.
    const std::vector<std::string> expected = {
        "Platform::CreatePlatformConstantBuffer()",
        "ConstantBuffer::RestoreDeviceObjects(32)",
        "Platform::CreateEffect(demo, QUALITY=2, created)",
        "Platform::CreateEffect(missing, null)",
        "ConstantBuffer::LinkToEffect(demo, DemoConstants, 6)",
        "Platform::CreateTexture(target)",
        "Texture::EnsureTexture2DSizeAndFormat(target, 64, 32, 1, false, true, false, 1, 1)",
        "Platform::CreateTexture(source)",
        "Platform::GetViewport(0, 0 0 1000 800)",
        "Texture::ActivateRenderTarget(target, -1, 0)",
        "Platform::ActivateRenderTargets(1, target[-1,0], no depth)",
        "Platform::GetViewport(0, 0 0 64 32)",
        "Profiler::Begin(Stage)",
        "Effect::SetConstantBuffer(demo, DemoConstants, 6, 32, restored)",
        "Effect::SetTexture(demo, sourceTexture, source, -1, -1)",
        "Effect::Apply(demo, , draw, blend)",
        "Platform::SetTopology(5)",
        "Platform::Draw(4, 0, 5)",
        "Effect::Unapply(demo)",
        "Effect::SetTexture(demo, sourceTexture, null, -1, -1)",
        "Effect::Apply(demo, far, march, main)",
        "Platform::DispatchCompute(8, 4, 1)",
        "Effect::Unapply(demo)",
        "Profiler::End()",
        "Texture::DeactivateRenderTarget(target)",
        "Platform::DeactivateRenderTargets(1)",
        "Platform::GetViewport(0, 0 0 1000 800)",
        "Platform::ClearTexture(target, 0, 0.5, 1, 1, -1, -1)",
    };
    EXPECT_EQ(p.Log().Lines(), expected) << p.Log().Text();

    // The record's bytes as they were when it was set.
    const test::RecordedCall* set = p.Log().Find("Effect::SetConstantBuffer");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->bytes.size(), sizeof(DemoConstants));
    DemoConstants recorded;
    // Copied out rather than cast, because a byte buffer need not be aligned or typed as the
    // record.
    std::memcpy(&recorded, set->bytes.data(), sizeof(recorded));
    EXPECT_EQ(recorded.scale[0], 1.5f);
    EXPECT_EQ(recorded.count, 7);
    EXPECT_EQ(p.Log().Count("Effect::Apply"), 2);
    EXPECT_EQ(p.Log().Names("Profiler::"), (std::vector<std::string>{"Profiler::Begin", "Profiler::End"}));

    // Texels are kept: what is uploaded comes back, and a save writes a real file.
    const float texels[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // Offsets count texels, not bytes or floats: 64 * 32 - 1 = 2047 is the last texel, and its
    // four floats are the whole upload. Starting at 2048 below is refused.
    target->SetTexels(ctx, texels, 64 * 32 - 1, 1);
    float back[4] = {};
    EXPECT_TRUE(target->CopyToMemory(ctx, back, 64 * 32 - 1, 1));
    EXPECT_EQ(std::memcmp(back, texels, sizeof(back)), 0);
    EXPECT_FALSE(target->CopyToMemory(ctx, back, 64 * 32, 1)) << "past the end";
    const auto file = std::filesystem::temp_directory_path() / "orvel_recording_save.dds";
    // A file left by an earlier run would make the existence check pass even if nothing was saved.
    std::filesystem::remove(file);
    EXPECT_TRUE(p.SaveTexture(target.get(), file.string().c_str()));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(p.Log().Last("Platform::SaveTexture")->args[1], file.string());
    std::filesystem::remove(file);

    // A call made to set errno sets it as often as asked.
    p.SetErrnoOnCall("Platform::Draw", EDOM, 1);
    errno = 0;
    p.Draw(ctx, 3, 0);
    EXPECT_EQ(errno, EDOM);
    errno = 0;
    p.Draw(ctx, 3, 0);
    EXPECT_EQ(errno, 0);

    // Objects are counted while alive.
    EXPECT_EQ(p.LiveObjects("Texture"), 2);
    effect.reset();
    EXPECT_EQ(p.LiveObjects("Effect"), 0);
    // The count falls to 0 while `constants` is still in scope, so it follows the device buffer
    // and not the wrapper that owns it.
    constants.InvalidateDeviceObjects();
    EXPECT_EQ(p.LiveObjects("ConstantBuffer"), 0);
}

TEST(RecordingPlatform, FramebuffersLogTheirOperationsAndFollowTheViewportStack)
{
    RecordingPlatform p;
    p.SetViewport(Viewport{0, 0, 300, 200});
    DeviceContext& ctx = p.GetImmediateContext();
    std::unique_ptr<BaseFramebuffer> fb(p.CreateFramebuffer("hdr"));
    fb->SetFormat(RGBA_16_FLOAT);
    fb->SetDepthFormat(D_32_FLOAT);
    fb->SetWidthAndHeight(40, 20);
    // Drops the creation and format calls, so the checks below see only what happens from Activate
    // on.
    p.Log().Clear();
    fb->Activate(ctx);
    // One Clear becomes two ClearTexture calls, colour first and then depth. The last argument, 1,
    // is the depth value and shows up as the first component of the depth clear.
    fb->Clear(ctx, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(p.GetViewport(ctx).w, 40);
    fb->Deactivate(ctx);
    EXPECT_EQ(p.GetViewport(ctx).w, 300);
    // Back at 0, so Activate and Deactivate were balanced and nothing stays bound.
    EXPECT_EQ(p.GetRenderTargetDepth(), 0);
    EXPECT_EQ(p.Log().Names("Framebuffer::"),
              (std::vector<std::string>{"Framebuffer::Activate", "Framebuffer::Clear", "Framebuffer::Deactivate"}));
    EXPECT_EQ(p.Log().Find("Platform::ActivateRenderTargets")->Text(),
              "Platform::ActivateRenderTargets(1, hdr colour[-1,0], hdr depth[-1,0])");
    const auto clears = p.Log().Lines("Platform::ClearTexture");
    EXPECT_EQ(clears, (std::vector<std::string>{"Platform::ClearTexture(hdr colour, 0, 0, 0, 0, -1, 0)",
                                                "Platform::ClearTexture(hdr depth, 1, 0, 0, 0, -1, -1)"}));
}
} // namespace

namespace
{
TEST(RecordingPlatform, LogsDiagnosticDrawingMeshesAndTexelQueries)
{
    RecordingPlatform p;
    DeviceContext& ctx = p.GetImmediateContext();
    std::unique_ptr<Texture> panel(p.CreateTexture("panel"));
    static_cast<test::RecordingTexture*>(panel.get())->SetShape(4, 2, RGBA_32_FLOAT);
    const float texel[4] = {0.5f, 0.25f, 2.0f, 1.0f};
    // Texels are numbered row by row: row 1 of a texture 4 wide, column 3, is 1 * 4 + 3 = 7, the
    // last of the eight. TexelQuery(0, 3, 1) reads the same one back.
    panel->SetTexels(ctx, texel, 1 * 4 + 3, 1);
    std::unique_ptr<Mesh> quad(p.CreateMesh());
    ASSERT_TRUE(quad->Initialize(&p, Mesh::QUAD_MESH));
    p.Log().Clear();

    const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    const float centre[3] = {1000.0f, 2000.0f, 0.0f}, up[3] = {0.0f, 0.0f, 1.0f};
    p.Print(ctx, 35, 35, "Viewport 0", orange);
    // The single multiplier 2 is logged as four equal components.
    p.DrawTexture(ctx, 10, 20, 30, 40, panel.get(), 2.0f);
    p.DrawDepth(ctx, 0, 0, 8, 8, nullptr);
    p.DrawCircle(ctx, centre, up, 500.0f, orange, true);
    const PosColourVertex line[2] = {{{0, 0, 0}, {1, 1, 1, 1}}, {{5, 5, 0}, {1, 1, 1, 1}}};
    // The count is in lines, not vertices: 1 line takes two vertices, so the recorded bytes hold
    // two PosColourVertex.
    p.Draw2dLines(ctx, line, 1);
    quad->Draw(ctx);
    const Float4 read = p.TexelQuery(ctx, 0, 3, 1, panel.get());

    const std::vector<std::string> expected = {
        "Platform::Print(35, 35, Viewport 0, 1, 0.5, 0, 1, null)",
        "Platform::DrawTexture(10, 20, 30, 40, panel, 2, 2, 2, 2, false, 1, false, -1, -1)",
        "Platform::DrawDepth(0, 0, 8, 8, null, null, null)",
        "Platform::DrawCircle(1000, 2000, 0, 0, 0, 1, 500, 1, 0.5, 0, 1, true)",
        "Platform::Draw2dLines(1, false)",
    };
    const std::vector<std::string> lines = p.Log().Lines();
    // Without this the iterator range below could run past the end of a short log. Only the first
    // five lines are compared, since the mesh draw and the texel query log more after them.
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected) << p.Log().Text();
    EXPECT_EQ(p.Log().Find("Platform::Draw2dLines")->bytes.size(), 2 * sizeof(PosColourVertex));
    // The mesh draws through the platform's vertex input: its six indices as a triangle list.
    const test::RecordedCall* drawn = p.Log().Find("Platform::DrawIndexed");
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->args[0], "6");
    EXPECT_EQ(read.x, 0.5f);
    EXPECT_EQ(read.z, 2.0f);
    EXPECT_EQ(p.Log().Last("Platform::TexelQuery")->Text(), "Platform::TexelQuery(0, 3, 1, panel)");
}
} // namespace
