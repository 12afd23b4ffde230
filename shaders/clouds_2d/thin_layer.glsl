// Light through a thin cloud layer of ice crystals, seen from anywhere: a spherical shell (a plane without a
// planet radius) whose vertical optical thickness varies over it. The layer is thin compared with the
// distances it is seen over, so a view ray crosses it as a homogeneous slab: single scattering of the light
// is integrated through the slab in closed form, with the Beer-Lambert extinction of the light's path in
// and of the view path out, and multiple scattering is added as a few further orders with weaker
// extinction, weaker scattering and a less forward phase function (the octave approximation).
#ifndef ORVEL_CLOUDS_2D_THIN_LAYER_GLSL
#define ORVEL_CLOUDS_2D_THIN_LAYER_GLSL

const float THIN_LAYER_PI = 3.14159265358979;
// Geometric thickness of the layer (metres): it bounds the slant path near the horizon and sets how far
// the light's path runs across the layer before it meets a point.
const float THIN_LAYER_THICKNESS = 1000.0;
// Orders of the multiple-scattering approximation and their factors: extinction a^i, scattering b^i,
// phase asymmetry c^i for order i.
const int THIN_LAYER_ORDERS = 3;
const float THIN_LAYER_MS_A = 0.5;
const float THIN_LAYER_MS_B = 0.5;
const float THIN_LAYER_MS_C = 0.5;

// Henyey-Greenstein phase function per steradian, of the cosine of the scattering angle (1 forward).
float HenyeyGreenstein(float cosTheta, float g)
{
    float g2 = g * g;
    return (1.0 - g2) / (4.0 * THIN_LAYER_PI * pow(max(1.0 + g2 - 2.0 * g * cosTheta, 1e-6), 1.5));
}

// Ice crystals: a strong forward lobe of asymmetry g and a weak backward one.
float IcePhase(float cosTheta, float g)
{
    g = clamp(g, -0.99, 0.99);
    return 0.85 * HenyeyGreenstein(cosTheta, g) + 0.15 * HenyeyGreenstein(cosTheta, -0.25);
}

// The cosine of a path's angle to the layer's normal, held at the grazing value of a shell of radius r:
// a path along the layer crosses it over sqrt(2 r H), not an infinite length. r of 0 is a plane.
float SlantCosine(float cosine, float shellRadius)
{
    float grazing = shellRadius > 0.0 ? sqrt(2.0 * THIN_LAYER_THICKNESS / shellRadius) : 0.01;
    return max(abs(cosine), grazing);
}

// The integral over the slab's depth fraction x of the light's and the view's Beer-Lambert factors:
// a and b are the optical depths of the whole light path and the whole view path through the slab.
// Transmission (light and viewer on opposite sides): the light has crossed x, the view 1 - x;
// reflection (the same side): both have crossed x.
float SlabIntegral(float a, float b, bool transmission)
{
    if (transmission)
    {
        float d = a - b;
        if (abs(d) < 1e-4)
            return exp(-0.5 * (a + b));
        return (exp(-b) - exp(-a)) / d;
    }
    float s = a + b;
    return s < 1e-4 ? 1.0 - 0.5 * s : (1.0 - exp(-s)) / s;
}

// Radiance the layer scatters towards the viewer from a light of irradiance E (on a surface facing it).
//   tauView, tauLight  vertical optical thickness of the layer along the view and along the light
//                      (they differ where the light's slant path crosses other parts of the layer)
//   muView, muLight    cosines of the paths to the layer's normal (SlantCosine)
//   cosTheta           cosine of the scattering angle; g the phase function's asymmetry
float ThinLayerScattering(float tauView, float tauLight, float muView, float muLight, float cosTheta, float g,
                          bool transmission)
{
    float L = 0.0;
    float extinctionFactor = 1.0, scatteringFactor = 1.0, asymmetryFactor = 1.0;
    for (int i = 0; i < THIN_LAYER_ORDERS; ++i)
    {
        float a = extinctionFactor * tauLight / muLight;
        float b = extinctionFactor * tauView / muView;
        L += scatteringFactor * IcePhase(cosTheta, g * asymmetryFactor) * (tauView / muView) *
             SlabIntegral(a, b, transmission);
        extinctionFactor *= THIN_LAYER_MS_A;
        scatteringFactor *= THIN_LAYER_MS_B;
        asymmetryFactor *= THIN_LAYER_MS_C;
    }
    return L;
}

#endif
