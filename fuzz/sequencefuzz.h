#pragma once
// The checks that the sequence fuzz targets run on every input, shared with the test that runs
// their seed corpora in the normal build. Each returns an empty string when every check held, and
// otherwise says which one failed.
//
// Binary: a load either fails and leaves the environment exactly as it was, or succeeds; what was
// loaded saves, loads again and saves to the same bytes, and an update runs on it.
// Text: the same with the text reader, and what a text load restored is restored as well by a
// binary round trip of it.
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "platform/crossplatform/textfile.h"
#include "platform/sky/binarystream.h"
#include "platform/sky/skykeyframer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace sequencefuzz
{
using Bytes = std::vector<unsigned char>;

inline Bytes SaveBinary(const orvel::clouds::Environment& env)
{
    orvel::sky::ChunkInputOutput out;
    env.Save(out);
    return Bytes(out.GetData(), out.GetData() + out.GetSize());
}

inline std::string SaveText(const orvel::clouds::Environment& env)
{
    orvel::crossplatform::TextFileOutput out;
    env.SaveToText(out);
    return out.getText();
}

// A sequence with something in every part, so that a load that changes anything shows.
inline void FillBaseline(orvel::clouds::Environment& env)
{
    orvel::clouds::CloudKeyframer& k = *env.cloudKeyframer;
    orvel::clouds::CloudKeyframe* kf = k.InsertKeyframe(0.25f);
    kf->cloudiness = 0.3f;
    kf->SetMask(2, orvel::clouds::Mask{1.0f, 2.0f, 3.0f, 0.5f});
    k.AddStorm(0.1f, 0.6f, vec2(4.0f, 5.0f), 6.0f);
    k.SetDefaultNumSlices(99);
    // A new keyframer holds a viscosity of 0 below its one-value range [1, 1], which any load turns
    // into 1: set it as a load would, so that a round trip is expected to change nothing.
    k.SetViscosity(1.0f);
    env.cloud2DKeyframer->SetViscosity(1.0f);
    env.cloud2DKeyframer->InsertKeyframe(0.5f);
    env.skyKeyframer->SetLatitudeDegrees(12.0f);
}

// Runs the environment's update once at a time inside the sequence.
inline void UpdateOnce(orvel::clouds::Environment& env)
{
    env.SetRealTime(1.0);
    env.Update();
    (void)env.cloudKeyframer->GetInterpolatedKeyframe();
}

inline std::string CheckBinary(const uint8_t* data, size_t size)
{
    orvel::clouds::Environment env;
    FillBaseline(env);
    const Bytes before = SaveBinary(env);
    orvel::sky::ChunkInputOutput input;
    if (!input.SetData(data, size))
        return "";
    if (!env.Load(input))
        return SaveBinary(env) == before ? "" : "a failed binary load changed the environment";

    const Bytes first = SaveBinary(env);
    orvel::clouds::Environment again;
    orvel::sky::ChunkInputOutput copy;
    copy.SetData(first.data(), first.size());
    if (!again.Load(copy))
        return "what a binary load restored does not load again";
    if (SaveBinary(again) != first)
        return "a binary round trip of a loaded sequence changed it";
    UpdateOnce(env);
    return "";
}

inline std::string CheckText(const uint8_t* data, size_t size)
{
    orvel::crossplatform::TextFileInput input;
    input.LoadFromText(std::string(reinterpret_cast<const char*>(data), size));
    orvel::clouds::Environment env;
    FillBaseline(env);
    const std::string before = SaveText(env);
    const Bytes beforeBinary = SaveBinary(env);
    if (!env.LoadFromText(input))
    {
        if (SaveText(env) != before || SaveBinary(env) != beforeBinary)
            return "a failed text load changed the environment";
        return "";
    }

    const std::string text = SaveText(env);
    orvel::crossplatform::TextFileInput reread;
    if (!reread.LoadFromText(text))
        return "what the text writer wrote does not parse";
    orvel::clouds::Environment again;
    if (!again.LoadFromText(reread))
        return "what a text load restored does not load again";
    if (SaveText(again) != text)
        return "a text round trip of a loaded sequence changed it";

    // A binary round trip restores what the text holds.
    const Bytes binary = SaveBinary(env);
    orvel::clouds::Environment viaBinary;
    orvel::sky::ChunkInputOutput copy;
    copy.SetData(binary.data(), binary.size());
    if (!viaBinary.Load(copy))
        return "what a text load restored does not load from its binary form";
    if (SaveText(viaBinary) != text)
        return "a binary round trip lost what the text held";
    UpdateOnce(env);
    return "";
}
} // namespace sequencefuzz
