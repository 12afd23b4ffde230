// How cloud is lit: the light a sample scatters towards the camera, from the optical depths its keyframe
// texel records (common/keyframe_texture.glsl), counting every order of scattering once. Every pass that
// wants the light inside cloud (the march, the shadow and the ground under it, the queries, the debug
// views) takes it from here.
//
//   single scattering    the sunlight that reaches the sample unscattered, exp(-light depth), times the
//                        droplets' phase function at the scattering angle (the caller's);
//   multiple scattering  the source function of the light scattered two or more times, from the
//                        delta-Eddington solution of the layer the sample lies in.
//
// The delta-Eddington solution. The droplets' phase function p, of mean cosine g and second moment f, is
// taken as a forward spike of weight f (light scattered into it goes on as if unscattered) and a smooth
// rest of asymmetry g' = (g - f) / (1 - f). In the scaled optical depth tau' = (1 - w f) tau and for the
// scaled albedo w' = (1 - f) w / (1 - w f), the diffuse radiance is taken linear in the cosine mu of its
// direction with the downward vertical, L = I0 + I1 mu, and its two moments obey
//     dI1/dtau' = -3 (1 - w') I0 + 3 w' / (4 pi) exp(-tau' / mu0)
//     dI0/dtau' = -(1 - w' g') I1 + 3 w' g' mu0 / (4 pi) exp(-tau' / mu0)
// for a beam of unit irradiance across it, with no diffuse light coming in through the top (or, for the
// sky's light, a diffuse irradiance 1 through it) nor through the base (Marshak's conditions,
// I0 -+ 2/3 I1 = the incoming hemisphere's I0). The solution is a particular part in exp(-tau' / mu0) and a
// homogeneous one in cosh(k tau'), sinh(k tau') / k, k^2 = 3 (1 - w')(1 - w' g'); written in those
// functions it stays well conditioned as the albedo goes to 1 (k to 0).
//
// The source function of the true problem, per unit of optical depth (unscaled), towards a direction whose
// light travels at cosine mu with the downward vertical, is then
//     J = w p(theta) exp(-tau' / mu0) + w (I0 + g I1 mu)
// (the spike's share of the diffuse light, f L, and the rest's, (1 - f)(I0 + g' I1 mu), add up to
// I0 + g I1 mu). Its first term is the light scattered along the spike, which the sample scatters again:
// less the single scattering, exp(-tau / mu0), it is the light scattered forward one or more times; as
// that light is itself spread round the sun's direction, the phase's peak is lowered for it
// (CloudSpikePhase in clouds/droplet_phase.glsl).
//
// A texel of a real cloud is not in a slab: its column is taken as one, with the optical depths above and
// below it, and the sun's beam reaches it through the texel's light depth. The beam's cosine is taken so
// that the slab would give that light depth at that depth below the top (sky depth / light depth): the
// slab's own for a level layer, steeper where the light comes in from the side of a cloud.
#ifndef ORVEL_CLOUD_LIGHTING_GLSL
#define ORVEL_CLOUD_LIGHTING_GLSL

#include "common/keyframe_texture.glsl"
#include "clouds/droplet_phase.glsl"

const float CLOUD_LIGHTING_PI = 3.14159265358979;
// Cloud droplets absorb almost nothing of visible light: they scatter all but about 1e-4 of what they take
// out of a ray.
const float CLOUD_ALBEDO = 0.9999;
// The lowest sun cosine the diffuse light is worked out for (about 2 degrees).
const float CLOUD_LIGHTING_MIN_MU0 = 0.035;

// What the multiple scattering needs, the same for every sample of a ray (MakeCloudLightModel).
struct CloudLightModel
{
    float albedo;       // w
    float meanCosine;   // g of the whole phase function
    float spikeShare;   // f, its second moment
    float scaledAlbedo; // w'
    float depthScale;   // 1 - w f: scaled over true optical depth
    float k;            // the homogeneous solution's decay rate per scaled depth
    float h;            // 2 / (3 (1 - w' g')): Marshak's conditions in terms of the homogeneous parts
    float mu0;          // the sine of the light's elevation
    float viewCosine;   // the cosine of the way the light goes towards the camera with the downward vertical
    float spikePhase;   // the phase of the light scattered along the spike towards the camera
};

