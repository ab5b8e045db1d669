; Never ends: stopped by the cycle limit.
        .text
start:  inx
        bra start
