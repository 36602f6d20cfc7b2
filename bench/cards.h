// The two cards of 250 photos that the benchmark reads: the card maker's, and one of real copies
// of a real camera's photo.
#pragma once

#include <filesystem>

namespace bench {

constexpr int CardPhotos = 250;

// The real camera's photo that the second card holds copies of.
std::filesystem::path CameraSample();

// Writes a card of `photos` photos to `folder` with the card maker. False, with what went wrong on
// standard error, when it fails.
bool WriteMadeCard(const std::filesystem::path& folder, int photos = CardPhotos);

// Writes a card of `photos` copies of CameraSample(), spread over 8 folders as the card maker
// spreads its photos. Each copy is written byte by byte, so that no two share their blocks on
// the disk or their pages in the cache. False, with what went wrong on standard error, when it
// fails.
bool WriteCameraCard(const std::filesystem::path& folder, int photos = CardPhotos);

}  // namespace bench
