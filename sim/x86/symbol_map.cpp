#include "sim/x86/symbol_map.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "firmware/host_file.h"

namespace sim {

namespace {

// A linker's map of a .COM of 64 KB lists its sections and symbols in some tens of KB.
constexpr std::uint64_t MaxMapBytes = 4u << 20;

bool ParseHex(const std::string& text, std::uint32_t* value)
{
    if (text.empty() || text.size() > 8 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    *value = static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
    return true;
}

}  // namespace

bool SymbolMap::Read(const std::string& path, std::string* error)
{
    // Read as the program is: a regular file of a size a map has, opened without waiting.
    std::vector<unsigned char> bytes;
    std::string why;
    const auto sizeFits = [](std::uint64_t size, std::string* tooLarge) {
        if (size > MaxMapBytes) {
            *tooLarge = "it holds " + std::to_string(size) + " bytes, more than a program's map";
            return false;
        }
        return true;
    };
    if (!firmware::ReadRegularFile(path, sizeFits, &bytes, &why)) {
        // A map that is not there is the usual case of a program built elsewhere.
        *error = "cannot read the symbol map '" + path + "'" + (why == std::strerror(ENOENT) ? "" : " (" + why + ")");
        return false;
    }
    std::istringstream file(std::string(bytes.begin(), bytes.end()));
    // A symbol's line: VMA, LMA, size and alignment in hex, then the name, alone.
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) {
            words.push_back(word);
        }
        std::uint32_t numbers[4];
        if (words.size() == 5 && ParseHex(words[0], &numbers[0]) && ParseHex(words[1], &numbers[1]) &&
            ParseHex(words[2], &numbers[2]) && ParseHex(words[3], &numbers[3])) {
            symbols_[words[4]] = numbers[0];
        }
    }
    return true;
}

std::optional<std::uint32_t> SymbolMap::Find(const std::string& name) const
{
    const auto found = symbols_.find(name);
    if (found == symbols_.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace sim