// meanCosine, secondMoment: of the phase function; albedo of a droplet (0.999 to 0.99999: cloud droplets in
// visible light); lightDirection: towards the light;
// viewDirection: from the camera; spikePhase: the phase towards the camera of light already scattered
// forward (the lobe applied twice).
CloudLightModel MakeCloudLightModel(float albedo, float meanCosine, float secondMoment, vec3 lightDirection,
                                    vec3 viewDirection, float spikePhase)
{
    CloudLightModel m;
    m.albedo = clamp(albedo, 0.999, 0.99999);
    m.meanCosine = clamp(meanCosine, -0.95, 0.95);
    m.spikeShare = clamp(secondMoment, 0.0, 0.95);
    m.depthScale = 1.0 - m.albedo * m.spikeShare;
    m.scaledAlbedo = (1.0 - m.spikeShare) * m.albedo / m.depthScale;
    float scaledCosine = (m.meanCosine - m.spikeShare) / (1.0 - m.spikeShare);
    float wg = m.scaledAlbedo * scaledCosine;
    m.k = sqrt(3.0 * (1.0 - m.scaledAlbedo) * (1.0 - wg));
    m.h = 2.0 / (3.0 * (1.0 - wg));
    m.mu0 = max(lightDirection.z, CLOUD_LIGHTING_MIN_MU0);
    m.viewCosine = viewDirection.z;
    m.spikePhase = spikePhase;
    return m;
}

// The diffuse light at a texel: the moments I0 (mean radiance) and I1 (3 / (4 pi) x the net downward flux)
// of the sunlight scattered more than the spike, per unit irradiance across the sun's beam, and of the
// sky's light, per unit of its irradiance on the top; and the share of the beam carried along the spike.
struct CloudDiffuseLight
{
    float sunMean, sunFlux;
    float skyMean, skyFlux;
    float spike;    // exp(-tau' / mu0): the beam with the light scattered forward along it
    float beamMu;   // the beam's cosine used for the texel
};

// cosh(k t) and sinh(k t) / k by their series to the sixth power. For the droplets' albedo k is about 0.026
// and the scaled depth of a column at most 0.26 x 64, so k t stays below 0.45 (1.3 at the lowest albedo the
// model takes, 0.999), where the series is exact to 1e-4; it is also free of the cancellation of sinh in
// floats.
vec2 CloudHyperbolic(float k, float t)
{
    float x2 = k * k * t * t;
    return vec2(1.0 + x2 * (0.5 + x2 * (1.0 / 24.0 + x2 / 720.0)), t * (1.0 + x2 * (1.0 / 6.0 + x2 * (1.0 / 120.0 + x2 / 5040.0))));
}

