// The light a keyframe texel records, from two optical depths at the texel (shared by the transfer of
// a keyframe slot and the fluid solver's copy into its target):
//   direct light     exp(-optical depth along the light);
//   secondary light  light scattered more than once, as the octave sum of Wrenninge's approximation:
//                    order n (1 to 3) is b^n exp(-a^n depth) with a = b = 1/2, the depth taken along the
//                    light or, scaled by the light's height above the horizon, down from the top of the
//                    layer, whichever lets more light through;
//   sky light        exp(-depth from the top / 4): diffuse light is mostly scattered forwards by cloud
//                    droplets, so it goes about four times as deep as a beam (the similarity relation,
//                    (1 - g) with g near 0.75 over the sky's directions).
#pragma once

float DirectLight(float lightDepth)
{
    return exp(-lightDepth);
}

float SecondaryLight(float lightDepth, float skyDepth, float lightHeight)
{
    float sum = 0.0;
    float attenuation = 0.5, contribution = 0.5;
    for (int order = 1; order <= 3; ++order)
    {
        sum += contribution * max(exp(-attenuation * lightDepth), lightHeight * exp(-attenuation * skyDepth));
        attenuation *= 0.5;
        contribution *= 0.5;
    }
    return sum;
}

float SkyLight(float skyDepth)
{
    return exp(-0.25 * skyDepth);
}
