/*
 * Generates a synthetic matting scene with known ground truth. It combines a soft body-and-veil
 * alpha with anti-aliased strands, paints a warm foreground and a noisy checked background, and
 * composites them. It then derives a three-level trimap from the fractional alpha. All randomness
 * comes from one seeded generator drawn in a fixed order: strand shapes first, then the colour
 * phase, then one noise value per background pixel. Moving any draw changes every later pixel.
 */
#include "tools/scenegen/SceneGenerator.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <opencv2/imgproc.hpp>

namespace {

// Uniform double in [0, 1) from the engine's raw output (the standard
// distributions are not the same on every library).
double uniform(std::mt19937& rng) {
    // Dividing by 2^32 keeps the result below 1: the largest output, 4294967295, gives just under
    // 1.
    return rng() / 4294967296.0;
}

std::uint8_t toByte(double v) {
    // Truncates after clamping, so 254.9 becomes 254 and -3 becomes 0.
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

// Alpha in [0, 1] of the body (a wobbly ellipse with a soft edge) and the
// semi-transparent veil beside it.
cv::Mat bodyAndVeil(int w, int h) {
    cv::Mat alpha(h, w, CV_32F);
    // Shares its centre and radii with the strands, so they grow out of this same outline.
    const double cx = 0.5 * w, cy = 0.58 * h, rx = 0.26 * w, ry = 0.30 * h;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = (x - cx) / rx, dy = (y - cy) / ry;
            const double angle = std::atan2(dy, dx);
            const double radius = 1.0 + 0.06 * std::sin(7 * angle) + 0.03 * std::sin(13 * angle);
            // This is roughly the signed distance in pixels to the wobbly outline. It is negative
            // inside.
            const double distance = (std::sqrt(dx * dx + dy * dy) - radius) * std::min(rx, ry);
            // The ramp is about 2.5 pixels wide: full at distance -1.25 or less, zero at 1.25 or
            // more.
            double a = std::clamp(0.5 - distance / 2.5, 0.0, 1.0);
            // Veil: a translucent band to the right of the body.
            const double vx = (x - (cx + 0.9 * rx)) / (0.22 * w), vy = (y - cy) / (0.18 * h);
            const double r = std::sqrt(vx * vx + vy * vy);
            // The veil is 0.45 up to r = 0.75 and falls linearly to zero at r = 1.
            const double veil = 0.45 * std::clamp((1.0 - r) / 0.25, 0.0, 1.0);
            alpha.at<float>(y, x) = static_cast<float>(std::max(a, veil));
        }
    }
    return alpha;
}

// Thin curved strands leaving the top of the body, drawn anti-aliased.
cv::Mat hair(int w, int h, std::mt19937& rng) {
    cv::Mat strands(h, w, CV_8U, cv::Scalar(0));
    const double cx = 0.5 * w, cy = 0.58 * h, rx = 0.26 * w, ry = 0.30 * h;
    // Gives at least 8 strands; a width of 320 gives 26.
    const int count = std::max(8, w / 12);
    for (int s = 0; s < count; ++s) {
        // Negative angles point up in image rows, between -0.85π and -0.15π.
        const double angle = -M_PI * (0.15 + 0.7 * uniform(rng));
        const double length = (0.12 + 0.12 * uniform(rng)) * std::min(w, h);
        const double bend = (uniform(rng) - 0.5) * 0.8;
        std::vector<cv::Point> points;
        for (int i = 0; i <= 24; ++i) {
            const double t = i / 24.0;
            // Each strand starts at 0.92 of the radius, inside the soft edge, so it joins the
            // body.
            const double r = 0.92 + t * length / std::min(rx, ry);
            const double a = angle + bend * t * t;
            points.emplace_back(static_cast<int>(cx + r * rx * std::cos(a)),
                                static_cast<int>(cy + r * ry * std::sin(a)));
        }
        // The value lies in 190..240, so no strand pixel is fully opaque. Anti-aliasing adds lower
        // values at its sides.
        cv::polylines(strands, points, false, cv::Scalar(190 + 50 * uniform(rng)), 1, cv::LINE_AA);
    }
    return strands;
}

}  // namespace

MattingScene generateScene(const SceneOptions& options) {
    const int w = options.width, h = options.height;
    std::mt19937 rng(options.seed);
    MattingScene scene;

    cv::Mat soft = bodyAndVeil(w, h);
    const cv::Mat strands = hair(w, h, rng);
    scene.alpha = cv::Mat(h, w, CV_8U);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            scene.alpha.at<std::uint8_t>(y, x) =
                std::max(toByte(255.0 * soft.at<float>(y, x)), strands.at<std::uint8_t>(y, x));

    // Warm, smoothly varying foreground; cool, busy background.
    const double phase = uniform(rng) * 6.28;
    scene.foreground = cv::Mat(h, w, CV_8UC3);
    scene.background = cv::Mat(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
            auto& f = scene.foreground.at<cv::Vec3b>(y, x);
            f = {toByte(40 + 40 * u + 20 * std::sin(9 * v + phase)),
                 toByte(90 + 60 * v + 25 * std::sin(11 * u)),
                 toByte(190 + 50 * std::cos(5 * (u + v)))};
            // The squares are 9 pixels on a side and add ±25.
            const double checks = ((x / 9 + y / 9) % 2 ? 25.0 : -25.0);
            const double noise = 30.0 * (uniform(rng) - 0.5);
            auto& b = scene.background.at<cv::Vec3b>(y, x);
            b = {toByte(150 + 60 * std::sin(7 * u + 3 * v) + checks + noise),
                 toByte(120 + 50 * std::cos(6 * v) + noise),
                 toByte(60 + 40 * std::sin(13 * u * v) + 0.5 * checks)};
        }
    }

    scene.image = cv::Mat(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double a = scene.alpha.at<std::uint8_t>(y, x) / 255.0;
            const auto& f = scene.foreground.at<cv::Vec3b>(y, x);
            const auto& b = scene.background.at<cv::Vec3b>(y, x);
            auto& out = scene.image.at<cv::Vec3b>(y, x);
            for (int k = 0; k < 3; ++k)
                out[k] = toByte(std::lround(a * f[k] + (1 - a) * b[k]));
        }
    }

    // Unknown: every fractional pixel, dilated by the band.
    cv::Mat fractional = (scene.alpha > 0) & (scene.alpha < 255);
    const int size = 2 * options.band + 1;
    cv::dilate(fractional, fractional,
               cv::getStructuringElement(cv::MORPH_RECT, cv::Size(size, size)));
    scene.trimap = cv::Mat(h, w, CV_8U, cv::Scalar(0));
    scene.trimap.setTo(255, scene.alpha == 255);
    // Applied after the opaque code, so the dilated band also overrides opaque pixels; everything
    // else stays 0.
    scene.trimap.setTo(128, fractional);
    return scene;
}
