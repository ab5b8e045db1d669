; Sends a string from the SCI's transmit interrupt (TDRE), one character
; each time the data register empties, then stops.
        .include "registers.inc"
        next = 0x0180
        done = 0x0182
        .text
start:  ldd     #on_empty
        std     VECTOR_SCI
        ldd     #message
        std     next
        ldx     #REGS
        ldaa    #BAUD_9615
        staa    BAUD,x
        ldaa    #TIE|TE
        staa    SCCR2,x
        cli
wait:   ldaa    done
        beq     wait
        stop
end:    bra     end

on_empty:
        ldy     next
        ldaa    SCSR,x
        ldab    0,y
        beq     sent
        stab    SCDR,x
        iny
        sty     next
        rti
sent:   ldaa    #TE             ; all out: no more interrupts
        staa    SCCR2,x
        inc     done
        rti

message: .asciz "Sent on TDRE"
