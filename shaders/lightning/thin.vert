// One branch as a line strip of 33 vertices: records firstVertex to firstVertex + 32 of this level's buffer.
// A line one pixel wide carries the light of a channel thicknessMetres wide.
#include "lightning/lightning_constants.glsl"

layout(std430) readonly buffer vertices
{
    LightningVertex vertices_data[];
};

noperspective out vec2 screenUV;
out float across;
out float arrival;
out float boltDistance;
out vec3 boltPosition;
flat out vec3 boltRadiance;

void main()
{
    LightningVertex v = vertices_data[firstVertex + gl_VertexID];
    vec4 clip = vec4(v.position.xyz, 1.0) * viewProj;
    boltPosition = v.position.xyz;
    boltDistance = clip.w;
    arrival = v.texCoords.z;
    across = 0.0;
    gl_Position = clip.w > 1.0e-3 ? vec4(clip.xy, 0.5 * clip.w, clip.w) : vec4(2.0, 2.0, 2.0, 1.0);
    screenUV = clip.w > 1.0e-3 ? clip.xy / clip.w * 0.5 + 0.5 : vec2(0.0);
    vec3 right = viewProj[0].xyz; // clip x of a world direction: its dot with this
    float focal = 0.5 * viewportPixels.x * length(right);
    float thicknessPixels = thicknessMetres * v.position.w * focal / max(clip.w, 1.0e-3);
    boltRadiance = colour * (maxRadiance * strikeBrightness * exposure * v.texCoords.y * min(thicknessPixels, 1.0));
}
