/*
 * The bare decoder image: code at LINK_ADDR, like the loader, then its
 * result word and stack. The bench puts the payload at bare_end and the
 * workspace behind it; the decoder writes to LOAD_ADDR.
 */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(bare_start)

SECTIONS
{
  . = 0x81800000;
  .text : {
    KEEP(*(.text.startup))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.* .sdata .sdata.*) }
  /* Not in the .bin: the bench pads the image with zeros up to bare_end. */
  .bss ALIGN(4) : {
    *(.bss .bss.* .sbss .sbss.* COMMON)
    . = ALIGN(16);
    . += 8192;
    bare_stack_top = .;
  }
  bare_end = ALIGN(16);

  /DISCARD/ : {
    *(.MIPS.abiflags) *(.MIPS.options) *(.reginfo) *(.pdr) *(.mdebug*)
    *(.gnu.attributes) *(.comment) *(.note*) *(.eh_frame*)
  }
}

ASSERT(bare_start == 0x81800000, "bare_start must be the image's first byte")
