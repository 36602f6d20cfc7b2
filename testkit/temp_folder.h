// A folder of the tests' own under the temporary folder, removed with everything in it when the
// object goes. The temporary folder is $TMPDIR, else /tmp: scripts/test.sh points TMPDIR into
// the build folder and clears it when it starts, so that what a killed test left goes too.
#pragma once

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace test {

// $TMPDIR (made if it is missing, as after a clearing), else /tmp.
inline std::filesystem::path TempBase()
{
    const char* variable = getenv("TMPDIR");
    if (variable == nullptr || *variable == '\0') {
        return "/tmp";
    }
    const std::filesystem::path base = variable;
    std::error_code error;
    std::filesystem::create_directories(base, error);
    if (error) {
        throw std::runtime_error("cannot make the temporary folder '" + base.string() + "' (TMPDIR): " +
                                 error.message());
    }
    return base;
}

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "lumivard")
    {
        const std::filesystem::path base = TempBase();
        std::string name = (base / (prefix + "-XXXXXX")).string();
        if (mkdtemp(name.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder in '" + base.string() + "': " + strerror(errno));
        }
        path_ = name;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // A file at `relative` below the folder (its folders made as needed) holding `bytes`.
    std::filesystem::path Write(const std::filesystem::path& relative, const std::string& bytes) const
    {
        const std::filesystem::path path = relative.is_absolute() ? relative : path_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }
    std::filesystem::path Write(const std::filesystem::path& relative, const std::vector<std::uint8_t>& bytes) const
    {
        return Write(relative, std::string(bytes.begin(), bytes.end()));
    }

private:
    std::filesystem::path path_;
};

// The names in a folder, sorted.
inline std::vector<std::string> Names(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace test
