// A flat colour from the constant record, or, with USE_TEXTURE, one layer of an array texture.
in vec2 texCoords;
out vec4 colour;

layout(std140, binding = 4) uniform SolidConstants
{
    vec4 solidColour;
    int layer;
};

#ifdef USE_TEXTURE
uniform sampler2DArray sourceArray;
#endif

void main()
{
#ifdef USE_TEXTURE
    colour = texture(sourceArray, vec3(texCoords, float(layer))) + solidColour;
#else
    colour = solidColour;
#endif
}
