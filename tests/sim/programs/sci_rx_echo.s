; Echoes every character from the SCI's receive interrupt; the main loop
; never touches the SCI.
        .include "registers.inc"
        received = 0x0180
        .text
start:  ldd     #on_receive
        std     VECTOR_SCI
        ldx     #REGS
        ldaa    #BAUD_9615
        staa    BAUD,x
        ldaa    #RIE|TE|RE
        staa    SCCR2,x
        cli
idle:   bra     idle

        .include "sci_echo.inc"
