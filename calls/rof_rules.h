// What the ROF denoiser accepts, for every host, once the host has read an
// M×N double image and the two settings.
#pragma once

#include "calls/refusal.h"
#include "tv/rof_denoise.h"

#include <cmath>
#include <cstddef>

// `muName` and `toleranceName` are the host's names of the settings.
inline Refusal checkRofCall(std::ptrdiff_t M, std::ptrdiff_t N, double mu, double tolerance, const char* muName,
                            const char* toleranceName)
{
    if (M < 2 || N < 2)
        return refuse(Reason::invalidArgument, "The image must have at least two rows and two columns (it is %td by %td).",
                      M, N);
    if (!(std::isfinite(mu) && mu > 0.0))
        return refuse(Reason::invalidArgument, "%s must be finite and above 0 (it is %g).", muName, mu);
    if (mu < imrestore::kSmallestRofMu || mu > imrestore::kLargestRofMu)
        return refuse(Reason::invalidArgument,
                      "%s must lie between %g and %g (it is %g): outside, the iteration leaves the range of normal "
                      "doubles.",
                      muName, imrestore::kSmallestRofMu, imrestore::kLargestRofMu, mu);
    if (!(std::isfinite(tolerance) && tolerance >= imrestore::kSmallestRofTolerance))
        return refuse(Reason::invalidArgument,
                      "%s must be finite and at least %g (it is %g): the relative change of double-precision iterates "
                      "may settle above smaller values and the iteration would not end.",
                      toleranceName, imrestore::kSmallestRofTolerance, tolerance);
    return {};
}
