/*
 * Keeps render views in a map from integer id to a heap-allocated view that the manager deletes,
 * each view owning one HDR framebuffer. The manager's stored platform decides when that
 * framebuffer is made: a view added while a platform is set gets it at once, an earlier one when
 * RestoreDeviceObjects reaches it. CleanUp drops views by the frame number last stored in them.
 */
#include "platform/crossplatform/mixedresolutionview.h"
#include "platform/crossplatform/framebuffer.h"
#include "platform/crossplatform/renderplatform.h"
#include <string>
#include <vector>

namespace orvel::crossplatform
{
MixedResolutionView::MixedResolutionView(int i, bool f, long long frameNumber)
    : id(i), flag(f), lastUsedFrame(frameNumber)
{
}

MixedResolutionView::~MixedResolutionView()
{
    InvalidateDeviceObjects();
}

void MixedResolutionView::RestoreDeviceObjects(RenderPlatform* platform)
{
    // The framebuffer is tested too, so a creation that failed on this platform is tried again on
    // the next call.
    if (platform == renderPlatform && framebuffer)
        return;
    // This also nulls renderPlatform, so the new platform must be stored after it.
    InvalidateDeviceObjects();
    renderPlatform = platform;
    if (!platform)
        return;
    framebuffer = platform->CreateFramebuffer(("HDR view " + std::to_string(id)).c_str());
    if (!framebuffer)
        return;
    framebuffer->SetFormat(RGBA_16_FLOAT);
    framebuffer->SetDepthFormat(D_32_FLOAT);
    if (screenWidth > 0 && screenHeight > 0)
        framebuffer->SetWidthAndHeight(screenWidth, screenHeight);
}

void MixedResolutionView::InvalidateDeviceObjects()
{
    delete framebuffer;
    framebuffer = nullptr;
    renderPlatform = nullptr;
}

void MixedResolutionView::SetResolution(int w, int h)
{
    screenWidth = w;
    screenHeight = h;
}

void MixedResolutionView::SetRenderResolution(int w, int h)
{
    renderWidth = w;
    renderHeight = h;
}

Texture* MixedResolutionView::GetResolvedHDRBuffer() const
{
    return framebuffer ? framebuffer->GetTexture() : nullptr;
}

MixedResolutionViewManager::~MixedResolutionViewManager()
{
    Clear();
}

void MixedResolutionViewManager::RestoreDeviceObjects(RenderPlatform* platform)
{
    renderPlatform = platform;
    for (auto& [id, view] : views)
        view->RestoreDeviceObjects(platform);
}

void MixedResolutionViewManager::InvalidateDeviceObjects()
{
    for (auto& [id, view] : views)
        view->InvalidateDeviceObjects();
    renderPlatform = nullptr;
}

void MixedResolutionViewManager::Clear()
{
    for (auto& [id, view] : views)
        delete view;
    views.clear();
}

int MixedResolutionViewManager::AddView(bool flag, long long frameNumber)
{
    int id = 0;
    // The map is in id order: the first gap (or the end) gives the lowest free id.
    for (const auto& entry : views)
    {
        // With ids 0, 1 and 3 in use, the loop stops at entry 3 and id is 2.
        if (entry.first != id)
            break;
        ++id;
    }
    MixedResolutionView* view = new MixedResolutionView(id, flag, frameNumber);
    views[id] = view;
    if (renderPlatform)
        view->RestoreDeviceObjects(renderPlatform);
    return id;
}

MixedResolutionView* MixedResolutionViewManager::GetView(int id) const
{
    auto it = views.find(id);
    return it == views.end() ? nullptr : it->second;
}

void MixedResolutionViewManager::RemoveView(int id)
{
    auto it = views.find(id);
    if (it == views.end())
        return;
    // Pointers that GetView returned for this id dangle from here on.
    delete it->second;
    views.erase(it);
}

void MixedResolutionViewManager::CleanUp(long long frameNumber, int maxAge)
{
    // Ids are collected first because RemoveView erases from the map being iterated. With
    // frameNumber 100 and maxAge 10, a view last used in frame 89 goes (age 11) and one last used
    // in frame 90 stays (age 10).
    std::vector<int> old;
    for (const auto& [id, view] : views)
        if (frameNumber - view->GetLastUsedFrame() > maxAge)
            old.push_back(id);
    for (int id : old)
        RemoveView(id);
}
} // namespace orvel::crossplatform
