// "show_3d_noise": the middle slice of a noise volume (noiseTexture3D, bound at the one mip level shown),
// its values from -1 to 1 shown from black to white.
uniform sampler3D noiseTexture3D;

in vec2 texCoords;
out vec4 fragColour;

void main()
{
    vec4 v = textureLod(noiseTexture3D, vec3(texCoords, 0.5), 0.0);
    fragColour = vec4(clamp(0.5 + 0.5 * v.rgb, 0.0, 1.0), 1.0);
}
