#pragma once
// What the cloud renderer's tests share: a renderer whose protected state the tests can reach, counting
// its RecompileShaders calls, and a small cloud layer to draw it for.
#include "clouds/render/basecloudrenderer.h"
#include "clouds/keyframes/cloudkeyframer.h"

namespace orvel::test
{
class TestCloudRenderer : public clouds::BaseCloudRenderer
{
public:
    using clouds::BaseCloudRenderer::BaseCloudRenderer;

    void RecompileShaders() override
    {
        ++recompileShadersCalls;
        clouds::BaseCloudRenderer::RecompileShaders();
    }
    int recompileShadersCalls = 0;

    // A test that fills the keyframe textures itself (or records calls) runs without a GPU cloud generator.
    bool makeGenerator = true;
    clouds::BaseGpuCloudGenerator* CreateGpuCloudGenerator(base::MemoryInterface* memory) override
    {
        return makeGenerator ? clouds::BaseCloudRenderer::CreateGpuCloudGenerator(memory) : nullptr;
    }
    using clouds::BaseCloudRenderer::CreateGpuCloudGenerator;

    using clouds::BaseCloudRenderer::blendAllChannels;
    using clouds::BaseCloudRenderer::blockStep;
    using clouds::BaseCloudRenderer::checksumInProgress;
    using clouds::BaseCloudRenderer::completedChecksum;
    using clouds::BaseCloudRenderer::FillInQueries;
    using clouds::BaseCloudRenderer::frameCounter;
    using clouds::BaseCloudRenderer::lineQueryBuffer;
    using clouds::BaseCloudRenderer::pointLights;
    using clouds::BaseCloudRenderer::queryInputBuffer;
    using clouds::BaseCloudRenderer::rebuildCount;
    using clouds::BaseCloudRenderer::volumeQueryBuffer;
    using clouds::BaseCloudRenderer::blendColourOnly;
    using clouds::BaseCloudRenderer::clampSamplerState;
    using clouds::BaseCloudRenderer::CheckedTextureSide;
    using clouds::BaseCloudRenderer::ClearIterators;
    using clouds::BaseCloudRenderer::cloudConstants;
    using clouds::BaseCloudRenderer::cloudLightpassConstants;
    using clouds::BaseCloudRenderer::cloudPerViewConstants;
    using clouds::BaseCloudRenderer::cloudStaticConstants;
    using clouds::BaseCloudRenderer::cloudTexture;
    using clouds::BaseCloudRenderer::cloudTextures;
    using clouds::BaseCloudRenderer::cloudTextureSize;
    using clouds::BaseCloudRenderer::Create3DNoiseTexture;
    using clouds::BaseCloudRenderer::effect;
    using clouds::BaseCloudRenderer::edgeListArgsBuffer;
    using clouds::BaseCloudRenderer::edgeListBuffer;
    using clouds::BaseCloudRenderer::FailedNoiseChecksum;
    using clouds::BaseCloudRenderer::mixCloudsTechnique;
    using clouds::BaseCloudRenderer::noiseEffect;
    using clouds::BaseCloudRenderer::noiseTexture3D;
    using clouds::BaseCloudRenderer::rainbowDiffractionTexture;
    using clouds::BaseCloudRenderer::rainbowScatterTexture;
    using clouds::BaseCloudRenderer::scatteringTableTexture;
    using clouds::BaseCloudRenderer::rainMapTexture;
    using clouds::BaseCloudRenderer::randomTexture3D;
    using clouds::BaseCloudRenderer::recompileNeeded;
    using clouds::BaseCloudRenderer::Recompile;
    using clouds::BaseCloudRenderer::rendernoiseConstants;
    using clouds::BaseCloudRenderer::renderPlatform;
    using clouds::BaseCloudRenderer::SetCloudLightpassConstants;
    using clouds::BaseCloudRenderer::shadowTexture;
    using clouds::BaseCloudRenderer::smallWorleyTexture3D;
    using clouds::BaseCloudRenderer::textureCycleIndex;
    using clouds::BaseCloudRenderer::worleyTexture3D;
    using clouds::BaseCloudRenderer::wrapSamplerState;
};

// A keyframer for a small layer: grid w x l x h, the edge noise and shadow texture small, so that a GL
// test's volumes stay tiny.
inline void MakeSmallLayer(clouds::CloudKeyframer& k, int w = 16, int l = 16, int h = 8)
{
    k.GetCloudGridInterface()->SetGrid(w, l, h);
    k.SetEdgeNoiseTextureSize(16);
    k.SetEdgeNoiseFrequency(4);
    k.SetShadowTextureSize(16);
}
} // namespace orvel::test
