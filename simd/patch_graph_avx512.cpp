// Window weights of 16 lanes (a window column's pixels, or a border pixel's
// candidates): patch distances in two vectors of eight double sums per
// candidate, four candidates at a time, then fastExp(−D / h) of each.
#include "simd/kernels.h"

#if !defined(__AVX512F__)
#error "compile this file with -mavx512f"
#endif

#include <immintrin.h>

// GCC 12 warns about the undefined upper halves its own headers leave in the
// conversions (_mm512_undefined_*); nothing here reads them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace imrestore {
namespace simd {
namespace {

// sum + k·d·d in double, rounded to single and widened back.
inline __m512d addTerms(__m512d sum, __m512d k, __m512d d)
{
    return _mm512_cvtps_pd(_mm512_cvtpd_ps(_mm512_add_pd(sum, _mm512_mul_pd(_mm512_mul_pd(k, d), d))));
}

// fastExp(−distance / h) of eight distances (common/fast_math.h, step by step).
inline __m256 weightsOf(__m512d distance, __m512d h)
{
    const __m512d negative = _mm512_castsi512_pd(
        _mm512_xor_si512(_mm512_castpd_si512(distance), _mm512_set1_epi64(static_cast<long long>(1ULL << 63))));
    const __m512d x = _mm512_div_pd(negative, h);
    const __m512d t = _mm512_add_pd(_mm512_set1_pd(1072632447.0), _mm512_mul_pd(_mm512_set1_pd(1512775.3951951857), x));
    const __mmask8 nonNegative = _mm512_cmp_pd_mask(t, _mm512_setzero_pd(), _CMP_GE_OQ);
    const __m512d clamped = _mm512_maskz_mov_pd(nonNegative, _mm512_min_pd(t, _mm512_set1_pd(2147483647.0)));
    const __m512i pattern = _mm512_slli_epi64(_mm512_cvtepu32_epi64(_mm512_cvttpd_epi32(clamped)), 32);
    return _mm512_cvtpd_ps(_mm512_maskz_mov_pd(nonNegative, _mm512_castsi512_pd(pattern)));
}

template <int Q>
void candidates(const WindowWeights& w, Range n0)
{
    __m512d low[Q], high[Q];
    for (int q = 0; q < Q; ++q)
        low[q] = high[q] = _mm512_setzero_pd();
    const int half = w.patchHalf;
    for (int a = -w.up; a <= w.down; ++a) {
        for (int b = -w.left; b <= w.right; ++b) {
            const __m512d k = _mm512_set1_pd(w.kernel[(a + half) + w.patchSide * (b + half)]);
            const float* centre = w.centre + a + w.rows * b;
            const __m512 own = w.oneCentre ? _mm512_set1_ps(*centre) : _mm512_loadu_ps(centre);
            for (int q = 0; q < Q; ++q) {
                const __m512 d = _mm512_sub_ps(own, _mm512_loadu_ps(centre + w.shift[n0 + q]));
                const __m256 dHigh = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(d), 1));
                low[q] = addTerms(low[q], k, _mm512_cvtps_pd(_mm512_castps512_ps256(d)));
                high[q] = addTerms(high[q], k, _mm512_cvtps_pd(dHigh));
            }
        }
    }
    // The sums hold single-precision values: the distances as fastExp takes them.
    const __m512d h = _mm512_set1_pd(w.h);
    for (int q = 0; q < Q; ++q) {
        _mm256_storeu_ps(w.weights[n0 + q], weightsOf(low[q], h));
        _mm256_storeu_ps(w.weights[n0 + q] + 8, weightsOf(high[q], h));
    }
}

} // namespace

void windowWeightsAvx512(const WindowWeights& w, Range first, Range last)
{
    static_assert(kWindowLanes == 16, "one vector of floats per candidate");
    Range n = first;
    for (; n + 4 <= last; n += 4)
        candidates<4>(w, n);
    for (; n < last; ++n)
        candidates<1>(w, n);
}

} // namespace simd
} // namespace imrestore
