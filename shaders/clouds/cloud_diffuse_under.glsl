// The diffuse light that reaches the ground under the cloud layer at one texel of the cloud shadow texture
// (clouds/cloud_shadow.glsl), as the shares a ground shader multiplies: x of the sky's irradiance, y of the
// sun's irradiance on a level surface. Drawn into a texture of the shadow texture's size by the terrain
// (terrain/cloud_diffuse.frag) and, where there is no terrain, by the weather renderer's composite
// (hdr/ground_cloud_diffuse.frag); the ground and the air under the clouds read that texture.
//
// A level surface takes the share h^2 / (h^2 + r^2) of its diffuse light from within a distance r of the
// point under a layer h above it, so the layer is looked at in two rings of four places each, at the
// distances that split that weight into quarters (h / sqrt(3) and sqrt(3) h). Each place gives the sky's
// light through the cloud there (the shadow texture's g) and the sunlight its cloud scatters down besides
// the direct beam (its a). Under an overcast deck that is the deck's diffuse light all round; under one small
// cloud mostly the clear sky's, so that its shadow stays dark where the sun is hidden.
#ifndef ORVEL_CLOUD_DIFFUSE_UNDER_GLSL
#define ORVEL_CLOUD_DIFFUSE_UNDER_GLSL

// `worldToShadow` takes world metres to the shadow texture as a row vector (p * M, its z the layer's height
// fraction); `uv` is the texel's place in the shadow texture.
vec2 CloudDiffuseUnderLayer(sampler2D shadowTexture, mat4 worldToShadow, vec2 uv)
{
    // The layer's base above the ground: the transform takes metres to the layer's height fraction w.
    float perMetre = (vec4(0.0, 0.0, 1.0, 0.0) * worldToShadow).z;
    float groundW = (vec4(0.0, 0.0, 0.0, 1.0) * worldToShadow).z;
    float h = perMetre > 0.0 ? clamp(-groundW / perMetre, 100.0, 20000.0) : 1000.0;
    vec2 through = vec2(0.0);
    for (int i = 0; i < 8; ++i)
    {
        float angle = (float(i) + 0.5 * float(i / 4)) * 1.5707963267949;
        float r = (i < 4 ? 0.57735 : 1.73205) * h;
        vec2 at = uv + (vec4(r * cos(angle), r * sin(angle), 0.0, 0.0) * worldToShadow).xy;
        vec4 s = texture(shadowTexture, at);
        through += vec2(clamp(s.y, 0.0, 1.0), max(s.w, 0.0));
    }
    return through / 8.0;
}

#endif
