#pragma once
// The view record a device context carries, and the amortization record of mixed-resolution views.
#include "platform/crossplatform/platformtypes.h"
#include "platform/math/matrix4x4.h"
#include "platform/math/vector3.h"

namespace orvel::crossplatform
{
// How a depth texture of the view stores depth.
enum DepthTextureStyle : int
{
    PROJECTION = 0, // the projection's depth (reversed or not, per the projection)
    DISTANCE = 1,   // linear distance from the camera
};

// One view: the matrices a frame is drawn with and what is derived from them.
//
// Matrices follow the row-vector convention (p' = p M): a view-projection is view * proj, a camera's
// position is the translation row of the inverse view. `Init` derives every dependent member from
// `view` and `proj`, so callers set those two and call it.
struct ViewStruct
{
    int view_id = 0;
    math::Matrix4x4 model;
    math::Matrix4x4 view;
    math::Matrix4x4 proj;
    math::Matrix4x4 viewProj;    // view * proj
    math::Matrix4x4 invViewProj; // inverse of viewProj
    math::Matrix4x4 invView;     // inverse of view
    math::Vector3 cam_pos;       // camera position in metres
    float viewportScale[2] = {1.0f, 1.0f};
    float viewportOffset[2] = {0.0f, 0.0f};
    float nearZ = 0.0f; // distance of the near plane, metres
    float farZ = 0.0f;  // distance of the far plane, metres; 0 for an infinite far plane
    bool depthReversed = false;
    int depthTextureStyle = PROJECTION;
    bool initialized = false;

    // The view's four-float value that shaders receive whole: (scale x, scale y, offset x, offset y) of the
    // viewport within its target; (1, 1, 0, 0) for a view that fills its target.
    Float4 GetScaleOffset() const
    {
        return Float4{viewportScale[0], viewportScale[1], viewportOffset[0], viewportOffset[1]};
    }
    void SetScaleOffset(const Float4& v)
    {
        viewportScale[0] = v.x;
        viewportScale[1] = v.y;
        viewportOffset[0] = v.z;
        viewportOffset[1] = v.w;
    }

    // Derives viewProj, invViewProj, invView, cam_pos, nearZ, farZ and depthReversed from view and proj.
    // A singular matrix leaves its inverse as the identity (the maths layer warns once).
    void Init();
};

// view * projection (row vectors: a world point p maps to p view proj).
math::Matrix4x4 MakeViewProjMatrix(const math::Matrix4x4& view, const math::Matrix4x4& projection);
// world * view * projection.
math::Matrix4x4 MakeWorldViewProjMatrix(const math::Matrix4x4& world, const math::Matrix4x4& view,
                                        const math::Matrix4x4& projection);
// The perspective projection with the same field of view, centre, handedness and depth direction (ordinary
// or reversed) but other near and far distances (metres; a far distance of 0, below or not finite gives an
// infinite far plane). A projection that is not perspective, a near distance that is not positive and
// finite, or a far distance in (0, near] is reported and the projection is returned unchanged.
math::Matrix4x4 ModifyProjectionMatrix(const math::Matrix4x4& projection, float nearZ, float farZ);

// Spreads the update of a low-resolution target over several frames: each frame one pixel of every
// amortization x amortization block is drawn, and the pixel moves through the block frame by frame
// (every `framesPerIncrement` frames).
struct AmortizationStruct
{
    int framesPerIncrement = 1;
    // The frame's place in the sequence of sub-texel ray offsets that temporal accumulation resolves over
    // frames; -1 when the rays go through the texels' centres.
    int temporalSequence = -1;
    // The cells per texel, each way, that the accumulation resolves the rays into (1, 2 or 4): the detail a
    // ray reads is that of a cell.
    int temporalCells = 1;

    // Sets the block size, 1 (every pixel every frame) to 8; other values are clamped.
    void setAmortization(int a);
    int getAmortization() const { return amortization; }
    // (amortization, amortization, 1): the size of a block.
    UInt3 scale() const;
    // The pixel of the block that this frame draws: (x, y, 0), each below the amortization.
    UInt3 offset() const;
    // Restarts the pixel sequence and forgets the valid region.
    void reset();
    // Marks `region` (x0, y0, x1, y1) as drawn for this frame and moves on to the next frame's pixel.
    void validate(Int4 region);
    // The region passed to the last validate, and the number of frames validated since the last reset.
    Int4 getValidRegion() const { return validRegion; }
    int getFrameCount() const { return frameCount; }
    // True once every pixel of a block has been drawn since the last reset.
    bool isComplete() const;

private:
    int amortization = 1;
    int frameCount = 0;
    Int4 validRegion;
};
} // namespace orvel::crossplatform
