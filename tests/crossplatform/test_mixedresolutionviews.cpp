// The views of a frame renderer: ids, removal, age-based clean-up and what a view stores.
#include "platform/crossplatform/mixedresolutionview.h"
#include <gtest/gtest.h>
#include <vector>

using namespace orvel::crossplatform;

namespace
{
// Lists the ids in the order GetViews walks them, so the comparisons below also require ascending
// order. It checks on the way that each view is stored under its own id.
std::vector<int> Ids(const MixedResolutionViewManager& m)
{
    std::vector<int> ids;
    for (const auto& [id, view] : m.GetViews())
    {
        EXPECT_EQ(view->GetId(), id);
        ids.push_back(id);
    }
    return ids;
}

TEST(MixedResolutionViewManager, NewViewsTakeTheLowestUnusedId)
{
    MixedResolutionViewManager m;
    EXPECT_EQ(m.AddView(false, 0), 0);
    EXPECT_EQ(m.AddView(true, 0), 1);
    EXPECT_EQ(m.AddView(false, 0), 2);
    m.RemoveView(1);
    EXPECT_EQ(m.GetView(1), nullptr);
    EXPECT_EQ(Ids(m), (std::vector<int>{0, 2}));
    // With 0 and 2 in use the gap at 1 is filled first, and only then does the next view get 3.
    EXPECT_EQ(m.AddView(false, 0), 1);
    EXPECT_EQ(m.AddView(false, 0), 3);
    m.RemoveView(0);
    m.RemoveView(7); // not a view: nothing
    EXPECT_EQ(m.GetViewCount(), 3);
    EXPECT_EQ(m.AddView(false, 0), 0);
    EXPECT_EQ(Ids(m), (std::vector<int>{0, 1, 2, 3}));
    m.Clear();
    EXPECT_EQ(m.GetViewCount(), 0);
    EXPECT_EQ(m.AddView(false, 0), 0);
}

TEST(MixedResolutionViewManager, CleanUpRemovesViewsUnusedForMoreThanTheAge)
{
    MixedResolutionViewManager m;
    const int old = m.AddView(false, 89);
    const int kept = m.AddView(false, 90);
    const int fresh = m.AddView(false, 100);
    // The ages at frame 100 are 11, 10 and 0. Only an age above the limit of 10 removes a view, so
    // the one last used at frame 90 just stays.
    m.CleanUp(100, 10);
    EXPECT_EQ(m.GetView(old), nullptr);
    ASSERT_NE(m.GetView(kept), nullptr);
    ASSERT_NE(m.GetView(fresh), nullptr);

    // A view used again is kept; age 0 removes everything not used in this very frame.
    m.GetView(kept)->SetLastUsedFrame(120);
    // The kept view now has age 0 and the fresh one age 20, so only the kept one survives.
    m.CleanUp(120, 0);
    EXPECT_EQ(Ids(m), (std::vector<int>{kept}));
}

TEST(MixedResolutionView, StoresWhatItIsGiven)
{
    MixedResolutionViewManager m;
    MixedResolutionView* v = m.GetView(m.AddView(true, 42));
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->GetFlag());
    EXPECT_EQ(v->GetLastUsedFrame(), 42);
    EXPECT_EQ(v->GetViewType(), MONO_VIEW);
    EXPECT_FALSE(v->GetVRDistortion());
    EXPECT_EQ(v->GetFramebuffer(), nullptr) << "no platform yet";
    EXPECT_EQ(v->GetResolvedHDRBuffer(), nullptr);

    v->SetResolution(1280, 720);
    v->SetRenderResolution(1920, 1080);
    // The raw number 1 is cast here and compared by name below, which ties
    // SIDE_BY_SIDE_STEREO_VIEW to the value 1.
    v->SetViewType(ViewType(1));
    v->SetVRDistortion(true);
    EXPECT_EQ(v->GetScreenWidth(), 1280);
    EXPECT_EQ(v->GetScreenHeight(), 720);
    EXPECT_EQ(v->GetRenderWidth(), 1920);
    EXPECT_EQ(v->GetRenderHeight(), 1080);
    EXPECT_EQ(v->GetViewType(), SIDE_BY_SIDE_STEREO_VIEW);
    EXPECT_TRUE(v->GetVRDistortion());
}
} // namespace
