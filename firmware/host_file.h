// A file of the host that a stand-in reads whole: the program a runner starts, the linker's map
// beside it, a font named for a run. Each is a path the user gives, and may name anything: a
// FIFO (opening it would release a writer that waits, or wait itself), a device (/dev/zero never
// ends), a file far too large. The path is first only named (O_PATH) and looked at; a regular
// file of a size its reader takes is then opened through that very descriptor, so that nothing
// else is ever opened for reading and the file looked at is the file read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace firmware {

// The whole of the regular file `path` into `bytes`, once `sizeFits` (asked before anything is
// read) has taken its size. False with the reason in `why`: the system's, "it is a folder", "it
// is a FIFO, not a file", "it is a device, not a file", what `sizeFits` said, or "it changed size
// while it was read".
bool ReadRegularFile(const std::string& path, const std::function<bool(std::uint64_t size, std::string* why)>& sizeFits,
                     std::vector<unsigned char>* bytes, std::string* why);

}  // namespace firmware
