// Feeds arbitrary bytes to the text-file reader, walks everything it accepted through every typed
// read, loads it into a sky keyframer, and checks that what the keyframer writes back reads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/textfile.h"
#include "platform/sky/skykeyframer.h"

using orvel::crossplatform::TextFileInput;
using orvel::crossplatform::TextFileOutput;
using orvel::crossplatform::TextInput;

namespace
{
struct Sink
{
    float f;
    double d;
    int i;
    bool b;
    float v[4];
};

void ReadEverything(TextInput* root, Sink& sink)
{
    // An explicit stack: the reader accepts nesting deeper than any call stack.
    std::vector<TextInput*> pending{root};
    size_t visited = 0;
    while (!pending.empty() && visited < 100000)
    {
        TextInput* e = pending.back();
        pending.pop_back();
        ++visited;
        for (int i = 0; const char* name = e->GetValueName(i); ++i)
        {
            sink.f += e->GetFloat(name, 0.0f);
            sink.d += e->GetDouble(name, 0.0);
            sink.i ^= e->GetInt(name, 0);
            sink.b ^= e->GetBool(name, false);
            e->GetFloats(name, sink.v, 4);
            if (!e->HasValue(name))
                std::abort(); // a value name must name a value
            if (TextInput* sub = e->GetSubElement(name))
                pending.push_back(sub);
        }
        for (const char* name : {"skyKeyframer", "baseKeyframer", "keyframes", "cloudKeyframer", "storms", "masks",
                                 "camera", "a", ""})
        {
            if (TextInput* sub = e->GetSubElement(name))
                pending.push_back(sub);
            if (e->HasArray(name))
                for (TextInput* x : e->GetArray(name))
                    pending.push_back(x);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    orvel::base::EnableDebugBreaks(false);
    std::cerr.setstate(std::ios::failbit); // the reader's warnings are expected here
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TextFileInput input;
    if (!input.LoadFromText(text))
    {
        if (input.Good() || input.GetValueName(0) || input.GetErrorText().empty())
            std::abort(); // a failed load must be empty and say why
        return 0;
    }
    Sink sink{};
    ReadEverything(&input, sink);

    orvel::sky::SkyKeyframer sky(nullptr, nullptr, 32, 32, 300.0f);
    sky.LoadFromText(input.GetSubElement("skyKeyframer"));
    sky.LoadFromText(input);
    sky.Update();
    (void)sky.GetTemperatureKelvin(sky.GetTime());
    (void)sky.GetDirectionAtAltitude(1.0f);

    TextFileOutput output;
    sky.SaveToText(*output.CreateSubElement("skyKeyframer"), true);
    TextFileInput again;
    if (!again.LoadFromText(output.getText()))
        std::abort(); // what the writer writes must read back
    orvel::sky::SkyKeyframer copy(nullptr, nullptr, 32, 32, 300.0f);
    copy.LoadFromText(again.GetSubElement("skyKeyframer"));
    if (copy.GetNumKeyframes() != sky.GetNumKeyframes())
        std::abort();
    return 0;
}
