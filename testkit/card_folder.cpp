#include "testkit/card_folder.h"

#include <cstdio>
#include <fstream>

#include "platform/dos.h"

namespace test {

namespace fs = std::filesystem;

CardFolder::CardFolder(const std::string& prefix) : base_(prefix)
{
    fs::create_directory(Card());
    fs::create_directory(Outside());
}

fs::path CardFolder::Place(const fs::path& path) const
{
    return path.is_absolute() ? path : Card() / path;
}

fs::path CardFolder::File(const fs::path& path, const std::string& bytes) const
{
    return base_.Write(Place(path), bytes);
}

fs::path CardFolder::File(const fs::path& path, const tools::Bytes& bytes) const
{
    return base_.Write(Place(path), bytes);
}

fs::path CardFolder::Folder(const fs::path& path) const
{
    const fs::path folder = Place(path);
    fs::create_directories(folder);
    return folder;
}

fs::path CardFolder::Photo(const fs::path& path, std::uint16_t distanceCm) const
{
    tools::CameraShot shot;
    shot.subjectDistanceCm = distanceCm;
    return File(path, tools::BarePhoto(shot));
}

std::vector<std::string> SearchAll(const char* pattern, std::uint16_t attributes)
{
    std::vector<std::string> names;
    DosFindBlock block{};
    for (std::uint16_t result = DosFindFirst(pattern, attributes, &block); result == 0;
         result = DosFindNext(&block)) {
        names.emplace_back(block.name);
    }
    return names;
}

std::string ReadWhole(const char* path)
{
    std::uint16_t handle = 0;
    if (DosOpen(path, &handle) != 0) {
        return "<not opened>";
    }
    char buffer[256];
    std::uint16_t arrived = 0;
    DosRead(handle, buffer, sizeof buffer, &arrived);
    DosClose(handle);
    return std::string(buffer, arrived);
}

void WriteSlowToListCard(const fs::path& card)
{
    const fs::path photos = card / "DCIM" / "100CANON";
    fs::create_directories(photos / "a");
    const tools::Bytes photo = tools::BarePhoto(tools::CameraShot{});
    std::ofstream(photos / "PHOTO", std::ios::binary)
        .write(reinterpret_cast<const char*>(photo.data()), static_cast<std::streamsize>(photo.size()));
    std::string target;
    while (target.size() < 3990) {
        target += "a/../";
    }
    target += "PHOTO";
    for (int number = 0; number < 10000; ++number) {
        char name[16];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", number);
        fs::create_symlink(target, photos / name);
    }
}

}  // namespace test
