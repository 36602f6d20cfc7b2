#include "dosfirm/switch_files.h"

#include <cstdint>
#include <cstring>

#include "dosfirm/failure.h"
#include "dosfirm/pc.h"
#include "dosfirm/run_state.h"
#include "platform/dos.h"

namespace dosfirm {

namespace {

constexpr std::uint16_t DeviceBit = 0x80;  // of what function 4400h tells of a handle
const char DeviceProblem[] = "the program '%s' is a device, not a file";
const char UnreadableProblem[] = "cannot read the program '%s'";

// A path as DOS's full name of it (drive and folders from the root), so that it still names
// the same file when the program has changed the current drive and folder, and one spelling of
// each file: DOS takes a name's trailing dots for none ("KEEPI." opens KEEPI), which the full
// name that DOSBox gives keeps.
bool MakeFull(char* path)
{
    char full[PathSize];
    Registers call{DosAx(DosFullNameFunction), 0, 0, 0, NearOffset(path), NearOffset(full), 0, 0, 0};
    if (path[0] == '\0' || !DosAsFirmware(&call)) {
        return path[0] == '\0';
    }
    std::memcpy(path, full, PathSize);
    std::size_t length = std::strlen(path);
    while (length > 3 && path[length - 1] == '.' && path[length - 2] != '\\') {
        path[--length] = '\0';
    }
    return true;
}

char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

bool SameName(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (Upper(*a) != Upper(*b)) {
            return false;
        }
        if (*a == '\0') {
            return true;
        }
    }
}

// The names of DOS's devices (NUL, CON, AUX, PRN, COM1 to COM9, LPT1 to LPT9) name the device in
// every folder and with every extension. Asked by name, so that a device is not even opened.
bool IsDeviceName(const char* path)
{
    const char* name = path + std::strlen(path);
    while (name > path && name[-1] != '\\' && name[-1] != '/' && name[-1] != ':') {
        --name;
    }
    char base[4];
    unsigned length = 0;
    for (; name[length] != '\0' && name[length] != '.'; ++length) {
        if (length == 4) {
            return false;
        }
        base[length] = Upper(name[length]);
    }
    const bool numbered = length == 4 && base[3] >= '1' && base[3] <= '9';
    if (length != 3 && !numbered) {
        return false;
    }
    const char* const names = numbered ? "COMLPT" : "NULCONAUXPRN";
    for (const char* at = names; *at != '\0'; at += 3) {
        if (std::memcmp(base, at, 3) == 0) {
            return true;
        }
    }
    return false;
}

// Whether DOS takes `path` for a device, as function 4400h says of it opened: a name that opens
// nothing is a file still to be made. Asked of DOS where the answer decides whether two names
// may share a file: a name of the list above (LPT3) is a plain file on a PC without the device,
// DOSBox among them.
bool IsDevice(const char* path)
{
    const int handle = OpenFile(path, 0x00);
    if (handle < 0) {
        return false;
    }
    Registers device{DosAx(DosDeviceInfoFunction), static_cast<std::uint16_t>(handle), 0, 0, 0, 0, 0, 0, 0};
    const bool isDevice = !DosAsFirmware(&device) || (device.dx & DeviceBit) != 0;
    CloseFile(handle);
    return isDevice;
}

// Printable ASCII, tabs, line and page ends, and the end-of-text mark. A .COM ends itself with
// an interrupt, a return or a far jump, and every one of those opcodes lies outside this set;
// nor can code of these bytes jump back, so a file of them all is a text, never a program.
bool IsTextByte(std::uint8_t byte)
{
    return (byte >= 0x20 && byte < 0x7F) || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f' ||
           byte == 0x1A;
}

// What is wrong with the open program file `handle`, or nullptr.
const char* ProgramProblem(int handle, std::uint32_t* size)
{
    const auto number = static_cast<std::uint16_t>(handle);
    Registers device{DosAx(DosDeviceInfoFunction), number, 0, 0, 0, 0, 0, 0, 0};
    if (!DosAsFirmware(&device) || (device.dx & DeviceBit) != 0) {
        return DeviceProblem;
    }
    Registers end{DosAx(DosSeekFunction, 2), number, 0, 0, 0, 0, 0, 0, 0};
    Registers start{DosAx(DosSeekFunction, 0), number, 0, 0, 0, 0, 0, 0, 0};
    if (!DosAsFirmware(&end) || !DosAsFirmware(&start)) {
        return UnreadableProblem;
    }
    *size = static_cast<std::uint32_t>(end.dx) << 16 | end.ax;
    if (*size == 0 || *size > DosLongestComProgram) {
        return "the program '%s' holds %lu bytes, and a program holds 1 to %lu";
    }
    unsigned char bytes[128];
    for (;;) {
        const int read = ReadFile(handle, bytes, sizeof bytes);
        if (read < 0) {
            return UnreadableProblem;
        }
        if (read == 0) {
            return "the program '%s' is a text file, not a program";
        }
        for (int i = 0; i < read; ++i) {
            if (!IsTextByte(bytes[i])) {
                return nullptr;
            }
        }
    }
}

bool CheckProgram()
{
    std::uint32_t size = 0;
    const char* problem = DeviceProblem;
    if (!IsDeviceName(settings.program)) {
        const int handle = OpenFile(settings.program, 0x00);
        problem = handle < 0 ? UnreadableProblem : ProgramProblem(handle, &size);
        if (handle >= 0) {
            CloseFile(handle);
        }
    }
    if (problem != nullptr) {
        Report(problem, settings.program, static_cast<unsigned long>(size),
               static_cast<unsigned long>(DosLongestComProgram));
        return false;
    }
    return true;
}

}  // namespace

bool CheckSwitchFiles()
{
    char* const paths[] = {settings.program, settings.keys, settings.trace, settings.frame};
    const char* const switches[] = {"/P", "/K", "/T", "/F"};
    for (char* path : paths) {
        if (!MakeFull(path)) {
            Report("bad file name '%s'", path);
            return false;
        }
    }
    // The trace and the frame are written over once the program runs: one of them that named the
    // program or the key script would lose it. A device is no file: NUL may take both.
    for (unsigned i = 0; i < 4; ++i) {
        for (unsigned j = i + 1; j < 4; ++j) {
            if (paths[i][0] != '\0' && SameName(paths[i], paths[j]) && !IsDevice(paths[i])) {
                Report("%s and %s name one file, '%s'", switches[i], switches[j], paths[i]);
                return false;
            }
        }
    }
    // Read from CON, the script would wait for a keyboard that nobody watches: refused as the
    // program is, by name and then as DOS says.
    if (settings.keys[0] != '\0' && (IsDeviceName(settings.keys) || IsDevice(settings.keys))) {
        Report("the key script '%s' is a device, not a file", settings.keys);
        return false;
    }
    return CheckProgram();
}

}  // namespace dosfirm
