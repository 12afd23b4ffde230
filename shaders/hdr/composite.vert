// Vertex stage of the composite passes: the full-target quad, with each corner's world direction. Points at
// one clip depth lie on a plane of constant view depth, so their offsets from the camera are affine across
// the target and interpolate exactly: the fragment stage normalises the interpolated ray instead of
// unprojecting every pixel.
#include "common/quad.glsl"
#include "common/depth.glsl"
#include "hdr/composite_view.glsl"

out vec2 texCoords;
out vec3 viewRay;       // world offset from the camera to a point on the pixel's ray
flat out vec3 viewAxis; // unit world direction through the centre of the view

void main()
{
    vec2 clip = QuadPosition(gl_VertexID);
    texCoords = QuadTexCoords(gl_VertexID);
    // A depth well away from the near plane keeps the offset large against the camera's position.
    bool reversed = DepthToFadeDistance(1.0, depthToDistanceParameters) < DepthToFadeDistance(0.0, depthToDistanceParameters);
    float z = reversed ? 0.001 : 0.999;
    viewRay = CompositeWorldPoint(clip, z) - cameraPosition;
    viewAxis = normalize(CompositeWorldPoint(vec2(0.0), z) - cameraPosition);
    gl_Position = vec4(clip, 0.0, 1.0);
}
