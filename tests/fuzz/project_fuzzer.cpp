// libFuzzer target: any bytes handed to the project loader must load or be
// refused without a crash, a leak or a huge allocation.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "engine/Archive.h"
#include "engine/MattingEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    CArchive ar(in);
    CMattingEngine engine;
    if (engine.loadProject(ar).ok()) {
        std::ostringstream out(std::ios::binary);
        CArchive back(out);
        if (!engine.saveProject(back).ok()) __builtin_trap();
    }
    return 0;
}
