/* The program as a DOS .COM: one 64 KiB segment that DOS loads at offset 100h, behind the
   program segment prefix. Code, constants and data are the file; .bss, which the start zeroes,
   .noinit, which nothing reads before writing it (the heap's arena, the callback's stack), and
   then the stack follow in memory. */

ENTRY(_start)

STACK_SIZE = 0x1000;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.start))
        *(.text .text.*)
    }
    __text_end = .;
    .rodata : {
        *(.rodata .rodata.*)
    }
    .data : {
        *(.data .data.*)
        /* Nothing would run constructors: every static must be constant-initialised. */
        __init_array_start = .;
        KEEP(*(.init_array .init_array.* .ctors .ctors.*))
        __init_array_end = .;
    }
    __data_end = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    .noinit (NOLOAD) : {
        *(.noinit .noinit.*)
    }
    . = ALIGN(16);
    __stack_bottom = .;
    . += STACK_SIZE;
    __stack_top = .;

    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.llvm_addrsig)
        *(.fini_array .fini_array.* .dtors .dtors.*)
    }
}

ASSERT(__init_array_end == __init_array_start, "the program has static constructors, and nothing runs them");
/* The stack pointer must stay below 10000h: the compiler's 32-bit addressing would not wrap. */
ASSERT(__stack_top <= 0xFFF0, "code, data, heap and stack do not fit one 64 KiB segment");
/* The names that start.S calls, and that lumivard-x86 and scripts/build-dos.sh look up in the
   map: each must be there, spelt as the program defines it. */
ASSERT(DEFINED(StartOnCamera), "StartOnCamera is missing: start.S calls it by this C name")
ASSERT(DEFINED(EventCallback), "EventCallback is missing: start.S calls it by this C name")
ASSERT(DEFINED(HeapAllocate), "HeapAllocate is missing: lumivard-x86 traces the heap by this C name")
ASSERT(DEFINED(HeapRelease), "HeapRelease is missing: lumivard-x86 traces the heap by this C name")
ASSERT(DEFINED(heapArena), "heapArena is missing: scripts/build-dos.sh measures the heap by this C name")
