// Light scattered by spherical water droplets: geometric reflection, Airy rainbows and Fraunhofer
// diffraction, their colours under sunlight, and the rows of the two lookup textures.
#include "tools/rainbow/rainbowscattering.h"
#include "platform/sky/baseskyinterface.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvel::rainbow
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kSunTemperatureK = 5778.0;
constexpr int kSamplesPerColumn = 16;
constexpr double kGamma = 2.2;

double Radians(double degrees)
{
    return degrees * kPi / 180.0;
}

// The scattering angle, 0 to pi, of the ray with impact parameter u that leaves a sphere of index n after
// k internal reflections: its deviation 2 (i - r) + k (pi - 2 r), folded.
double ScatteringAngle(int k, double n, double u)
{
    const double i = std::asin(u), r = std::asin(u / n);
    const double deviation = 2.0 * (i - r) + k * (kPi - 2.0 * r);
    return std::acos(std::cos(deviation));
}

// The rainbow rays of orders 1 and 2 at each wavelength of the colour sums.
struct WavelengthRays
{
    double wavelengthNm = 0.0;
    double n = 0.0;
    RainbowRay rays[2];
};

const std::vector<WavelengthRays>& RaysPerWavelength()
{
    static const std::vector<WavelengthRays> table = [] {
        std::vector<WavelengthRays> t;
        for (int i = 0; i < detail::WavelengthCount(); ++i)
        {
            WavelengthRays w;
            w.wavelengthNm = detail::WavelengthOf(i);
            w.n = WaterRefractiveIndex(w.wavelengthNm);
            w.rays[0] = FindRainbowRay(1, w.n);
            w.rays[1] = FindRainbowRay(2, w.n);
            t.push_back(w);
        }
        return t;
    }();
    return table;
}

// r^2 I of one rainbow order by Airy theory. Near the rainbow ray the scattering angle is
// theta_R + c s^2 / 2 in the impact parameter's offset s (c = curvature / a^2), so the phase over the
// emerging wavefront is cubic and the far field along the bow is the Airy integral:
//   r^2 I = T (2 pi b k / sin theta_R) Ai^2(z) / alpha^2,  alpha = (k |c| / 2)^(1/3),
//   z = k (theta_R - theta) / alpha  (on the lit side z < 0).
// Far from the bow on the lit side the mean of Ai^2 gives back the two rays of geometric optics.
double AiryRainbow(const RainbowRay& ray, double radiusM, double wavenumber, double theta)
{
    const double c = std::abs(ray.curvature) / (radiusM * radiusM);
    const double alpha = std::cbrt(wavenumber * c / 2.0);
    const double offset = ray.curvature > 0.0 ? ray.angle - theta : theta - ray.angle;
    const double z = wavenumber * offset / alpha;
    const double ai = Airy(z);
    const double b = ray.impact * radiusM;
    return ray.transmission * (2.0 * kPi * b * wavenumber / std::sin(ray.angle)) * ai * ai / (alpha * alpha);
}

double Lobe(double x, double mu, double sigmaBelow, double sigmaAbove)
{
    const double t = (x - mu) / (x < mu ? sigmaBelow : sigmaAbove);
    return std::exp(-0.5 * t * t);
}

void XyzToLinearSrgb(double X, double Y, double Z, double& r, double& g, double& b)
{
    r = 3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z;
    g = -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z;
    b = 0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z;
}
} // namespace

double WaterRefractiveIndex(double wavelengthNm)
{
    const double um = wavelengthNm / 1000.0;
    return 1.3240 + 0.003046 / (um * um);
}

double Airy(double z)
{
    // Large |z|: the asymptotic forms with their first corrections (relative error below 1e-5 from
    // |z| = 8 on); otherwise the Bessel-function forms.
    if (z > 8.0)
    {
        const double zeta = 2.0 / 3.0 * z * std::sqrt(z);
        return std::exp(-zeta) / (2.0 * std::sqrt(kPi) * std::pow(z, 0.25)) *
               (1.0 - 5.0 / (72.0 * zeta) + 385.0 / (10368.0 * zeta * zeta));
    }
    if (z < -8.0)
    {
        const double x = -z;
        const double zeta = 2.0 / 3.0 * x * std::sqrt(x);
        const double P = 1.0 - 385.0 / (10368.0 * zeta * zeta);
        const double Q = 5.0 / (72.0 * zeta);
        const double phase = zeta + kPi / 4.0;
        return (std::sin(phase) * P - std::cos(phase) * Q) / (std::sqrt(kPi) * std::pow(x, 0.25));
    }
    if (std::abs(z) < 1e-12)
        return 0.35502805388781723926;
    if (z > 0.0)
    {
        // Ai(z) = sqrt(z / 3) K_1/3(zeta) / pi.
        const double zeta = 2.0 / 3.0 * z * std::sqrt(z);
        return std::sqrt(z / 3.0) * std::cyl_bessel_k(1.0 / 3.0, zeta) / kPi;
    }
    // Ai(-x) = sqrt(x) / 3 (J_1/3(zeta) + J_-1/3(zeta)), J_-1/3 = (J_1/3 - sqrt 3 Y_1/3) / 2.
    const double x = -z;
    const double zeta = 2.0 / 3.0 * x * std::sqrt(x);
    const double j = std::cyl_bessel_j(1.0 / 3.0, zeta), y = std::cyl_neumann(1.0 / 3.0, zeta);
    return std::sqrt(x) / 3.0 * (1.5 * j - 0.5 * std::sqrt(3.0) * y);
}

