// "show_shadow": a 2D texture of the cloud layer seen from above (rainMapTexture: the rain map, or the cloud
// shadow texture), its first three channels as colour, north up.
uniform sampler2D rainMapTexture;

in vec2 texCoords;
out vec4 fragColour;

void main()
{
    vec4 v = textureLod(rainMapTexture, texCoords, 0.0);
    fragColour = vec4(clamp(v.rgb, 0.0, 1.0), 1.0);
}
