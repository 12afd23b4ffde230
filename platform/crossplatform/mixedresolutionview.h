#pragma once
// The views a frame renderer draws, by integer id: each keeps its screen size, the size it renders at, its
// type, the frame it was last used in and its HDR framebuffer (RGBA16F colour, D32F depth).
//
//   MixedResolutionViewManager views;
//   views.RestoreDeviceObjects(platform);
//   int id = views.AddView(false, frameNumber);   // the lowest id not in use
//   views.GetView(id)->SetResolution(w, h);
//   views.CleanUp(frameNumber, maxAge);           // frees views unused for more than maxAge frames
#include <map>

namespace orvel::crossplatform
{
class RenderPlatform;
class BaseFramebuffer;
class Texture;

// The kind of a view. The codes are fixed (hosts pass plain numbers).
enum ViewType : int
{
    MONO_VIEW = 0,
    SIDE_BY_SIDE_STEREO_VIEW = 1, // two eyes side by side, each half the width
};

class MixedResolutionView
{
public:
    // `flag` is the value the view was added with; the view is last used in `frameNumber`.
    MixedResolutionView(int id, bool flag, long long frameNumber);
    ~MixedResolutionView();
    MixedResolutionView(const MixedResolutionView&) = delete;
    MixedResolutionView& operator=(const MixedResolutionView&) = delete;

    // Makes the HDR framebuffer on the platform; a second restore on the same platform keeps it (and its
    // contents), a restore on another platform makes it anew.
    void RestoreDeviceObjects(RenderPlatform* platform);
    void InvalidateDeviceObjects();

    int GetId() const { return id; }
    bool GetFlag() const { return flag; }
    void SetLastUsedFrame(long long frameNumber) { lastUsedFrame = frameNumber; }
    long long GetLastUsedFrame() const { return lastUsedFrame; }

    // The screen size: the size the view is shown at.
    void SetResolution(int w, int h);
    int GetScreenWidth() const { return screenWidth; }
    int GetScreenHeight() const { return screenHeight; }
    // The size the view renders at (a forced test resolution, or the screen size).
    void SetRenderResolution(int w, int h);
    int GetRenderWidth() const { return renderWidth; }
    int GetRenderHeight() const { return renderHeight; }

    void SetViewType(ViewType t) { viewType = t; }
    ViewType GetViewType() const { return viewType; }
    void SetVRDistortion(bool on) { vrDistortion = on; }
    bool GetVRDistortion() const { return vrDistortion; }

    // The HDR framebuffer; null before RestoreDeviceObjects.
    BaseFramebuffer* GetFramebuffer() const { return framebuffer; }
    // The single-sample colour texture of the HDR framebuffer that the HDR pass reads; null before
    // RestoreDeviceObjects.
    Texture* GetResolvedHDRBuffer() const;

private:
    int id;
    bool flag;
    long long lastUsedFrame;
    int screenWidth = 0, screenHeight = 0;
    int renderWidth = 0, renderHeight = 0;
    ViewType viewType = MONO_VIEW;
    bool vrDistortion = false;
    RenderPlatform* renderPlatform = nullptr;
    BaseFramebuffer* framebuffer = nullptr;
};

class MixedResolutionViewManager
{
public:
    MixedResolutionViewManager() = default;
    ~MixedResolutionViewManager();
    MixedResolutionViewManager(const MixedResolutionViewManager&) = delete;
    MixedResolutionViewManager& operator=(const MixedResolutionViewManager&) = delete;

    // Keeps the platform and restores every view on it; views added later are restored as they come.
    void RestoreDeviceObjects(RenderPlatform* platform);
    // Frees every view's GPU objects and forgets the platform; the views stay.
    void InvalidateDeviceObjects();
    // Deletes every view.
    void Clear();

    // A new view with the lowest id not in use (from 0), last used in `frameNumber`.
    int AddView(bool flag, long long frameNumber);
    // Null when there is no view of that id.
    MixedResolutionView* GetView(int id) const;
    // Nothing when there is no view of that id.
    void RemoveView(int id);
    // The views in id order.
    const std::map<int, MixedResolutionView*>& GetViews() const { return views; }
    int GetViewCount() const { return (int)views.size(); }
    // Removes every view last used more than maxAge frames before `frameNumber`.
    void CleanUp(long long frameNumber, int maxAge);

private:
    RenderPlatform* renderPlatform = nullptr;
    std::map<int, MixedResolutionView*> views;
};
} // namespace orvel::crossplatform
