# The maintenance module's assembly: the TextBlock, whose texts the program file stores complemented, and
# the routines that find a text in it, tell how it is stored and make a text readable. Where the block and
# each text lie comes from the block's one definition (textblock.inc, made by genoffsets).

#include "transient.inc"
#include "maintenance/textblock.inc"

    # readBlockText's frame: its arguments above BP.
    .equ textId, 4
    .equ buffer, 6
    .equ bufferSize, 8

    .section .rodata.geheim,"a",@progbits
# Where each text of the block begins, in BlockText's order.
textAddresses:
    blockTextOffsets

    .section .text.geheim,"ax",@progbits
    .globl blockText
    .globl blockComplemented
    .globl revealText
    .globl readBlockText

# blockText: where a text of the block lies in the loaded image, still complemented until revealText.
#   In:    [SP + 2] = the text's number (BlockText).
#   Out:   AX = the text's offset.
#   Calls: none.
    .type blockText, @function
blockText:
    pushw %bx
    movw %sp, %bx
    movw 4(%bx), %bx
    addw %bx, %bx
    movw textAddresses(%bx), %ax
    popw %bx
    ret
    .size blockText, . - blockText

# blockComplemented: the block's state byte, FFh while the block is stored complemented, 00h when it is
# stored plain (any other value when the file was altered).
#   In:    nothing.
#   Out:   AX = the state byte.
#   Calls: none.
    .type blockComplemented, @function
blockComplemented:
    xorw %ax, %ax
    movb blockState, %al
    ret
    .size blockComplemented, . - blockComplemented

# revealText: makes one text of the block readable in place, complementing its bytes up to and including
# the first that becomes 00h. Does nothing while the state byte is 00h (the block is stored plain). A text
# revealed twice would run on into the next one, so each is revealed once per run.
#   In:    [SP + 2] = the text.
#   Out:   the text's bytes.
#   Calls: none.
    .type revealText, @function
revealText:
    cmpb $0, blockState
    je 2f
    pushw %bx
    movw %sp, %bx
    movw 4(%bx), %bx
1:  notb (%bx)
    incw %bx
    cmpb $0, -1(%bx)
    jne 1b
    popw %bx
2:  ret
    .size revealText, . - revealText

# readBlockText: the plain form of a text of the block copied into a buffer, cut short to fit and ended
# with its NUL, the block left as it is (for a comparison that must not use up the text's one reveal). The
# text is read complemented unless the state byte is 00h. A size of 0 still takes the NUL.
#   In:    [SP + 2] = the text's number (BlockText), [SP + 4] = buffer, [SP + 6] = the buffer's size.
#   Out:   the buffer.
#   Calls: none.
    .type readBlockText, @function
readBlockText:
    pushw %bp
    movw %sp, %bp
    pushw %si
    pushw %di
    movw textId(%bp), %si
    addw %si, %si
    movw textAddresses(%si), %si
    movw buffer(%bp), %di
    movb blockState, %ah
    negb %ah
    sbbb %ah, %ah                       # AH: FFh unless the block is stored plain
    movw bufferSize(%bp), %cx
    jcxz 2f
    decw %cx                            # CX: the bytes the buffer takes before the NUL
    jcxz 2f
1:  lodsb
    xorb %ah, %al
    jz 2f
    stosb
    loop 1b
2:  movb $0, (%di)
    popw %di
    popw %si
    popw %bp
    ret
    .size readBlockText, . - readBlockText

    .section .note.GNU-stack,"",@progbits
