; Boot-loader for processors with 512 bytes of internal RAM (E0, E1).
; Downloaded to 0x0000 by the bootstrap ROM and started there. Programs the
; unit's external memory in 64-byte pages: one unlock sequence, then the 64
; bytes back to back within the device's byte-load window, then one
; completion poll on the last byte.
;
; RAM: jump 0x0000-0x0002, block counter 0x0003, MemoryPointer 0x0004,
; UnlockAddress1 0x0006, UnlockAddress2 0x0008, command state 0x000A,
; block buffer 0x000B-0x00CA, code 0x00CB-0x01E3, stack from 0x01FF down.
;
; Each data byte is kept in the buffer as a triple: the byte and the address
; the page-write loop goes on at. Every triple names the loop's start but the
; last, which names the completion poll, so the loop needs no counter.

        .include "hc11_registers.inc"

        BLOCK_SIZE = 64
        COUNT  = 0x0003
        MPTR   = 0x0004
        UA1    = 0x0006
        UA2    = 0x0008
        STATE  = 0x000A
        BUFFER = 0x000B
        BUFFER_END = BUFFER + 3*BLOCK_SIZE      ; 0x00CB
        LAST_DATA  = BUFFER_END - 3             ; data byte of the last triple
        CODE   = 0x00CB
        STACK_TOP = 0x01FF

        .text
        .globl  start
start:
        jmp     main

        ; Variables and block buffer: fill, so MemoryPointer starts as 0xFFFF.
        .org    CODE, 0xFF
main:
        lds     #STACK_TOP
        ; The bootstrap ROM has just echoed the last downloaded byte: let it
        ; leave the transmitter before the memory map changes.
wait_idle:
        ldaa    SCSR
        anda    #SCSR_TDRE|SCSR_TC
        cmpa    #SCSR_TDRE|SCSR_TC
        bne     wait_idle
        .include "enter_test_mode.inc"

        .include "command_loop.inc"

; state 2: one data byte of a write block
write_state:
        ldab    *COUNT
        bne     1f
        ldab    #BLOCK_SIZE             ; a new block starts
1:      stab    *COUNT
        psha
        tba
        aba
        aba                             ; A = 3 x bytes still expected
        nega
        adda    #BUFFER_END             ; A = buffer position of this triple
        tab
        ldx     #0
        abx
        pula
        staa    0,x
        ldd     #write_loop
        std     1,x
        dec     COUNT
        bne     back_to_loop
        ldd     #write_done             ; the last triple ends the page write
        std     1,x
        ldaa    *UA1
        bne     program_page
        ldaa    *BUFFER                 ; first block: data bytes 0-3 are the unlock addresses
        ldab    *BUFFER+3
        std     *UA1
        ldaa    *BUFFER+6
        ldab    *BUFFER+9
        std     *UA2
        bra     acknowledge

program_page:
        ldx     *UA2
        ldaa    #0xAA
        staa    0,x
        ldx     *UA1
        ldaa    #0x55
        staa    0,x
        ldx     *UA2
        ldaa    #0xA0
        staa    0,x
        ldy     *MPTR                   ; Y walks the destination
        ldx     #BUFFER                 ; X walks the triples
        ; One round is 35 E cycles (17.5 us at 2 MHz): 4+5+4+5+5+3+3+3+3.
write_loop:
        ldaa    0,x                     ; 4  data byte
        staa    0,y                     ; 5
        iny                             ; 4
        ldd     1,x                     ; 5  where to go on
        std     write_jump+1            ; 5  extended: the jump's own operand
        inx                             ; 3
        inx                             ; 3
        inx                             ; 3
        .ifdef SLOW_PAGE_WRITE
        ; A copy for the tests only: 302 more cycles a byte (168 us a round)
        ; let the memory's 150 us byte-load window close after the first byte.
        ldab    #60                     ; 2
1:      decb                            ; 2
        bne     1b                      ; 3
        .endif
write_jump:
        jmp     write_loop              ; 3

write_done:
        dey                             ; Y = last address written
        ldaa    *LAST_DATA
poll:   cmpa    0,y                     ; a busy device does not read back the data
        bne     poll
        iny
        sty     *MPTR                   ; 64 further on

acknowledge:
        ldaa    #ACK
        jmp     reply
back_to_loop:
        jmp     command_loop
