#pragma once

// The exponential of eight floats at once, equal bit for bit to what the C
// library's std::exp(float) returns for each. It reproduces, with AVX2 and
// FMA, the table-and-polynomial method of the GNU C library's expf (its
// FMA variant, the one that library uses on processors with AVX2 and FMA;
// equal to std::exp for all 2^32 inputs there), and is only offered where a
// check against std::exp passes.
namespace vector_exp {

// The two floats on which that method's variant without fused multiply-adds
// gives another result (by one unit in the last place).
inline constexpr float kFusedRoundingInputs[2] = {-0x1.f8cbb2p+5f, 0x1.04845ep+5f};

// True when the processor has AVX2 and FMA and std::exp gave the same
// result on a spread of inputs, the special cases and kFusedRoundingInputs.
// Checked once.
bool available();

// out[i] = std::exp(x[i]) for i < 8. Only valid when available().
void exp8(const float* x, float* out);

// True when available() and the processor has AVX-512 (F and VL), with the
// same check passed by exp16. Checked once.
bool available16();

// out[i] = std::exp(x[i]) for i < 16, with AVX-512. Only valid when
// available16().
void exp16(const float* x, float* out);

}  // namespace vector_exp
