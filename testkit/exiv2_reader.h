// An independent reader of the three values: exiv2, on a photo's host file. The reader's tests
// check the program against it, and the benchmark times it beside the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace test {

// The three values in the program's units: 0.01 mm, 0.1 and cm, the rationals scaled and cut as
// the program stores them. An empty field is a tag that the reader did not find.
struct ShotValues {
    std::optional<std::uint32_t> focalLength;
    std::optional<std::uint32_t> fNumber;
    std::optional<std::uint32_t> subjectDistance;  // word 19 of the camera's shot-data record
};

// What exiv2 reads; no values from a file that it cannot read.
ShotValues ReadWithExiv2(const std::filesystem::path& photo);

}  // namespace test
