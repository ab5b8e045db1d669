/* The program's bytes stand at their RAM addresses from 0x0000; the region
   ends where the variables above the code begin. */
MEMORY { ram (rwx) : ORIGIN = 0, LENGTH = 0xE3 }
SECTIONS { .text 0 : { *(.text) } > ram  /DISCARD/ : { *(.data) *(.bss) } }
ENTRY(start)
