; Adds the BCD bytes of a table with DAA and leaves the sum in D.
        .text
start:  ldx #table
        clra
        clrb
loop:   adda 0,x
        daa
        bcc nocarry
        incb
nocarry: inx
        cpx #end
        bne loop
        stop
table:  .byte 0x19, 0x28, 0x45, 0x99, 0x07
end:
