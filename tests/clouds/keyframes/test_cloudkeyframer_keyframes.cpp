// The cloud keyframer's keyframe list, volumes, storms list and ownership through its memory interface.
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/base/runtimeerror.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using orvel::clouds::CloudKeyframe;
using orvel::clouds::CloudKeyframer;

namespace
{
// Counts live blocks; can be told to refuse allocations.
class CountingMemory : public orvel::base::MemoryInterface
{
public:
    void* AllocateTracked(size_t size, size_t, const char*) override
    {
        if (refuse)
            return nullptr;
        void* p = std::malloc(size ? size : 1);
        live[p] = size;
        ++allocations;
        return p;
    }
    void Deallocate(void* p) override
    {
        if (!p)
            return;
        EXPECT_EQ(live.erase(p), 1u) << "a block this interface did not hand out";
        std::free(p);
    }
    size_t Live() const { return live.size(); }

    std::map<void*, size_t> live;
    int allocations = 0;
    bool refuse = false;
};

CloudKeyframe* At(CloudKeyframer& k, int i)
{
    return static_cast<CloudKeyframe*>(k.GetKeyframe(i));
}
} // namespace

TEST(CloudKeyframerKeyframes, TemplatesOfTheTwoLayers)
{
    CloudKeyframer volumetric(nullptr, false);
    CloudKeyframe* a = volumetric.InsertKeyframe(0.3f);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->time, 0.3f);
    EXPECT_EQ(a->cloudiness, 0.5f);
    EXPECT_EQ(a->cloudBase, CloudKeyframe().cloudBase);

    CloudKeyframer layer2D(nullptr, true);
    CloudKeyframe* b = layer2D.InsertKeyframe(0.1f);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->time, 0.1f);
    EXPECT_FLOAT_EQ(b->cloudiness, 0.6f);
    EXPECT_EQ(b->cloudBase, 10.0f);
    EXPECT_EQ(b->fractalWavelength, 80000.0f);
    EXPECT_EQ(b->fractalAmplitude, 10.0f);
    EXPECT_FLOAT_EQ(b->edgeSharpness, 0.7f);
    EXPECT_EQ(b->churn, 50.0f);
    EXPECT_FLOAT_EQ(b->diffusivity, 0.9f);
    EXPECT_EQ(b->extinction, 0.5f);
    EXPECT_FLOAT_EQ(b->upperDensity, 0.65f);
}

TEST(CloudKeyframerKeyframes, InsertKeepsTimeOrderAndInterpolates)
{
    CloudKeyframer k(nullptr, false);
    CloudKeyframe* a = k.InsertKeyframe(0.2f);
    CloudKeyframe* b = k.InsertKeyframe(0.6f);
    a->cloudiness = 0.2f;
    b->cloudiness = 1.0f;
    a->cloudBase = 2.0f;
    b->cloudBase = 4.0f;

    CloudKeyframe* mid = k.InsertKeyframe(0.5f);
    ASSERT_EQ(k.GetNumKeyframes(), 3);
    EXPECT_EQ(At(k, 1), mid);
    EXPECT_EQ(mid->time, 0.5f);
    EXPECT_FLOAT_EQ(mid->cloudiness, 0.2f + 0.8f * 0.75f);
    EXPECT_FLOAT_EQ(mid->cloudBase, 3.5f);

    CloudKeyframe* first = k.InsertKeyframe(0.05f);
    EXPECT_EQ(At(k, 0), first);
    CloudKeyframe* last = k.InsertKeyframe(0.9f);
    EXPECT_EQ(At(k, 4), last);
    for (int i = 1; i < k.GetNumKeyframes(); ++i)
        EXPECT_LT(At(k, i - 1)->time, At(k, i)->time);
    // Finding keyframes: by time (the one at or before it) and by id.
    EXPECT_EQ(k.GetKeyframeAtTime(0.55), 2);
    EXPECT_EQ(k.GetKeyframeAtTime(0.6f), 3); // exactly on it
    EXPECT_EQ(k.GetKeyframeAtTime(0.01), -1);
    EXPECT_EQ(k.GetKeyframeByUniqueId(mid->uniqueId), mid);
}

TEST(CloudKeyframerKeyframes, OutsideTheListTheEmptyKeyframe)
{
    CloudKeyframer k(nullptr, false);
    k.InsertKeyframe(0.0f);
    const CloudKeyframer& ck = k;
    for (int i : {-1, 1, 100})
    {
        const auto* e = static_cast<const CloudKeyframe*>(ck.GetKeyframe(i));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->cloudiness, 0.0f) << i;
        EXPECT_EQ(e->cloudBase, CloudKeyframe().cloudBase);
    }
}

