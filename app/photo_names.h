// Where the camera keeps its photos on the card, and how it names them: the folders of D:\DCIM
// named by three digits and CANON ("100CANON"), and in each the photos named IMG_, four digits
// and .JPG ("IMG_0001.JPG"). The browser lists what matches, by these patterns and digits; the
// stand-ins write a card's photos and tell a user which photos the camera would not list by the
// same rule.
#pragma once

#include <cstdint>

// The folder that holds the photo folders, and the searches that find them and their photos.
constexpr const char* PhotoFoldersPath = "d:\\DCIM";
constexpr const char* PhotoFolderPattern = "???CANON";
constexpr const char* PhotoNamePattern = "img_????.jpg";

// Where a name's number stands, and how many digits it has: the "???" and the "????".
constexpr std::uint8_t FolderNumberAt = 0;
constexpr std::uint8_t FolderNumberDigits = 3;
constexpr std::uint8_t ImageNumberAt = 4;
constexpr std::uint8_t ImageNumberDigits = 4;

// The numbers a camera gives: its first folder is 100, and a folder's photos run to 9999.
constexpr std::uint16_t FirstFolderNumber = 100;
constexpr std::uint16_t LastImageNumber = 9999;
