// The program's way in and out, and its far routines: written in assembly because they run with
// segment registers and stacks that the compiler knows nothing about.
//
// The compiler's code (clang -m16) is 32-bit code in a 16-bit segment: it addresses memory with
// 32-bit registers, so the upper halves of ESP and EBP must be zero, and it takes CS = DS = ES =
// SS, the tiny model of a .COM. Whatever comes from outside (DOS at the start, the firmware when
// it calls back) is brought into that state here first.

    .code16

#include "dos16/com_start.inc"

    COM_START ProgramEntry

    .text

// std::uint16_t HostFarCall(FarPointer entry, const std::uint16_t* words, std::uint8_t count)
//
// Pushes the words as 16-bit words, words[0] first, and calls the entry point far. The entry
// point removes the words itself (RETF n) and leaves its result in AX. Nothing is assumed about
// the registers it keeps, so everything the compiler relies on is kept here.
//
// Up to eight words are pushed by a run of eight pushes entered part way, so that the last
// `count` of them run: the k-th from the end pushes the word 2k bytes below words + 2 * count.
// Each push has a one-byte displacement (none is 0), so each is 4 bytes long.
// More words take the loop.
    .globl HostFarCall
HostFarCall:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    movl %esp, %ebp             // 4 return address, 16 registers, 4 segments: entry at 24(%ebp)
    movl 28(%ebp), %esi
    movzbl 32(%ebp), %ecx
    cmpl $8, %ecx
    ja 3f
    leal -18(%esi,%ecx,2), %esi // the run pushes 2(%esi) .. 16(%esi); it starts at push 8 - count
    negl %ecx
    leal 1f+32(,%ecx,4), %eax   // each push is 4 bytes long
    jmpl *%eax
1:  pushw 2(%esi)
    pushw 4(%esi)
    pushw 6(%esi)
    pushw 8(%esi)
    pushw 10(%esi)
    pushw 12(%esi)
    pushw 14(%esi)
    pushw 16(%esi)
2:  movl %esp, farCallStack     // where the callback finds the program's stack
    lcallw *24(%ebp)
    movzwl %sp, %esp
    popw %es
    popw %ds
    movzwl %ax, %eax
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl
3:  pushw (%esi)
    addl $2, %esi
    decl %ecx
    jnz 3b
    jmp 2b

// The event callback as the firmware calls it: far, with the event record's far address and
// then the result's far address pushed, each segment first, so that on entry
//   SP+0 IP, SP+2 CS, SP+4 result offset, SP+6 result segment,
//   SP+8 record offset, SP+10 record segment.
// It calls EventCallback(eventRecord, result), returns its AX and removes the 8 bytes.
//
// The firmware may call on its own stack and with its own DS and ES. The compiler's code needs
// SS = DS, so on another stack the call moves to the program's stack, below the return address
// of the far call into the firmware that is in progress (a callback comes only inside one).
    .globl eventCallbackFar
eventCallbackFar:
    pushw %bp
    movw %sp, %bp
    pushw %ds
    pushw %es
    pushl %ebx
    pushl %ecx
    pushl %edx
    pushl %esi
    pushl %edi
    movl 6(%bp), %ecx           // result
    movl 10(%bp), %edx          // event record
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ss, %si
    movl %esp, %edi
    cmpw %ax, %si
    je 1f
    movw %ax, %ss               // the next instruction runs before any interrupt can
    movl farCallStack, %esp
    subl $4, %esp               // the far call's return address
    jmp 2f
1:  movzwl %sp, %esp
2:  pushl %esi                  // the caller's SS:ESP, restored on the way out
    pushl %edi
    cld
    pushl %ecx
    pushl %edx
    calll EventCallback
    addl $8, %esp
    popl %edi
    popl %esi
    movw %si, %ss
    movl %edi, %esp
    popl %edi
    popl %esi
    popl %edx
    popl %ecx
    popl %ebx
    popw %es
    popw %ds
    popw %bp
    lretw $8

    .bss
    .p2align 2
farCallStack:
    .long 0
