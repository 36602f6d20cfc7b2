// The program's start in real mode (platform/start.h), which realmode/start.S calls once the
// compiler's code can run: a plain DOS has no firmware behind interrupt FFh, and the program
// says so instead of calling through an empty vector.
#include <cstdint>

#include "app/main_loop.h"
#include "platform/dos.h"
#include "platform/host_interrupt.h"
#include "platform/start.h"

namespace {

// The vector of interrupt FFh, in the interrupt table at 0000:0000.
constexpr std::uint16_t ServiceVectorOffset = HostServiceInterruptNumber * 4;
constexpr std::uint8_t IretOpcode = 0xCF;

// Whether interrupt FFh leads anywhere: a plain DOS leaves the vector empty (0000:0000) or
// pointing at a bare IRET.
bool ServiceInterruptAnswers()
{
    std::uint16_t offset;
    std::uint16_t segment;
    std::uint8_t first;
    asm volatile("pushw %%es\n\t"
                 "xorw %%bx, %%bx\n\t"
                 "movw %%bx, %%es\n\t"
                 "lesw %%es:%c[vector], %%bx\n\t"
                 "movw %%es, %[segment]\n\t"
                 "movb %%es:(%%bx), %[first]\n\t"
                 "popw %%es"
                 : "=&b"(offset), [segment] "=&r"(segment), [first] "=&q"(first)
                 : [vector] "i"(ServiceVectorOffset)
                 : "memory");
    return (offset != 0 || segment != 0) && first != IretOpcode;
}

// Standard output, whatever it has been redirected to.
constexpr std::uint16_t StandardOutput = 1;

void SayOnStandardOutput(const char* text, std::uint16_t length)
{
    std::uint16_t ax = DosAx(DosWriteFunction);
    asm volatile("int $0x21"
                 : "+a"(ax)
                 : "b"(StandardOutput), "c"(length), "d"(text)
                 : "cc", "memory");
}

}  // namespace

extern "C" int StartOnCamera()
{
    if (!ServiceInterruptAnswers()) {
        static const char message[] = "lumivard: needs the camera's firmware (interrupt FFh), "
                                      "which this machine lacks\r\n";
        SayOnStandardOutput(message, sizeof message - 1);
        return 1;
    }
    return ProgramEntry();
}
