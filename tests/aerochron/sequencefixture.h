#pragma once
// A small sequence for the widget tests: an Environment with two sky keyframes (0.2, 0.6), three cloud
// keyframes (0.1, 0.4, 0.7), one 2D cloud keyframe (0.5) and two storms (0.3 to 0.5, 0.75 to 0.9), its
// sky clock at 0.5; and undo snapshots taken as the main window takes them.
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "platform/sky/binarystream.h"
#include "platform/sky/skykeyframer.h"

#include <memory>
#include <vector>

namespace aerochron::test
{
struct TestSequence
{
    std::unique_ptr<orvel::clouds::Environment> environment =
        std::make_unique<orvel::clouds::Environment>("widgets", nullptr);
    orvel::sky::SkyKeyframer* sky = environment->skyKeyframer;
    orvel::clouds::CloudKeyframer* clouds = environment->cloudKeyframer;
    orvel::clouds::CloudKeyframer* clouds2D = environment->cloud2DKeyframer;

    TestSequence()
    {
        for (float t : {0.2f, 0.6f})
            sky->InsertKeyframe(t);
        const float cloudiness[] = {0.3f, 0.5f, 0.8f};
        int i = 0;
        for (float t : {0.1f, 0.4f, 0.7f})
            clouds->InsertKeyframe(t)->cloudiness = cloudiness[i++];
        clouds2D->InsertKeyframe(0.5f);
        clouds->AddStorm(0.3f, 0.5f, vec2(5.0f, 5.0f), 8.0f);
        clouds->AddStorm(0.75f, 0.9f, vec2(-10.0f, 4.0f), 5.0f);
        sky->SetTime(0.5);
    }

    // The times of a keyframer's keyframes, in list order.
    static std::vector<float> Times(const orvel::sky::BaseKeyframer* keyframer)
    {
        std::vector<float> times;
        for (int i = 0; i < keyframer->GetNumKeyframes(); ++i)
            times.push_back(keyframer->GetKeyframe(i)->time);
        return times;
    }

    // A binary snapshot of the whole environment, and an environment read back from one.
    std::unique_ptr<orvel::sky::ChunkInputOutput> Snapshot() const
    {
        auto snapshot = std::make_unique<orvel::sky::ChunkInputOutput>();
        environment->Save(*snapshot);
        return snapshot;
    }
    static std::unique_ptr<orvel::clouds::Environment> Restore(orvel::sky::ChunkInputOutput& snapshot)
    {
        auto restored = std::make_unique<orvel::clouds::Environment>("restored", nullptr);
        snapshot.SeekRead(0);
        if (!restored->Load(snapshot))
            return nullptr;
        return restored;
    }
};
} // namespace aerochron::test