// The shared empty keyframe is what every interpolation past the ends blends with; a caller that
// writes into what the non-const GetKeyframe returns must not change it.
TEST(CloudKeyframerKeyframes, OutOfRangeKeyframeIsAScratchCopy)
{
    CloudKeyframer k(nullptr, false);
    CloudKeyframe* scratch = At(k, 5);
    ASSERT_NE(scratch, nullptr);
    scratch->cloudiness = 0.9f;
    scratch->cloudBase = 12.0f;
    const CloudKeyframer& ck = k;
    EXPECT_EQ(static_cast<const CloudKeyframe*>(ck.GetKeyframe(5))->cloudiness, 0.0f);
    EXPECT_NE(static_cast<const CloudKeyframe*>(ck.GetKeyframe(5)), scratch);
    // Reset on the next call.
    EXPECT_EQ(At(k, -3)->cloudiness, 0.0f);
    EXPECT_EQ(At(k, -3)->cloudBase, CloudKeyframe().cloudBase);
    // Interpolation without keyframes still sees a cloudless layer.
    CloudKeyframe K;
    K.time = 0.4f;
    k.InterpKeyframe(&K);
    EXPECT_EQ(K.cloudiness, 0.0f);
}

TEST(CloudKeyframerKeyframes, DeleteAndSort)
{
    CloudKeyframer k(nullptr, false);
    CloudKeyframe* a = k.InsertKeyframe(0.1f);
    CloudKeyframe* b = k.InsertKeyframe(0.2f);
    CloudKeyframe* c = k.InsertKeyframe(0.3f);
    k.DeleteKeyframe(-1);
    k.DeleteKeyframe(3);
    EXPECT_EQ(k.GetNumKeyframes(), 3);
    k.DeleteKeyframe(1);
    ASSERT_EQ(k.GetNumKeyframes(), 2);
    EXPECT_EQ(At(k, 0), a);
    EXPECT_EQ(At(k, 1), c);

    // Times edited out of order come back in order after a sort.
    a->time = 0.8f;
    k.SortKeyframes();
    EXPECT_EQ(At(k, 0), c);
    EXPECT_EQ(At(k, 1), a);
    (void)b;
}

TEST(CloudKeyframerKeyframes, UniformKeyframes)
{
    CloudKeyframer k(nullptr, false);
    k.InsertKeyframe(0.7f)->cloudiness = 0.1f;
    k.SetUniformKeyframes(4, 1.0f);
    ASSERT_EQ(k.GetNumKeyframes(), 4);
    const float times[] = {0.0f, 0.25f, 0.5f, 0.75f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(At(k, i)->time, times[i]);
        EXPECT_EQ(At(k, i)->cloudiness, 0.5f);
        EXPECT_EQ(At(k, i)->windSpeed, 5.0f); // the cloud node wraps after New
    }
    k.GetCloudProperties().SetWrap(false);
    k.SetUniformKeyframes(2, 2.0f);
    ASSERT_EQ(k.GetNumKeyframes(), 2);
    EXPECT_FLOAT_EQ(At(k, 1)->time, 1.0f);
    EXPECT_EQ(At(k, 1)->windSpeed, 0.0f);
}

TEST(CloudKeyframerKeyframes, NewRemovesKeyframesAndStorms)
{
    CloudKeyframer k(nullptr, false);
    k.InsertKeyframe(0.0f);
    k.InsertKeyframe(1.0f);
    k.AddStorm(0.0f, 1.0f, vec2(0, 0), 5.0f);
    k.New();
    EXPECT_EQ(k.GetNumKeyframes(), 0);
    EXPECT_EQ(k.GetNumStorms(), 0);
}

TEST(CloudKeyframerKeyframes, EverythingGoesBackToTheMemoryInterface)
{
    CountingMemory memory;
    {
        CloudKeyframer k(&memory, false);
        for (int i = 0; i < 10; ++i)
            k.InsertKeyframe(0.1f * i);
        k.DeleteKeyframe(3);
        k.AddStorm(0.0f, 1.0f, vec2(1, 2), 3.0f);
        k.AddStorm(0.5f, 1.0f, vec2(1, 2), 3.0f);
        k.DeleteStorm(0);
        k.SetUniformKeyframes(5, 1.0f);
        EXPECT_GT(memory.Live(), 5u);
    }
    EXPECT_EQ(memory.Live(), 0u);
    EXPECT_GT(memory.allocations, 12);
}

TEST(CloudKeyframerKeyframes, RefusedAllocationIsAnOrderlyFailure)
{
    CountingMemory memory;
    CloudKeyframer k(&memory, false);
    k.InsertKeyframe(0.0f);
    memory.refuse = true;
    EXPECT_EQ(k.InsertKeyframe(0.5f), nullptr);
    EXPECT_EQ(k.GetNumKeyframes(), 1);
    EXPECT_EQ(k.AddStorm(0.0f, 1.0f, vec2(0, 0), 1.0f), nullptr);
    EXPECT_EQ(k.GetNumStorms(), 0);
    memory.refuse = false;
}

