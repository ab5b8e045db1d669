; Boot-loader for processors with 256 bytes of internal RAM (A0, A1).
; Downloaded to 0x0000 by the bootstrap ROM and started there. Programs the
; unit's external memory in 16-byte write blocks, byte by byte: the full
; unlock sequence before every byte and data polling after it.
;
; RAM: code 0x0000-0x00E2, block buffer 0x00E5-0x00F4, block counter 0x00F5,
; MemoryPointer 0x00F6, UnlockAddress1 0x00F8, UnlockAddress2 0x00FA,
; command state 0x00FC, stack from 0x00FF down (over the image's check word).

        .include "hc11_registers.inc"

        BLOCK_SIZE = 16
        BUFFER = 0x00E5
        COUNT  = 0x00F5
        MPTR   = 0x00F6
        UA1    = 0x00F8
        UA2    = 0x00FA
        STATE  = 0x00FC
        STACK_TOP = 0x00FF

        .text
        .globl  start
start:
        lds     #STACK_TOP
        .include "enter_test_mode.inc"

        .include "command_loop.inc"

; state 2: one data byte of a write block
write_state:
        ldab    *COUNT
        bne     1f
        ldab    #BLOCK_SIZE             ; a new block starts
1:      stab    *COUNT
        negb
        addb    #BUFFER+BLOCK_SIZE      ; B = buffer position of this byte
        stab    *store_data+1           ; becomes the operand of the store
store_data:
        staa    *BUFFER
        dec     COUNT
        bne     back_to_loop
        ldaa    *UA1
        bne     program_block
        ldd     *BUFFER                 ; first block: bytes 0-3 are the unlock addresses
        std     *UA1
        ldd     *BUFFER+2
        std     *UA2
        bra     acknowledge

program_block:
        ldy     *UA2
        clrb                            ; B = position in the block
next_byte:
        ldaa    #0xAA
        staa    0,y
        ldx     *UA1
        coma                            ; 0x55
        staa    0,x
        ldaa    #0xA0
        staa    0,y
        ldx     #BUFFER
        abx
        ldaa    0,x
        ldx     *MPTR
        staa    0,x
poll:   cmpa    0,x                     ; a busy device does not read back the data
        bne     poll
        inx
        stx     *MPTR
        incb
        cmpb    #BLOCK_SIZE
        bne     next_byte

acknowledge:
        ldaa    #ACK
        jmp     reply
back_to_loop:
        jmp     command_loop
