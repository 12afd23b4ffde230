#pragma once
// A small host of the frame renderer for tests: a class derived from ZenthraRenderer that does what the
// editor's host does (restore, render each view, advance the frame number once per frame), counts its
// recompiles, and reaches the protected members a test looks at. Also a stream capture for std::cout and
// std::cerr.
#include "clouds/keyframes/memoryhelpers.h"
#include "clouds/weather/zenthrarenderer.h"
#include "platform/crossplatform/devicecontext.h"
#include "platform/crossplatform/framebuffer.h"

#include <functional>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <string>

namespace orvel::test
{
class FrameHost : public orvel::clouds::ZenthraRenderer
{
public:
    using ZenthraRenderer::ZenthraRenderer;

    int recompiles = 0;
    // Runs inside every RecompileShaders, before the renderer's own.
    std::function<void()> onRecompile;
    void RecompileShaders() override
    {
        ++recompiles;
        if (onRecompile)
            onRecompile();
        ZenthraRenderer::RecompileShaders();
    }

    // One frame: each view rendered through ctx, then the frame number advanced.
    void Frame(crossplatform::DeviceContext& ctx, std::initializer_list<int> views)
    {
        for (int id : views)
        {
            ctx.viewStruct.view_id = id;
            Render(ctx);
        }
        frameNumber++;
    }

    // Frees the weather renderer, for the paths that run without one.
    void DropWeatherRenderer()
    {
        orvel::clouds::DeleteThroughInterface(weatherRenderer, memoryInterface);
        weatherRenderer = nullptr;
    }
    // Puts a weather renderer of the test's own in place of the one the constructor made.
    void ReplaceWeatherRenderer(orvel::clouds::BaseWeatherRenderer* w)
    {
        DropWeatherRenderer();
        weatherRenderer = w;
    }

    crossplatform::BaseFramebuffer* Msaa() const { return msaaFramebuffer; }
    crossplatform::BaseFramebuffer* Envmap() const { return envmapFramebuffer; }
    crossplatform::Effect* Solid() const { return solidEffect; }
    crossplatform::Effect* LightProbeEffect() const { return lightProbeEffect; }
    crossplatform::Mesh* TestMesh() const { return testMesh; }
    const orvel::clouds::SolidConstants& SolidRecord() const { return solidConstants; }
    void SetTransparencyTexture(crossplatform::Texture* t) { resourceTextures[3] = t; }
};

// Captures what a standard stream receives while it lives.
class CaptureStream
{
public:
    explicit CaptureStream(std::ostream& s) : stream(s), previous(s.rdbuf(buffer.rdbuf())) {}
    ~CaptureStream() { stream.rdbuf(previous); }
    std::string Text() const { return buffer.str(); }
    // How often `text` occurs.
    int Count(const std::string& text) const
    {
        const std::string all = buffer.str();
        int n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }

private:
    std::ostream& stream;
    std::ostringstream buffer;
    std::streambuf* previous;
};
} // namespace orvel::test
