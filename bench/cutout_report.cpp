// How much better the cut-out composes over new backgrounds than the naive
// cut-out quick tools make (the photograph's own colours with the matte as
// alpha). On generated scenes with a known foreground (several seeds and
// unknown-band widths), each is composited over three new backgrounds and
// compared with the true composite (true foreground and alpha); the mean
// absolute error per channel, in levels, is reported where the matte is
// fractional and over the whole picture, with and without Improve Fg.
// Usage: quillfen_cutout_report [WIDTH HEIGHT]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/MattingEngine.h"
#include "tools/scenegen/SceneGenerator.h"

namespace {

struct Errors {
    double fractional = 0.0, whole = 0.0;
    long fractionalCount = 0, wholeCount = 0;
    void add(double e, bool fractionalPixel) {
        whole += e, ++wholeCount;
        if (fractionalPixel) fractional += e, ++fractionalCount;
    }
};

double mix(double foreground, double background, double alpha) {
    return alpha * foreground + (1.0 - alpha) * background;
}

}  // namespace

int main(int argc, char** argv) {
    const int width = argc > 2 ? std::atoi(argv[1]) : 320;
    const int height = argc > 2 ? std::atoi(argv[2]) : 240;
    const std::vector<cv::Mat> backgrounds = {
        cv::Mat(height, width, CV_8UC3, cv::Scalar(255, 255, 255)),
        cv::Mat(height, width, CV_8UC3, cv::Scalar(40, 40, 220)),
        generateScene({width, height, 99, 6}).background,
    };
    Errors cut, improved, naive;
    std::printf("%-6s %-5s %12s %12s %12s   (mean |error| per channel where alpha is fractional)\n",
                "seed", "band", "cut-out", "+improve-fg", "naive");
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        for (const int band : {3, 6, 12}) {
            const MattingScene scene = generateScene({width, height, seed, band});
            CMattingEngine engine;
            if (!engine.setInputImage(scene.image) || !engine.setTrimap(scene.trimap) ||
                !engine.runWholeImage().ok())
                return 1;
            const cv::Mat alpha = engine.getImage(kAlphaImage);
            const cv::Mat sampled = engine.cutout();
            if (!engine.improveForeground().ok()) return 1;
            const cv::Mat better = engine.cutout();
            Errors row[3];
            for (const cv::Mat& background : backgrounds) {
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        const double a = alpha.at<std::uint8_t>(y, x) / 255.0;
                        const double t = scene.alpha.at<std::uint8_t>(y, x) / 255.0;
                        const bool fractional = a > 0.0 && a < 1.0;
                        for (int c = 0; c < 3; ++c) {
                            const double n = background.at<cv::Vec3b>(y, x)[c];
                            const double truth = mix(scene.foreground.at<cv::Vec3b>(y, x)[c], n, t);
                            const double quick = mix(scene.image.at<cv::Vec3b>(y, x)[c], n, a);
                            const double ours = mix(sampled.at<cv::Vec4b>(y, x)[c], n, a);
                            const double ours2 = mix(better.at<cv::Vec4b>(y, x)[c], n, a);
                            const double errors[3] = {std::abs(ours - truth), std::abs(ours2 - truth),
                                                      std::abs(quick - truth)};
                            for (int k = 0; k < 3; ++k) row[k].add(errors[k], fractional);
                        }
                    }
                }
            }
            std::printf("%-6u %-5d %12.2f %12.2f %12.2f\n", seed, band,
                        row[0].fractional / row[0].fractionalCount,
                        row[1].fractional / row[1].fractionalCount,
                        row[2].fractional / row[2].fractionalCount);
            for (int k = 0; k < 3; ++k) {
                Errors& total = k == 0 ? cut : k == 1 ? improved : naive;
                total.fractional += row[k].fractional, total.fractionalCount += row[k].fractionalCount;
                total.whole += row[k].whole, total.wholeCount += row[k].wholeCount;
            }
        }
    }
    std::printf("%-12s %12.2f %12.2f %12.2f   where alpha is fractional\n", "mean",
                cut.fractional / cut.fractionalCount, improved.fractional / improved.fractionalCount,
                naive.fractional / naive.fractionalCount);
    std::printf("%-12s %12.3f %12.3f %12.3f   over the whole picture\n", "mean",
                cut.whole / cut.wholeCount, improved.whole / improved.wholeCount,
                naive.whole / naive.wholeCount);
    return 0;
}
