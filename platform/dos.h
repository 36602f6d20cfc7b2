// The DOS file services the program uses (interrupt 21h), as plain functions.
//
// Paths and patterns are NUL-terminated DOS names in the program's memory. Every call that DOS
// lets fail returns its error code: 0 for success, a DOS error code (2 file not found, 3 path
// not found, 4 no handle, 5 access denied, 6 bad handle, 18 no more files) otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint8_t DosInterruptNumber = 0x21;
// Ends a .COM as an older program would: the same as function 4Ch with status 0.
constexpr std::uint8_t DosTerminateInterruptNumber = 0x20;

// Interrupt 21h functions, by AH.
enum DosFunction : std::uint8_t {
    // The program's: the calls below, and its end.
    DosSetDriveFunction = 0x0E,
    DosSetTransferAreaFunction = 0x1A,
    DosChangeDirFunction = 0x3B,
    DosOpenFunction = 0x3D,
    DosCloseFunction = 0x3E,
    DosReadFunction = 0x3F,
    DosSeekFunction = 0x42,
    DosExitFunction = 0x4C,
    DosFindFirstFunction = 0x4E,
    DosFindNextFunction = 0x4F,
    // What a firmware stand-in on a DOS PC asks besides: its interrupt vectors, its own files
    // (and whether a name is a device's), its memory, starting the program and learning how it
    // ended, full names, whose process runs, the drive and folder current before the program.
    DosGetDriveFunction = 0x19,
    DosSetVectorFunction = 0x25,
    DosGetVectorFunction = 0x35,
    DosCreateFunction = 0x3C,
    DosWriteFunction = 0x40,
    DosDeviceInfoFunction = 0x44,
    DosGetDirFunction = 0x47,
    DosAllocateMemoryFunction = 0x48,
    DosResizeMemoryFunction = 0x4A,
    DosExecFunction = 0x4B,
    DosExitStatusFunction = 0x4D,
    DosSetProcessFunction = 0x50,
    DosFullNameFunction = 0x60,
    DosGetProcessFunction = 0x62,
};

// AH in the high byte of AX, AL (0 unless given) in the low one.
constexpr std::uint16_t DosAx(DosFunction function, std::uint8_t al = 0)
{
    return static_cast<std::uint16_t>(function << 8 | al);
}

constexpr std::uint8_t DosDriveD = 3;  // drives count from A: = 0

// The most bytes a .COM program may hold: DOS gives it the rest of its segment, which must leave
// room for the program segment prefix (256 bytes) and the one word DOS pushes on its stack.
constexpr std::uint32_t DosLongestComProgram = 0x10000 - 0x100 - 2;

constexpr std::uint16_t DosAttributeDirectory = 0x10;

constexpr std::uint16_t DosErrorFileNotFound = 2;
constexpr std::uint16_t DosErrorPathNotFound = 3;
constexpr std::uint16_t DosErrorNoHandle = 4;
constexpr std::uint16_t DosErrorAccessDenied = 5;
constexpr std::uint16_t DosErrorBadHandle = 6;
constexpr std::uint16_t DosErrorNoMoreFiles = 18;

// The disk transfer area of a directory search, byte for byte as DOS fills it (43 bytes).
// The first 21 bytes are DOS's own: they carry the search from one match to the next.
#pragma pack(push, 1)
struct DosFindBlock {
    std::uint8_t reserved[21];
    std::uint8_t attribute;
    std::uint16_t time;
    std::uint16_t date;
    std::uint32_t size;
    char name[13];  // "NAME.EXT" and its NUL, upper case as FAT stores it
};
#pragma pack(pop)
static_assert(sizeof(DosFindBlock) == 43, "DOS fills exactly 43 bytes");
constexpr std::size_t DosFindNameOffset = offsetof(DosFindBlock, name);

// AH = 0Eh: makes `drive` the current drive.
void DosSetDrive(std::uint8_t drive);

// AH = 3Bh: changes the current directory of the drive that `path` names (or the current one).
std::uint16_t DosChangeDir(const char* path);

// AH = 4Eh with the disk transfer area at `block`: the first entry of the current directory (or
// of the directory in `pattern`) matching `pattern` and `attributes`. Plain files always match;
// the directory bit of `attributes` lets directories match too.
std::uint16_t DosFindFirst(const char* pattern, std::uint16_t attributes, DosFindBlock* block);

// AH = 4Fh: the next match of the search that `block` holds.
std::uint16_t DosFindNext(DosFindBlock* block);

// AH = 3Dh, AL = 0: opens a file for reading in binary mode.
std::uint16_t DosOpen(const char* path, std::uint16_t* handle);

// AH = 42h, AL = 0: moves the file position to `offset` from the start of the file.
std::uint16_t DosSeek(std::uint16_t handle, std::uint32_t offset);

// AH = 3Fh: reads up to `size` bytes; `bytesRead` says how many arrived (0 at the end).
std::uint16_t DosRead(std::uint16_t handle, void* buffer, std::uint16_t size,
                      std::uint16_t* bytesRead);

// AH = 3Eh.
void DosClose(std::uint16_t handle);
