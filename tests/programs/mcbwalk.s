# MCBWALK: walks the memory chain as a memory lister does: from the first control block, the word below
# the list of lists of INT 21h 52h, to the block marked Z. When that block is the upper-memory link the list
# names (its word at 68h; FFFFh when there is no upper memory), the walk goes on behind it through upper
# memory. One line a block: its type, its control block's segment, its owner and its size in paragraphs,
# in hex ("M 0461 0008 0004"). A block marked neither M nor Z ends the walk after its line.
        .code16
        .arch   i8086
        .include "common.inc"
        .text
        .globl  _start
_start:
        movb    $0x52, %ah
        int     $0x21
        movw    %es:0x68(%bx), %dx
        movw    %dx, upperLink
        movw    %es:-2(%bx), %ax
        call    walk
        cmpw    upperLink, %ax
        jne     1f
        movw    %ax, %es                # on behind the link block
        addw    %es:3, %ax
        incw    %ax
        call    walk
1:      movw    $0x4C00, %ax
        int     $0x21

# walk: prints the blocks from the control block at AX up to one not marked M.
#   In:  AX = a control block's segment.
#   Out: AX = the segment of the block that ended the walk; ES = AX. CX, DX, DI changed.
walk:
1:      movw    %ax, %es
        call    printBlock
        cmpb    $'M', %es:0
        jne     2f
        addw    %es:3, %ax
        incw    %ax
        jmp     1b
2:      ret

# printBlock: the line of the control block at ES through INT 21h 09h.
#   In:  ES = a control block's segment, AX = ES.
#   Out: CX, DX, DI changed; AX kept.
printBlock:
        pushw   %ax
        movb    %es:0, %dl
        movb    %dl, line
        movw    $line + 2, %di
        call    hexWord
        incw    %di                     # the blank between the fields
        movw    %es:1, %ax
        call    hexWord
        incw    %di
        movw    %es:3, %ax
        call    hexWord
        movw    $line, %dx
        movb    $0x09, %ah
        int     $0x21
        popw    %ax
        ret

        hexWordRoutine
        hexDigitRoutine

upperLink:
        .word   0
line:
        .ascii  "? 0000 0000 0000\r\n$"
