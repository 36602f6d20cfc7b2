#include "dosfirm/trace.h"

#include <cstdarg>
#include <cstdio>

#include "dosfirm/failure.h"
#include "dosfirm/pc.h"
#include "dosfirm/run_state.h"
#include "firmware/lumifirm_protocol.h"
#include "firmware/trace_line.h"
#include "platform/dos.h"

namespace dosfirm {

namespace {

// The buffer is a block of DOS memory: the firmware's segment has no room for it.
constexpr std::uint16_t BufferBytes = 2048;
std::uint16_t bufferSegment = 0;
std::size_t traceLength = 0;
std::uint32_t traceTaken = 0;  // bytes written and gathered, never past the limit
int traceHandle = -1;
bool traceFailed = false;

const char HexDigits[] = "0123456789ABCDEF";

}  // namespace

void FlushTrace()
{
    if (traceLength == 0) {
        return;
    }
    // Opened at the first write, by then as the firmware's own file: the program inherits none.
    // The file was made empty before the program started, so the writes start at its end.
    if (traceHandle < 0 && !traceFailed) {
        traceHandle = OpenFile(settings.trace, 0x01);
        traceFailed = traceHandle < 0;
    }
    if (!traceFailed) {
        traceFailed = !WriteFile(traceHandle, FarPointer{0, bufferSegment}, static_cast<std::uint16_t>(traceLength));
    }
    traceLength = 0;
}

void Format(char* to, std::size_t size, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(to, size, format, arguments);
    va_end(arguments);
}

int HexDigit(int c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c |= 0x20;
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

char* PutHex(char* to, std::uint32_t value, int digits)
{
    for (int i = digits - 1; i >= 0; --i) {
        to[i] = HexDigits[value & 0x0F];
        value >>= 4;
    }
    to[digits] = '\0';
    return to + digits;
}

std::size_t ReadFarText(FarPointer at, unsigned char* to, std::size_t size)
{
    std::size_t length = 0;
    while (length + 1 < size) {
        FarRead(&to[length], FarPointerAdd(at, static_cast<std::uint16_t>(length)), 1);
        if (to[length] == 0) {
            break;
        }
        ++length;
    }
    to[length] = 0;
    return length;
}

namespace {

void CountBytes(void* count, const char*, std::size_t size)
{
    *static_cast<std::size_t*>(count) += size;
}

// Into the buffer, written out whenever it fills.
void GatherBytes(void*, const char* bytes, std::size_t size)
{
    while (size != 0) {
        if (traceLength == BufferBytes) {
            FlushTrace();
        }
        const std::size_t room = BufferBytes - traceLength;
        const std::size_t piece = size < room ? size : room;
        FarWrite(FarPointer{static_cast<std::uint16_t>(traceLength), bufferSegment}, bytes, static_cast<std::uint16_t>(piece));
        traceLength += piece;
        bytes += piece;
        size -= piece;
    }
}

// The line that `put` writes into `sink`, and its line end. A runaway program would fill the
// disk: it ends at the call whose line would pass the limit, with that line left out.
template <typename Call>
void Gather(const Call& call, void (*put)(firmware::TraceSink, const Call&))
{
    if (settings.trace[0] == '\0') {
        return;
    }
    std::size_t size = 0;
    put(firmware::TraceSink{CountBytes, &size}, call);
    if (size++ == 0) {
        return;  // a call the trace leaves out
    }
    if (settings.traceLimit != 0 && size > settings.traceLimit - traceTaken) {
        Report(lumifirm::TraceLimitReport, static_cast<unsigned long>(settings.traceLimit));
        EndProgram(firmware::ExitProgramFault);
    }
    traceTaken += static_cast<std::uint32_t>(size);
    put(firmware::TraceSink{GatherBytes, nullptr}, call);
    GatherBytes(nullptr, "\n", 1);
}

}  // namespace

void TraceHostCall(const firmware::HostCall& call)
{
    Gather(call, firmware::PutHostCall);
}

void TraceDosCall(const firmware::DosCall& call)
{
    Gather(call, firmware::PutDosCall);
}

bool StartTrace()
{
    bufferSegment = AllocateDosMemory(BufferBytes / 16);
    if (bufferSegment == 0) {
        Report("not enough DOS memory for the trace's buffer (2 KiB)");
        return false;
    }
    const int handle = CreateFile(settings.trace);
    if (handle < 0) {
        Report("cannot write the trace file '%s'", settings.trace);
        return false;
    }
    CloseFile(handle);
    return true;
}

bool FinishTrace()
{
    FlushTrace();
    if (traceHandle >= 0) {
        CloseFile(traceHandle);
        traceHandle = -1;
    }
    return !traceFailed;
}

}  // namespace dosfirm
