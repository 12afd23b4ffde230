/*
 * Sets up the GL device and platform on the first suite and keeps them in static pointers that
 * later suites reuse. Around each test it resets shared state and then checks what the test left
 * behind. CaptureWarnings diverts std::cerr into a string until its text is asked for.
 */
#include "gltestfixture.h"
#include "platform/base/runtimeerror.h"
#include <filesystem>
#include <iostream>
#include <sstream>

namespace orvel::test
{
opengl::RenderPlatform* GLTest::platform = nullptr;
opengl::HeadlessDevice* GLTest::device = nullptr;
bool GLTest::available = false;

void GLTest::SetUpTestSuite()
{
    // A failed device also stays set, so later suites do not try again and platform stays null.
    if (device)
        return;
    base::EnableDebugBreaks(false);
    device = new opengl::HeadlessDevice;
    available = device->Initialize(true);
    if (!available)
        return;
    platform = new opengl::RenderPlatform;
    platform->RestoreDeviceObjects(nullptr);
    platform->PushShaderPath(ORVEL_SOURCE_ROOT "/shaders");
    platform->PushShaderPath(ORVEL_TEST_SOURCE_DIR "/shaders");
    platform->PushTexturePath(ORVEL_SOURCE_ROOT "/textures");
    platform->PushTexturePath(ORVEL_TEST_SOURCE_DIR "/textures");
}

void GLTest::TearDownTestSuite()
{
    // The device and platform live for the whole program: creating EGL contexts per suite is slow, and
    // the context must outlive every object tests leave behind.
}

void GLTest::SetUp()
{
    if (!available)
    {
        GTEST_SKIP() << "no headless OpenGL 4.5 context on this machine";
    }
    opengl::ResetGLErrorCount();
    platform->SetShaderBinaryPath("");
    platform->SetShaderBuildMode(crossplatform::ShaderBuildMode::BUILD_IF_CHANGED);
}

void GLTest::TearDown()
{
    // TearDown still runs after a skip in SetUp, when platform is null.
    if (!available)
        return;
    EXPECT_EQ(platform->GetRenderTargetDepth(), 0) << "a test left a render target active";
    if (expectNoGLErrors)
    {
        EXPECT_EQ(opengl::GetGLErrorCount(), 0) << "GL errors were reported (see the warnings above)";
    }
}

bool GLTest::MakeFixtureContextCurrent()
{
    return device && device->MakeCurrent();
}

std::string GLTest::TempFolder(const std::string& name) const
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path p = std::filesystem::temp_directory_path() / "orvel_gl_tests" /
                              (std::string(info->test_suite_name()) + "." + info->name()) / name;
    // Asking twice for the same name within a test empties the folder again.
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p.string();
}

CaptureWarnings::CaptureWarnings()
{
    previous = std::cerr.rdbuf(buffer.rdbuf());
}

CaptureWarnings::~CaptureWarnings()
{
    // After Text() the stream may already belong to a newer capture, so it must not be restored
    // twice.
    if (!done)
        std::cerr.rdbuf(previous);
}

std::string CaptureWarnings::Text()
{
    if (!done)
    {
        std::cerr.rdbuf(previous);
        done = true;
    }
    return buffer.str();
}
} // namespace orvel::test
