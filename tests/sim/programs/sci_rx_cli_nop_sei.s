; The receive-interrupt echo with interrupts open for one instruction of
; every turn of the main loop.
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
idle:   cli
        nop
        sei
        bra     idle

        .include "sci_echo.inc"
