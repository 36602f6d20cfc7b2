// The firmware's way in and out: its start as a .COM, the interrupt handlers, the common part
// of every entry point, and the far call of the program's event callback. Written in assembly
// because they run with segment registers and stacks that the compiler knows nothing about.
//
// The compiler's code (clang -m16) takes CS = DS = ES = SS with the upper halves of ESP and EBP
// zero. The program's calls come on the program's stack with its segments, so every way in
// moves to a stack of the firmware's own first: the service stack, used by one call at a time
// (the program is single-threaded and its event callback calls nothing of the firmware).

    .code16

#include "dos16/com_start.inc"
#include "dosfirm/runaway.h"

    COM_START FirmwareMain

    .text

// The frame of a C++-callable routine: EBP at the caller's ESP, and EBX, ESI, EDI, DS and ES
// kept below it (16 bytes), as the compiler expects its callees to keep them.
.macro ENTER_FRAME
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
.endm

// Back from ENTER_FRAME's frame to the caller, with ESP at the kept registers.
.macro LEAVE_FRAME
    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl
.endm

// Runs the C++ function `fn` on the service stack with DS = ES = SS = CS, keeping every
// register and the caller's stack. Not reentrant.
.macro ON_SERVICE_STACK fn
    pushw %ds
    pushw %es
    pushal
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ss, callerStackSegment
    movl %esp, callerStackPointer
    movw %ax, %ss
    movl $serviceStackTop, %esp
    cld
    calll \fn
    movw callerStackSegment, %ss
    movl callerStackPointer, %esp
    popal
    popw %es
    popw %ds
.endm

// Interrupt FFh: AH = a table's index; DS:DX = the table's far address (0:0 past the last).
// The tables lie one after the other from offset 0 of a block of DOS memory.
    .globl firmwareInterrupt
firmwareInterrupt:
    cmpb $16, %ah
    jae 1f
    movzbw %ah, %dx
    shlw $8, %dx                // 64 slots of 4 bytes
    movw %cs:serviceTablesSegment, %ds
    iret
1:  xorw %dx, %dx
    movw %dx, %ds
    iret

// What every entry point's stub jumps to, with the service's number in currentService and the
// program's stack as the far call left it: SP+0 the program's IP, SP+2 its CS, SP+4 the pushed
// words, the last pushed first. Nothing is kept on the program's stack: the event callback
// uses the stack below the return address while a call is in progress. Calls
// FirmwareService(service, far address of the words) on the service stack and returns far to
// the program with its result in AX, the words removed (FirmwareService says how many bytes
// in returnBytes). SI, DI, BP, DS and SS:SP are kept, as far routines keep them; BX, CX, DX and
// ES are not.
    .globl serviceCommon
serviceCommon:
    incb %cs:outsideProgram
    movb $0xFF, %cs:quietSince
    movw %ss, %cs:callerStackSegment
    movl %esp, %cs:callerStackPointer
    movw %cs, %ax
    movw %ax, %ss               // the next instruction runs before any interrupt can
    movl $serviceStackTop, %esp
    pushw %ds
    pushl %esi
    pushl %edi
    pushl %ebp
    movw %ax, %ds
    movw %ax, %es
    cld
    movw callerStackSegment, %ax
    shll $16, %eax
    movw callerStackPointer, %ax
    addw $4, %ax                // the words, as a far address: segment:offset
    pushl %eax
    movzwl currentService, %eax
    pushl %eax
    calll FirmwareService
    addl $8, %esp
    popl %ebp
    popl %edi
    popl %esi
    popw %ds
    movw %cs:callerStackSegment, %ss
    movl %cs:callerStackPointer, %esp
    movw %sp, %bx
    movw %ss:(%bx), %dx         // the return address moves up over the words
    movw %ss:2(%bx), %cx
    addw %cs:returnBytes, %bx
    movw %dx, %ss:(%bx)
    movw %cx, %ss:2(%bx)
    movw %bx, %sp
    decb %cs:outsideProgram
    cmpb $0, %cs:changeRegisters
    je 1f
    callw changeFreeRegisters
1:  lretw

