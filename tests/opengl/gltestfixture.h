#pragma once
// The shared fixture of GL tests: one headless OpenGL 4.5 context for the whole test program, one render
// platform on it, the shader search paths of the project and of this folder, and a check that no GL error
// was reported during the test. A machine without EGL or OpenGL 4.5 skips the tests.
#include "platform/opengl/buffers.h"
#include "platform/opengl/effect.h"
#include "platform/opengl/headlessdevice.h"
#include "platform/opengl/renderplatform.h"
#include "platform/opengl/texture.h"
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <string>

namespace orvel::test
{
class GLTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The platform and its immediate context, valid inside a test body.
    static opengl::RenderPlatform* platform;
    static crossplatform::DeviceContext& Context() { return platform->GetImmediateContext(); }
    // A fresh, empty folder for files this test writes (removed at the end of the test program).
    std::string TempFolder(const std::string& name) const;
    // Set false in a test that provokes GL errors on purpose.
    bool expectNoGLErrors = true;
    // Makes the fixture's context current again after a test made another one current.
    static bool MakeFixtureContextCurrent();

private:
    static opengl::HeadlessDevice* device;
    static bool available;
};

// Captures what std::cerr receives between construction and Text() (warnings go there).
class CaptureWarnings
{
public:
    CaptureWarnings();
    ~CaptureWarnings();
    std::string Text();

private:
    std::streambuf* previous;
    std::ostringstream buffer;
    bool done = false;
};
} // namespace orvel::test
