; Polls the real-time interrupt flag with interrupts off, at RTR = 01
; (every 16384 E cycles), and logs TCNT after each of six ticks from $0140.
        .include "registers.inc"
        log = 0x0140
        .text
start:  ldx     #REGS
        ldy     #log
        ldaa    #0x01
        staa    PACTL,x
wait:   brclr   TFLG2,x #RTIF wait
        ldaa    #RTIF
        staa    TFLG2,x
        ldd     TCNT,x
        std     0,y
        iny
        iny
        cpy     #log+12
        bne     wait
        stop
end:    bra     end
