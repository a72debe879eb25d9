/*
 * Raw image loader.bin, linked for LINK_ADDR:
 *
 *   code      startup at byte 0, then the other routines
 *   texts     the message texts, each 4-aligned, back to back
 *   payload   LZMA alone file, the last stored bytes (image_end)
 *   bss       eight words at image_end rounded up to 32
 *   stack     STACK_SIZE bytes up to stack_top
 *   workspace the decoder's probabilities, from stack_top up
 *
 * The link refuses every layout that would break the boot at run time,
 * where nothing checks it.
 */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(startup)

LINK_ADDR = 0x81800000;
LOAD_ADDR = 0x80060000;
STACK_SIZE = 8192;

SECTIONS
{
  . = LINK_ADDR;

  .text : {
    KEEP(*(.text.startup))
    *(.text .text.*)
    . = ALIGN(4);
  }

  /* Named texts only: literals elsewhere would be merged or tail-shared. */
  .rodata : { *(.rodata .rodata.*) }

  .texts ALIGN(4) : {
    KEEP(*(.texts .texts.*))
    . = ALIGN(4);
  }

  .payload ALIGN(4) : {
    payload_start = .;
    KEEP(*(.payload))
    image_end = .;
  }

  .data : { *(.data .data.* .sdata .sdata.*) }

  .bss ALIGN(32) (NOLOAD) : {
    bss_start = .;
    KEEP(*(.bss.words))
    *(.bss .bss.* .sbss .sbss.* COMMON)
    bss_end = .;
  }
  stack_top = bss_end + STACK_SIZE;

  /DISCARD/ : {
    *(.MIPS.abiflags) *(.MIPS.options) *(.reginfo) *(.pdr) *(.mdebug*)
    *(.gnu.attributes) *(.comment) *(.note*) *(.eh_frame*) *(.gcc_except_table*)
    *(.ctors) *(.dtors) *(.init_array*) *(.fini_array*)
  }
}

ASSERT(startup == LINK_ADDR, "startup must be the image's first byte")
ASSERT(SIZEOF(.rodata) == 0, "unnamed read-only data: put texts in .texts, avoid tables")
ASSERT(SIZEOF(.data) == 0, "the loader has no .data")
ASSERT(bss_end - bss_start == 32, "the BSS must be exactly the eight loader words")
ASSERT(bss_start % 32 == 0, "the BSS must start on a cache line")
ASSERT(image_end - LINK_ADDR <= LINK_ADDR - LOAD_ADDR, "image larger than 0x17a0000: the copy would overwrite its source")
