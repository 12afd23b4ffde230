// The full-target quad that RenderPlatform::DrawQuad draws: four vertices as a triangle strip, made from
// the vertex index alone (no vertex buffer).
#pragma once

// Clip-space corner of vertex `id` (0 to 3): (-1,-1), (1,-1), (-1,1), (1,1).
vec2 QuadPosition(int id)
{
    return vec2((id & 1) != 0 ? 1.0 : -1.0, (id & 2) != 0 ? 1.0 : -1.0);
}

// Texture coordinates of the corner: (0,0) at texel row 0 of the render target.
vec2 QuadTexCoords(int id)
{
    return QuadPosition(id) * 0.5 + 0.5;
}
