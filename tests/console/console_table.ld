/*
 * The format-table image, raw-loaded at 0x80060000 and entered at its
 * first byte. The stack follows the stored bytes; it is never loaded.
 */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(table_entry)

SECTIONS
{
  . = 0x80060000;
  .text : {
    KEEP(*(.text.entry))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .texts ALIGN(4) : { KEEP(*(.texts .texts.*)) }
  .data : { *(.data .data.* .sdata .sdata.*) }
  .bss ALIGN(16) (NOLOAD) : { *(.bss .bss.* .sbss .sbss.* COMMON) }
  table_stack_top = ALIGN(16) + 8192;

  /DISCARD/ : {
    *(.MIPS.abiflags) *(.MIPS.options) *(.reginfo) *(.pdr) *(.mdebug*)
    *(.gnu.attributes) *(.comment) *(.note*) *(.eh_frame*)
  }
}

ASSERT(table_entry == 0x80060000, "the entry must be the image's first byte")
ASSERT(SIZEOF(.data) == 0 && SIZEOF(.bss) == 0, "the console and its driver keep no static data")
