// Writes one depth value over the quad (a scene depth for the multisampled downscale tests).
in vec2 texCoords;

layout(std140, binding = 6) uniform DepthWriteConstants
{
    float depthValue;
};

void main()
{
    gl_FragDepth = depthValue;
}
