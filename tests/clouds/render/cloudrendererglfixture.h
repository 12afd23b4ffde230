#pragma once
// A GL test of the cloud renderer: the headless device, a small cloud layer (16 x 16 x 8 cells, small
// edge noise and shadow texture), a 16^3 Worley volume, and a renderer whose device objects are
// released at the end of each test.
#include "cloudrendererfixture.h"
#include "tests/opengl/gltestfixture.h"

namespace orvel::test
{
class CloudRendererGLFixture : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        MakeSmallLayer(keyframer);
        renderer.SetWorleyTextureSize(16);
    }
    void TearDown() override
    {
        if (!IsSkipped())
            renderer.InvalidateDeviceObjects();
        GLTest::TearDown();
    }

    clouds::CloudKeyframer keyframer{nullptr, false};
    TestCloudRenderer renderer{&keyframer, nullptr};
};
} // namespace orvel::test
