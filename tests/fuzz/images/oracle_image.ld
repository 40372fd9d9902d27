/* The image fuzz harness's oracle image: the RAM layout of the firmware in small (a RAM vector
   table at the bottom, .data, .bss, then a reservation nothing uses, the stack at the top), with
   the layout symbols the harness reads. */
MEMORY
{
    FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 32K
    RAM   (rwx) : ORIGIN = 0x1FFFFE00, LENGTH = 2K
}

ENTRY(Reset_Handler)

SECTIONS
{
    .vectors : { KEEP(*(.vectors)) } > FLASH
    .flash_config 0x400 : { KEEP(*(.flash_config)) } > FLASH
    .text : { *(.text*) *(.rodata*) . = ALIGN(4); } > FLASH
    .vector_ram (NOLOAD) : { __VECTOR_RAM = .; . += 64; } > RAM
    __RAM_VECTOR_TABLE_SIZE_BYTES = 64;
    .data : { __data_start = .; *(.data*) . = ALIGN(4); __data_end = .; } > RAM AT > FLASH
    __data_load = LOADADDR(.data);
    .bss (NOLOAD) : { __bss_start = .; *(.bss*) *(COMMON) . = ALIGN(4); __bss_end = .; } > RAM
    __END_BSS = __bss_end;
    .reservation (NOLOAD) : { . += 1024; } > RAM
    __stack_top = ORIGIN(RAM) + LENGTH(RAM);
    /DISCARD/ : { *(.ARM.exidx*) *(.comment) }
}
