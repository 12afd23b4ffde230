#pragma once
// Sampler and render-state descriptions and the objects the platform makes from them. Every enumeration
// has fixed numeric codes, since callers fill descriptions with plain numbers.
#include <cstdint>

namespace orvel::crossplatform
{
// Five ints: addressing along x, y and z, the filtering, and the depth comparison.
struct SamplerStateDesc
{
    enum Wrapping : int
    {
        WRAP = 0,
        CLAMP = 1,
        MIRROR = 2,
    };
    enum Filtering : int
    {
        POINT = 0,
        LINEAR = 1,
        ANISOTROPIC = 2,
    };
    enum DepthComparison : int
    {
        COMPARISON_NONE = 0,
        COMPARISON_LESS_EQUAL = 1,
        COMPARISON_GREATER_EQUAL = 2,
    };
    Wrapping x = WRAP;
    Wrapping y = WRAP;
    Wrapping z = WRAP;
    Filtering filtering = LINEAR;
    DepthComparison depthComparison = COMPARISON_NONE;

    bool operator==(const SamplerStateDesc&) const = default;
};
static_assert(sizeof(SamplerStateDesc) == 5 * sizeof(int), "a sampler description is five ints");

class SamplerState
{
public:
    explicit SamplerState(const SamplerStateDesc& d) : desc(d) {}
    virtual ~SamplerState() = default;
    const SamplerStateDesc& GetDesc() const { return desc; }

protected:
    SamplerStateDesc desc;
};

enum RenderStateType : int
{
    RENDERSTATE_NONE = 0,
    BLEND = 1,
    DEPTH = 2,
    RASTERIZER = 3,
};

// A blend operation of BLEND_OP_NONE leaves blending off for that target.
enum BlendOperation : int
{
    BLEND_OP_NONE = 0,
    BLEND_OP_ADD = 1,
    BLEND_OP_SUBTRACT = 2,
    BLEND_OP_REVERSE_SUBTRACT = 3,
    BLEND_OP_MIN = 4,
    BLEND_OP_MAX = 5,
};

enum BlendOption : int
{
    BLEND_ZERO = 0,
    BLEND_ONE = 1,
    BLEND_SRC_COLOR = 2,
    BLEND_SRC_ALPHA = 3,
    BLEND_INV_SRC_ALPHA = 4,
    BLEND_INV_SRC_COLOR = 5,
    BLEND_DEST_ALPHA = 6,
    BLEND_INV_DEST_ALPHA = 7,
    BLEND_DEST_COLOR = 8,
    BLEND_INV_DEST_COLOR = 9,
    BLEND_SRC_ALPHA_SAT = 10,
    BLEND_BLEND_FACTOR = 11,
    BLEND_INV_BLEND_FACTOR = 12,
    BLEND_SRC1_COLOR = 13,
    BLEND_INV_SRC1_COLOR = 14,
    BLEND_SRC1_ALPHA = 15,
    BLEND_INV_SRC1_ALPHA = 16,
};

enum DepthComparison : int
{
    DEPTH_ALWAYS = 0,
    DEPTH_NEVER = 1,
    DEPTH_LESS = 2,
    DEPTH_EQUAL = 3,
    DEPTH_LESS_EQUAL = 4,
    DEPTH_GREATER = 5,
    DEPTH_NOT_EQUAL = 6,
    DEPTH_GREATER_EQUAL = 7,
};

enum CullFaceMode : int
{
    CULL_FACE_NONE = 0,
    CULL_FACE_FRONT = 1,
    CULL_FACE_BACK = 2,
    CULL_FACE_FRONTANDBACK = 3,
};

enum PolygonOrientation : int
{
    FRONTFACE_CLOCKWISE = 0,
    FRONTFACE_COUNTERCLOCKWISE = 1,
};

// One render target's blending: six ints and the write mask (bit 0 red ... bit 3 alpha), 28 bytes.
struct RTBlendDesc
{
    BlendOperation blendOperation = BLEND_OP_NONE;
    BlendOperation blendOperationAlpha = BLEND_OP_NONE;
    BlendOption SrcBlend = BLEND_ONE;
    BlendOption DestBlend = BLEND_ZERO;
    BlendOption SrcBlendAlpha = BLEND_ONE;
    BlendOption DestBlendAlpha = BLEND_ZERO;
    uint8_t RenderTargetWriteMask = 15;
};
static_assert(sizeof(RTBlendDesc) == 28, "a render target's blend record is 28 bytes");

struct BlendDesc
{
    bool AlphaToCoverageEnable = false;
    bool IndependentBlendEnable = false;
    int numRTs = 1;
    RTBlendDesc RenderTarget[8];
};

struct DepthStencilDesc
{
    bool test = false;
    bool write = false;
    DepthComparison comparison = DEPTH_LESS_EQUAL;
};

struct RasterizerDesc
{
    CullFaceMode cullFaceMode = CULL_FACE_NONE;
    PolygonOrientation frontFace = FRONTFACE_COUNTERCLOCKWISE;
    bool viewportScissor = false;
};

// The description a render state is made from: its type, then the record of that type. The blend
// record is laid out byte for byte as callers fill it: type at 0, the two flags at 4 and 5, the target
// count at 8 and eight 28-byte target records from 12 on (236 bytes in all).
struct RenderStateDesc
{
    RenderStateType type = RENDERSTATE_NONE;
    union
    {
        BlendDesc blend;
        DepthStencilDesc depth;
        RasterizerDesc rasterizer;
    };
    RenderStateDesc() : blend() {}
};
static_assert(sizeof(RenderStateDesc) == 236, "the blend description is 236 bytes");

class RenderState
{
public:
    explicit RenderState(const RenderStateDesc& d) : desc(d) {}
    virtual ~RenderState() = default;
    RenderStateType GetType() const { return desc.type; }
    const RenderStateDesc& GetDesc() const { return desc; }

protected:
    RenderStateDesc desc;
};

// States every platform offers without a description. The codes are fixed.
enum StandardRenderState : int
{
    STANDARD_OPAQUE_BLENDING = 0,     // blending off, all channels written
    STANDARD_ALPHA_BLENDING = 1,      // src alpha, inverse src alpha
    STANDARD_ADDITIVE_BLENDING = 2,   // one, one
    STANDARD_DOUBLE_SIDED = 3,        // no face culling
    STANDARD_DEPTH_DISABLE = 4,       // no depth test, no depth write
    STANDARD_DEPTH_GREATER_EQUAL = 5, // test and write, reversed depth (near is 1)
    STANDARD_DEPTH_LESS_EQUAL = 6,    // test and write, forward depth (near is 0)
    STANDARD_DEPTH_GREATER_EQUAL_READ_ONLY = 7,
    STANDARD_DEPTH_LESS_EQUAL_READ_ONLY = 8,
    STANDARD_FRONT_FACE_CULLING = 9,
    STANDARD_BACK_FACE_CULLING = 10,
    STANDARD_RENDER_STATE_COUNT = 11,
};
} // namespace orvel::crossplatform
