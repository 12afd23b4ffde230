#pragma once
// TwoResFramebuffer: the low-resolution side of mixed-resolution cloud rendering for one view.
//
// Clouds are drawn into square cube-face textures around the camera (side: the cube-map resolution), only
// over the part of each face that the view's frustum covers, and composited at full resolution later. The
// framebuffer holds those textures, the scene depth reduced into the same cube (a combined depth pair,
// three rotating stochastic depth textures and two update textures), a light-pass cube texture for point
// sources, two volume textures, the amortization state, and per face the covered range and a history of
// the last integer ranges.
//
// Every texture of the low-resolution set is a cube map (one element, or two for low-resolution texture 0
// when the view is depth-blended). Shaders read and write them through 2D-array views: layer f is face f
// of element 0, layer 6 + f face f of element 1. What each texture holds is written down in
// shaders/common/mixed_resolution_upsample.glsl.
//
// The MixedResolutionCompositor sizes the textures and writes the ranges every frame; the cloud renderer
// draws into the low-resolution textures and the light-pass texture; the weather renderer keeps one
// framebuffer per view and composites it.
#include "clouds/keyframes/shaderrecords.h"
#include "platform/crossplatform/pixelformat.h"
#include "platform/crossplatform/viewstruct.h"

namespace orvel::crossplatform
{
class RenderPlatform;
class Texture;
struct DeviceContext;
} // namespace orvel::crossplatform

namespace orvel::clouds
{
class TwoResFramebuffer
{
public:
    // frameNumber: the weather renderer's frame counter, kept as the last update frame number.
    explicit TwoResFramebuffer(int frameNumber = 0);
    virtual ~TwoResFramebuffer();
    // The framebuffer owns its textures: a copy would free them twice.
    TwoResFramebuffer(const TwoResFramebuffer&) = delete;
    // Takes the other framebuffer's settings (ranges and their history, draw ranges, projection, pixel
    // offset, formats, amortization, last update frame number) and keeps its own platform and textures,
    // with their clear flags. A different cube-map resolution makes its own textures anew at that size.
    TwoResFramebuffer& operator=(const TwoResFramebuffer& other);

    // Keeps the platform, frees every texture and, with a platform, creates all fourteen anew (empty),
    // sizes the light-pass texture and resets every range. Resolutions above 4096 are lowered to 4096.
    virtual void RestoreDeviceObjects(orvel::crossplatform::RenderPlatform* platform);
    // Frees every texture and sets the cube-map resolution to 0; the platform pointer and the clear flags
    // stay.
    virtual void InvalidateDeviceObjects();

    // A change (after lowering values above 4096 to 4096) recreates every texture through
    // RestoreDeviceObjects; the same value changes nothing.
    void SetCubemapResolution(int n);
    int GetCubemapResolution() const { return cubemapResolution; }

    // Render targets.
    // Low-resolution textures 0, 1 and 2 (all their layers) as the current targets, no depth target.
    virtual void ActivateLowRes(orvel::crossplatform::DeviceContext& ctx);
    virtual void DeactivateLowRes(orvel::crossplatform::DeviceContext& ctx);
    // Low-resolution textures 0 and 1 as the current targets, no depth target.
    virtual void DeactivateDepth(orvel::crossplatform::DeviceContext& ctx);
    // No volume is ever made a render target here: ActivateVolume does nothing, and DeactivateVolume,
    // which undoes exactly what ActivateVolume did, does nothing either (it must not end a target that
    // someone else made current).
    virtual void ActivateVolume(orvel::crossplatform::DeviceContext& ctx, int index);
    virtual void DeactivateVolume(orvel::crossplatform::DeviceContext& ctx);

