#include "engine/BatchMode.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include <opencv2/core/utils/logger.hpp>

#include "engine/ImageFile.h"
#include "engine/MattingEngine.h"

std::string joinCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) line += ' ';
        line += arguments[i];
    }
    return line;
}

bool isBatchCommandLine(const std::string& commandLine) {
    const std::size_t at = commandLine.find("-i");
    return at != std::string::npos && at > 0;
}

std::string extractSwitchValue(const std::string& commandLine, const std::string& switchText) {
    const std::size_t at = commandLine.find(switchText);
    if (at == std::string::npos) return {};
    const std::size_t n = commandLine.size();
    std::size_t i = at + switchText.size();
    while (i < n && commandLine[i] == ' ' && i < n - 1)
        ++i;
    if (i >= n) return {};
    const std::string tail = commandLine.substr(i);
    const std::size_t space = tail.find(' ');
    return space == std::string::npos ? tail : tail.substr(0, space);
}

BatchResult runBatchCommand(const std::string& commandLine) {
    auto error = [](const char* text) { return BatchResult{text, 1}; };
    try {
        CMattingEngine engine;
        const std::string input = extractSwitchValue(commandLine, "-i");
        if (input.empty()) return error("Error : -i input_file switch does not exist");
        const std::string trimap = extractSwitchValue(commandLine, "-t");
        if (trimap.empty()) return error("Error : -t trimap_file switch does not exist");
        const std::string output = extractSwitchValue(commandLine, "-o");
        if (output.empty()) return error("Error : -o out_file switch does not exist");
        if (!engine.loadInputImage(input)) return error("Error : Cannot load input image");
        if (!engine.loadTrimap(trimap)) return error("Error : Cannot load trimap image");
        const float t = engine.runWholeImage();
        if (t < 0) return error("Error : Cannot compute matte");
        if (!writeImageFile(output, engine.getImage(kAlphaImage)))
            return error("Error : Cannot save output image");
        char text[128];
        std::snprintf(text, sizeof text, "Done. Processing time : %f seconds",
                      static_cast<double>(t));
        return {text, 0};
    } catch (const std::bad_alloc&) {
        return error("Error : Not enough memory to compute matte");
    } catch (const std::exception&) {
        // OpenCV reports a failed allocation or an internal failure by throwing.
        return error("Error : Cannot compute matte");
    }
}

void runBatch(const std::string& commandLine) {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    const BatchResult result = runBatchCommand(commandLine);
    std::printf("%s\n", result.message.c_str());
    std::fflush(stdout);
    std::exit(result.exitStatus);
}
