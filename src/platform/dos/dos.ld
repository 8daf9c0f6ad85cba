/* The DOS player as an MZ program with no relocations: the header is
   written here, then one segment holding code, data, the stack and the
   block room, with the player's state above it in memory DOS gives us. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

HEADER_SIZE = 32;
STACK_SIZE = 8192;

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                                   /* "MZ" */
    SHORT((HEADER_SIZE + __image_size) % 512)       /* bytes in the last page */
    SHORT((HEADER_SIZE + __image_size + 511) / 512) /* pages */
    SHORT(0)                                        /* relocations */
    SHORT(HEADER_SIZE / 16)                         /* header paragraphs */
    SHORT(__extra_paragraphs)                       /* minimum memory past the image */
    SHORT(__extra_paragraphs)                       /* and no more */
    SHORT(0)                                        /* SS, from the load segment */
    SHORT(__stack_top)                              /* SP */
    SHORT(0)                                        /* checksum */
    SHORT(_start)                                   /* IP */
    SHORT(0)                                        /* CS, from the load segment */
    SHORT(0x1C)                                     /* relocation table */
    SHORT(0)                                        /* overlay */
    . = HEADER_SIZE;
  }

  .text 0 : AT(HEADER_SIZE)
  {
    *(.text.start)
    *(.text .text.*)
  }
  .data :
  {
    *(.rodata .rodata.*)
    *(.data .data.*)
    *(.bss .bss.* COMMON)
    __constructors = .;
    *(.init_array*) *(.ctors*)
    __constructors_end = .;
    . = ALIGN(16);
    . += STACK_SIZE;
    __stack_top = .;
  }
  ASSERT(__constructors == __constructors_end, "nothing may need a static constructor: none are run")
  ASSERT(__stack_top <= 0xFFFE, "code, data and stack must fit the first 64 KiB")

  .blockroom ALIGN(16) :
  {
    *(.blockroom)
    . = ALIGN(16);
  }
  __image_size = .;

  .farbss (NOLOAD) :
  {
    *(.farbss)
  }
  __extra_paragraphs = (. - __image_size + 15) / 16;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors*) }
}
