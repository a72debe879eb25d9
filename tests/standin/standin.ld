/* The stand-in kernel: one segment at 0x80060000, entered at its first byte. */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(standin)

PHDRS { image PT_LOAD; }

SECTIONS
{
  . = 0x80060000;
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

ASSERT(standin == 0x80060000, "the entry must be the image's first byte")
ASSERT(SIZEOF(.data) == 0, "no data and no BSS: the stand-in touches no memory of its own")
