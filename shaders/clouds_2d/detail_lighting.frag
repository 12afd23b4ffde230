// The lit detail image of the 2D layer from the detail density ("imageTexture" here), what the layer pass
// reads per point: r the density, g the mean density of its neighbourhood (what multiply scattered light
// sees), b and a its gradient per texel along x and y, mapped from [-1, 1] to [0, 1].
in vec2 texCoords;
out vec4 colour;

uniform sampler2D imageTexture;

float Density(ivec2 p, ivec2 size)
{
    return texelFetch(imageTexture, ((p % size) + size) % size, 0).r;
}

void main()
{
    ivec2 size = textureSize(imageTexture, 0);
    ivec2 p = ivec2(texCoords * vec2(size));
    float d = Density(p, size);
    float mean = 0.0;
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x)
            mean += Density(p + ivec2(x, y), size);
    mean /= 25.0;
    vec2 gradient = 0.5 * vec2(Density(p + ivec2(1, 0), size) - Density(p - ivec2(1, 0), size),
                               Density(p + ivec2(0, 1), size) - Density(p - ivec2(0, 1), size));
    colour = vec4(d, mean, 0.5 + 0.5 * clamp(gradient, vec2(-1.0), vec2(1.0)));
}
