/*
 * Turns each input call into one string, appended in order of arrival, so that a test can compare
 * a whole gesture with a list of expected strings.
 */
#pragma once
// A mouse input interface that records each call with its values, for the view widgets' tests.
#include "applications/aerochron/mouseinputinterface.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace aerochron::test
{
class RecordingInput : public MouseInputInterface
{
public:
    std::vector<std::string> calls;
    void OnButtonUp(int button, int x, int y) override { Add("OnButtonUp", {button, x, y}); }
    void OnButtonDown(int button, int x, int y) override { Add("OnButtonDown", {button, x, y}); }
    void OnDoubleClick(int button, int x, int y) override { Add("OnDoubleClick", {button, x, y}); }
    void OnPointerMove(int x, int y) override { Add("OnPointerMove", {x, y}); }
    void OnWheel(int delta) override { Add("OnWheel", {delta}); }
    // The key needs its cast because braces refuse to narrow unsigned to int; the flags become 0
    // or 1, so key 65 pressed without alt gives "OnKey 65 1 0".
    void OnKey(unsigned int key, bool pressed, bool alt) override { Add("OnKey", {int(key), pressed, alt}); }

private:
    void Add(std::string call, std::initializer_list<int> values)
    {
        for (int value : values)
            call += " " + std::to_string(value);
        calls.push_back(call);
    }
};
} // namespace aerochron::test