// The diffuse light at a scaled depth x below the top of a column of scaled depth X, for a beam of cosine
// mu whose scaled depth at x is lightX (lightX = x / mu in a level layer).
CloudDiffuseLight CloudSlabDiffuse(CloudLightModel m, float x, float X, float mu, float lightX)
{
    float k = m.k, h = m.h, k2 = k * k;
    vec2 whole = CloudHyperbolic(k, X), here = CloudHyperbolic(k, x);
    float C = whole.x, S = whole.y, c = here.x, s = here.y;
    float det = S + 2.0 * h * C + h * h * k2 * S;
    float bottom = C + h * k2 * S;
    float w = m.scaledAlbedo, g1 = (m.meanCosine - m.spikeShare) / (1.0 - m.spikeShare);
    float oneMinusWg = 1.0 - w * g1;
    // The particular solution's amplitudes: I0 = A exp(-tau' / mu), I1 = B exp(-tau' / mu). B has the factor
    // 1 / (1 - k^2 mu^2), which for the model's albedos (k^2 below 0.0064) is 1 + k^2 mu^2 within 4e-5.
    float B = -(3.0 * w * mu / (4.0 * CLOUD_LIGHTING_PI)) * (1.0 + 3.0 * g1 * (1.0 - w) * mu * mu) * (1.0 + k2 * mu * mu);
    float A = mu * oneMinusWg * B - 3.0 * w * g1 * mu * mu / (4.0 * CLOUD_LIGHTING_PI);
    float e = exp(-lightX);
    // The beam at the base of the column, from its value here; at the top it is 1, the beam's cosine being
    // taken so (CloudTexelDiffuse).
    float eBase = e * exp(-(X - x) / mu);
    float P1 = A + 2.0 / 3.0 * B, P2 = (A - 2.0 / 3.0 * B) * eBase;
    float b = (P1 * bottom - P2) / det;
    float a = h * b - P1;
    CloudDiffuseLight d;
    d.sunMean = a * c + b * s + A * e;
    d.sunFlux = -(a * k2 * s + b * c) * 1.5 * h + B * e;
    // The sky's light: 1 / pi of radiance coming in through the top, no beam.
    float top = 1.0 / CLOUD_LIGHTING_PI;
    float bs = -top * bottom / det;
    float as = h * bs + top;
    d.skyMean = as * c + bs * s;
    d.skyFlux = -(as * k2 * s + bs * c) * 1.5 * h;
    d.spike = e;
    d.beamMu = mu;
    return d;
}

// The beam's cosine for a texel: the slab's for a level layer, the depths' where the light came in from the
// side. A light depth at the end of the texel's range no longer says where the light came from.
float CloudBeamCosine(KeyframeTexel t, float mu0)
{
    const float eps = 0.05;
    float mu = t.lightDepth < 0.95 * KEYFRAME_MAX_DEPTH ? (t.skyDepth + eps * mu0) / (t.lightDepth + eps) : mu0;
    return clamp(mu, CLOUD_LIGHTING_MIN_MU0, 1.0);
}

// The diffuse light at a texel of the cloud.
CloudDiffuseLight CloudTexelDiffuse(KeyframeTexel t, CloudLightModel m)
{
    float mu = CloudBeamCosine(t, m.mu0);
    float s = m.depthScale;
    return CloudSlabDiffuse(m, s * t.skyDepth, s * (t.skyDepth + t.baseDepth), mu, s * t.lightDepth);
}

// Radiance of the sunlight scattered more than once, per unit irradiance across the beam, as the source of a
// scattering event towards the camera (the caller multiplies by the albedo and the scattering depth): the light
// scattered forward along the beam, the diffuse light, and the two together.
float CloudSpikeScattering(CloudDiffuseLight d, float directLight, CloudLightModel m)
{
    return m.spikePhase * max(d.spike - directLight, 0.0);
}

float CloudDiffuseScattering(CloudDiffuseLight d, CloudLightModel m)
{
    return max(d.sunMean + m.meanCosine * d.sunFlux * m.viewCosine, 0.0);
}

float CloudMultipleScattering(CloudDiffuseLight d, float directLight, CloudLightModel m)
{
    return CloudSpikeScattering(d, directLight, m) + CloudDiffuseScattering(d, m);
}

// The same for the sky's light, per unit of the sky's irradiance on a level surface.
float CloudAmbient(CloudDiffuseLight d, CloudLightModel m)
{
    return max(d.skyMean + m.meanCosine * d.skyFlux * m.viewCosine, 0.0);
}

// The diffuse light going down through a level surface at the texel: of the sunlight, as a share of the
// sun's irradiance on a level surface (the forward-scattered light along the beam counted, the direct light
// not), and of the sky's, as a share of its irradiance on the top.
float CloudSunDiffuseDown(CloudDiffuseLight d, float directLight, CloudLightModel m)
{
    float diffuse = CLOUD_LIGHTING_PI * (d.sunMean + 2.0 / 3.0 * d.sunFlux);
    return max((diffuse + d.beamMu * max(d.spike - directLight, 0.0)) / m.mu0, 0.0);
}

