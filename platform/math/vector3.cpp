#include "platform/math/vector3.h"

#include "platform/base/runtimeerror.h"

namespace orvel::math
{
float& Vector3::BadIndex()
{
    ORVEL_ASSERT_TEXT(false, "Vector3 index in 0..2");
    return x;
}

void Vector3::Normalise()
{
    // Summed in double so very small and very large vectors neither underflow nor overflow.
    double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    if (!(len > 0.0) || !std::isfinite(len))
        return;
    x = float(x / len);
    y = float(y / len);
    z = float(z / len);
}
} // namespace orvel::math
