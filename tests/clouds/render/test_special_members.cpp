// Copying, assigning and array construction of the library's exported classes: which copies are
// refused because they would share GPU objects, storms or generators, and which copies own their data.
#include "clouds/render/base2dcloudrenderer.h"
#include "clouds/render/basecloudrenderer.h"
#include "clouds/volume/basegpucloudgenerator.h"
#include "clouds/keyframes/cellularcloudnode.h"
#include "clouds/render/cloud2dgeometryhelper.h"
#include "clouds/keyframes/cloudkeyframe.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/fastcloudnode.h"
#include "clouds/keyframes/timednoise3d.h"
#include "clouds/render/tworesframebuffer.h"
#include "clouds/render/zenthrarendermode.h"

#include "tests/recording/recordingplatform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <type_traits>

using namespace orvel::clouds;

// A member-wise copy of these would free the same textures, effects, framebuffers, storms or
// generator twice: their copy constructors are deleted. The assignments that are kept have
// semantics of their own (the renderers' assign keyframers, the keyframer copies keyframes).
static_assert(!std::is_copy_constructible_v<BaseCloudRenderer>);
// The trait looks at the declaration only. A copy constructor that was declared but failed in its
// body would still count as copyable, so these checks need it deleted or inaccessible.
static_assert(!std::is_copy_constructible_v<Base2DCloudRenderer>);
static_assert(!std::is_copy_constructible_v<BaseGpuCloudGenerator>);
static_assert(!std::is_copy_constructible_v<CloudKeyframer>);
static_assert(!std::is_copy_constructible_v<TwoResFramebuffer>);
static_assert(std::is_copy_assignable_v<BaseCloudRenderer>);
// Deleting a copy constructor does not delete the assignment, so each of the two is checked
// separately.
static_assert(std::is_copy_assignable_v<CloudKeyframer>);
// These assign settings and keep their own GPU objects.
static_assert(std::is_copy_assignable_v<BaseGpuCloudGenerator>);
static_assert(std::is_copy_assignable_v<TwoResFramebuffer>);
// These own their data outright (containers, or a noise object the node recreates), so they copy.
static_assert(std::is_copy_constructible_v<CellularCloudNode> &&
              std::is_copy_assignable_v<CellularCloudNode>);
// The trait says that a copy compiles, not that it is independent. The noise object of the nodes
// is followed at run time in CloudNodeCopy below.
static_assert(std::is_copy_constructible_v<FastCloudNode> && std::is_copy_assignable_v<FastCloudNode>);
static_assert(std::is_copy_constructible_v<TimedNoise3D> && std::is_copy_assignable_v<TimedNoise3D>);
static_assert(std::is_copy_constructible_v<Cloud2DGeometryHelper> &&
              std::is_copy_assignable_v<Cloud2DGeometryHelper>);
// Arrays of them default-construct.
static_assert(std::is_default_constructible_v<CellularCloudNode> &&
              std::is_default_constructible_v<FastCloudNode> &&
              std::is_default_constructible_v<TimedNoise3D> &&
              std::is_default_constructible_v<TwoResFramebuffer>);

namespace
{
// Keeps a record of each block handed out until it comes back. An empty record at the end means no
// leak, and a block returned twice fails the test at the second return.
class CountingMemory : public orvel::base::MemoryInterface
{
  public:
    void* AllocateTracked(size_t size, size_t, const char*) override
    {
        // malloc(0) may return null, which could not serve as a key for a distinct block, so at
        // least one byte is requested.
        void* p = std::malloc(size ? size : 1);
        live[p] = size;
        return p;
    }
    void Deallocate(void* p) override
    {
        // Null is accepted and ignored, as free does, and is not counted as an unknown block.
        if (!p)
            return;
        // erase returns the number of entries removed: 1 for a live block, 0 for one that came
        // from another interface or was already returned.
        EXPECT_EQ(live.erase(p), 1u) << "a block this interface did not hand out";
        std::free(p);
    }
    std::map<void*, size_t> live;
};
} // namespace

