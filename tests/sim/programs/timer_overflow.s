; Counts timer overflows (TOF, every 65536 E cycles at prescaler 1) and
; real-time interrupts (RTIF, every 8192) from their interrupts until four
; overflows have passed; stops with the overflows in A and the ticks in B.
        .include "registers.inc"
        overflows = 0x0180
        ticks = 0x0181
        .text
start:  ldd     #on_overflow
        std     VECTOR_TOF
        ldd     #on_tick
        std     VECTOR_RTI
        ldx     #REGS
        ldaa    #TOI|RTII
        staa    TMSK2,x
        cli
wait:   ldaa    overflows
        cmpa    #4
        bne     wait
        ldab    ticks
        stop
end:    bra     end

on_overflow:
        ldaa    #TOF            ; a 1 clears the flag
        staa    TFLG2,x
        inc     overflows
        rti
on_tick:
        ldaa    #RTIF
        staa    TFLG2,x
        inc     ticks
        rti
