; The receive-interrupt echo while the main loop writes eight bytes to an
; 8 KB EEPROM at $8000 (software data protection) and waits for each write
; cycle by data polling, then idles.
        .include "registers.inc"
        received = 0x0180
        EEPROM = 0x8000
        .text
start:  ldd     #on_receive
        std     VECTOR_SCI
        ldx     #REGS
        ldaa    #BAUD_9615
        staa    BAUD,x
        ldaa    #RIE|TE|RE
        staa    SCCR2,x
        cli
        ldy     #EEPROM+0x100
        ldab    #0x11
write:  ldaa    #0xAA
        staa    EEPROM+0x1555
        ldaa    #0x55
        staa    EEPROM+0x0AAA
        ldaa    #0xA0
        staa    EEPROM+0x1555
        stab    0,y
poll:   cmpb    0,y             ; bit 7 reads inverted until the cycle ends
        bne     poll
        iny
        addb    #0x11
        cmpb    #0x99
        bne     write
idle:   bra     idle

        .include "sci_echo.inc"
