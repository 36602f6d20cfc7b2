#include "testkit/card_folder.h"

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

}  // namespace test
