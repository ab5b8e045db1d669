/* Places a program's bytes from address 0; the run tool loads it at --org. */
MEMORY { image (rwx) : ORIGIN = 0, LENGTH = 0x10000 }
SECTIONS { .text : { *(.text) *(.data) } > image }
