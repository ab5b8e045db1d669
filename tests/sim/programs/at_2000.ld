/* Places a program's bytes from $2000, in the run tool's external RAM. */
MEMORY { image (rwx) : ORIGIN = 0x2000, LENGTH = 0x6000 }
SECTIONS { .text : { *(.text) *(.data) } > image }
