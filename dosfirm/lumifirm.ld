/* The firmware stand-in as a DOS .COM: one 64 KiB segment that DOS loads at offset 100h. Code,
   constants (the glyph table among them) and data are the file; .bss (the service tables, the
   entry points' stubs, the service stack) and the stack follow in memory, and everything above
   the stack is given back to DOS before the program starts. */

ENTRY(_start)

STACK_SIZE = 0x800;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.start))
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
    }
    .data : {
        *(.data .data.*)
        __init_array_start = .;
        KEEP(*(.init_array .init_array.* .ctors .ctors.*))
        __init_array_end = .;
    }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    . = ALIGN(16);
    . += STACK_SIZE;
    __stack_top = .;

    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.llvm_addrsig)
        *(.fini_array .fini_array.* .dtors .dtors.*)
    }
}

ASSERT(__init_array_end == __init_array_start, "the firmware has static constructors, and nothing runs them");
ASSERT(__stack_top <= 0xFFF0, "the firmware does not fit one 64 KiB segment");