TEST(RenderModeFlags, AndKeepsOnlyTheCommonBits)
{
    struct Row
    {
        uint32_t a, b, expected;
    };
    // 2049 is 2048 + 1, so it shares one bit with 2048, one with 1 and none with 2. 513 and 1536
    // share only 512. 0x3fff is 16383, the fourteen flags together.
    const Row rows[] = {
        {2049, 2048, 2048},     {2049, 1, 1},         {2049, 2, 0},
        {513, 512 | 1024, 512}, {0x3fff, 8192, 8192}, {0, 0x3fff, 0},
    };
    // The casts are needed because combinations such as 2049 are not enumerators themselves, and
    // the result is compared as a plain number.
    for (const Row& r : rows)
        EXPECT_EQ(uint32_t(ZenthraRenderMode(r.a) & ZenthraRenderMode(r.b)), r.expected)
            << r.a << " & " << r.b;
    // The fourteen flags are the single bits 1 .. 8192.
    const ZenthraRenderMode all[] = {CUBEMAP,
                                     TWO_EYES,
                                     NO_LOW_RESOLUTION_UPDATE,
                                     SUN,
                                     PLANETS,
                                     STARS,
                                     BACKGROUND_CUBEMAP,
                                     LIGHTNING,
                                     PRECIPITATION,
                                     CLOUDS,
                                     STEREO,
                                     DEPTH_BLENDING,
                                     RESERVED_4096,
                                     WRITE_ALPHA};
    // The position in the list is the bit number: CUBEMAP at 0 gives 1, DEPTH_BLENDING at 11 gives
    // 2048 and WRITE_ALPHA at 13 gives 8192. Removing the reserved entry at 12 from this list
    // would shift the last one.
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(uint32_t(all[i]), 1u << i);
    // Evaluated while compiling, so the operator has to stay constexpr.
    static_assert((DEPTH_BLENDING & ZenthraRenderMode(2049)) == DEPTH_BLENDING);
}

TEST(KeyframeCopy, CopyOwnsItsThreeMasks)
{
    CloudKeyframe source;
    source.SetMask(1, Mask{1, 2, 3, 0.5f});
    source.SetMask(2, Mask{4, 5, 6, 0.25f});
    source.SetMask(7, Mask{7, 8, 9, 1.0f});
    CloudKeyframe copy(source);
    // Fatal if the mask is missing, since the radius is read through the pointer afterwards.
    ASSERT_NE(copy.GetMask(7), nullptr);
    // Equal values alone would also be seen with a shared mask, so the addresses must differ.
    EXPECT_NE(copy.GetMask(7), source.GetMask(7));
    EXPECT_EQ(copy.GetMask(7)->radius, 9.0f);

    // Setting an id that already exists replaces its mask. The source keeps its radius of 3 while
    // the copy changes to 100.
    copy.SetMask(1, Mask{-1, -1, 100, 0.0f});
    EXPECT_EQ(source.GetMask(1)->radius, 3.0f);
    EXPECT_EQ(copy.GetMask(1)->radius, 100.0f);

    // The same through assignment, onto a keyframe that had no masks set by the test.
    CloudKeyframe assigned;
    assigned = source;
    assigned.SetMask(2, Mask{0, 0, 50, 0.0f});
    EXPECT_EQ(source.GetMask(2)->radius, 6.0f);
    // Mask 7 was not touched after the assignment, so its x of 7 can only have come from the
    // source.
    EXPECT_EQ(assigned.GetMask(7)->x, 7.0f);
}

TEST(InterfaceAssignment, AssigningCloudPropertiesChangesNeither)
{
    CellularCloudNode a, b;
    // The two nodes differ in all three settings, so a transfer in either direction would be
    // noticed.
    a.SetRandomSeed(11);
    a.SetWrap(false);
    a.SetChurn(2.0f);
    b.SetRandomSeed(22);
    b.SetWrap(true);
    b.SetChurn(5.0f);
    // Going through references to the interface selects the interface's assignment and not that of
    // the node, which would copy the settings.
    CloudProperties& pa = a;
    const CloudProperties& pb = b;
    EXPECT_EQ(&(pa = pb), &pa);
    EXPECT_EQ(a.GetRandomSeed(), 11u);
    EXPECT_FALSE(a.GetWrap());
    EXPECT_EQ(a.GetChurn(), 2.0f);
    EXPECT_EQ(b.GetRandomSeed(), 22u);
    EXPECT_TRUE(b.GetWrap());
    EXPECT_EQ(b.GetChurn(), 5.0f);
}

// Assigning one node to another keeps the destination's noise object (freed through its own memory
// interface) and gives it the source's noise state; copying makes a new one. Every block is freed
// exactly once by the interface that handed it out.
TEST(CloudNodeCopy, NoiseObjectIsNeverShared)
{
    // Declared outside the inner scope, so that they outlive the nodes and can be examined once
    // the destructors have run.
    CountingMemory memA, memB;
    {
        FastCloudNode a(&memA), b(&memB);
        b.SetNoiseOctaves(3);
        b.GetNoise()->SetTime(4.5f);
        TimedNoise3D* ownNoise = a.GetNoise();
        // If the pointer were copied instead, the first noise object would leak from memA and the
        // second would be freed twice, once through the wrong interface.
        a = b;
        EXPECT_EQ(a.GetNoise(), ownNoise);
        EXPECT_NE(a.GetNoise(), b.GetNoise());
        EXPECT_EQ(a.GetNoise()->GetTime(), 4.5f);

        // Built from a FastCloudNode, the new node still has to make a noise object of its own and
        // take over the time of 4.5.
        CellularCloudNode c(b);
        EXPECT_NE(c.GetNoise(), b.GetNoise());
        EXPECT_EQ(c.GetNoise()->GetTime(), 4.5f);
        // Changing the source afterwards shows that the copy holds its own state and does not
        // merely start out equal.
        b.GetNoise()->SetTime(1.0f);
        EXPECT_EQ(c.GetNoise()->GetTime(), 4.5f);
    }
    EXPECT_TRUE(memA.live.empty());
    EXPECT_TRUE(memB.live.empty());
}

