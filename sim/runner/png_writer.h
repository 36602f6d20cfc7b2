// Frames as PNG files: 720 x 480, 8-bit RGB. The headless runner saves what the display shows;
// tests read it back.
#pragma once

#include <string>
#include <vector>

#include "sim/camera/display_memory.h"

namespace sim {

// The frame as the bytes of a PNG file; false, with the cause in *error, when the frame does not
// hold DisplayWidth * DisplayHeight pixels.
bool EncodePng(const Frame& frame, std::vector<unsigned char>* bytes, std::string* error);

// A picture of any size (a contact sheet) as the bytes of a PNG file: `pixels` holds width *
// height of them, row-major.
bool EncodePicturePng(unsigned width, unsigned height, const std::vector<Rgb>& pixels,
                      std::vector<unsigned char>* bytes, std::string* error);

// Writes the frame as a PNG file, whole or not at all (sim/runner/output_file.h). False, with the path
// and the system's reason in *error, when the file cannot be written.
bool WritePng(const std::string& path, const Frame& frame, std::string* error);

// Reads a PNG of any size and colour type into width * height RGB pixels, row-major (alpha is
// dropped against black). False, with the path and the cause in *error, otherwise.
bool ReadPicturePng(const std::string& path, unsigned* width, unsigned* height, std::vector<Rgb>* pixels,
                    std::string* error);

// Reads a 720 x 480 PNG of any colour type (grey, palette and alpha are converted to RGB; alpha
// is dropped against black). False, with the path and the cause in *error, otherwise.
bool ReadPng(const std::string& path, Frame* frame, std::string* error);

}  // namespace sim
