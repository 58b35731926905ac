#pragma once

// The exponential of eight floats at once, equal bit for bit to what the C
// library's std::exp(float) returns for each. It reproduces, with AVX2 and
// FMA, the table-and-polynomial method of the GNU C library's expf (its
// FMA variant, the one that library uses on processors with AVX2 and FMA),
// and is only offered where it has been checked against std::exp.
namespace vector_exp {

// True when the processor has AVX2 and FMA and a check over a spread of
// inputs (the whole range that matters, the special cases) found every
// result equal to std::exp's. Checked once.
bool available();

// out[i] = std::exp(x[i]) for i < 8. Only valid when available().
void exp8(const float* x, float* out);

}  // namespace vector_exp
