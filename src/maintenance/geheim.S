# The maintenance module's assembly: the TextBlock, whose texts the program file stores complemented, and
# the routines that find a text in it, tell how it is stored and make a text readable; for the block in
# the loaded program file, the search that finds its markers and the complement of its bytes. Where the
# block and each text lie comes from the block's one definition (textblock.inc, made by genoffsets).

#include "transient.inc"
#include "maintenance/textblock.inc"

    # readBlockText's frame: its arguments above BP.
    .equ textId, 4
    .equ buffer, 6
    .equ bufferSize, 8

    # findBytes' frame.
    .equ rangeOffset, 4
    .equ rangeSegment, 6
    .equ rangeLength, 8
    .equ pattern, 10
    .equ patternLength, 12
    .equ noPosition, 0xFFFF

    .section .rodata.geheim,"a",@progbits
# Where each text of the block begins, in BlockText's order.
textAddresses:
    blockTextOffsets

    .section .text.geheim,"ax",@progbits
    .globl blockText
    .globl blockComplemented
    .globl revealText
    .globl readBlockText
    .globl findBytes
    .globl complementBytes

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

# findBytes: where the first whole occurrence of a pattern lies in a far range; an empty pattern is never
# found.
#   In:    [SP + 2] = the range (offset, then segment), [SP + 6] = its length in bytes,
#          [SP + 8] = the pattern (near), [SP + 10] = its length in bytes.
#   Out:   AX = the occurrence's position from the range's start, FFFFh for none.
#   Calls: none.
    .type findBytes, @function
findBytes:
    pushw %bp
    movw %sp, %bp
    pushw %si
    pushw %di
    pushw %es
    movw patternLength(%bp), %cx
    jcxz 3f
    movw rangeLength(%bp), %dx
    subw %cx, %dx                       # DX: the last position the pattern fits at, counted down
    jb 3f
    movw rangeSegment(%bp), %es
    movw rangeOffset(%bp), %di
1:  movw pattern(%bp), %si
    movw patternLength(%bp), %cx
    pushw %di
    repe cmpsb
    popw %di
    je 2f
    incw %di
    subw $1, %dx
    jnc 1b
3:  movw $noPosition, %ax
    jmp 4f
2:  movw %di, %ax
    subw rangeOffset(%bp), %ax
4:  popw %es
    popw %di
    popw %si
    popw %bp
    ret
    .size findBytes, . - findBytes

# complementBytes: complements the bytes of a segment from one offset up to, not including, another: the
# block of the program file loaded into a memory block of its own.
#   In:    [SP + 2] = the segment, [SP + 4] = the first offset, [SP + 6] = the offset behind the last (not
#          above the first: nothing changes).
#   Out:   the bytes.
#   Calls: none.
    .type complementBytes, @function
complementBytes:
    pushw %bp
    movw %sp, %bp
    pushw %bx
    pushw %ds
    movw 8(%bp), %cx
    movw 6(%bp), %bx
    subw %bx, %cx
    jbe 2f
    movw 4(%bp), %ds
1:  notb (%bx)
    incw %bx
    loop 1b
2:  popw %ds
    popw %bx
    popw %bp
    ret
    .size complementBytes, . - complementBytes

    .section .note.GNU-stack,"",@progbits
