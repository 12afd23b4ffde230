#pragma once
// The lens-optics renderer of a frame (flares around the sun and moon). This platform draws no optics:
// the renderer keeps its platform through the device life cycle and builds no effect, so a frame
// renderer can own and restore it like its other sub-renderers.
namespace orvel::base
{
class MemoryInterface;
}

namespace orvel::crossplatform
{
class RenderPlatform;

class BaseOpticsRenderer
{
public:
    explicit BaseOpticsRenderer(base::MemoryInterface* memory = nullptr) : memoryInterface(memory) {}
    virtual ~BaseOpticsRenderer() { InvalidateDeviceObjects(); }
    BaseOpticsRenderer(const BaseOpticsRenderer&) = delete;
    BaseOpticsRenderer& operator=(const BaseOpticsRenderer&) = delete;

    // Builds the renderer's effects ahead of use: it has none.
    static void EnsureEffectsAreBuilt(RenderPlatform*) {}

    virtual void RestoreDeviceObjects(RenderPlatform* platform) { renderPlatform = platform; }
    virtual void InvalidateDeviceObjects() { renderPlatform = nullptr; }
    virtual void RecompileShaders() {}

    RenderPlatform* GetRenderPlatform() const { return renderPlatform; }
    base::MemoryInterface* GetMemoryInterface() const { return memoryInterface; }

private:
    base::MemoryInterface* memoryInterface;
    RenderPlatform* renderPlatform = nullptr;
};
} // namespace orvel::crossplatform
