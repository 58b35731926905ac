#pragma once

#include <cstdint>
#include <vector>

// Clamps each solved x[i] to [0, 1] (a NaN counts as 0), accumulates the
// squared change against the old byte alpha[i]/255, stores the truncated
// x[i]*255 into alpha[i] and returns the mean squared change (0 for n = 0).
inline float writeBackAlpha(std::vector<double>& x, std::uint8_t* alpha) {
    const std::size_t n = x.size();
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        double v = x[i];
        if (!(v >= 0.0)) v = 0.0;
        if (v > 1.0) v = 1.0;
        x[i] = v;
        const double change = alpha[i] / 255.0 - v;
        sum += static_cast<float>(change * change);
        alpha[i] = static_cast<std::uint8_t>(v * 255.0);
    }
    return n == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(n));
}
