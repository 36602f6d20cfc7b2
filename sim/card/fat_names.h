// FAT's rules for names, search patterns and DOS paths, as the card answers them: pure
// functions of their text, with no host folder behind them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// One entry of a FAT folder, as a directory search reports it.
struct FatEntry {
    std::string name;  // FAT name, upper case: "IMG_0003.JPG", "." or ".."
    bool directory = false;
    std::uint32_t size = 0;
    std::uint16_t time = 0;  // DOS time and date of the last change (UTC)
    std::uint16_t date = 0;
};

// ASCII letters to upper case; every other byte as it is. FAT keeps names in upper case.
char UpperAscii(char c);
std::string Upper(std::string text);

// Whether `name` (upper case) is a valid 8.3 name: 1-8 name characters, optionally a dot and
// 1-3 extension characters, all of them characters that DOS allows in a name.
bool IsFatName(const std::string& name);

// The FAT name of each host name of a folder, in the host names' byte order: its upper case when
// that fits 8.3 (host names that differ only in case share it), else the 8.3 alias that a FAT
// card holds beside a long name, made as the writers of long names make it: upper case, blanks
// and all dots but the last dropped, characters that 8.3 does not allow as "_", the name cut to
// leave room for a numeric tail "~N" and the extension to 3 characters, with the lowest N that
// no name of the folder has yet, given to the long names in byte order
// ("img_0002_at_the_lake.jpg" is "IMG_00~1.JPG"). A long name of which nothing is left has none.
std::vector<std::pair<std::string, std::string>> FatNamesOf(std::vector<std::string> hostNames);

// A name or pattern in the 11-character form of a FAT directory entry: the name field padded
// with blanks to 8, the extension to 3, upper case. In a pattern "*" fills the rest of its field
// with "?", and characters beyond a field's width are dropped, as DOS does. "." and ".." keep
// their dots.
std::string FatForm(const std::string& text);

// Whether the 11-character name form `name` matches the pattern form `pattern`: "?" takes any
// character, the padding blank included, so "IMG_????" also takes "IMG_12"; every other
// position must be equal.
bool FatFormMatches(const std::string& pattern, const std::string& name);

// A DOS path taken apart after its drive: whether it starts at the root, and its names as
// written, empty ones included (a trailing separator leaves an empty last name).
struct DosPath {
    bool absolute = false;
    std::vector<std::string> names;
};

// Takes `text` apart; backslashes and forward slashes both separate names, and the drive letter
// is optional. False when the path names a drive other than `drive` (A: = 0).
bool SplitDosPath(const char* text, std::uint8_t drive, DosPath* path);

// The DOS time and date of a moment in seconds since 1970 (UTC): 1 January 1980 for anything
// earlier, years beyond 2107 held at 2107, seconds in steps of two.
void DosTimeOf(std::int64_t seconds, std::uint16_t* time, std::uint16_t* date);

}  // namespace sim
