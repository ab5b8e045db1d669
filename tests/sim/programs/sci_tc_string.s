; Sends a string from the SCI's transmission-complete interrupt (TC), one
; character each time the line falls idle, then stops.
        .include "registers.inc"
        next = 0x0180
        done = 0x0182
        .text
start:  ldd     #on_complete
        std     VECTOR_SCI
        ldd     #message
        std     next
        ldx     #REGS
        ldaa    #BAUD_9615
        staa    BAUD,x
        ldaa    #TCIE|TE
        staa    SCCR2,x
        cli
wait:   ldaa    done
        beq     wait
        stop
end:    bra     end

on_complete:
        ldy     next
        ldaa    SCSR,x
        ldab    0,y
        beq     sent
        stab    SCDR,x
        iny
        sty     next
        rti
sent:   ldaa    #TE
        staa    SCCR2,x
        inc     done
        rti

message: .asciz "Sent on TC"
