#pragma once
// What the 2D cloud renderer's tests share: a renderer whose protected state the tests can reach, and a
// 2D keyframer with one keyframe, small textures and the layer interpolated for time 0.
#include "clouds/render/base2dcloudrenderer.h"
#include "clouds/keyframes/cloudkeyframer.h"

namespace orvel::test
{
class Test2DCloudRenderer : public clouds::Base2DCloudRenderer
{
public:
    using clouds::Base2DCloudRenderer::Base2DCloudRenderer;

    using clouds::Base2DCloudRenderer::cloud2DConstants;
    using clouds::Base2DCloudRenderer::cloudStaticConstants;
    using clouds::Base2DCloudRenderer::cloudTextureSize;
    using clouds::Base2DCloudRenderer::coverageTexture;
    using clouds::Base2DCloudRenderer::detail2DConstants;
    using clouds::Base2DCloudRenderer::detailDensityTexture;
    using clouds::Base2DCloudRenderer::effect2D;
    using clouds::Base2DCloudRenderer::fillTechnique;
    using clouds::Base2DCloudRenderer::imageTexture;
    using clouds::Base2DCloudRenderer::noiseTexture;
    using clouds::Base2DCloudRenderer::Recompile;
    using clouds::Base2DCloudRenderer::recompileNeeded;
    using clouds::Base2DCloudRenderer::textureCycleIndex;
};

// A 2D layer with one keyframe at time 0 of the given cloudiness: coverage w x w, a detail texture of n and
// a noise lattice of f.
inline void Make2DLayer(clouds::CloudKeyframer& k, float cloudiness = 0.6f, int w = 16, int n = 16, int f = 4)
{
    k.GetCloudGridInterface()->SetGrid(w, w, 2);
    k.SetEdgeNoiseTextureSize(n);
    k.SetEdgeNoiseFrequency(f);
    clouds::CloudKeyframe* key = k.InsertKeyframe(0.0f);
    key->cloudiness = cloudiness;
    k.Update(0.0f);
}
} // namespace orvel::test