namespace
{
// The generator's protected settings and GPU objects, for the assignment test.
struct GeneratorProbe : BaseGpuCloudGenerator
{
    int Cycle() const { return textureCycle; }
    orvel::crossplatform::RenderPlatform* Platform() const { return renderPlatform; }
    orvel::crossplatform::Effect* OwnEffect() const { return effect; }
    orvel::crossplatform::Texture* Worley() const { return worleyTexture; }
    orvel::crossplatform::Texture* Density(int slot) const { return densityTexture[slot]; }
    // Plants a checksum as if the slot had been filled, so that the test can see the assignment
    // reset it to 0 without running a fill.
    void MarkFilled(int slot, unsigned checksum) { fillStates[slot].checksum = checksum; }
};
} // namespace

// Assigning a generator takes its settings; its own platform, effect and given textures stay, nothing is
// freed twice, and every slot fills again.
TEST(GeneratorAssignment, SettingsAreTakenAndTheGpuObjectsStayItsOwn)
{
    // Each generator gets its own platform with its own count of live objects, so an object
    // created or freed on the wrong side shows up.
    orvel::test::RecordingPlatform platform;
    orvel::test::RecordingPlatform otherPlatform;
    // The effect is defined on both platforms before the generators are restored, because they
    // obtain their own effect during that step.
    for (orvel::test::RecordingPlatform* p : {&platform, &otherPlatform})
        p->DefineEffect("orvel_gpu_clouds", {{"", "gpu_density_compute", {"main"}}});
    {
        GeneratorProbe a, b;
        a.RestoreDeviceObjects(&platform);
        b.RestoreDeviceObjects(&otherPlatform);
        // This texture belongs to the test. The generator only uses it, so the test deletes it at
        // the end of the scope.
        orvel::crossplatform::Texture* worley = platform.CreateTexture("worley");
        a.SetWorleyTexture(worley);
        a.MarkFilled(1, 77);
        b.SetEnabled(false);
        b.SetTextureCycle(2);
        orvel::crossplatform::Effect* ownEffect = a.OwnEffect();
        orvel::crossplatform::Texture* ownDensity = a.Density(0);
        ASSERT_NE(ownEffect, nullptr);
        ASSERT_NE(ownDensity, nullptr);
        // Counted once everything exists, the given texture included. The assignment must leave
        // both numbers as they are.
        const int textures = platform.LiveObjects("Texture");
        const int effects = platform.LiveObjects("Effect");

        GeneratorProbe& result = (a = b);
        EXPECT_EQ(&result, &a);
        EXPECT_FALSE(a.GetEnabled());
        EXPECT_EQ(a.Cycle(), 2);
        EXPECT_EQ(a.Platform(), &platform);
        EXPECT_EQ(a.OwnEffect(), ownEffect);
        EXPECT_NE(a.OwnEffect(), b.OwnEffect());
        EXPECT_EQ(a.Density(0), ownDensity);
        EXPECT_EQ(a.Worley(), worley);
        EXPECT_EQ(a.GetFillState(1).checksum, 0u);
        EXPECT_EQ(platform.LiveObjects("Texture"), textures);
        EXPECT_EQ(platform.LiveObjects("Effect"), effects);
        // The generator lets go of its objects while the given texture still exists, and the
        // texture is deleted after that.
        a.InvalidateDeviceObjects();
        delete worley;
    }
    // The second generator was not invalidated by hand, so the zeros for its platform also show
    // that the destructor releases what it owns.
    EXPECT_EQ(platform.LiveObjects("Texture"), 0);
    EXPECT_EQ(platform.LiveObjects("Effect"), 0);
    EXPECT_EQ(otherPlatform.LiveObjects("Texture"), 0);
    EXPECT_EQ(otherPlatform.LiveObjects("Effect"), 0);
}