// /R's firmware: changes every register and flag that a far routine need not keep, with values
// that change from call to call: the upper halves of EAX, ESI, EDI, EBP and ESP, all of EBX, ECX
// and EDX, ES, FS and GS, the arithmetic flags, and the direction flag, which it sets. AX, SI,
// DI, BP, SP, DS and SS stay; so do the interrupt and trap flags.
changeFreeRegisters:
    movl %cs:junkState, %ecx    // the next of a linear congruential sequence
    imull $0x41C64E6D, %ecx, %ecx
    addl $0x3039, %ecx
    movl %ecx, %cs:junkState
    movl %ecx, %edx
    andl $0xFFFF0000, %edx      // new upper halves, the low words untouched throughout
    andl $0xFFFF, %eax
    orl %edx, %eax
    roll $8, %edx
    andl $0xFFFF0000, %edx
    andl $0xFFFF, %esi
    orl %edx, %esi
    roll $8, %edx
    andl $0xFFFF0000, %edx
    andl $0xFFFF, %edi
    orl %edx, %edi
    roll $8, %edx
    andl $0xFFFF0000, %edx
    andl $0xFFFF, %ebp
    orl %edx, %ebp
    roll $8, %edx
    andl $0xFFFF0000, %edx
    andl $0xFFFF, %esp
    orl %edx, %esp
    movw %cx, %es
    roll $5, %ecx
    movw %cx, %fs
    roll $5, %ecx
    movw %cx, %gs
    pushfw
    popw %bx
    andw $0xF72A, %bx           // all but CF, PF, AF, ZF, SF, OF and DF
    movw %cx, %dx
    andw $0x08D5, %dx
    orw %dx, %bx
    orw $0x0400, %bx
    pushw %bx
    movl %ecx, %ebx
    roll $11, %ebx
    movl %ecx, %edx
    roll $17, %edx
    popfw
    retw

// std::uint16_t CallEventCallback(FarPointer routine, FarPointer record, FarPointer result)
// Far call of the program's callback with the record's and then the result's far address
// pushed, each segment first; the callback removes them (RETF 8). Each FarPointer lies on the
// stack as it does in memory: its offset, then its segment.
    .globl CallEventCallback
CallEventCallback:
    ENTER_FRAME
    movl 8(%ebp), %eax          // offset, then segment, as lcall reads it
    movl %eax, callbackEntry
    pushw 14(%ebp)
    pushw 12(%ebp)
    pushw 18(%ebp)
    pushw 16(%ebp)
    cmpb $0, changeRegisters
    je 1f
    // /R's firmware calls with nothing the callback may rely on but SS:SP and its arguments:
    // its own EBP waits here, where the callback cannot change it.
    movl %ebp, callbackFrame
    callw changeFreeRegisters
    movl %ecx, %esi
    roll $3, %ecx
    movl %ecx, %edi
    roll $3, %ecx
    movl %ecx, %ebp
    roll $3, %ecx
    movl %ecx, %eax
    movw %cx, %ds
1:  lcallw *%cs:callbackEntry
    movw %cs, %bx
    movw %bx, %ds
    cld
    cmpb $0, changeRegisters
    je 2f
    movl callbackFrame, %ebp
2:  movzwl %ax, %eax
    leal -16(%ebp), %esp
    LEAVE_FRAME

// Interrupt 21h while the program runs: each call is shown to DosBefore, passed to DOS's own
// handler as an interrupt, and shown to DosAfter with what DOS gave back; the program gets
// DOS's registers and flags. The end of the program (4Ch) goes straight to DOS.
    .globl dosHook
dosHook:
    cmpb $0x4c, %ah
    je 9f
    incb %cs:outsideProgram
    movb $0xFF, %cs:quietSince
    movw %ax, %cs:dosRegisters
    movw %bx, %cs:dosRegisters+2
    movw %cx, %cs:dosRegisters+4
    movw %dx, %cs:dosRegisters+6
    movw %ds, %cs:dosRegisters+8
    movw %es, %cs:dosRegisters+10
    ON_SERVICE_STACK DosBefore
    pushfw
    lcallw *%cs:originalDos
    pushfw
    popw %cs:dosRegisters+12
    movw %ax, %cs:dosRegisters
    movw %bx, %cs:dosRegisters+2
    movw %cx, %cs:dosRegisters+4
    movw %dx, %cs:dosRegisters+6
    ON_SERVICE_STACK DosAfter
    // The flags DOS answered with, in place of those the interrupt saved (IF, DF and TF kept).
    pushw %bp
    movw %sp, %bp
    pushw %ax
    movw %cs:dosRegisters+12, %ax
    andw $0x08D5, %ax
    andw $0xF72A, 6(%bp)
    orw %ax, 6(%bp)
    popw %ax
    popw %bp
    decb %cs:outsideProgram
    iret
9:  ljmpw *%cs:originalDos

// Interrupt 1Ch, the timer's: measures, by the real-time clock's seconds (which DOSBox takes
// from its host, where its own timer runs as slow as its emulated processor), how long the
// program has run its own code, outside the firmware and DOS, since it last called either. Past
// RUNAWAY_SECONDS it has run away (a file that is no program, started as code, spins so for
// ever): the timer's interrupt is acknowledged, as the BIOS would after this hook, and
// ProgramRanAway ends the program from the service stack, as a service would.
    .globl timerHook
