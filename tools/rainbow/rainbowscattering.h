#pragma once
// Light scattered by spherical water droplets, and the two lookup textures the cloud renderer colours
// the scattering of cloud and rain droplets with.
//
// Physics. A droplet of radius a scatters sunlight of wavelength lambda (size parameter x = 2 pi a /
// lambda, refractive index n(lambda) of water):
//   - backwards, by rays reflected off its surface (geometric optics, Fresnel reflectance) and by rays
//     that leave it after one or two internal reflections. Near their extreme deviations those rays
//     make the primary and the secondary rainbow; Airy's theory gives their intensity there as
//     Ai^2(-z) of a cubic wavefront (z grows as x^(2/3) times the angle from the rainbow ray), with
//     supernumerary bows inside the primary and outside the secondary, and it joins the two-ray
//     geometric intensity away from the bow. Large raindrops make narrow, vivid bows; cloud droplets
//     make broad, almost white fogbows.
//   - forwards, by Fraunhofer diffraction round the droplet's outline, I ~ (k a^2)^2 [2 J1(v) / v]^2
//     with v = k a sin(theta): the corona, whose rings shrink as the droplets grow.
// Intensities are r^2 I per unit incident irradiance (square metres per steradian): the sum of the
// reflected and both rainbow contributions, each weighted by the Fresnel transmission along its path
// (unpolarised light, the mean of the two polarisations).
//
// Colour. Each wavelength from 380 to 720 nm (5 nm steps) is weighted by the sun's spectrum (a black
// body at 5778 K) and the CIE 1931 colour matching functions, turned into linear sRGB and divided by the
// sRGB of the sunlight itself, so that scattering independent of wavelength gives (1, 1, 1).
//
// Textures (RGBA 8 bits, alpha 255). Column c covers scattering angles angleMin + (c, c + 1) x (angleMax -
// angleMin) / width, averaged over 16 samples; row r is droplet radius radiusMin (radiusMax /
// radiusMin)^(r / (height - 1)), the smallest droplets in row 0. Each row is divided by its largest
// channel value and stored with a gamma of 1 / 2.2 (the shader reads colour = texel^2.2): a row gives
// the colour and angular shape of the scattering of droplets of that size, relative to its brightest
// angle.
//   "rainbow_scatter.png"              256 x 64: scattering angles 120 to 180 degrees, radii 4 um to 2 mm
//   "rainbow_diffraction_i_vs_a.png"   256 x 64: scattering angles 0 to 20 degrees, radii 1 to 100 um (the
//                                      coronas of cloud droplets; a raindrop's lies inside 0.02 degrees)
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel::rainbow
{
// The refractive index of liquid water at a wavelength in nm (a Cauchy fit to measurements at 20 C,
// within 1e-3 from 380 to 720 nm).
double WaterRefractiveIndex(double wavelengthNm);

// The Airy function Ai(z).
double Airy(double z);

// Fresnel reflectance for light meeting a boundary at `incidence` (radians) from a medium of index n1
// into n2, the mean of the two polarisations, and each polarisation's.
struct Reflectance
{
    double s = 0.0, p = 0.0;
    double Mean() const { return 0.5 * (s + p); }
};
Reflectance FresnelReflectance(double incidence, double n1, double n2);

// The rainbow ray of the order with `internalReflections` reflections (1 primary, 2 secondary) in a
// sphere of index n: where the scattering angle of the emerging rays is extreme.
struct RainbowRay
{
    double impact = 0.0;        // impact parameter u = sin(incidence), as a fraction of the radius
    double angle = 0.0;         // scattering angle (radians from the forward direction)
    double curvature = 0.0;     // d^2 angle / du^2 there; positive for a minimum (light at larger angles)
    double transmission = 0.0;  // fraction of the energy that follows the ray out (unpolarised)
};
RainbowRay FindRainbowRay(int internalReflections, double n);

// r^2 I per unit irradiance (m^2/sr) scattered at `theta` (radians) by a droplet of `radiusUm`:
// external reflection plus the primary and secondary rainbows by Airy theory.
double BackscatteredIntensity(double radiusUm, double wavelengthNm, double theta);
// The same for Fraunhofer diffraction.
double DiffractedIntensity(double radiusUm, double wavelengthNm, double theta);

// The CIE 1931 2-degree colour matching functions (a multi-lobe Gaussian fit).
void ColourMatching(double wavelengthNm, double& x, double& y, double& z);

// Linear sRGB, relative to sunlight, of a scattering whose intensity depends on the wavelength as
// `intensity(wavelengthNm)`.
struct Colour
{
    double r = 0.0, g = 0.0, b = 0.0;
};
template <class F> Colour SpectrumColour(F&& intensity);

struct TextureLayout
{
    int width = 256, height = 64;
    double angleMinDegrees = 0.0, angleMaxDegrees = 0.0;
    double radiusMinUm = 0.0, radiusMaxUm = 0.0;
    double RadiusOfRow(int row) const;
    // The scattering angle (radians) of sample s (0 to samples - 1) of column c.
    double AngleOfSample(int column, int sample, int samples) const;
};
enum class Texture : int
{
    SCATTER = 0,     // "rainbow_scatter.png"
    DIFFRACTION = 1, // "rainbow_diffraction_i_vs_a.png"
};
TextureLayout GetTextureLayout(Texture t);
const char* GetTextureFileName(Texture t);

// One row of a texture: width RGBA texels as stored (8 bits each).
std::vector<uint8_t> MakeTextureRow(Texture t, int row);
// The whole texture, row 0 first.
std::vector<uint8_t> MakeTexture(Texture t);
} // namespace orvel::rainbow

// ---- inline template ----
namespace orvel::rainbow
{
namespace detail
{
constexpr double kFirstWavelengthNm = 380.0;
constexpr double kLastWavelengthNm = 720.0;
constexpr double kWavelengthStepNm = 5.0;
// XYZ of the sun's spectrum times `weight(lambda)` summed over the wavelengths, then linear sRGB.
Colour SunWeightedColour(const std::vector<double>& weights);
int WavelengthCount();
double WavelengthOf(int i);
} // namespace detail

template <class F> Colour SpectrumColour(F&& intensity)
{
    std::vector<double> weights(size_t(detail::WavelengthCount()));
    for (int i = 0; i < detail::WavelengthCount(); ++i)
        weights[size_t(i)] = intensity(detail::WavelengthOf(i));
    return detail::SunWeightedColour(weights);
}
} // namespace orvel::rainbow
