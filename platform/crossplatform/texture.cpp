/*
 * Counts the layers and texels of a texture's mip 0 from its dimension and size fields, and turns
 * a viewport into fractions of a texture's size.
 */
#include "platform/crossplatform/texture.h"

namespace orvel::crossplatform
{
Texture::Texture(const char* n) : name(n ? n : "") {}

Texture::~Texture() = default;

int Texture::GetLayerCount() const
{
    switch (dimension)
    {
    // A plain cube map has six faces whatever arraySize holds; three cubes in a cube-map array
    // give 18 layers.
    case TextureDimension::TEXTURE_CUBE:
        return 6;
    case TextureDimension::TEXTURE_CUBE_ARRAY:
        return 6 * arraySize;
    case TextureDimension::TEXTURE_2D_ARRAY:
        return arraySize;
    case TextureDimension::TEXTURE_3D:
        return depth;
    case TextureDimension::NONE:
        return 0;
    default:
        return 1;
    }
}

long long Texture::GetTexelCount() const
{
    // Widening comes before multiplying: 32768 x 32768 x 6 texels would overflow an int.
    return (long long)width * (long long)length * (long long)GetLayerCount();
}

Float4 ViewportToTexCoordsXYWH(const Viewport* viewport, const Texture* texture)
{
    if (!viewport || !texture || texture->GetWidth() <= 0 || texture->GetLength() <= 0)
        return Float4{0.0f, 0.0f, 1.0f, 1.0f};
    const float w = (float)texture->GetWidth(), l = (float)texture->GetLength();
    return Float4{(float)viewport->x / w, (float)viewport->y / l, (float)viewport->w / w, (float)viewport->h / l};
}
} // namespace orvel::crossplatform
