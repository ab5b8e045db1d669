; Runs from external RAM at $2000: a subroutine with the stack, IDIV and MUL,
; and a store into external RAM read back as part of a word.
        .text
start:  ldd #1000
        ldx #7
        jsr divide
        stab 0x3000
        ldy 0x2FFF
        ldaa #12
        ldab #11
        mul
        stop
divide: pshx
        idiv
        pulx
        idiv
        rts
