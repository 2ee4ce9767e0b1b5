# FREEJUMP: asks DOS for a block, puts a far return there, calls it once, gives the block back and calls it
# again: a jump into memory that DOS has freed, which must crash. Only 8086 instructions.
        .code16
        .arch   i8086
        .text
        .globl  _start
_start:
        movw    $0x4A00, %ax            # the program keeps 1000h paragraphs, so DOS has memory to give
        movw    $0x1000, %bx
        int     $0x21
        movb    $0x48, %ah
        movw    $1, %bx
        int     $0x21
        jc      failed
        movw    %ax, target+2
        movw    %ax, %es
        movb    $0xCB, %es:0            # RETF
        lcall   *target
        movb    $0x49, %ah              # ES: the block
        int     $0x21
        movw    $called, %dx
        movb    $0x09, %ah
        int     $0x21
        lcall   *target
        movw    $0x4C00, %ax
        int     $0x21
failed:
        movw    $0x4C01, %ax
        int     $0x21

target: .word   0, 0
called: .ascii  "called once, freed\r\n$"
