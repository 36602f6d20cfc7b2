// The program's way in and out, and its far routines: written in assembly because they run with
// segment registers and stacks that the compiler knows nothing about.
//
// The compiler's code (clang -m16) is 32-bit code in a 16-bit segment: it addresses memory with
// 32-bit registers, so the upper halves of ESP and EBP must be zero, and it takes CS = DS = ES =
// SS, the tiny model of a .COM. Whatever comes from outside (DOS at the start, the firmware when
// it calls back) is brought into that state here first.

    .code16

#include "dos16/com_start.inc"

    COM_START StartOnCamera

    .text

// The event callback as the firmware calls it: far, with the event record's far address and
// then the result's far address pushed, each segment first, so that on entry
//   SP+0 IP, SP+2 CS, SP+4 result offset, SP+6 result segment,
//   SP+8 record offset, SP+10 record segment.
// It calls EventCallback(eventRecord, result), returns its AX and removes the 8 bytes.
//
// The firmware may call on its own stack and with its own DS and ES. The compiler's code needs
// SS = DS, so on another stack the call moves to a stack of its own in the program's segment (a
// callback comes only inside the poll, never inside another callback).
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
    movl $callbackStackTop, %esp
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

// EventCallback needs a few dozen bytes. Nothing reads the stack before writing it, so it is
// not zeroed at the start.
    .section .noinit.callbackStack, "aw", @nobits
    .p2align 2
callbackStack:
    .space 256
callbackStackTop:
