// Finding a pixel among the slots of another: bit k of the mask is set
// where links[k] equals the target, for the kSlotScanWidth slots from links
// (the weight graph keeps that many entries of padding past its last pixel).
//
// SSE2 is part of every x86-64 processor, so its version is chosen when
// compiling rather than through the table of kernels.h: an indirect call
// would cost more than the scan (two per insertPair). Both versions give
// the same masks.
#pragma once

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace imrestore {
namespace simd {

constexpr int kSlotScanWidth = 16;

inline std::uint32_t slotMatchesScalar(const std::int32_t* links, std::int32_t target)
{
    std::uint32_t matches = 0;
    for (int k = 0; k < kSlotScanWidth; ++k)
        matches |= static_cast<std::uint32_t>(links[k] == target) << k;
    return matches;
}

#if defined(__SSE2__) || defined(_M_X64)
// Four slots per comparison.
inline std::uint32_t slotMatchesSse2(const std::int32_t* links, std::int32_t target)
{
    const __m128i wanted = _mm_set1_epi32(target);
    std::uint32_t matches = 0;
    for (int q = 0; q < kSlotScanWidth / 4; ++q) {
        const __m128i slots = _mm_loadu_si128(reinterpret_cast<const __m128i*>(links + 4 * q));
        const __m128 equal = _mm_castsi128_ps(_mm_cmpeq_epi32(slots, wanted));
        matches |= static_cast<std::uint32_t>(_mm_movemask_ps(equal)) << (4 * q);
    }
    return matches;
}

inline std::uint32_t slotMatches(const std::int32_t* links, std::int32_t target)
{
    return slotMatchesSse2(links, target);
}
#else
inline std::uint32_t slotMatches(const std::int32_t* links, std::int32_t target)
{
    return slotMatchesScalar(links, target);
}
#endif

} // namespace simd
} // namespace imrestore