float CloudSkyDiffuseDown(CloudDiffuseLight d)
{
    return clamp(CLOUD_LIGHTING_PI * (d.skyMean + 2.0 / 3.0 * d.skyFlux), 0.0, 1.0);
}

// The light a finite cloud loses through its sides. The field above is a level slab's: the diffuse light
// going sideways has come, in the slab, along as much cloud as the column's depths allow at its slant, and
// the diffusion has no side to leak out of. A view ray that came into the cloud through a side (less depth
// crossed, counted down the vertical, than the column holds on the camera's side) says the cloud ends there,
// and two things follow for the diffuse light the sample scatters towards the camera:
//   - the light going towards the camera was gathered along the cloud behind the sample, not along the
//     slab's path: it builds up as 1 - exp(-scaled depth) over that path. The cloud behind is taken as
//     deep as its mean chord, 4 V / S of a body as wide as its column is deep (2/3 of a cube's side), in
//     units of the column's depth;
//   - diffusion near the side: the field falls towards the side face as it does towards the top and base of
//     the slab, to zero at the extrapolated boundary a distance h (Marshak's) outside it; across the side it
//     follows 1 - exp(-kappa (x + h)), the lowest mode of the column (kappa = pi / its extrapolated depth),
//     the column's depth here being twice the sample's depth below its nearer face, top or base, so that
//     the side's reach shrinks into the corners where the slab's field is already low.
// Where the light itself came in through the side the camera looks at (at a low sun, the face towards it),
// that side is where the diffuse light is made, and it shows the light the cloud sends back; there only the
// first of the two holds. A slab, and any ray that came in through a top or a base, is left as it was.
const float CLOUD_CHORD_OVER_DEPTH = 2.0 / 3.0;

// 1 - exp(-n / d) for n, d >= 0, by the (2, 2) Pade form u (6 + u) / (6 + 4 u + u^2), u = n / d, within 1% up
// to u = 1.2 and 5% at u = 3, taken as 1 beyond; as its numerator and denominator, so that a quotient of two
// costs one division instead of two exps and two divisions (each costs the march on the software rasteriser).
vec2 CloudOneMinusExpParts(float n, float d)
{
    n = min(n, 3.0 * d);
    return vec2(n * (6.0 * d + n), 6.0 * d * d + 4.0 * n * d + n * n);
}

// What CloudSideEscape needs of a view ray, the same for all its samples.
struct CloudSideRay
{
    float mu;            // the view's cosine (CloudLightModel::viewCosine)
    float across;        // the sine of the view's angle with the vertical
    float rampWidth;     // the deficit of depth over which a side comes in, and its inverse
    float inverseRamp;
    float stepDepth;     // the optical depth of one cell of full cloud
};

// stepDepth: the optical depth of one cell of full cloud (the march's transmittance lags a step behind the
// sample, and a face is blurred over a cell).
CloudSideRay MakeCloudSideRay(CloudLightModel m, float stepDepth)
{
    CloudSideRay r;
    r.mu = m.viewCosine;
    r.across = sqrt(max(1.0 - r.mu * r.mu, 0.0));
    r.stepDepth = stepDepth;
    r.rampWidth = 0.05 + (0.5 + abs(r.mu)) * stepDepth;
    r.inverseRamp = 1.0 / r.rampWidth;
    return r;
}