Reflectance FresnelReflectance(double incidence, double n1, double n2)
{
    Reflectance R;
    const double s = n1 / n2 * std::sin(incidence);
    if (s >= 1.0)
    {
        R.s = R.p = 1.0;
        return R;
    }
    const double ci = std::cos(incidence), ct = std::sqrt(1.0 - s * s);
    const double rs = (n1 * ci - n2 * ct) / (n1 * ci + n2 * ct);
    const double rp = (n1 * ct - n2 * ci) / (n1 * ct + n2 * ci);
    R.s = rs * rs;
    R.p = rp * rp;
    return R;
}

RainbowRay FindRainbowRay(int k, double n)
{
    RainbowRay ray;
    // d(deviation)/di = 0: cos^2 i = (n^2 - 1) / (k (k + 2)).
    const double c2 = (n * n - 1.0) / double(k * (k + 2));
    const double incidence = std::acos(std::sqrt(std::clamp(c2, 0.0, 1.0)));
    ray.impact = std::sin(incidence);
    ray.angle = ScatteringAngle(k, n, ray.impact);
    const double h = 1e-4;
    ray.curvature = (ScatteringAngle(k, n, ray.impact + h) - 2.0 * ray.angle + ScatteringAngle(k, n, ray.impact - h)) /
                    (h * h);
    // In through the surface, k reflections inside, out again; per polarisation.
    const double refraction = std::asin(ray.impact / n);
    const Reflectance in = FresnelReflectance(incidence, 1.0, n);
    const Reflectance inside = FresnelReflectance(refraction, n, 1.0);
    const double ts = (1.0 - in.s) * std::pow(inside.s, k) * (1.0 - inside.s);
    const double tp = (1.0 - in.p) * std::pow(inside.p, k) * (1.0 - inside.p);
    ray.transmission = 0.5 * (ts + tp);
    return ray;
}

namespace
{
double Backscattered(const WavelengthRays& w, double radiusM, double theta)
{
    const double wavenumber = 2.0 * kPi / (w.wavelengthNm * 1e-9);
    // Reflection off the outside: r^2 I = a^2 R(i) / 4 with incidence i = (pi - theta) / 2.
    const double incidence = 0.5 * (kPi - theta);
    double I = radiusM * radiusM / 4.0 * FresnelReflectance(incidence, 1.0, w.n).Mean();
    for (const RainbowRay& ray : w.rays)
        I += AiryRainbow(ray, radiusM, wavenumber, theta);
    return I;
}

double Diffracted(double wavelengthNm, double radiusM, double theta)
{
    const double wavenumber = 2.0 * kPi / (wavelengthNm * 1e-9);
    const double v = wavenumber * radiusM * std::sin(theta);
    const double pattern = std::abs(v) < 1e-8 ? 1.0 : 2.0 * std::cyl_bessel_j(1.0, v) / v;
    const double peak = wavenumber * radiusM * radiusM / 2.0;
    return peak * peak * pattern * pattern;
}

const WavelengthRays& RaysAt(double wavelengthNm)
{
    const auto& table = RaysPerWavelength();
    const int i = int(std::lround((wavelengthNm - detail::kFirstWavelengthNm) / detail::kWavelengthStepNm));
    if (i >= 0 && i < int(table.size()) && table[size_t(i)].wavelengthNm == wavelengthNm)
        return table[size_t(i)];
    static thread_local WavelengthRays other;
    other.wavelengthNm = wavelengthNm;
    other.n = WaterRefractiveIndex(wavelengthNm);
    other.rays[0] = FindRainbowRay(1, other.n);
    other.rays[1] = FindRainbowRay(2, other.n);
    return other;
}
} // namespace

double BackscatteredIntensity(double radiusUm, double wavelengthNm, double theta)
{
    return Backscattered(RaysAt(wavelengthNm), radiusUm * 1e-6, theta);
}

double DiffractedIntensity(double radiusUm, double wavelengthNm, double theta)
{
    return Diffracted(wavelengthNm, radiusUm * 1e-6, theta);
}

void ColourMatching(double l, double& x, double& y, double& z)
{
    x = 1.056 * Lobe(l, 599.8, 37.9, 31.0) + 0.362 * Lobe(l, 442.0, 16.0, 26.7) - 0.065 * Lobe(l, 501.1, 20.4, 26.2);
    y = 0.821 * Lobe(l, 568.8, 46.9, 40.5) + 0.286 * Lobe(l, 530.9, 16.3, 31.1);
    z = 1.217 * Lobe(l, 437.0, 11.8, 36.0) + 0.681 * Lobe(l, 459.0, 26.0, 13.8);
}

