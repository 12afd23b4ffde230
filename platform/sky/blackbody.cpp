#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/sky/baseskyinterface.h"

namespace orvel::sky
{
float Sky::Blackbody(float temperatureK, float wavelengthNm)
{
    if (!std::isfinite(temperatureK) || !std::isfinite(wavelengthNm) || temperatureK <= 0.0f || wavelengthNm <= 0.0f)
        return 0.0f;
    constexpr double h = 6.62607015e-34; // Planck constant, J s
    constexpr double c = 2.99792458e8;   // speed of light, m/s
    constexpr double k = 1.380649e-23;   // Boltzmann constant, J/K
    const double lambda = double(wavelengthNm) * 1e-9;
    const double x = h * c / (lambda * k * double(temperatureK));
    // expm1 keeps the long-wavelength (Rayleigh-Jeans) end accurate; a huge x gives infinity and so 0.
    const double denominator = std::expm1(x);
    const double perMetre = 2.0 * h * c * c / std::pow(lambda, 5.0) / denominator;
    const double perNanometre = perMetre * 1e-9;
    if (std::isnan(perNanometre))
        return 0.0f;
    // Beyond the float range (absurdly hot bodies at tiny wavelengths) the largest float stands in.
    return float(std::min(perNanometre, double(std::numeric_limits<float>::max())));
}
} // namespace orvel::sky