timerHook:
    cmpb $0, %cs:outsideProgram
    jne 3f
    pushw %ax
    movb $0, %al                // the clock's seconds, in BCD
    outb %al, $0x70
    inb $0x71, %al
    aam $16
    aad $10                     // in binary
    cmpb $0xFF, %cs:quietSince
    jne 4f
    movb %al, %cs:quietSince    // the first tick of the program's own since a call
    jmp 1f
4:  subb %cs:quietSince, %al
    jae 5f
    addb $60, %al
5:  cmpb $RUNAWAY_SECONDS, %al
    jae 2f
1:  popw %ax
    ljmpw *%cs:originalTimer
3:  movb $0xFF, %cs:quietSince
    ljmpw *%cs:originalTimer
2:  movb $0x20, %al
    outb %al, $0x20
    movw %cs, %ax
    movw %ax, %ss
    movl $serviceStackTop, %esp
    movw %ax, %ds
    movw %ax, %es
    cld
    sti
    calll ProgramRanAway

// void name(Registers* registers): AX, BX, CX, DX, SI, DI and ES from the record, interrupt
// `number`, and the registers and flags back into the record. For interrupt 21h (CallDos) DS
// too comes from the record and goes back into it, and the call goes to DOS's own handler once
// the hook is in place.
.macro REGISTER_CALL name, number
    .globl \name
\name:
    ENTER_FRAME
    movl 8(%ebp), %ebx
    movw %bx, callRecord
    movw (%bx), %ax
    movw 4(%bx), %cx
    movw 6(%bx), %dx
    movw 8(%bx), %si
    movw 10(%bx), %di
    movw 14(%bx), %es
.if \number == 0x21
    pushw 12(%bx)
    movw 2(%bx), %bx
    popw %ds
    cmpb $0, %cs:dosHooked
    je 1f
    pushfw
    lcallw *%cs:originalDos
    jmp 2f
1:  int $0x21
2:
.else
    movw 2(%bx), %bx
    int $\number
.endif
    pushfw
    pushw %bx
.if \number == 0x21
    pushw %ds
.endif
    movw %cs, %bx
    movw %bx, %ds
    movw callRecord, %bx
.if \number == 0x21
    popw 12(%bx)
.endif
    popw 2(%bx)
    popw 16(%bx)
    movw %ax, (%bx)
    movw %cx, 4(%bx)
    movw %dx, 6(%bx)
    movw %si, 8(%bx)
    movw %di, 10(%bx)
    movw %es, 14(%bx)
    leal -16(%ebp), %esp
    LEAVE_FRAME
.endm

    REGISTER_CALL CallDos, 0x21

// std::uint32_t ExecProgram(const char* path, const void* block)
// DOS's EXEC (4B00h) of the program at `path` with the parameter block `block`, past the hook.
// When the program has ended, DOS comes back with SS:SP as they were and no other register
// kept, so everything is restored from here. 0 when the program ran, else 10000h | DOS's error.
    .globl ExecProgram
ExecProgram:
    ENTER_FRAME
    movl %esp, execStackPointer
    movl 8(%ebp), %edx
    movl 12(%ebp), %ebx
    movw %cs, %ax
    movw %ax, %es
    movw $0x4B00, %ax
    pushfw
    lcallw *%cs:originalDos
    movw %cs, %bx               // nothing from here to the test changes the flags
    movw %bx, %ss
    movl %cs:execStackPointer, %esp
    jc 1f
    xorl %eax, %eax
    jmp 2f
1:  movzwl %ax, %eax
    orl $0x10000, %eax
2:
    LEAVE_FRAME

// The BIOS's: the video services (interrupt 10h) and the keyboard's (interrupt 16h).
    REGISTER_CALL CallVideo, 0x10
    REGISTER_CALL CallKeyboard, 0x16

    .data
    .p2align 2
junkState:                      // /R's sequence
    .long 0x2545F491
outsideProgram:                 // not 0 while the firmware or DOS works, and outside a program's run
    .byte 1
quietSince:                     // the clock's second at the first tick since the program's last
    .byte 0xFF                  // call, 0FFh before it

    .bss
    .p2align 2
    .globl originalDos, dosHooked, dosRegisters, serviceTablesSegment, originalTimer, outsideProgram
originalDos:
    .long 0
originalTimer:
    .long 0

callbackEntry:
    .long 0
callbackFrame:
    .long 0
callerStackPointer:
    .long 0
callerStackSegment:
    .word 0
callRecord:
    .word 0
execStackPointer:
    .long 0
    .globl currentService, returnBytes
currentService:
    .word 0
returnBytes:
    .word 0
dosRegisters:                   // AX BX CX DX DS ES FLAGS, as DosBefore and DosAfter see them
    .space 14
serviceTablesSegment:           // the block of the 16 tables of 64 far entry points
    .word 0
dosHooked:
    .byte 0
    .globl changeRegisters
changeRegisters:
    .byte 0
    .p2align 4
serviceStack:
    .space 0x800
serviceStackTop:
