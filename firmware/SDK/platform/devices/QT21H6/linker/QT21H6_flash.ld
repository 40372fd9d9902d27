/*
 * QT21H6 memory layout: 32 KB flash from 0, 2 KB SRAM from 0x1FFFFE00.
 * Flash: vector table at 0, flash configuration field at exactly 0x400-0x40F, code from 0x410, the
 * .data image behind the code. RAM: the 64-word RAM vector table at the bottom, .data, .bss, an
 * empty heap, and the stack growing down from the top.
 */
ENTRY(Reset_Handler)

HEAP_SIZE  = 0x0000;
STACK_SIZE = 0x0050;
M_VECTOR_RAM_SIZE = 0x0100;

MEMORY
{
  m_interrupts   (RX)  : ORIGIN = 0x00000000, LENGTH = 0x000000C0
  m_flash_config (RX)  : ORIGIN = 0x00000400, LENGTH = 0x00000010
  m_text         (RX)  : ORIGIN = 0x00000410, LENGTH = 0x00007BF0
  m_data         (RW)  : ORIGIN = 0x1FFFFE00, LENGTH = 0x00000800
}

text_end = ORIGIN(m_text) + LENGTH(m_text);

SECTIONS
{
  .interrupts :
  {
    __VECTOR_TABLE = .;
    . = ALIGN(4);
    KEEP(*(.isr_vector))
    . = ALIGN(4);
  } > m_interrupts

  .flash_config :
  {
    . = ALIGN(4);
    KEEP(*(.FlashConfig))
    . = ALIGN(4);
  } > m_flash_config

  .text :
  {
    . = ALIGN(4);
    *(.text)
    *(.text*)
    *(.rodata)
    *(.rodata*)
    *(.glue_7)
    *(.glue_7t)
    *(.eh_frame)
    KEEP(*(.init))
    KEEP(*(.fini))
    . = ALIGN(4);
  } > m_text

  .ARM.extab :
  {
    *(.ARM.extab* .gnu.linkonce.armextab.*)
  } > m_text

  .ARM :
  {
    __exidx_start = .;
    *(.ARM.exidx*)
    __exidx_end = .;
  } > m_text

  .preinit_array :
  {
    PROVIDE_HIDDEN(__preinit_array_start = .);
    KEEP(*(.preinit_array*))
    PROVIDE_HIDDEN(__preinit_array_end = .);
  } > m_text

  .init_array :
  {
    PROVIDE_HIDDEN(__init_array_start = .);
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array*))
    PROVIDE_HIDDEN(__init_array_end = .);
  } > m_text

  .fini_array :
  {
    PROVIDE_HIDDEN(__fini_array_start = .);
    KEEP(*(SORT(.fini_array.*)))
    KEEP(*(.fini_array*))
    PROVIDE_HIDDEN(__fini_array_end = .);
  } > m_text

  __etext = .;
  __DATA_ROM = .;

  /* Filled by init_data_bss at reset: neither loaded nor zeroed. */
  .m_interrupts_ram (NOLOAD) :
  {
    . = ALIGN(4);
    __VECTOR_RAM = .;
    __interrupts_ram_start__ = .;
    *(.m_interrupts_ram)
    . += M_VECTOR_RAM_SIZE;
    . = ALIGN(4);
    __interrupts_ram_end__ = .;
  } > m_data

  __RAM_VECTOR_TABLE_SIZE_BYTES = __interrupts_ram_end__ - __interrupts_ram_start__;

  /* Trace buffer reservation: empty. */
  _mtb_start = .;
  _mtb_end = .;

  .data : AT(__DATA_ROM)
  {
    . = ALIGN(4);
    __DATA_RAM = .;
    __data_start__ = .;
    *(.data)
    *(.data*)
    KEEP(*(.jcr*))
    . = ALIGN(4);
    __data_end__ = .;
  } > m_data

  __DATA_END = __DATA_ROM + (__data_end__ - __data_start__);

  .bss (NOLOAD) :
  {
    . = ALIGN(4);
    __START_BSS = .;
    __bss_start__ = .;
    *(.bss)
    *(.bss*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end__ = .;
    __END_BSS = .;
  } > m_data

  .heap (NOLOAD) :
  {
    . = ALIGN(8);
    __end__ = .;
    PROVIDE(end = .);
    __HeapBase = .;
    . += HEAP_SIZE;
    __HeapLimit = .;
    __heap_limit = .;
  } > m_data

  /* Reserves room for the nominal stack: the link fails when RAM cannot hold it. */
  .stack (NOLOAD) :
  {
    . = ALIGN(8);
    . += STACK_SIZE;
  } > m_data

  __StackTop = ORIGIN(m_data) + LENGTH(m_data);
  __StackLimit = __StackTop - STACK_SIZE;
  PROVIDE(__stack = __StackTop);

  .ARM.attributes 0 : { *(.ARM.attributes) }

  ASSERT(__DATA_END <= text_end, "the .data image does not fit in the flash below text_end")
  ASSERT(__StackLimit >= __HeapLimit, "RAM cannot hold .bss, the heap and the stack")
}
