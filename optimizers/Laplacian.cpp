#include "optimizers/Laplacian.h"

#include <algorithm>

namespace {

constexpr double kRegularisation = 1.1111111111111112e-06;  // 1e-5 / 9
constexpr int kWindowPixels = 9;

// Statistics of one window: deviations of its nine pixels from the mean and
// the regularised inverse covariance.
struct WindowStats {
    double dev[kWindowPixels][3];
    double inv[9];
};

// Regularises the covariance S (row-major 3x3, upper triangle and diagonal
// used) and stores its inverse.
void invertCovariance(double S[3][3], double M[9]) {
    S[0][0] += kRegularisation;
    S[1][1] += kRegularisation;
    S[2][2] += kRegularisation;
    const double s00 = S[0][0], s11 = S[1][1], s22 = S[2][2];
    const double s01 = S[0][1], s02 = S[0][2], s12 = S[1][2];
    double det =
        s00 * s11 * s22 - s00 * s12 * s12 - s01 * s01 * s22 + 2 * s01 * s02 * s12 - s02 * s02 * s11;
    if (det == 0.0) det = 1.0;
    M[0] = (s11 * s22 - s12 * s12) / det;
    M[1] = -(s01 * s22 - s02 * s12) / det;
    M[2] = (s01 * s12 - s02 * s11) / det;
    M[3] = M[1];
    M[4] = (s00 * s22 - s02 * s02) / det;
    M[5] = -(s00 * s12 - s01 * s02) / det;
    M[6] = M[2];
    M[7] = M[5];
    M[8] = (s00 * s11 - s01 * s01) / det;
}

// Window statistics from channel values c (in double) and the covariance
// product term prod(a, k, l) for window pixel a.
template <typename Prod>
void windowStats(const double c[kWindowPixels][3], Prod prod, WindowStats& ws) {
    double mean[3];
    for (int k = 0; k < 3; ++k) {
        double sum = 0.0;
        for (int a = 0; a < kWindowPixels; ++a)
            sum += c[a][k];
        mean[k] = sum / kWindowPixels;
    }
    for (int a = 0; a < kWindowPixels; ++a)
        for (int k = 0; k < 3; ++k)
            ws.dev[a][k] = c[a][k] - mean[k];
    double S[3][3];
    for (int k = 0; k < 3; ++k) {
        for (int l = 0; l < 3; ++l) {
            double sum = 0.0;
            for (int a = 0; a < kWindowPixels; ++a)
                sum += prod(a, k, l) - mean[k] * mean[l];
            S[k][l] = sum / kWindowPixels;
        }
    }
    invertCovariance(S, ws.inv);
}

// Adds the 45 pair weights of the window centred at (cx, cy) into the records,
// each unordered pair into the record that stores its offset.
void scatterWindow(const WindowStats& ws, int cx, int cy, int width, LaplacianRow* rows) {
    for (int a = 0; a < kWindowPixels; ++a) {
        const int ax = cx - 1 + a % 3, ay = cy - 1 + a / 3;
        for (int b = a; b < kWindowPixels; ++b) {
            const int bx = cx - 1 + b % 3, by = cy - 1 + b / 3;
            const float weight = windowAffinity(ws.dev[a], ws.dev[b], ws.inv);
            const int v = 5 * (bx - ax) + (by - ay) + 12;
            if (v <= 12)
                rows[ay * width + ax].w[v] += weight;
            else
                rows[by * width + bx].w[24 - v] += weight;
        }
    }
}

template <typename Fill>
void computeRows(int width, int height, std::vector<LaplacianRow>& rows, Fill fill) {
    const std::size_t count =
        width > 0 && height > 0 ? static_cast<std::size_t>(width) * height : 0;
    rows.assign(count, LaplacianRow{});
    if (width <= 2 || height <= 2) return;
    WindowStats ws;
    for (int cy = 1; cy <= height - 2; ++cy) {
        for (int cx = 1; cx <= width - 2; ++cx) {
            fill(cx, cy, ws);
            scatterWindow(ws, cx, cy, width, rows.data());
        }
    }
}

}  // namespace

float windowAffinity(const double da[3], const double db[3], const double M[9]) {
    double t[3];
    for (int i = 0; i < 3; ++i)
        t[i] = da[0] * M[0 * 3 + i] + da[1] * M[1 * 3 + i] + da[2] * M[2 * 3 + i];
    const double s = db[0] * t[0] + db[1] * t[1] + db[2] * t[2];
    const float one = static_cast<float>(s + 1.0);
    return static_cast<float>(one / 9.0);
}

void computeLaplacianRows(const float* colour, int width, int height,
                          std::vector<LaplacianRow>& rows) {
    computeRows(width, height, rows, [&](int cx, int cy, WindowStats& ws) {
        double c[kWindowPixels][3];
        for (int a = 0; a < kWindowPixels; ++a) {
            const float* px =
                colour + (static_cast<std::size_t>(cy - 1 + a / 3) * width + (cx - 1 + a % 3)) * 3;
            for (int k = 0; k < 3; ++k)
                c[a][k] = px[k];
        }
        windowStats(
            c, [&](int a, int k, int l) { return c[a][k] * c[a][l]; }, ws);
    });
}

void computeLaplacianRowsFromBytes(const std::uint8_t* colour, int width, int height,
                                   std::vector<LaplacianRow>& rows) {
    computeRows(width, height, rows, [&](int cx, int cy, WindowStats& ws) {
        double c[kWindowPixels][3];
        int bytes[kWindowPixels][3];
        for (int a = 0; a < kWindowPixels; ++a) {
            const std::uint8_t* px =
                colour + (static_cast<std::size_t>(cy - 1 + a / 3) * width + (cx - 1 + a % 3)) * 3;
            for (int k = 0; k < 3; ++k) {
                bytes[a][k] = px[k];
                c[a][k] = px[k] / 255.0;
            }
        }
        windowStats(
            c, [&](int a, int k, int l) { return (bytes[a][k] * bytes[a][l]) / 65025.0; }, ws);
    });
}
