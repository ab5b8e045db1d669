        .text
start:  ldaa #0x30
        staa 0x102B
        ldaa #0x0C
        staa 0x102D
        ldx #msg
loop:   ldab 0,x
        beq done
wait:   ldaa 0x102E
        bpl wait
        stab 0x102F
        inx
        bra loop
done:   ldaa #0x42
        stop
msg:    .asciz "Hi!"
