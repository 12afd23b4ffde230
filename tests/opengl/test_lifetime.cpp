// The lifetime of OpenGL names: a platform frees what it and its objects hold while its context is current,
// forgets it without a GL call when the context is gone, and objects that outlive the platform free only memory.
#include "gltestfixture.h"
#include "platform/opengl/vertexinput.h"
#include <memory>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;
using orvel::test::CaptureWarnings;

namespace
{
// The CPU copy of the block that Make links under the name "SolidConstants". The static
// bindingIndex takes no room in it, so the record is four floats and an int, 20 bytes; a member
// added or moved here must be matched in the shader's block.
struct SolidConstants
{
    static constexpr int bindingIndex = 4;
    float solidColour[4];
    int layer;
};

// A platform on a context of its own, with one object of every kind it makes, each used once.
struct PlatformWithObjects
{
    opengl::HeadlessDevice device;
    // A raw pointer on purpose of order: nothing in this struct deletes it, so each test decides
    // whether the platform goes before or after its context and its objects, and must delete it
    // itself.
    opengl::RenderPlatform* platform = nullptr;
    std::unique_ptr<Texture> texture;
    std::unique_ptr<Effect> effect;
    std::unique_ptr<ConstantBuffer<SolidConstants>> constants;
    std::unique_ptr<StructuredBuffer<float>> structured;
    std::unique_ptr<Mesh> mesh;
    std::unique_ptr<SamplerState> sampler;
    std::unique_ptr<BaseFramebuffer> framebuffer;
    // Copies of the GL names, taken while the objects hold them, so that a test can still ask
    // OpenGL about them once the objects have let go.
    GLuint textureName = 0, programName = 0;