    // Textures (indices are trusted; the stochastic, combined and update getters take a negative index as 0).
    orvel::crossplatform::Texture* GetLowResFramebuffer(int i) const { return lowResFramebuffers[i]; }
    orvel::crossplatform::Texture* GetVolumeTexture(int i) const { return volumeTextures[i]; }
    orvel::crossplatform::Texture* GetStochasticDepthTexture(int i) const { return stochasticDepthTextures[i < 0 ? 0 : i]; }
    orvel::crossplatform::Texture* GetCombinedDepthTexture(int i) const { return combinedDepthTextures[i < 0 ? 0 : i]; }
    orvel::crossplatform::Texture* GetUpdateTexture(int i) const { return updateTextures[i < 0 ? 0 : i]; }
    orvel::crossplatform::Texture* GetLightpassTexture() const { return lightpassTexture; }
    bool IsLightpassTextureEmpty() const { return lightpassTextureEmpty; }
    void SetLightpassTextureEmpty(bool e) { lightpassTextureEmpty = e; }
    // Exchanges combined depth textures 0 and 1.
    void Swap();
    // Exchanges update textures 0 and 1.
    void SwapUpdateTextures();

    // Ranges, per cube face 0 to 5.
    // The covered part of a face in face units: (x, y) lower corner, (z, w) upper corner.
    void SetCubeFrustumRange(int face, vec4 range) { cubeFrustumRange[face] = range; }
    vec4 GetCubeFrustumRange(int face) const { return cubeFrustumRange[face]; }
    // The covered part in texels, widened by one and a half texels and clamped to the face: (x0, y0, x1, y1)
    // with x1 and y1 exclusive; (0, 0, 0, 0) when the range has no area.
    uint4 GetCubeIntegerFrustumRange(int face) const;
    // Pushes r into the face's history of three ranges (newest, previous, oldest).
    void SetLastRange(int face, uint4 r);
    // The union of the previous and the oldest range of the face (the newest takes no part).
    uint4 GetLastRange(int face) const;
    void SetDrawRange(int face, uint4 r) { drawRange[face] = r; }
    uint4 GetDrawRange(int face) const { return drawRange[face]; }

    // The view's projection matrix (16 floats).
    void SetProjection(const float* m);
    const mat4& GetProjection() const { return projection; }
    // Does nothing: the pixel offset stays (0, 0).
    void UpdatePixelOffset(const orvel::crossplatform::ViewStruct& view);
    vec2 GetPixelOffset() const { return pixelOffset; }

    // Formats of the combined and stochastic depth textures and of the low-resolution textures; a change
    // takes effect when the compositor next sizes the textures.
    orvel::crossplatform::PixelFormat GetDepthFormat() const { return depthFormat; }
    void SetDepthFormat(orvel::crossplatform::PixelFormat f) { depthFormat = f; }
    orvel::crossplatform::PixelFormat GetBufferFormat() const { return bufferFormat; }
    void SetBufferFormat(orvel::crossplatform::PixelFormat f) { bufferFormat = f; }

    void SetAmortization(int a) { amortization.setAmortization(a); }
    int GetAmortization() const { return amortization.getAmortization(); }
    const orvel::crossplatform::AmortizationStruct& GetAmortizationStruct() const { return amortization; }
    void SetFramesPerIncrement(int n) { amortization.framesPerIncrement = n; }

