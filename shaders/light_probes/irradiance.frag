// A light probe shown as the irradiance it gives: each pixel of the panel is a direction of the panel's view,
// and shows the cosine-weighted integral of the probe's radiance about that direction, from its
// spherical-harmonics coefficients (the real, orthonormal basis) convolved with the clamped cosine lobe
// (Ramamoorthi and Hanrahan: A_0 = pi, A_1 = 2 pi / 3, A_2 = pi / 4, zero for odd l above 1, and the
// closed form for even l). Outside the panel nothing is written.
#include "light_probe_constants.glsl"

in vec2 texCoords;
out vec4 colour;

const float PI = 3.14159265358979;

// The clamped cosine's coefficient of band l.
float CosineLobe(int l)
{
    if (l == 0)
        return PI;
    if (l == 1)
        return 2.0 * PI / 3.0;
    if ((l & 1) == 1)
        return 0.0;
    // 2 pi (-1)^(l/2 - 1) / ((l + 2)(l - 1)) * l! / (2^l ((l/2)!)^2)
    float ratio = 1.0;
    for (int k = 1; k <= l / 2; ++k)
        ratio *= float(l / 2 + k) / (4.0 * float(k));
    float s = ((l / 2) & 1) == 1 ? 1.0 : -1.0;
    return 2.0 * PI * s / (float(l + 2) * float(l - 1)) * ratio;
}

// The associated Legendre polynomial P_l^m(x), m >= 0, by the standard recurrences.
float Legendre(int l, int m, float x)
{
    float pmm = 1.0;
    if (m > 0)
    {
        float s = sqrt(max((1.0 - x) * (1.0 + x), 0.0));
        float f = 1.0;
        for (int i = 1; i <= m; ++i)
        {
            pmm *= -f * s;
            f += 2.0;
        }
    }
    if (l == m)
        return pmm;
    float pmmp1 = x * float(2 * m + 1) * pmm;
    if (l == m + 1)
        return pmmp1;
    float pll = 0.0;
    for (int ll = m + 2; ll <= l; ++ll)
    {
        pll = (x * float(2 * ll - 1) * pmmp1 - float(ll + m - 1) * pmm) / float(ll - m);
        pmm = pmmp1;
        pmmp1 = pll;
    }
    return pll;
}

float Factorial(int n)
{
    float f = 1.0;
    for (int i = 2; i <= n; ++i)
        f *= float(i);
    return f;
}

// The real spherical harmonic Y_l^m of a unit direction (z up).
float SH(int l, int m, vec3 d)
{
    int am = abs(m);
    float k = sqrt(float(2 * l + 1) / (4.0 * PI) * Factorial(l - am) / Factorial(l + am));
    float p = Legendre(l, am, clamp(d.z, -1.0, 1.0));
    float phi = atan(d.y, d.x);
    if (m == 0)
        return k * p;
    if (m > 0)
        return sqrt(2.0) * k * cos(float(m) * phi) * p;
    return sqrt(2.0) * k * sin(float(am) * phi) * p;
}

void main()
{
    vec2 local = (texCoords - panelRect.xy) / max(panelRect.zw, vec2(1e-6));
    if (any(lessThan(local, vec2(0.0))) || any(greaterThan(local, vec2(1.0))))
        discard;
    vec4 clip = vec4(local * 2.0 - 1.0, 1.0, 1.0);
    vec4 world = invViewProj * clip;
    vec3 d = normalize(world.xyz / (abs(world.w) > 1e-12 ? world.w : 1.0));
    vec3 irradiance = vec3(0.0);
    int bands = clamp(numSHBands, 0, 16);
    for (int l = 0; l < bands; ++l)
    {
        float a = CosineLobe(l);
        if (a == 0.0)
            continue;
        for (int m = -l; m <= l; ++m)
            irradiance += a * basisBuffer_data[l * l + l + m].rgb * SH(l, m, d);
    }
    colour = vec4(max(irradiance, vec3(0.0)) * exposure, 1.0);
}
