/*
 * Gives each element index a sign, +1 or −1, from the fractional part of a scaled sine, so every
 * call repeats one pattern.
 */
#include "recipes/sure_probe.h"

#include <cmath>

namespace imrestore {

double sureProbeAt(std::size_t e)
{
    const double x = std::sin(static_cast<double>(e + 1) * 12.9898 + 78.233) * 43758.5453;
    return x - std::floor(x) >= 0.5 ? 1.0 : -1.0;
}

void fillSureProbe(double* probe, std::size_t count)
{
    for (std::size_t e = 0; e < count; ++e)
        probe[e] = sureProbeAt(e);
}

} // namespace imrestore
