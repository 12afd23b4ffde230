// How cloud droplets scatter sunlight once: the phase function, and the colours of the corona round the sun
// and of the fogbow opposite it. The cloud march takes the phase's brightness; the colours change faster
// with the angle than a low-resolution cloud texel, so the composite applies them to each pixel from its own
// direction (CloudDropletColourFactor).
#ifndef ORVEL_CLOUDS_DROPLET_PHASE_GLSL
#define ORVEL_CLOUDS_DROPLET_PHASE_GLSL

const float CLOUD_PI = 3.14159265358979;
// The back lobe of the droplets' phase function and its share: with the keyframe's forward asymmetry 0.87
// the mean cosine is 0.85, that of droplets of about 10 um, and the back lobe gives them the backscatter
// that a single Henyey-Greenstein lobe lacks.
const float CLOUD_BACK_ASYMMETRY = -0.3;
const float CLOUD_BACK_SHARE = 0.02;
// Droplet radii of cloud and of rain, um.
const float CLOUD_DROPLET_UM = 10.0;
const float RAIN_DROPLET_UM = 1000.0;
// The fogbow's share of the droplets' backscatter, and how far the corona's colours move its forward peak
// from white (its brightness kept).
const float CLOUD_FOGBOW_PHASE = 0.05 / (4.0 * CLOUD_PI);
// The fogbow is part of the droplets' backscatter, which the phase function's back lobe already holds: its
// ring adds to the phase only what it has above its mean over 120 to 180 degrees (weighted by solid angle)
// and takes that mean away, so that it moves light within the backscatter and adds none. The mean of the
// shipped texture's row of cloud droplets (DropletColour's luminance); tests/clouds/render/
// test_fogbowenergy.cpp derives it from textures/rainbow_scatter.png.
const float CLOUD_FOGBOW_MEAN = 0.25558;
const float CLOUD_CORONA_SATURATION = 0.35;

float HenyeyGreenstein(float mu, float g)
{
    float g2 = g * g;
    float d = max(1.0 + g2 - 2.0 * g * mu, 1e-4);
    return (1.0 - g2) / (4.0 * CLOUD_PI * d * sqrt(d));
}

// Forward lobe of asymmetry g (the keyframe's) and a weaker back lobe.
float CloudPhase(float mu, float g)
{
    return mix(HenyeyGreenstein(mu, g), HenyeyGreenstein(mu, CLOUD_BACK_ASYMMETRY), CLOUD_BACK_SHARE);
}

// The mean cosine of CloudPhase.
float CloudPhaseMeanCosine(float g)
{
    return mix(g, CLOUD_BACK_ASYMMETRY, CLOUD_BACK_SHARE);
}

// The phase towards the camera of light that has already been scattered forward (along the forward spike of
// the delta-Eddington solution, clouds/cloud_lighting.glsl): that light is spread round the sun's direction
// by the forward lobe, so its next scattering applies the lobe twice, HG(g) * HG(g) = HG(g^2) (the
// convolution of two Henyey-Greenstein lobes on the sphere). Taken as a spike it would put a glow of many
// times the true brightness round the sun.
float CloudSpikePhase(float mu, float g)
{
    return CloudPhase(mu, g * g);
}

// The second moment of CloudPhase (that of a Henyey-Greenstein lobe is g^2): the share of its forward spike
// in the delta-Eddington solution of clouds/cloud_lighting.glsl.
float CloudPhaseSecondMoment(float g)
{
    return mix(g * g, CLOUD_BACK_ASYMMETRY * CLOUD_BACK_ASYMMETRY, CLOUD_BACK_SHARE);
}

float DropletLuminance(vec3 c)
{
    return dot(c, vec3(0.2126, 0.7152, 0.0722));
}

// The colour of the droplets' scattering at a scattering angle (degrees) from the rainbow textures (rows by
// radius on a logarithmic scale, colour = texel^2.2, relative to the brightest angle of the row).
vec3 DropletColour(sampler2D table, float angleDeg, float angleMin, float angleMax, float radiusUm, float radiusMin,
                   float radiusMax)
{
    float u = (angleDeg - angleMin) / (angleMax - angleMin);
    float v = log(radiusUm / radiusMin) / log(radiusMax / radiusMin);
    vec2 size = vec2(textureSize(table, 0));
    vec3 texel = textureLod(table, vec2(clamp(u, 0.0, 1.0), (clamp(v, 0.0, 1.0) * (size.y - 1.0) + 0.5) / size.y), 0.0).rgb;
    return pow(texel, vec3(2.2));
}

// The fogbow's change to the droplets' phase at a scattering angle of more than 120 degrees, in colour: its
// ring less its mean (no light added over the backscatter as a whole).
vec3 CloudFogbowPhase(sampler2D scatter, float angleDeg)
{
    return CLOUD_FOGBOW_PHASE * (DropletColour(scatter, angleDeg, 120.0, 180.0, CLOUD_DROPLET_UM, 4.0, 2000.0) -
                                 vec3(CLOUD_FOGBOW_MEAN));
}

// The droplets' once-scattered light in colour over the same light in grey (the luminance the cloud march
// gave it), for the scattering cosine mu: the corona within 20 degrees of the sun, the fogbow beyond 120.
vec3 CloudDropletColourFactor(sampler2D diffraction, sampler2D scatter, float mu, float g)
{
    // Between the corona and the fogbow (most of the sky) the light stays white: decided on the cosine,
    // before the angle is taken.
    const float COS_20 = 0.93969262, COS_120 = -0.5;
    if (mu <= COS_20 && mu >= COS_120)
        return vec3(1.0);
    float angle = degrees(acos(clamp(mu, -1.0, 1.0)));
    if (angle < 20.0)
    {
        vec3 c = DropletColour(diffraction, angle, 0.0, 20.0, CLOUD_DROPLET_UM, 1.0, 100.0);
        float luminance = DropletLuminance(c);
        return luminance > 1e-4 ? mix(vec3(1.0), c / luminance, CLOUD_CORONA_SATURATION) : vec3(1.0);
    }
    if (angle > 120.0)
    {
        float phase = CloudPhase(mu, g);
        vec3 bow = CloudFogbowPhase(scatter, angle);
        return max(phase + bow, vec3(0.0)) / max(phase + DropletLuminance(bow), 1e-8);
    }
    return vec3(1.0);
}

#endif
