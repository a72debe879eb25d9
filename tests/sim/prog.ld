/* A test program: one segment at PROG_ADDR, entered at its first byte. */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)

PHDRS { image PT_LOAD; }

SECTIONS
{
  . = PROG_ADDR;
  .text : {
    KEEP(*(.text.entry))
    *(.text .text.*)
  } :image
  .rodata : { *(.rodata .rodata.*) } :image
  .data : { *(.data .data.* .bss .bss.* .sbss .sbss.* COMMON) } :image

  /DISCARD/ : {
    *(.MIPS.abiflags) *(.MIPS.options) *(.reginfo) *(.pdr) *(.mdebug*)
    *(.gnu.attributes) *(.comment) *(.note*)
  }
}

ASSERT(SIZEOF(.data) == 0, "test programs keep no data")