TEST(CloudKeyframerKeyframes, AssignmentCopiesKeyframesOnly)
{
    CloudKeyframer a(nullptr, false);
    a.InsertKeyframe(0.1f)->cloudiness = 0.3f;
    a.InsertKeyframe(0.4f)->cloudiness = 0.7f;
    a.AddStorm(0.0f, 1.0f, vec2(0, 0), 1.0f);
    a.SetCloudShadowRange(150.0f);

    CloudKeyframer b(nullptr, false);
    b.InsertKeyframe(0.9f);
    b = a;
    ASSERT_EQ(b.GetNumKeyframes(), 2);
    EXPECT_NE(At(b, 0), At(a, 0)); // its own copies
    EXPECT_EQ(At(b, 0)->cloudiness, 0.3f);
    EXPECT_EQ(At(b, 1)->time, 0.4f);
    EXPECT_EQ(At(b, 1)->cloudiness, 0.7f);
    EXPECT_EQ(b.GetNumStorms(), 0);
    EXPECT_EQ(b.GetCloudShadowRange(), 100.0f);
    b = b; // self-assignment changes nothing
    EXPECT_EQ(b.GetNumKeyframes(), 2);
    static_assert(!std::is_copy_constructible_v<CloudKeyframer>);
}

TEST(CloudKeyframerKeyframes, StormListOrderAndLookups)
{
    CloudKeyframer k(nullptr, false);
    for (float start : {0.1f, 0.2f, 0.5f})
        k.AddStorm(start, start + 0.1f, vec2(0, 0), 1.0f);
    k.AddStorm(0.05f, 0.08f, vec2(0, 0), 1.0f);
    ASSERT_EQ(k.GetNumStorms(), 4);
    // Before the last storm that starts later.
    const float expected[] = {0.1f, 0.2f, 0.05f, 0.5f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(k.GetStorm(i)->start_time, expected[i]);
    EXPECT_EQ(k.GetStorm(-1), nullptr);
    EXPECT_EQ(k.GetStorm(4), nullptr);
    EXPECT_EQ(k.GetStorm(0.15f), k.GetStorm(0));
    EXPECT_EQ(k.GetStorm(0.1f), nullptr); // both ends excluded
    EXPECT_EQ(k.GetStorm(0.2f), nullptr);
    EXPECT_EQ(k.GetStormByUniqueId(k.GetStorm(3)->uniqueId), k.GetStorm(3));
    EXPECT_NE(k.GetStorm(0)->uniqueId, k.GetStorm(1)->uniqueId);
    k.DeleteStorm(7);
    EXPECT_EQ(k.GetNumStorms(), 4);
}

TEST(CloudKeyframerKeyframes, VolumesAreStoredReplacedAndRemoved)
{
    CloudKeyframer k(nullptr, false);
    mat4 m;
    m.m[0] = 1.0f;
    k.SetVolume(3, orvel::clouds::CLOUD_VOLUME_BOX, m, vec3(1, 2, 3), vec2(4, 5));
    ASSERT_EQ(k.GetVolumes().size(), 1u);
    const orvel::clouds::CloudVolume& v = k.GetVolumes().at(3);
    EXPECT_EQ(v.type, orvel::clouds::CLOUD_VOLUME_BOX);
    EXPECT_EQ(v.transform.m[0], 1.0f);
    EXPECT_EQ(v.extents.z, 3.0f);
    EXPECT_EQ(v.extra.y, 5.0f);
    k.SetVolume(3, orvel::clouds::CLOUD_VOLUME_ELLIPSOID, m, vec3(), vec2());
    EXPECT_EQ(k.GetVolumes().size(), 1u);
    k.RemoveVolume(9);
    EXPECT_EQ(k.GetVolumes().size(), 1u);
    k.RemoveVolume(3);
    EXPECT_TRUE(k.GetVolumes().empty());
}

// While looping, the keyframe at or before a time is found within the loop, so a time before the
// first keyframe (or a loop later) names a keyframe at the other end of the list. Inserting there
// must still keep the list in time order, with the values the loop gives at that time.
TEST(CloudKeyframerKeyframes, InsertWhileLoopingKeepsTimeOrder)
{
    CloudKeyframer k(nullptr, false);
    k.SetTimeRange(0.0, 1.0);
    k.SetLoop(true);
    CloudKeyframe* a = k.InsertKeyframe(0.2f);
    CloudKeyframe* b = k.InsertKeyframe(0.6f);
    ASSERT_TRUE(k.IsLooping());
    a->cloudiness = 0.2f;
    b->cloudiness = 1.0f;

    struct Case
    {
        float t;
        int position;      // where the new keyframe lands
        float cloudiness;  // the looped value at t
    };
    const Case cases[] = {
        {0.1f, 0, 1.0f - 0.8f * 0.5f / 0.6f}, // before the first: from the last of the previous loop
        {0.2f, 1, 0.2f},                      // on the first: after it
        {0.8f, 2, 1.0f - 0.8f * 0.2f / 0.6f}, // after the last: towards the next loop's first
    };
    for (const Case& c : cases)
    {
        CloudKeyframe* kf = k.InsertKeyframe(c.t);
        ASSERT_NE(kf, nullptr);
        EXPECT_EQ(At(k, c.position), kf) << "t = " << c.t;
        EXPECT_NEAR(kf->cloudiness, c.cloudiness, 1e-5f) << "t = " << c.t;
        for (int i = 1; i < k.GetNumKeyframes(); ++i)
            EXPECT_LE(At(k, i - 1)->time, At(k, i)->time) << "after inserting at " << c.t;
        k.DeleteKeyframe(c.position);
    }
}