namespace detail
{
int WavelengthCount()
{
    return int((kLastWavelengthNm - kFirstWavelengthNm) / kWavelengthStepNm) + 1;
}

double WavelengthOf(int i)
{
    return kFirstWavelengthNm + kWavelengthStepNm * i;
}

Colour SunWeightedColour(const std::vector<double>& weights)
{
    double X = 0, Y = 0, Z = 0, Xs = 0, Ys = 0, Zs = 0;
    for (int i = 0; i < WavelengthCount(); ++i)
    {
        const double l = WavelengthOf(i);
        const double sun = double(orvel::sky::Sky::Blackbody(float(kSunTemperatureK), float(l)));
        double x, y, z;
        ColourMatching(l, x, y, z);
        const double w = i < int(weights.size()) ? weights[size_t(i)] : 0.0;
        X += w * sun * x;
        Y += w * sun * y;
        Z += w * sun * z;
        Xs += sun * x;
        Ys += sun * y;
        Zs += sun * z;
    }
    Colour c, s;
    XyzToLinearSrgb(X, Y, Z, c.r, c.g, c.b);
    XyzToLinearSrgb(Xs, Ys, Zs, s.r, s.g, s.b);
    c.r /= s.r;
    c.g /= s.g;
    c.b /= s.b;
    return c;
}
} // namespace detail

double TextureLayout::RadiusOfRow(int row) const
{
    const double t = height > 1 ? double(row) / double(height - 1) : 0.0;
    return radiusMinUm * std::pow(radiusMaxUm / radiusMinUm, t);
}

double TextureLayout::AngleOfSample(int column, int sample, int samples) const
{
    const double f = (double(column) + (double(sample) + 0.5) / double(samples)) / double(width);
    return Radians(angleMinDegrees + f * (angleMaxDegrees - angleMinDegrees));
}

TextureLayout GetTextureLayout(Texture t)
{
    TextureLayout l;
    if (t == Texture::SCATTER)
    {
        l.angleMinDegrees = 120.0;
        l.angleMaxDegrees = 180.0;
        l.radiusMinUm = 4.0;
        l.radiusMaxUm = 2000.0;
    }
    else
    {
        l.angleMinDegrees = 0.0;
        l.angleMaxDegrees = 20.0;
        l.radiusMinUm = 1.0;
        l.radiusMaxUm = 100.0;
    }
    return l;
}

const char* GetTextureFileName(Texture t)
{
    return t == Texture::SCATTER ? "rainbow_scatter.png" : "rainbow_diffraction_i_vs_a.png";
}

std::vector<uint8_t> MakeTextureRow(Texture t, int row)
{
    const TextureLayout layout = GetTextureLayout(t);
    const double radiusM = layout.RadiusOfRow(row) * 1e-6;
    const auto& rays = RaysPerWavelength();
    std::vector<Colour> colours(size_t(layout.width));
    std::vector<double> weights(rays.size());
    double largest = 0.0;
    for (int c = 0; c < layout.width; ++c)
    {
        std::fill(weights.begin(), weights.end(), 0.0);
        for (int s = 0; s < kSamplesPerColumn; ++s)
        {
            const double theta = layout.AngleOfSample(c, s, kSamplesPerColumn);
            for (size_t i = 0; i < rays.size(); ++i)
                weights[i] += (t == Texture::SCATTER ? Backscattered(rays[i], radiusM, theta)
                                                      : Diffracted(rays[i].wavelengthNm, radiusM, theta)) /
                              kSamplesPerColumn;
        }
        Colour& colour = colours[size_t(c)];
        colour = detail::SunWeightedColour(weights);
        // Saturated spectral colours lie outside sRGB: their negative parts are dropped.
        colour.r = std::max(colour.r, 0.0);
        colour.g = std::max(colour.g, 0.0);
        colour.b = std::max(colour.b, 0.0);
        largest = std::max({largest, colour.r, colour.g, colour.b});
    }
    std::vector<uint8_t> texels(size_t(layout.width) * 4);
    auto encode = [largest](double v) {
        const double e = largest > 0.0 ? std::pow(v / largest, 1.0 / kGamma) : 0.0;
        return uint8_t(std::lround(std::clamp(e, 0.0, 1.0) * 255.0));
    };
    for (int c = 0; c < layout.width; ++c)
    {
        const Colour& colour = colours[size_t(c)];
        texels[size_t(4 * c + 0)] = encode(colour.r);
        texels[size_t(4 * c + 1)] = encode(colour.g);
        texels[size_t(4 * c + 2)] = encode(colour.b);
        texels[size_t(4 * c + 3)] = 255;
    }
    return texels;
}

std::vector<uint8_t> MakeTexture(Texture t)
{
    const TextureLayout layout = GetTextureLayout(t);
    std::vector<uint8_t> texels;
    texels.reserve(size_t(layout.width) * size_t(layout.height) * 4);
    for (int r = 0; r < layout.height; ++r)
    {
        const std::vector<uint8_t> row = MakeTextureRow(t, r);
        texels.insert(texels.end(), row.begin(), row.end());
    }
    return texels;
}
} // namespace orvel::rainbow
