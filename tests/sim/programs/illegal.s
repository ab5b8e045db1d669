; Runs into an illegal opcode on the 0x18 page.
        .text
start:  ldaa #1
        .byte 0x18, 0x01