    // Temporal accumulation of the clouds (on unless switched off). Each frame the cloud renderer's rays go
    // through another place within their texels (the amortization record's temporal sequence), and the
    // compositor's ResolveClouds lays the samples into a detailed history cube, GetCloudHistoryScale()
    // cells per texel each way, which the composite reads for the clouds in front of the farthest depth.
    // Off: the rays go through the texels' centres and the composite reads low-resolution texture 0.
    void SetTemporalAccumulation(bool on);
    bool GetTemporalAccumulation() const { return temporalAccumulation; }
    // History cells per low-resolution texel each way: 1, 2 or 4 (other values are clamped to these).
    void SetCloudHistoryScale(int s);
    int GetCloudHistoryScale() const { return cloudHistoryScale; }
    // The history cube (null until the compositor makes it), updated in place each frame.
    orvel::crossplatform::Texture* GetCloudHistoryTexture() const { return cloudHistory; }
    // Makes the history texture when it is missing (it stays empty until sized).
    void CreateCloudHistoryTexture();
    // The frames resolved into the history since it was last reset (0: it holds nothing).
    int GetCloudHistoryFrames() const { return cloudHistoryFrames; }
    // Counts a resolved frame, at camera position `camera` (metres), and chooses the next frame's place in the
    // sub-texel sequence.
    void CompleteCloudHistoryFrame(const vec3& camera);
    // Forgets the history (a cut): the next frame's rays go through the texels' centres, as in a new view.
    void ResetCloudHistory();
    // The camera position of the last resolved frame.
    const vec3& GetCloudHistoryCamera() const { return cloudHistoryCamera; }
    // This frame's place in the sub-texel sequence, -1 for rays through the centres.
    int GetTemporalSequence() const { return amortization.temporalSequence; }
    // The texture the composite reads the far clouds from: the history when it holds this frame, else
    // low-resolution texture 0.
    orvel::crossplatform::Texture* GetCloudDetailTexture() const;
    // The face's range pushed before the newest one (the last frame's).
    uint4 GetPreviousRange(int face) const { return previousLastRange[face]; }

    // Marks the whole cube face size as drawn for this frame and keeps frameNumber.
    void CompleteFrame(int frameNumber);
    int GetLastUpdateFramenumber() const { return lastUpdateFrameNumber; }

    // Clear flags of the low-resolution textures: EnsureBufferIsClear clears texture i to (0, 0, 0, 1)
    // unless its flag is set, and sets the flag; without a platform or texture it does nothing.
    void SetFramebufferClear(int i, bool c) { framebufferClear[i] = c; }
    void EnsureBufferIsClear(orvel::crossplatform::DeviceContext& ctx, int i);

    // A debug overlay of the reduced depth in the pixel rectangle (x0, y0, dx, dy) of the current target: the
    // update textures down the left, then the combined depth textures and the stochastic depth textures in
    // rows of two, each labelled. The panel keeps the aspect of combined depth texture 0 (of depthTexture
    // when that has no size); viewport is not used. Nothing is drawn before the textures exist.
    void RenderDepthBuffers(orvel::crossplatform::DeviceContext& ctx, orvel::crossplatform::Texture* depthTexture,
                            const orvel::crossplatform::Viewport* viewport, int x0, int y0, int dx, int dy);

private:
    void DeleteTextures();

    vec2 pixelOffset;
    int cubemapResolution = 0;
    vec4 cubeFrustumRange[6];
    uint4 newestLastRange[6];
    uint4 previousLastRange[6];
    uint4 oldestLastRange[6];
    uint4 drawRange[6];
    mat4 projection;
    orvel::crossplatform::AmortizationStruct amortization;
    orvel::crossplatform::PixelFormat depthFormat = orvel::crossplatform::RGBA_32_FLOAT;
    orvel::crossplatform::PixelFormat bufferFormat = orvel::crossplatform::RGBA_16_FLOAT;
    orvel::crossplatform::RenderPlatform* renderPlatform = nullptr;
    orvel::crossplatform::Texture* stochasticDepthTextures[4] = {};
    orvel::crossplatform::Texture* combinedDepthTextures[2] = {};
    orvel::crossplatform::Texture* updateTextures[2] = {};
    orvel::crossplatform::Texture* lightpassTexture = nullptr;
    orvel::crossplatform::Texture* volumeTextures[2] = {};
    orvel::crossplatform::Texture* lowResFramebuffers[4] = {};
    bool framebufferClear[4] = {};
    bool lightpassTextureEmpty = false;
    int lastUpdateFrameNumber = 0;
    bool temporalAccumulation = true;
    int cloudHistoryScale = 2;
    int cloudHistoryFrames = 0;
    vec3 cloudHistoryCamera;
    orvel::crossplatform::Texture* cloudHistory = nullptr;
};
} // namespace orvel::clouds
