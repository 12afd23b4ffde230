// The texel layout of the rain map "Clouds: rain_map" (RGBA8, half the cloud grid's width and length).
// Texel (u, v) covers the columns of box fractions (u, v) of the cloud layer (the cloud shadow record's
// transform takes world metres there):
//
//   r  rain: the keyframe's precipitation where rain falls from the cloud above, within the rain region
//   g  where rain falls: 1 where the cloud above is thick enough (the rain threshold, a fraction of the
//      layer's height, and one more layer to reach full rain); 0 everywhere while nothing precipitates
//   b  the cloud's thickness above: the fraction of the layer's height filled with cloud
//   a  1
#ifndef ORVEL_RAIN_MAP_GLSL
#define ORVEL_RAIN_MAP_GLSL

struct RainMapTexel
{
    float rain;
    float rainFalls;
    float cloudThickness;
};

RainMapTexel DecodeRainMapTexel(vec4 v)
{
    RainMapTexel t;
    t.rain = v.r;
    t.rainFalls = v.g;
    t.cloudThickness = v.b;
    return t;
}

#endif
