// The geometry of the render platform's diagnostic drawing: text, lines, circles and grids become batches of
// coloured lines or triangles, one batch per call, which the platform draws with DrawDebugPrimitives.
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/renderplatform.h"
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_easy_font.h>
#pragma GCC diagnostic pop

namespace orvel::crossplatform
{
namespace
{
const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float kDefaultBackground[4] = {0.0f, 0.0f, 0.0f, 0.5f};
// Each segment spans 7.5 degrees; a circle takes 96 vertices as an outline and 144 when filled.
constexpr int kCircleSegments = 48;
constexpr float kTwoPi = 6.28318530718f;

// Bytes the font reads as table indices: printable ASCII and line ends only (anything else would index
// outside its tables).
std::string PrintableText(const char* text)
{
    // A null text becomes empty, which Print treats as nothing to draw. Bytes are replaced one for
    // one, so a tab, a carriage return and each byte of a multi-byte UTF-8 character show as '?'.
    std::string s = text ? text : "";
    for (char& c : s)
    {
        unsigned char u = (unsigned char)c;
        if (u != '\n' && (u < 32 || u > 126))
            c = '?';
    }
    return s;
}

math::Vector3 ToVector(const float* v)
{
    return math::Vector3(v[0], v[1], v[2]);
}

// Two unit vectors at right angles to each other and to n (n need not be normalised; a zero n gives z's).
void PerpendicularAxes(math::Vector3 n, math::Vector3& u, math::Vector3& v)
{
    if (n.LengthSquared() <= 0.0f || !std::isfinite(n.LengthSquared()))
        n = math::Vector3(0.0f, 0.0f, 1.0f);
    n.Normalise();
    // The helper must not be nearly parallel to n, or the cross product shrinks towards zero. v
    // needs no normalising, being the product of two perpendicular unit vectors, and u, v, n are
    // right-handed, so rim angles run anticlockwise seen from the tip of n. For n = (0, 0, 1), u =
    // (0, -1, 0) and v = (1, 0, 0).
    math::Vector3 helper = std::fabs(n.z) < 0.9f ? math::Vector3(0.0f, 0.0f, 1.0f) : math::Vector3(1.0f, 0.0f, 0.0f);
    u = math::Cross(helper, n);
    u.Normalise();
    v = math::Cross(n, u);
}

// Vertices of `count` lines given as a list or a strip, as pairs. False when the count is not positive or
// the array is missing.
bool LinePairs(const PosColourVertex* lines, int count, bool strip, std::vector<const PosColourVertex*>& out)
{
    // count is in lines, not vertices: 3 lines read 6 vertices as a list and 4 as a strip, and the
    // caller's array must hold that many. The pairs point into that array, so it must outlive
    // them.
    if (!lines || count <= 0)
        return false;
    out.clear();
    out.reserve((size_t)count * 2);
    for (int i = 0; i < count; ++i)
    {
        if (strip)
        {
            out.push_back(&lines[i]);
            out.push_back(&lines[i + 1]);
        }
        else
        {
            out.push_back(&lines[2 * i]);
            out.push_back(&lines[2 * i + 1]);
        }
    }
    return true;
}
} // namespace

Mesh* RenderPlatform::CreateMesh()
{
    return new Mesh(this);
}

void RenderPlatform::DrawTexture(DeviceContext& ctx, int x, int y, int w, int h, Texture* texture, float multiplier,
                                 bool blend, float gamma, bool debug, int arrayIndex, int mip)
{
    // The single factor is spread over all four components, alpha included.
    DrawTexture(ctx, x, y, w, h, texture, Float4{multiplier, multiplier, multiplier, multiplier}, blend, gamma, debug,
                arrayIndex, mip);
}

void RenderPlatform::Print(DeviceContext& ctx, int x, int y, const char* text, const float* colour,
                           const float* background)
{
    std::string s = PrintableText(text);
    if (s.empty())
        return;
    const float* c = colour ? colour : kWhite;
    const float* b = background ? background : kDefaultBackground;
    // The panel is 2 pixels wider and 1 taller than the text, which starts 1 pixel in from its
    // corner.
    const float w = (float)stb_easy_font_width(s.data()) + 2.0f;
    const float h = (float)stb_easy_font_height(s.data()) + 1.0f;
    // About 270 bytes a character; the font stops at the end of the buffer.
    std::vector<char> quads(s.size() * 300 + 64);
    // The result is the number of quads. The colour bytes the font writes are not read, as the
    // vertices below take c instead.
    int n = stb_easy_font_print((float)x + 1.0f, (float)y + 1.0f, s.data(), nullptr, quads.data(), (int)quads.size());
    std::vector<DebugVertex> v;
    v.reserve(6 + 6 * (size_t)n);
    auto quad = [&](float x0, float y0, float x1, float y1, const float* col) {
        DebugVertex a{x0, y0, 0, 1, col[0], col[1], col[2], col[3]};
        DebugVertex bb{x1, y0, 0, 1, col[0], col[1], col[2], col[3]};
        DebugVertex cc{x1, y1, 0, 1, col[0], col[1], col[2], col[3]};
        DebugVertex d{x0, y1, 0, 1, col[0], col[1], col[2], col[3]};
        v.insert(v.end(), {a, bb, cc, a, cc, d});
    };
    // The panel goes in before the glyphs, so that within the batch the text comes after it and
    // lies on top.
    quad((float)x, (float)y, (float)x + w, (float)y + h, b);
    for (int q = 0; q < n; ++q)
    {
        // Four vertices of 16 bytes (x, y, z, colour) per quad, corners in order around the quad.
        const float* p0 = reinterpret_cast<const float*>(quads.data() + q * 64);
        // Byte 32 is the third vertex, diagonally opposite the first, so these two corners fix the
        // whole upright rectangle.
        const float* p2 = reinterpret_cast<const float*>(quads.data() + q * 64 + 32);
        quad(p0[0], p0[1], p2[0], p2[1], c);
    }
    DrawDebugPrimitives(ctx, Topology::TRIANGLELIST, DebugSpace::PIXELS, v.data(), (int)v.size());
}

void RenderPlatform::PrintAt3dPos(DeviceContext& ctx, const float* position, const char* text, const float* colour,
                                  const float* background, int offsetx, int offsety)
{
    if (!position || !text || !*text)
        return;
    Viewport vp = GetViewport(ctx);
    if (vp.w <= 0 || vp.h <= 0)
        return;
    math::Matrix4x4 viewProj = MakeViewProjMatrix(ctx.viewStruct.view, ctx.viewStruct.proj);
    const float* m = viewProj.Data();
    float clip[4];
    for (int j = 0; j < 4; ++j)
        clip[j] = position[0] * m[j] + position[1] * m[4 + j] + position[2] * m[8 + j] + m[12 + j];
    // With w at or below 0 the point is level with or behind the eye, and the division would fail
    // or mirror it onto the screen; the negated test also catches NaN. clip[2] is not tested, so a
    // point beyond the far plane still gets its label.
    if (!(clip[3] > 0.0f) || !std::isfinite(clip[0]) || !std::isfinite(clip[1]))
        return;
    // Clip x / w of -1..1 becomes 0..width, and y is turned over because pixel rows count
    // downwards. In a 1920 x 1080 viewport, x / w = y / w = 0.5 gives (1440, 270).
    float px = (clip[0] / clip[3] * 0.5f + 0.5f) * (float)vp.w;
    float py = (0.5f - clip[1] / clip[3] * 0.5f) * (float)vp.h;
    // Far outside the viewport nothing would show; keep the pixel arithmetic in int range.
    if (std::fabs(px) > 1.0e6f || std::fabs(py) > 1.0e6f)
        return;
    // floor keeps positions left of or above the viewport in step: -0.5 goes to -1, where a plain
    // cast would give 0.
    Print(ctx, (int)std::floor(px) + offsetx, (int)std::floor(py) + offsety, text, colour, background);
}

void RenderPlatform::DrawLines(DeviceContext& ctx, const PosColourVertex* lines, int count, bool strip)
{
    // Strips are expanded into separate segments, so both forms reach the platform as one LINELIST
    // batch: 3 strip lines send 6 vertices.
    std::vector<const PosColourVertex*> pairs;
    if (!LinePairs(lines, count, strip, pairs))
        return;
    std::vector<DebugVertex> v;
    v.reserve(pairs.size());
    for (const PosColourVertex* p : pairs)
        v.push_back(DebugVertex{p->pos[0], p->pos[1], p->pos[2], 1.0f, p->colour[0], p->colour[1], p->colour[2],
                                p->colour[3]});
    DrawDebugPrimitives(ctx, Topology::LINELIST, DebugSpace::WORLD, v.data(), (int)v.size());
}

void RenderPlatform::Draw2dLines(DeviceContext& ctx, const PosColourVertex* lines, int count, bool strip)
{
    std::vector<const PosColourVertex*> pairs;
    if (!LinePairs(lines, count, strip, pairs))
        return;
    std::vector<DebugVertex> v;
    v.reserve(pairs.size());
    // Pixel x means the pixel's centre, so a line along a row of pixels covers that row alone.
    for (const PosColourVertex* p : pairs)
        v.push_back(DebugVertex{p->pos[0] + 0.5f, p->pos[1] + 0.5f, 0.0f, 1.0f, p->colour[0], p->colour[1],
                                p->colour[2], p->colour[3]});
    DrawDebugPrimitives(ctx, Topology::LINELIST, DebugSpace::PIXELS, v.data(), (int)v.size());
}

void RenderPlatform::DrawLine(DeviceContext& ctx, const float* start, const float* end, const float* colour,
                              float width)
{
    if (!start || !end)
        return;
    const float* c = colour ? colour : kWhite;
    DebugVertex v[2] = {{start[0], start[1], start[2], 1.0f, c[0], c[1], c[2], c[3]},
                        {end[0], end[1], end[2], 1.0f, c[0], c[1], c[2], c[3]}};
    DrawDebugPrimitives(ctx, Topology::LINELIST, DebugSpace::WORLD, v, 2, width);
}

void RenderPlatform::DrawCircle(DeviceContext& ctx, const float* direction, float angularRadius, const float* colour,
                                bool fill)
{
    if (!direction)
        return;
    math::Vector3 d = ToVector(direction);
    if (d.LengthSquared() <= 0.0f || !std::isfinite(d.LengthSquared()))
        return;
    d.Normalise();
    math::Vector3 u, v;
    PerpendicularAxes(d, u, v);
    const float* c = colour ? colour : kWhite;
    const float cr = std::cos(angularRadius), sr = std::sin(angularRadius);
    auto rim = [&](int i) {
        float a = kTwoPi * (float)i / (float)kCircleSegments;
        // The cosine and sine weight perpendicular unit vectors, so each rim point is itself a
        // unit direction, angularRadius away from d. With d = (0, 0, 1) and a radius of pi / 2 the
        // rim lies on the horizon.
        math::Vector3 p = d * cr + (u * std::cos(a) + v * std::sin(a)) * sr;
        // A w of 0 marks a direction, which a matrix's translation cannot move.
        return DebugVertex{p.x, p.y, p.z, 0.0f, c[0], c[1], c[2], c[3]};
    };
    std::vector<DebugVertex> verts;
    const DebugVertex centre{d.x, d.y, d.z, 0.0f, c[0], c[1], c[2], c[3]};
    for (int i = 0; i < kCircleSegments; ++i)
    {
        if (fill)
            verts.push_back(centre);
        verts.push_back(rim(i));
        // On the last pass i + 1 is 48, a full turn, which brings the rim back to its start and
        // closes the circle.
        verts.push_back(rim(i + 1));
    }
    DrawDebugPrimitives(ctx, fill ? Topology::TRIANGLELIST : Topology::LINELIST, DebugSpace::VIEW_CENTRED,
                        verts.data(), (int)verts.size());
}

void RenderPlatform::DrawCircle(DeviceContext& ctx, const float* position, const float* normal, float radius,
                                const float* colour, bool fill)
{
    if (!position)
        return;
    math::Vector3 centre = ToVector(position), u, v;
    // Without a normal the circle lies flat in the xy plane; a zero normal ends the same way
    // inside PerpendicularAxes.
    PerpendicularAxes(normal ? ToVector(normal) : math::Vector3(0.0f, 0.0f, 1.0f), u, v);
    const float* c = colour ? colour : kWhite;
    auto rim = [&](int i) {
        float a = kTwoPi * (float)i / (float)kCircleSegments;
        // Here radius is a length in the units of position, not an angle, and w is 1, so
        // translation applies.
        math::Vector3 p = centre + (u * std::cos(a) + v * std::sin(a)) * radius;
        return DebugVertex{p.x, p.y, p.z, 1.0f, c[0], c[1], c[2], c[3]};
    };
    std::vector<DebugVertex> verts;
    const DebugVertex mid{centre.x, centre.y, centre.z, 1.0f, c[0], c[1], c[2], c[3]};
    for (int i = 0; i < kCircleSegments; ++i)
    {
        if (fill)
            verts.push_back(mid);
        verts.push_back(rim(i));
        verts.push_back(rim(i + 1));
    }
    DrawDebugPrimitives(ctx, fill ? Topology::TRIANGLELIST : Topology::LINELIST, DebugSpace::WORLD, verts.data(),
                        (int)verts.size());
}

void DrawGrid(DeviceContext& ctx, const float* centre, float squareSize, float brightness, int numSquares)
{
    RenderPlatform* platform = ctx.renderPlatform;
    if (!platform || !centre || numSquares <= 0 || !(squareSize > 0.0f) || !std::isfinite(squareSize))
        return;
    // Beyond a few thousand lines a grid is a grey sheet; keep the batch bounded.
    numSquares = std::min(numSquares, 4096);
    // Brightness 10 reaches full white, and 1 gives a grey of 0.1.
    const float grey = std::clamp(brightness * 0.1f, 0.0f, 1.0f);
    // The cap above limits the number of squares, not their size, so a capped grid covers less
    // ground. An even count puts a line crossing on the centre, an odd one the middle of a square.
    const float half = 0.5f * squareSize * (float)numSquares;
    std::vector<PosColourVertex> v;
    v.reserve(4 * ((size_t)numSquares + 1));
    // One more line than squares in each direction closes the far edge: 4 squares of 10 metres run
    // from -20 to 20 and give 10 lines, 20 vertices. Computing t from i afresh stops rounding
    // errors building up across the grid.
    for (int i = 0; i <= numSquares; ++i)
    {
        float t = -half + squareSize * (float)i;
        v.push_back({{centre[0] + t, centre[1] - half, centre[2]}, {grey, grey, grey, 1.0f}});
        v.push_back({{centre[0] + t, centre[1] + half, centre[2]}, {grey, grey, grey, 1.0f}});
        v.push_back({{centre[0] - half, centre[1] + t, centre[2]}, {grey, grey, grey, 1.0f}});
        v.push_back({{centre[0] + half, centre[1] + t, centre[2]}, {grey, grey, grey, 1.0f}});
    }
    // DrawLines counts lines, hence half the number of vertices.
    platform->DrawLines(ctx, v.data(), (int)v.size() / 2, false);
}
} // namespace orvel::crossplatform
