# ENDIRQ: a program that ends inside its own keyboard interrupt, which therefore never returns to the code it
# interrupted. It hooks INT 09h and waits in a loop; the first keyboard interrupt goes on to the BIOS's
# handler (which reads the key and ends the interrupt at the 8259A), puts the vector back and ends the
# program with exit code 0 through INT 21h 4Ch, from inside the handler. It waits with the length of its
# command tail in SI, so two runs with different tails wait in different registers.
        .code16
        .arch   i8086
        .text
        .globl  _start
_start:
        movw    $0x3509, %ax
        int     $0x21
        movw    %bx, saved
        movw    %es, saved+2
        movw    $0x2509, %ax
        movw    $handler, %dx
        int     $0x21
        movw    0x80, %si
        sti
wait:
        jmp     wait

handler:
        pushf
        lcall   *%cs:saved
        pushw   %cs
        popw    %ds
        ldsw    saved, %dx
        movw    $0x2509, %ax
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21

saved:  .word   0, 0
