// Writes a generated scene: image.png, trimap.png, alpha.png (ground truth),
// background.png and sample.qfp (a project holding the image and the trimap,
// ready for a run) into a folder.
//   quillfen-scenegen OUTPUT_DIR [WIDTH HEIGHT [SEED]]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "engine/MattingEngine.h"
#include "engine/ProjectFile.h"
#include "tools/scenegen/SceneGenerator.h"

int main(int argc, char** argv) {
    // A seed is accepted only together with a width and height. Bad usage exits with 2.
    if (argc != 2 && argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR [WIDTH HEIGHT [SEED]]\n", argv[0]);
        return 2;
    }
    SceneOptions options;
    if (argc >= 4) {
        // A non-number reads as 0 and is then rejected by the size check below.
        options.width = std::atoi(argv[2]);
        options.height = std::atoi(argv[3]);
    }
    // A seed that is not a number reads as 0.
    if (argc == 5) options.seed = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
    if (options.width < 16 || options.height < 16 || options.width > 20000 ||
        options.height > 20000) {
        std::fprintf(stderr, "scene size must be 16..20000 pixels a side\n");
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::error_code ec;
    // A failure here is not reported itself; it shows up as a failed write below.
    std::filesystem::create_directories(dir, ec);
    const MattingScene scene = generateScene(options);
    // The && chain stops at the first file that cannot be written.
    const bool ok = cv::imwrite((dir / "image.png").string(), scene.image) &&
                    cv::imwrite((dir / "trimap.png").string(), scene.trimap) &&
                    cv::imwrite((dir / "alpha.png").string(), scene.alpha) &&
                    cv::imwrite((dir / "background.png").string(), scene.background);
    CMattingEngine project;
    // The project is built and saved only when every picture was written.
    const bool projectOk = ok && project.setInputImage(scene.image).ok() &&
                           project.setTrimap(scene.trimap).ok() &&
                           saveProjectFile(project, (dir / "sample.qfp").string()).ok();
    if (!projectOk) {
        std::fprintf(stderr, "cannot write the scene into %s\n", argv[1]);
        // Exit code 1 marks an output failure, apart from 2 for bad arguments.
        return 1;
    }
    std::printf("%s: %dx%d scene written\n", argv[1], options.width, options.height);
    return 0;
}
