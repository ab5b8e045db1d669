; Output compare 1 every 1000 E cycles and output compare 3 every 1500, each
; from its interrupt; the handlers log 1 or 3 from $0140 on. Where both
; match at once, OC1 goes first. Stops after twelve entries.
        .include "registers.inc"
        log = 0x0140
        next = 0x0180
        .text
start:  ldd     #on_oc1
        std     VECTOR_OC1
        ldd     #on_oc3
        std     VECTOR_OC3
        ldd     #log
        std     next
        ldx     #REGS
        ldd     TCNT,x
        addd    #1000
        std     TOC1,x
        addd    #500
        std     TOC3,x
        ldaa    #OC1F|OC3F
        staa    TFLG1,x
        staa    TMSK1,x
        cli
wait:   ldd     next
        cpd     #log+12
        bne     wait
        stop
end:    bra     end

on_oc1: ldd     TOC1,x
        addd    #1000
        std     TOC1,x
        ldaa    #OC1F
        staa    TFLG1,x
        ldaa    #1
        bra     record
on_oc3: ldd     TOC3,x
        addd    #1500
        std     TOC3,x
        ldaa    #OC3F
        staa    TFLG1,x
        ldaa    #3
record: ldy     next
        staa    0,y
        iny
        sty     next
        rti