// The share of the diffuse light towards the camera that a finite cloud keeps, for a sample at an optical
// depth frontDepth along the view ray from the camera (negative: the camera is in the cloud, and no side lies
// between them); level: 1 where the light came down through the column, 0 where it came in through a side.
float CloudSideEscape(CloudLightModel m, CloudSideRay r, KeyframeTexel t, float frontDepth, float level)
{
    float a = abs(r.mu);
    // Rays going up came in from below: the column's depth on the camera's side, and behind the sample.
    float cameraSide = r.mu > 0.0 ? t.baseDepth : t.skyDepth;
    float behind = r.mu > 0.0 ? t.skyDepth : t.baseDepth;
    float deficit = cameraSide - frontDepth * a;
    float tolerance = 0.05 + 0.05 * cameraSide + (0.5 + a) * r.stepDepth * t.density;
    float side = frontDepth < 0.0 ? 0.0 : clamp((deficit - tolerance) * r.inverseRamp, 0.0, 1.0);
    float s = m.depthScale;
    // Gathered along the chord, over gathered along the slab's path (behind / a).
    float chord = CLOUD_CHORD_OVER_DEPTH * s * (t.skyDepth + t.baseDepth);
    vec2 g = CloudOneMinusExpParts(chord, 1.0), p = CloudOneMinusExpParts(s * behind, a);
    float gathered = min(g.x * p.y / max(g.y * p.x, 1e-12), 1.0);
    // The field across the side: 1 - exp(-kappa (x + h)), kappa = pi / (2 (z + h)).
    float x = s * frontDepth * r.across;
    float z = s * min(t.skyDepth, t.baseDepth);
    float field = 1.0 - exp(-CLOUD_LIGHTING_PI * (x + m.h) / (2.0 * (z + m.h)));
    return mix(1.0, mix(1.0, field, level) * gathered, side);
}

// The table of multiply-scattered light (clouds/render/cloudscatteringtable.h says what it holds; these are
// its axes; the renderer keeps its slice at the frame's sun). Where the march has it and the light came down
// through the column above, the light scattered more than once towards the camera is read from it instead of
// the two-stream field above, whose angular shape (linear in the cosine, no azimuth) is too coarse for what
// leaves a cloud near the horizon and round the sun. The table is made by Monte Carlo for
// the keyframe's default asymmetry; for others the optical depths are scaled by the similarity relation,
// (1 - g) / (1 - g0) of the mean cosines. The light scattered forward along the beam is not in it: that is the
// spike of the delta-Eddington model, added from the texel's own light depth (CloudTableSpike).
const float CLOUD_TABLE_DEPTH_NODES = 24.0;
const float CLOUD_TABLE_THICKNESS_NODES = 20.0;
const float CLOUD_TABLE_VIEW_NODES = 25.0;
const float CLOUD_TABLE_MIN_THICKNESS = 0.0625;
const float CLOUD_TABLE_MAX_THICKNESS = 64.0;
const float CLOUD_TABLE_DEPTH_SCALE = 0.05;
const float CLOUD_TABLE_ASYMMETRY = 0.87;

uniform sampler3D cloudScatteringTexture;

// acos within 7e-5 radians (a polynomial in x times sqrt(1 - x), mirrored for negative x): the table's
// view and sun axes are uniform in angle, and the library's acos and asin cost several times as much on
// the software rasteriser.
float CloudFastAcos(float x)
{
    float a = abs(x);
    float r = sqrt(max(1.0 - a, 0.0)) * (1.5707288 + a * (-0.2121144 + a * (0.0742610 - 0.0187293 * a)));
    return x >= 0.0 ? r : CLOUD_LIGHTING_PI - r;
}

// What the table's reads need of a ray, the same for all its samples: the table is read for a level slab lit
// at the sun's cosine, whose slice the renderer keeps in cloudScatteringTexture (depth, thickness, view), so the
// view's coordinate and the azimuth's terms are the ray's.
struct CloudTableRay
{
    float view;       // the view's texture coordinate
    vec2 azimuth;     // the weights of the azimuth's first and second terms
    float depthScale; // the similarity relation's scale of optical depths
};

