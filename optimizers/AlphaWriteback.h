#pragma once

#include <cstdint>

// x clamped to [0, 1]; a NaN counts as 0.
inline double clampUnit(double x) {
    if (!(x >= 0.0)) return 0.0;
    return x > 1.0 ? 1.0 : x;
}

// A fraction as a byte: clamped, then x * 255 truncated toward zero.
inline std::uint8_t fractionToByte(double x) {
    return static_cast<std::uint8_t>(clampUnit(x) * 255.0);
}

// How a solved alpha in [0, 1] becomes a byte: x * 255 truncated toward
// zero, or rounded to the nearest byte (halves up).
enum class AlphaQuantisation { Truncate, Round };

// Clamps each solved x[i] to [0, 1] (a NaN counts as 0), accumulates the
// squared change against the old byte alpha[i]/255, stores x[i]*255,
// truncated or rounded, into alpha[i] and returns the mean squared change
// (0 for n = 0).
// `x` is a vector of doubles of any allocator.
template <typename Vector>
float writeBackAlpha(Vector& x, std::uint8_t* alpha,
                     AlphaQuantisation quantisation = AlphaQuantisation::Truncate) {
    const std::size_t n = x.size();
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = x[i] = clampUnit(x[i]);
        const double change = alpha[i] / 255.0 - v;
        sum += static_cast<float>(change * change);
        alpha[i] = quantisation == AlphaQuantisation::Round
                       ? static_cast<std::uint8_t>(v * 255.0 + 0.5)
                       : fractionToByte(v);
    }
    return n == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(n));
}
