#include "bench/cards.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testkit/run_command.h"

namespace bench {

namespace fs = std::filesystem;

fs::path CameraSample()
{
    return fs::path(LUMIVARD_SAMPLES_DIR) / "canon-sd300.jpg";
}

bool WriteMadeCard(const fs::path& folder, int photos)
{
    const test::CommandOutcome made =
        test::RunCommand(LUMIVARD_MAKE_CARD, {folder.string(), "--photos", std::to_string(photos)});
    if (made.status != 0) {
        std::fprintf(stderr, "lumivard-bench: cannot write the card maker's card to %s: %s", folder.c_str(),
                     made.err.c_str());
        return false;
    }
    return true;
}

bool WriteCameraCard(const fs::path& folder, int photos)
{
    constexpr int Folders = 8;
    std::ifstream in(CameraSample(), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        std::fprintf(stderr, "lumivard-bench: cannot read %s\n", CameraSample().c_str());
        return false;
    }
    for (int i = 0; i < photos; ++i) {
        char folderName[32];
        char fileName[32];
        std::snprintf(folderName, sizeof folderName, "%03dCANON", 100 + i % Folders);
        std::snprintf(fileName, sizeof fileName, "IMG_%04d.JPG", i + 1);
        const fs::path directory = folder / "DCIM" / folderName;
        std::error_code error;
        fs::create_directories(directory, error);
        std::ofstream out(directory / fileName, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (error || !out.flush()) {
            std::fprintf(stderr, "lumivard-bench: cannot write a card of %s to %s\n", CameraSample().c_str(),
                         folder.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace bench
