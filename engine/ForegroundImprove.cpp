/*
 * Refines the foreground colours of the matte. Input, alpha and any earlier foreground are packed
 * into buffers, the optimizer solves into the foreground buffer, and the result is stored and
 * composited again.
 */
#include "engine/MattingEngine.h"
#include "engine/StopWatch.h"
#include "optimizers/FgColorOptimizer.h"

float CMattingEngine::improveForeground() {
    if (m_alpha.empty() || m_input.empty()) return 0.0f;
    CStopWatch watch(true);
    const PackedBuffer input = CImageBufferUtil::imageToBuffer(m_input, 3);
    const PackedBuffer alpha = CImageBufferUtil::imageToBuffer(m_alpha, 1);
    // Without an earlier estimate the solve starts from the observed colours.
    PackedBuffer foreground =
        m_foreground.empty() ? input : CImageBufferUtil::imageToBuffer(m_foreground, 3);
    CFgColorOptimizer optimizer;
    optimizer.init(input.data(), alpha.data(), foreground.data(), m_width, m_height);
    optimizer.solve();
    // The returned time covers packing and solving, not storing or compositing.
    const float t = static_cast<float>(watch.stop());
    if (m_foreground.empty()) m_foreground = newImage(3);
    CImageBufferUtil::bufferToImage(m_foreground, foreground.data(), 3);
    recomposite();
    return t;
}