// Assigning a framebuffer takes the settings of the other's view and keeps its own textures: at the same
// cube-map size the very same ones, at another size its own made anew. Nothing is freed twice.
TEST(FramebufferAssignment, SettingsAreTakenAndTheTexturesStayItsOwn)
{
    orvel::test::RecordingPlatform platform;
    orvel::test::RecordingPlatform otherPlatform;
    // 32 equals the size of the destination, so its textures can stay. 64 differs and makes it
    // create new ones.
    for (int otherResolution : {32, 64})
    {
        SCOPED_TRACE(otherResolution);
        {
            // The constructor's number is what GetLastUpdateFramenumber returns, so 9 after the
            // assignment shows that it was taken from b.
            TwoResFramebuffer a(3), b(9);
            a.RestoreDeviceObjects(&platform);
            a.SetCubemapResolution(32);
            b.RestoreDeviceObjects(&otherPlatform);
            b.SetCubemapResolution(otherResolution);
            for (int face = 0; face < 6; ++face)
            {
                // The values depend on the face, so a copy that mixed up faces or repeated the
                // first one would fail.
                b.SetCubeFrustumRange(face, vec4(0.1f * face, 0.2f, 0.5f, 0.75f));
                b.SetLastRange(face, uint4{1u, 2u, 3u + face, 4u});
                b.SetLastRange(face, uint4{5u, 6u, 7u, 8u + face});
                b.SetDrawRange(face, uint4{0u, 0u, 9u, 9u});
            }
            const float projection[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 1, 0, 0, 4, 0};
            b.SetProjection(projection);
            b.SetAmortization(3);
            b.SetFramesPerIncrement(2);
            b.SetDepthFormat(orvel::crossplatform::RGBA_16_FLOAT);
            b.SetBufferFormat(orvel::crossplatform::RGBA_32_FLOAT);
            b.SetFramebufferClear(2, true);
            orvel::crossplatform::Texture* own = a.GetLowResFramebuffer(0);
            ASSERT_NE(own, nullptr);
            // Counted on both platforms, so that textures made on the source's platform by mistake
            // would be found as well.
            const int textures = platform.LiveObjects("Texture");
            const int otherTextures = otherPlatform.LiveObjects("Texture");

            EXPECT_EQ(&(a = b), &a);
            for (int face = 0; face < 6; ++face)
            {
                const vec4 ra = a.GetCubeFrustumRange(face), rb = b.GetCubeFrustumRange(face);
                // Compares the bytes of all components at once. That is stricter than float
                // equality, which would treat 0 and -0 as the same.
                EXPECT_EQ(std::memcmp(&ra, &rb, sizeof(vec4)), 0) << face;
                const uint4 la = a.GetLastRange(face), lb = b.GetLastRange(face);
                EXPECT_EQ(std::memcmp(&la, &lb, sizeof(uint4)), 0) << face;
                const uint4 da = a.GetDrawRange(face), db = b.GetDrawRange(face);
                EXPECT_EQ(std::memcmp(&da, &db, sizeof(uint4)), 0) << face;
            }
            EXPECT_EQ(std::memcmp(&a.GetProjection(), &b.GetProjection(), sizeof(mat4)), 0);
            EXPECT_EQ(a.GetAmortization(), 3);
            EXPECT_EQ(a.GetAmortizationStruct().framesPerIncrement, 2);
            EXPECT_EQ(a.GetDepthFormat(), orvel::crossplatform::RGBA_16_FLOAT);
            EXPECT_EQ(a.GetBufferFormat(), orvel::crossplatform::RGBA_32_FLOAT);
            EXPECT_EQ(a.GetLastUpdateFramenumber(), 9);
            EXPECT_EQ(a.GetCubemapResolution(), otherResolution);
            EXPECT_NE(a.GetLowResFramebuffer(0), b.GetLowResFramebuffer(0));
            // Checked at the same size only. After a recreation, a new texture might happen to get
            // the old address, so comparing pointers would prove nothing.
            if (otherResolution == 32)
            {
                EXPECT_EQ(a.GetLowResFramebuffer(0), own);
            }
            // At 64 the count is unchanged too, since the old textures are freed as the new ones
            // are made.
            EXPECT_EQ(platform.LiveObjects("Texture"), textures);
            EXPECT_EQ(otherPlatform.LiveObjects("Texture"), otherTextures);
        }
        EXPECT_EQ(platform.LiveObjects("Texture"), 0);
        EXPECT_EQ(otherPlatform.LiveObjects("Texture"), 0);
    }
}

TEST(ArrayConstruction, NodesNoiseAndFramebuffersDefaultConstruct)
{
    CellularCloudNode nodes[2];
    FastCloudNode fast[2];
    TimedNoise3D noise[3];
    TwoResFramebuffer framebuffers[2];
    // No memory interface was given, so null is reported. The noise objects exist all the same,
    // one for each element.
    EXPECT_EQ(nodes[1].GetMemoryInterface(), nullptr);
    EXPECT_NE(nodes[0].GetNoise(), nodes[1].GetNoise());
    EXPECT_NE(fast[0].GetNoise(), nullptr);
    EXPECT_EQ(noise[2].GetTime(), 0.0f);
    // Without a restore there are no textures, and the array's destructors have to cope with that.
    EXPECT_EQ(framebuffers[1].GetLowResFramebuffer(0), nullptr);
}
