// The addresses of the program's functions, as the linker's map file lists them (ld.lld -Map,
// names left mangled with --no-demangle).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace sim {

class SymbolMap {
public:
    // Reads the map at `path`. False, with the cause in `error`, when it cannot be read.
    bool Read(const std::string& path, std::string* error);

    // The address of `name` as the map writes it, or nothing when the map does not list it.
    std::optional<std::uint32_t> Find(const std::string& name) const;

    // Every name the map lists with an address: the symbols, and the sections by their names.
    const std::map<std::string, std::uint32_t>& Entries() const { return symbols_; }

private:
    std::map<std::string, std::uint32_t> symbols_;
};

}  // namespace sim
