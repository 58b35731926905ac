/*
 * Builds a moving sequence from one generated scene. Each frame shifts the scene's alpha and
 * foreground by `start + step * t` pixels and composites them over the unmoved background. Only
 * the first frame keeps a trimap, shifted by the same amount.
 */
#include "tools/scenegen/MovingScene.h"

#include <opencv2/imgproc.hpp>

MovingScene generateMovingScene(const SceneOptions& options, int frames, cv::Point step,
                                cv::Point start) {
    const MattingScene scene = generateScene(options);
    MovingScene moving;
    for (int t = 0; t < frames; ++t) {
        // The matrix maps source to destination, so with step (2, 1) frame 3 takes each source
        // pixel (x, y) to (x + 6, y + 3).
        const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, start.x + step.x * t, 0, 1,
                               start.y + step.y * t);
        cv::Mat alpha, foreground;
        // The constant zero border makes the uncovered strip pure background. The replicated
        // border only fills foreground colours that alpha zero then hides.
        cv::warpAffine(scene.alpha, alpha, shift, scene.alpha.size(), cv::INTER_NEAREST,
                       cv::BORDER_CONSTANT, cv::Scalar(0));
        cv::warpAffine(scene.foreground, foreground, shift, scene.alpha.size(), cv::INTER_NEAREST,
                       cv::BORDER_REPLICATE);
        cv::Mat frame(scene.image.size(), CV_8UC3);
        for (int y = 0; y < frame.rows; ++y)
            for (int x = 0; x < frame.cols; ++x) {
                // The per-frame blend is done in single precision, and saturate_cast rounds to the
                // nearest byte.
                const float a = alpha.at<std::uint8_t>(y, x) / 255.0f;
                for (int c = 0; c < 3; ++c)
                    frame.at<cv::Vec3b>(y, x)[c] = cv::saturate_cast<std::uint8_t>(
                        a * foreground.at<cv::Vec3b>(y, x)[c] +
                        (1 - a) * scene.background.at<cv::Vec3b>(y, x)[c]);
            }
        if (t == 0)
            cv::warpAffine(scene.trimap, moving.firstTrimap, shift, scene.alpha.size(),
                           cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
        moving.frames.push_back(frame);
        moving.alphas.push_back(alpha);
    }
    return moving;
}
