// A folder of the tests' own under the system's temporary folder, removed with everything in
// it when the object goes.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace test {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "lumivard")
    {
        std::string name = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(name.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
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

}  // namespace test
