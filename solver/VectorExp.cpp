#include "solver/VectorExp.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include <immintrin.h>

namespace {

// 2^(i/32) rounded to double.
constexpr double kPowers[32] = {
    0x1.0000000000000p+0, 0x1.059b0d3158574p+0, 0x1.0b5586cf9890fp+0, 0x1.11301d0125b51p+0,
    0x1.172b83c7d517bp+0, 0x1.1d4873168b9aap+0, 0x1.2387a6e756238p+0, 0x1.29e9df51fdee1p+0,
    0x1.306fe0a31b715p+0, 0x1.371a7373aa9cbp+0, 0x1.3dea64c123422p+0, 0x1.44e086061892dp+0,
    0x1.4bfdad5362a27p+0, 0x1.5342b569d4f82p+0, 0x1.5ab07dd485429p+0, 0x1.6247eb03a5585p+0,
    0x1.6a09e667f3bcdp+0, 0x1.71f75e8ec5f74p+0, 0x1.7a11473eb0187p+0, 0x1.82589994cce13p+0,
    0x1.8ace5422aa0dbp+0, 0x1.93737b0cdc5e5p+0, 0x1.9c49182a3f090p+0, 0x1.a5503b23e255dp+0,
    0x1.ae89f995ad3adp+0, 0x1.b7f76f2fb5e47p+0, 0x1.c199bdd85529cp+0, 0x1.cb720dcef9069p+0,
    0x1.d5818dcfba487p+0, 0x1.dfc97337b9b5fp+0, 0x1.ea4afa2a490dap+0, 0x1.f50765b6e4540p+0};

// The table the method indexes: the bits of 2^(i/32) less i << 47, so that
// adding k << 47 for k = 32 m + i scales it by 2^m.
struct ScaleTable {
    alignas(32) std::int64_t bits[32];
    constexpr ScaleTable() : bits{} {
        for (int i = 0; i < 32; ++i)
            bits[i] = std::bit_cast<std::int64_t>(kPowers[i]) - (std::int64_t{i} << 47);
    }
};
constexpr ScaleTable kTable;

constexpr double kInvLn2N = 0x1.71547652b82fep+5;  // 32 / ln 2
constexpr double kShift = 0x1.8p+52;               // rounds to an integer in the low bits
constexpr double kC0 = 0x1.c6af84b912394p-20;      // the cubic's coefficients, scaled
constexpr double kC1 = 0x1.ebfce50fac4f3p-13;
constexpr double kC2 = 0x1.62e42ff0c52d6p-6;
constexpr float kOverflow = 0x1.62e42ep6f;       // above: +inf
constexpr float kUnderflow = -0x1.9fe368p6f;     // below: +0
constexpr float kMayUnderflow = -0x1.9d1d9ep6f;  // below (down to kUnderflow): 2^-149

// 2^(k/32) * (1 + r p(r)) for x / ln 2 = (k + r) / 32, four lanes.
__attribute__((target("avx2,fma"))) __m128 expMain(__m128 x) {
    const __m256d xd = _mm256_cvtps_pd(x);
    const __m256d invLn2N = _mm256_set1_pd(kInvLn2N), shift = _mm256_set1_pd(kShift);
    const __m256d z = _mm256_fmadd_pd(invLn2N, xd, shift);
    const __m256i ki = _mm256_castpd_si256(z);
    const __m256d kd = _mm256_sub_pd(z, shift);
    const __m256d r = _mm256_fmsub_pd(invLn2N, xd, kd);
    const __m256i index = _mm256_and_si256(ki, _mm256_set1_epi64x(31));
    const __m256i t = _mm256_add_epi64(
        _mm256_i64gather_epi64(reinterpret_cast<const long long*>(kTable.bits), index, 8),
        _mm256_slli_epi64(ki, 47));
    const __m256d s = _mm256_castsi256_pd(t);
    const __m256d y0 = _mm256_fmadd_pd(r, _mm256_set1_pd(kC0), _mm256_set1_pd(kC1));
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d y1 = _mm256_fmadd_pd(r, _mm256_set1_pd(kC2), _mm256_set1_pd(1.0));
    const __m256d y = _mm256_mul_pd(_mm256_fmadd_pd(y0, r2, y1), s);
    return _mm256_cvtpd_ps(y);
}

// The special cases as the library treats them: overflow to +inf, underflow
// to +0 or to the smallest subnormal, NaN through x + x.
__attribute__((target("avx2,fma"))) __m128 expFloat4(__m128 x) {
    __m128 y = expMain(x);
    y = _mm_blendv_ps(y, _mm_set1_ps(std::bit_cast<float>(1u)),
                      _mm_cmplt_ps(x, _mm_set1_ps(kMayUnderflow)));
    y = _mm_blendv_ps(y, _mm_setzero_ps(), _mm_cmplt_ps(x, _mm_set1_ps(kUnderflow)));
    y = _mm_blendv_ps(y, _mm_set1_ps(INFINITY), _mm_cmpgt_ps(x, _mm_set1_ps(kOverflow)));
    return _mm_blendv_ps(y, _mm_add_ps(x, x), _mm_cmpunord_ps(x, x));
}

__attribute__((target("avx2,fma"))) void exp8Avx2(const float* x, float* out) {
    _mm_storeu_ps(out, expFloat4(_mm_loadu_ps(x)));
    _mm_storeu_ps(out + 4, expFloat4(_mm_loadu_ps(x + 4)));
}

// The same method on eight lanes of 512-bit vectors: every operation is the
// one expMain applies to each lane, so each lane's result is the same. (The
// masked forms with every lane taken: the plain ones trip a false
// uninitialised-variable warning in GCC's header.)
__attribute__((target("avx512f"))) __m256 expMain8(__m256 x) {
    const __m512d xd = _mm512_maskz_cvtps_pd(0xff, x);
    const __m512d invLn2N = _mm512_set1_pd(kInvLn2N), shift = _mm512_set1_pd(kShift);
    const __m512d z = _mm512_fmadd_pd(invLn2N, xd, shift);
    const __m512i ki = _mm512_castpd_si512(z);
    const __m512d kd = _mm512_sub_pd(z, shift);
    const __m512d r = _mm512_fmsub_pd(invLn2N, xd, kd);
    const __m512i index = _mm512_and_si512(ki, _mm512_set1_epi64(31));
    const __m512i t = _mm512_add_epi64(
        _mm512_mask_i64gather_epi64(_mm512_setzero_si512(), 0xff, index,
                                    reinterpret_cast<const long long*>(kTable.bits), 8),
        _mm512_maskz_slli_epi64(0xff, ki, 47));
    const __m512d s = _mm512_castsi512_pd(t);
    const __m512d y0 = _mm512_fmadd_pd(r, _mm512_set1_pd(kC0), _mm512_set1_pd(kC1));
    const __m512d r2 = _mm512_mul_pd(r, r);
    const __m512d y1 = _mm512_fmadd_pd(r, _mm512_set1_pd(kC2), _mm512_set1_pd(1.0));
    const __m512d y = _mm512_mul_pd(_mm512_fmadd_pd(y0, r2, y1), s);
    return _mm512_maskz_cvtpd_ps(0xff, y);
}

__attribute__((target("avx512f,avx512vl"))) __m256 expFloat8(__m256 x) {
    __m256 y = expMain8(x);
    y = _mm256_mask_blend_ps(_mm256_cmp_ps_mask(x, _mm256_set1_ps(kMayUnderflow), _CMP_LT_OS), y,
                             _mm256_set1_ps(std::bit_cast<float>(1u)));
    y = _mm256_mask_blend_ps(_mm256_cmp_ps_mask(x, _mm256_set1_ps(kUnderflow), _CMP_LT_OS), y,
                             _mm256_setzero_ps());
    y = _mm256_mask_blend_ps(_mm256_cmp_ps_mask(x, _mm256_set1_ps(kOverflow), _CMP_GT_OS), y,
                             _mm256_set1_ps(INFINITY));
    return _mm256_mask_blend_ps(_mm256_cmp_ps_mask(x, x, _CMP_UNORD_Q), y, _mm256_add_ps(x, x));
}

__attribute__((target("avx512f,avx512vl"))) void exp16Avx512(const float* x, float* out) {
    _mm256_storeu_ps(out, expFloat8(_mm256_loadu_ps(x)));
    _mm256_storeu_ps(out + 8, expFloat8(_mm256_loadu_ps(x + 8)));
}

// Every result over a spread of inputs equal to std::exp's: 2^15 evenly
// spaced bit patterns below zero down to -110 (everything further down is an
// underflow), a spread above zero, the edges of the special cases, and the
// two inputs (of all floats) on which the library's variant without fused
// multiply-adds rounds differently: a library computing it that way, or
// another that differs anywhere at random, is most likely caught by those.
template <int kLanes>
bool matchesLibrary(void (*exp)(const float*, float*)) {
    float x[kLanes], mine[kLanes];
    int filled = 0;
    bool same = true;
    auto check = [&](float value) {
        x[filled++] = value;
        if (filled < kLanes) return;
        exp(x, mine);
        for (int i = 0; i < kLanes; ++i) {
            const float theirs = std::exp(x[i]);
            same = same && std::memcmp(&mine[i], &theirs, sizeof(float)) == 0;
        }
        filled = 0;
    };
    const std::uint32_t low = std::bit_cast<std::uint32_t>(-110.0f);
    for (std::uint32_t bits = 0x80000000u; bits <= low; bits += (low - 0x80000000u) / 32768)
        check(std::bit_cast<float>(bits));
    for (float v = 0.0f; v < 90.0f; v += 0.37f)
        check(v);
    for (const float edge : {kOverflow, kUnderflow, kMayUnderflow, -88.0f, 88.0f})
        for (const float v :
             {std::nextafter(edge, -INFINITY), edge, std::nextafter(edge, INFINITY)})
            check(v);
    for (const float v : {-INFINITY, INFINITY, NAN, -0.0f, 0.0f, -1.0f, 1.0f})
        check(v);
    for (const float v : vector_exp::kFusedRoundingInputs)
        check(v);
    while (filled != 0)
        check(0.0f);
    return same;
}

}  // namespace

namespace vector_exp {

bool available() {
    static const bool usable = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                               matchesLibrary<8>(exp8Avx2);
    return usable;
}

bool available16() {
    static const bool usable = available() && __builtin_cpu_supports("avx512f") &&
                               __builtin_cpu_supports("avx512vl") &&
                               matchesLibrary<16>(exp16Avx512);
    return usable;
}

void exp16(const float* x, float* out) {
    exp16Avx512(x, out);
}

void exp8(const float* x, float* out) {
    exp8Avx2(x, out);
}

}  // namespace vector_exp
