// Sixteen textures read by one pass: the sum of their texels at the quad's texture coordinates.
in vec2 texCoords;
out vec4 colour;

uniform sampler2D texture0, texture1, texture2, texture3, texture4, texture5, texture6, texture7;
uniform sampler2D texture8, texture9, texture10, texture11, texture12, texture13, texture14, texture15;

void main()
{
    colour = texture(texture0, texCoords) + texture(texture1, texCoords) + texture(texture2, texCoords) +
             texture(texture3, texCoords) + texture(texture4, texCoords) + texture(texture5, texCoords) +
             texture(texture6, texCoords) + texture(texture7, texCoords) + texture(texture8, texCoords) +
             texture(texture9, texCoords) + texture(texture10, texCoords) + texture(texture11, texCoords) +
             texture(texture12, texCoords) + texture(texture13, texCoords) + texture(texture14, texCoords) +
             texture(texture15, texCoords);
}
