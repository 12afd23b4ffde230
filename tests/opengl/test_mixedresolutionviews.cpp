// The HDR framebuffer of a view on the headless device.
#include "gltestfixture.h"
#include "platform/crossplatform/framebuffer.h"
#include "platform/crossplatform/mixedresolutionview.h"

using namespace orvel;
using namespace orvel::crossplatform;

namespace
{
class MixedResolutionViewTest : public orvel::test::GLTest
{
};

TEST_F(MixedResolutionViewTest, RestoreMakesOneHdrFramebufferAndInvalidateFreesIt)
{
    // A local, so it is destroyed at the end of the test body, before the fixture's teardown runs.
    MixedResolutionViewManager m;
    m.RestoreDeviceObjects(platform);
    // Added after the manager was restored, and v's own RestoreDeviceObjects is not called before
    // the framebuffer is checked: AddView has to pass the platform on.
    MixedResolutionView* v = m.GetView(m.AddView(false, 0));
    ASSERT_NE(v, nullptr);
    BaseFramebuffer* fb = v->GetFramebuffer();
    ASSERT_NE(fb, nullptr) << "a view added to a restored manager is restored";
    EXPECT_EQ(fb->GetFormat(), RGBA_16_FLOAT);
    EXPECT_EQ(fb->GetDepthFormat(), D_32_FLOAT);

    v->RestoreDeviceObjects(platform);
    m.RestoreDeviceObjects(platform);
    EXPECT_EQ(v->GetFramebuffer(), fb) << "restoring again on the same platform keeps the framebuffer";

    // The size is set before the first Activate; the 8 and 4 come back below as the resolved
    // texture's width and length.
    fb->SetWidthAndHeight(8, 4);
    fb->Activate(Context());
    fb->Clear(Context(), 1.0f, 0.5f, 0.25f, 1.0f, 1.0f);
    fb->Deactivate(Context());
    Texture* resolved = v->GetResolvedHDRBuffer();
    ASSERT_NE(resolved, nullptr);
    // The resolved buffer is the framebuffer's own texture, not a copy, which fits its sample
    // count of 0: there is nothing to resolve.
    EXPECT_EQ(resolved, fb->GetTexture());
    EXPECT_EQ(resolved->GetWidth(), 8);
    EXPECT_EQ(resolved->GetLength(), 4);
    EXPECT_EQ(resolved->GetSampleCount(), 0);
    EXPECT_EQ(fb->GetDepthTexture()->GetFormat(), D_32_FLOAT);

    m.InvalidateDeviceObjects();
    // v may still be used here because the manager keeps the view itself and only its framebuffer
    // goes.
    EXPECT_EQ(v->GetFramebuffer(), nullptr);
    EXPECT_EQ(v->GetResolvedHDRBuffer(), nullptr);
    EXPECT_EQ(m.GetViewCount(), 1) << "invalidation keeps the views";
    m.RestoreDeviceObjects(platform);
    // Only tested for not being null: a new framebuffer may or may not land at the old address, so
    // comparing with fb would prove nothing.
    EXPECT_NE(v->GetFramebuffer(), nullptr);
}
} // namespace
