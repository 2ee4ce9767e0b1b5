# The command flow: the run's search for a resident copy (the multiplex IDs that answer, and the signature
# each gives) and the banner.

#include "transient.inc"
#include "command/main_texts.inc"

    .equ firstId, 0xC0

    .section .text.main,"ax",@progbits
    .globl findCopy

# findCopy: the first multiplex ID from C0h up whose answer to function 00h is installed (AL nonzero) with
# a signature at ES:DI equal to a text, its closing NUL included.
#   In:    [SP + 2] = the signature text.
#   Out:   AX = the ID, 0 when none answers so. CX, DX changed.
#   Calls: askInstalled (command/tsrmain.S).
    .type findCopy, @function
findCopy:
    pushw %bp
    movw %sp, %bp
    pushw %bx
    pushw %si
    pushw %di
    pushw %es
    movw $firstId, %bx
1:  call askInstalled
    testb %al, %al
    jz 3f
    movw 4(%bp), %si
2:  lodsb
    cmpb %es:(%di), %al
    jne 3f
    incw %di
    testb %al, %al
    jnz 2b
    movw %bx, %ax
    jmp 4f
3:  incb %bl
    jnz 1b
    xorw %ax, %ax
4:  popw %es
    popw %di
    popw %si
    popw %bx
    popw %bp
    ret
    .size findCopy, . - findCopy

# printBanner: the program's banner, which opens every report and every error.
#   In:    [SP + 2] = the handle.
#   Out:   AX, CX, DX changed.
#   Calls: printFormatted.
    .globl printBanner
    .type printBanner, @function
printBanner:
    pushw %bp
    movw %sp, %bp
    pushw $banner
    pushw 4(%bp)
    call printFormatted
    movw %bp, %sp
    popw %bp
    ret
    .size printBanner, . - printBanner

    .section .rodata.main,"a",@progbits
    text banner

    .section .note.GNU-stack,"",@progbits