    // Returns false when there is no device or the effect cannot be made, leaving later members
    // null, so callers wrap it in ASSERT_TRUE before touching anything. On success the device's
    // context is current and every member is set.
    bool Make()
    {
        if (!device.Initialize(false))
            return false;
        platform = new opengl::RenderPlatform;
        platform->RestoreDeviceObjects(nullptr);
        platform->PushShaderPath(ORVEL_SOURCE_ROOT "/shaders");
        platform->PushShaderPath(ORVEL_TEST_SOURCE_DIR "/shaders");
        DeviceContext& ctx = platform->GetImmediateContext();
        texture.reset(platform->CreateTexture("outlives"));
        texture->EnsureTexture2DSizeAndFormat(platform, 8, 8, RGBA_8_UNORM, false, true);
        textureName = static_cast<opengl::Texture*>(texture.get())->GetGLTexture();
        effect.reset(platform->CreateEffect("test_draw"));
        if (!effect)
            return false;
        programName = static_cast<opengl::EffectPass*>(effect->GetTechniqueByName("solid")->GetPass(0))->GetProgram();
        constants = std::make_unique<ConstantBuffer<SolidConstants>>();
        constants->RestoreDeviceObjects(platform);
        constants->LinkToEffect(effect.get(), "SolidConstants");
        structured = std::make_unique<StructuredBuffer<float>>();
        structured->RestoreDeviceObjects(platform, 4, true, true);
        structured->CopyToReadBuffer(ctx);
        mesh.reset(platform->CreateMesh());
        mesh->Initialize(platform, Mesh::QUAD_MESH);
        SamplerStateDesc desc;
        sampler.reset(platform->CreateSamplerState(&desc));
        framebuffer.reset(platform->CreateFramebuffer("outlives"));
        framebuffer->SetWidthAndHeight(4, 4);
        framebuffer->SetDepthFormat(D_32_FLOAT);
        framebuffer->CreateBuffers();
        // The 8 x 8 texture is the target for everything drawn up to DeactivateRenderTarget. Both
        // the quad and the mesh are drawn between Apply and Unapply, so they run with the "solid"
        // pass whose program name was noted above.
        texture->ActivateRenderTarget(ctx);
        effect->SetConstantBuffer(ctx, constants.get());
        effect->Apply(ctx, effect->GetTechniqueByName("solid"), 0);
        platform->DrawQuad(ctx);
        mesh->Draw(ctx);
        effect->Unapply(ctx);
        platform->Print(ctx, 0, 0, "diagnostics too");
        texture->DeactivateRenderTarget(ctx);
        platform->GetGpuProfiler()->StartFrame(ctx);
        platform->GetGpuProfiler()->Begin(ctx, "frame");
        platform->GetGpuProfiler()->End(ctx);
        platform->GetGpuProfiler()->EndFrame(ctx);
        // Waits until OpenGL has completed all the work sent, so the tests start deleting with
        // nothing still in flight.
        glFinish();
        return true;
    }
    // Everything deleted after the platform.
    void DeleteObjects()
    {
        // The reverse of the order in Make, so the constant buffer goes before the effect it was
        // linked to. The invalidation test also calls this while the platform still exists.
        framebuffer.reset();
        sampler.reset();
        mesh.reset();
        structured.reset();
        constants.reset();
        effect.reset();
        texture.reset();
    }
};

class LifetimeTest : public orvel::test::GLTest
{
protected:
    // Each test makes a second device and shuts it down, which leaves no context current. The base
    // teardown expects the fixture's own context, so it is made current again first; a skipped
    // test has nothing to bring back.
    void TearDown() override
    {
        if (!IsSkipped())
        {
            EXPECT_TRUE(MakeFixtureContextCurrent());
        }
        GLTest::TearDown();
    }
};

// There is little to compare here: the check is that both deletions run to the end. The context
// must go first, then the platform, then the objects, since another order would test a different
// path.
TEST_F(LifetimeTest, APlatformDeletedAfterItsContextIsGoneMakesNoGLCall)
{
    PlatformWithObjects p;
    ASSERT_TRUE(p.Make());
    p.device.Shutdown(); // no context is current now: any GL call would abort
    delete p.platform;
    p.DeleteObjects();
    SUCCEED() << "neither the platform nor its objects touched OpenGL";
}

TEST_F(LifetimeTest, APlatformDeletedWithItsContextFreesItsObjectsNamesAndDetachesThem)
{
    PlatformWithObjects p;
    ASSERT_TRUE(p.Make());
    // Checked before the deletion too, because glIsTexture and glIsProgram also return false for 0
    // or a name never made. Only a change from true to false shows that the name was freed.
    ASSERT_TRUE(glIsTexture(p.textureName));
    ASSERT_TRUE(glIsProgram(p.programName));
    delete p.platform;
    EXPECT_FALSE(glIsTexture(p.textureName)) << "the texture's storage was freed with the platform";
    EXPECT_FALSE(glIsProgram(p.programName));
    EXPECT_FALSE(p.texture->IsValid());
    EXPECT_EQ(static_cast<opengl::Texture*>(p.texture.get())->GetGLPlatform(), nullptr)
        << "detached: deleting it later touches no freed platform";
    EXPECT_EQ(static_cast<opengl::Effect*>(p.effect.get())->GetGLPlatform(), nullptr);
    // A detached texture refuses storage instead of calling GL for a platform that is gone.
    {
        CaptureWarnings w;
        EXPECT_FALSE(p.texture->EnsureTexture2DSizeAndFormat(nullptr, 4, 4, RGBA_8_UNORM));
        // A bare context, since the platform's immediate context went with the platform. Apply has
        // no result to compare; it only has to return without reaching the deleted platform.
        DeviceContext ctx;
        p.effect->Apply(ctx, p.effect->GetTechniqueByName("solid"), 0);
    }
    p.DeleteObjects();
    // Shut down last: the glIsTexture and glIsProgram queries above need this context to be
    // current.
    p.device.Shutdown();
}

TEST_F(LifetimeTest, InvalidatingThePlatformFreesEveryObjectsNamesAndRestoringLetsThemBeMadeAgain)
{
    PlatformWithObjects p;
    ASSERT_TRUE(p.Make());
    // Unlike the deletion tests, both platform and context stay alive here, so the objects must
    // drop their names yet remain usable with the same platform.
    p.platform->InvalidateDeviceObjects();
    EXPECT_FALSE(glIsTexture(p.textureName));
    EXPECT_FALSE(glIsProgram(p.programName));
    EXPECT_FALSE(p.texture->IsValid());
    EXPECT_FALSE(p.framebuffer->IsValid());
    // 0 is the name OpenGL never gives to a buffer, so it stands for "holds none".
    EXPECT_EQ(static_cast<opengl::PlatformConstantBuffer*>(p.constants->GetPlatformConstantBuffer())->GetGLBuffer(), 0u);
    EXPECT_FALSE(p.mesh->GetVertexBuffer()->IsValid());
    p.platform->RestoreDeviceObjects(nullptr);
    // The same Texture object gets storage again, at its former size of 8 x 8; it need not be
    // created anew.
    EXPECT_TRUE(p.texture->EnsureTexture2DSizeAndFormat(p.platform, 8, 8, RGBA_8_UNORM));
    EXPECT_TRUE(p.texture->IsValid());
    // A second effect from the same source, held apart from p.effect, which was invalidated above.
    // It is released before the platform is deleted.
    std::unique_ptr<Effect> again(p.platform->CreateEffect("test_draw"));
    EXPECT_NE(again, nullptr) << "the programs are built anew";
    again.reset();
    p.DeleteObjects();
    delete p.platform;
    p.device.Shutdown();
}
} // namespace
