// A whole simulated camera with the real-mode program in an emulated processor: the firmware,
// card and trace of sim/, reached the way the camera's program reaches them. Interrupt FFh
// gives the firmware's tables, their entry points trap to sim::Firmware, interrupt 21h is
// answered from sim::Card by sim::CardDos, and the program's own heap is watched so that the
// trace shows its blocks as the native run's does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/camera/firmware.h"
#include "sim/camera/heap_ledger.h"
#include "sim/camera/settings.h"
#include "sim/camera/trace.h"
#include "sim/card/card.h"
#include "sim/dos/card_dos.h"
#include "sim/x86/emulated_machine.h"
#include "sim/x86/profile.h"
#include "sim/x86/symbol_map.h"

namespace sim {

// Firmwares that do what a firmware may and the usual one does not, for the program's tests.
enum class FirmwareVariant {
    Usual,
    // Moves HostFillRect's entry point (table 7 slot 16) once HostInitScreen is done.
    MovesFillEntry,
    // Sets the disk transfer area (function 1Ah) to its own memory in every HostRefresh, as a
    // firmware that searches its own files between the program's calls does.
    SetsItsOwnTransferArea,
    // Answers no interrupt FFh: its vector is empty, as on a plain DOS.
    LacksServiceInterrupt,
    // Changes every register and flag that the 16-bit far-call convention leaves free: after
    // each entry point and interrupt FFh, all but SS:SP, DS, SI, DI, BP and the result; at
    // each entry into the program's callback, all but SS:SP. The upper halves of the 32-bit
    // registers, ESP's too, ES, FS, GS, the arithmetic flags and the direction flag (set) get
    // values that change from call to call.
    ChangesRegisters,
};

class X86Camera : public TrapHandler {
public:
    X86Camera(const CameraSettings& settings, InputSource& input, const firmware::GlyphTable& glyphs,
              Trace* trace = nullptr, FirmwareVariant variant = FirmwareVariant::Usual);

    // Loads the .COM image; false, with the cause in `error`, for one that cannot be a .COM.
    bool Load(const std::vector<unsigned char>& image, std::string* error);

    // Loads the .COM at `path`: a regular file of 1 to 65,278 bytes, found to be one before
    // anything is read (a device, a folder or a FIFO is refused without waiting for it). False
    // with one line in `error` that names the file, with the system's reason where there is one.
    bool LoadFile(const std::string& path, std::string* error);

    // Shows the calls of the program's HeapAllocate and HeapRelease in the trace, as the native
    // run's heap does, from their addresses in `symbols`. False, with the cause in `error`, for a
    // map that lists either not.
    bool TraceHeap(const SymbolMap& symbols, std::string* error);

    // Counts what the program executes and calls into `profile`, pass by pass, from now on.
    void Measure(Profile& profile);

    // Runs the program from its start to its end; returns its exit status, or 3 when it ended
    // holding files or heap blocks.
    int Run(std::uint64_t instructionLimit);

    Firmware& firmware() { return firmware_; }
    Card& card() { return card_; }

private:
    // A HeapAllocate call on its way: the trace line waits for the result.
    struct PendingAllocation {
        std::uint16_t returnOffset;
        std::uint32_t stackAfterReturn;
        std::uint32_t size;
    };

    // The firmware's input, passed through: the moment the poll takes a word starts a pass.
    class PassInput : public InputSource {
    public:
        PassInput(X86Camera& camera, InputSource& input) : camera_(camera), input_(input) {}
        std::uint32_t NextEventWord() override;

    private:
        X86Camera& camera_;
        InputSource& input_;
    };

    void FirmwareEntry(FarPointer entry) override;
    void CallbackEntry() override;
    void SoftwareInterrupt(std::uint8_t number) override;
    void Watchpoint(std::uint16_t offset) override;
    void Executing(std::uint16_t offset) override;

    void ServiceInterrupt();
    // What ChangesRegisters's firmware leaves in the registers that a far routine need not
    // keep; `kept` are those of the general registers whose low 16 bits stay.
    enum KeptWords : unsigned { KeepNone = 0, KeepAx = 1, KeepDx = 2, KeepSiDiBp = 4 };
    void ChangeFreeRegisters(unsigned kept, bool keepDs);
    std::uint32_t Junk();
    void DosInterrupt();

    FirmwareVariant variant_;
    std::uint32_t junk_ = 0x2545F491;  // ChangesRegisters's values, a xorshift sequence
    Profile* profile_ = nullptr;
    PassInput input_;
    EmulatedMachine machine_;
    Firmware firmware_;
    Card card_;
    // DOS answered from the card; its disk transfer area is PSP:0080 until the program sets its own.
    CardDos dos_;
    // Where SetsItsOwnTransferArea's firmware keeps its own searches.
    static constexpr FarPointer FirmwareTransferArea{0x0100, FirmwareDataSegment};

    std::uint16_t heapAllocateEntry_ = 0;
    std::uint16_t heapReleaseEntry_ = 0;
    std::vector<PendingAllocation> pendingAllocations_;
    HeapLedger heap_;  // the blocks by their address in the program's segment
};

}  // namespace sim