// viewDirection: from the camera; lightDirection: towards the light; g: the keyframe's forward asymmetry.
CloudTableRay MakeCloudTableRay(vec3 viewDirection, vec3 lightDirection, float g)
{
    CloudTableRay r;
    // The light goes towards the camera (-view): its cosine with the upward vertical, and its azimuth from the
    // beam's (-sun) about it.
    float mu = clamp(-viewDirection.z, -1.0, 1.0);
    vec2 viewAcross = viewDirection.xy, sunAcross = lightDirection.xy;
    float across = dot(viewAcross, viewAcross) * dot(sunAcross, sunAcross);
    float cosAzimuth = across > 1e-12 ? clamp(dot(viewAcross, sunAcross) * inversesqrt(across), -1.0, 1.0) : 1.0;
    r.view = (CloudFastAcos(mu) * ((CLOUD_TABLE_VIEW_NODES - 1.0) / CLOUD_LIGHTING_PI) + 0.5) / CLOUD_TABLE_VIEW_NODES;
    float c1 = 2.0 * cosAzimuth;
    r.azimuth = vec2(c1, (c1 * cosAzimuth - 1.0) * 2.0);
    r.depthScale = (1.0 - CloudPhaseMeanCosine(clamp(g, -0.95, 0.95))) / (1.0 - CloudPhaseMeanCosine(CLOUD_TABLE_ASYMMETRY));
    return r;
}

// From the table, per unit irradiance across the beam (x: the sunlight scattered more than once less the
// spike's, may be negative) and per unit of the sky's irradiance (y), at a depth skyDepth in a level column of
// skyDepth + baseDepth lit at the sun's cosine. One read: the hardware interpolates depth, thickness and view.
vec2 CloudTableSource(CloudTableRay r, float skyDepth, float baseDepth)
{
    float T = r.depthScale * (skyDepth + baseDepth);
    float Tc = clamp(T, CLOUD_TABLE_MIN_THICKNESS, CLOUD_TABLE_MAX_THICKNESS);
    // A column thinner than the table's thinnest is its thinnest scaled down (its light scattered more
    // than once goes with the thickness); depths go with the column.
    float t = r.depthScale * skyDepth * Tc / max(T, 1e-6);
    float halfT = 0.5 * Tc;
    float v = log(1.0 + min(t, Tc - t) / CLOUD_TABLE_DEPTH_SCALE) / log(1.0 + halfT / CLOUD_TABLE_DEPTH_SCALE);
    float u = t <= halfT ? 0.5 * v : 1.0 - 0.5 * v;
    float uT = log(Tc / CLOUD_TABLE_MIN_THICKNESS) / log(CLOUD_TABLE_MAX_THICKNESS / CLOUD_TABLE_MIN_THICKNESS);
    vec2 c = (vec2(u * (CLOUD_TABLE_DEPTH_NODES - 1.0), uT * (CLOUD_TABLE_THICKNESS_NODES - 1.0)) + 0.5) /
             vec2(CLOUD_TABLE_DEPTH_NODES, CLOUD_TABLE_THICKNESS_NODES);
    vec4 s = textureLod(cloudScatteringTexture, vec3(c, r.view), 0.0);
    return min(T / CLOUD_TABLE_MIN_THICKNESS, 1.0) * vec2(s.x + r.azimuth.x * s.y + r.azimuth.y * s.z, s.w);
}

// The spike's light that the table leaves out, scattered towards the camera: the beam dimmed by the scaled
// light depth, less the direct light (which the single scattering counts), with the spike's phase.
float CloudTableSpike(CloudLightModel m, float lightDepth, float directLight)
{
    return m.spikePhase * max(exp(-m.depthScale * lightDepth) - directLight, 0.0);
}

// The model for a pass that has no view ray (the shadow, the queries, the debug views): the keyframe's
// asymmetry g, the light's direction.
CloudLightModel MakeCloudTexelLightModel(float g, vec3 lightDirection)
{
    g = clamp(g, -0.95, 0.95);
    return MakeCloudLightModel(CLOUD_ALBEDO, CloudPhaseMeanCosine(g), CloudPhaseSecondMoment(g), lightDirection,
                               vec3(0.0), 0.0);
}

#endif
