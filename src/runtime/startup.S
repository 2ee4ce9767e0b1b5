# Process start's near heap and its refusal: taking zeroed blocks from the heap that the compiled start-up
# laid out from the top of the stack (each block opened by a header, runtime/heapheader.h), and the refusal
# that names the program and ends it. Nothing frees a heap block.

#include "transient.inc"
#include "runtime/startrecord.inc"
#include "runtime/startup_texts.inc"

    .equ dosWriteHandle, 0x40
    .equ dosExitRefused, 0x4C02         # exit code 2
    .equ errorHandle, 2

    # The routines' frames: their arguments above BP.
    .equ size, 4
    .equ text, 4
    .equ length, 6

    .section .text.startup,"ax",@progbits
    .globl heapAlloc
    .globl allocOrDie
    .globl fatalStartError

# heapAlloc: the first free block of at least size bytes, zeroed; when more than a header's 4 bytes are
# left beyond the size, they become a free block of their own.
#   In:    [SP + 2] = size.
#   Out:   AX = the block's offset, 0 when no free block is large enough; the headers.
#   Calls: nothing.
    .type heapAlloc, @function
heapAlloc:
    pushw %bp
    movw %sp, %bp
    pushw %bx
    pushw %si
    pushw %di
    movw $layoutStackTop, %si           # the first header
1:  movw heapNext(%si), %dx
    cmpw $heapTerminal, %dx
    je 4f
    cmpw $0, heapInUse(%si)
    jne 3f
    leaw heapHeaderSize(%si), %di       # the block's bytes, which must lie inside the segment
    cmpw $heapHeaderSize, %di
    jb 3f
    movw %dx, %ax
    subw %di, %ax                       # the block's size, which a header past the next one lacks
    jb 3f
    cmpw size(%bp), %ax
    jb 3f
    movw %di, %bx
    addw size(%bp), %bx                 # behind the bytes given, at most the next header
    movw %dx, %ax
    subw %bx, %ax
    cmpw $heapHeaderSize, %ax
    jbe 2f
    movw %dx, heapNext(%bx)             # the rest a free block of its own
    movw $0, heapInUse(%bx)
    movw %bx, %dx
2:  movw %dx, heapNext(%si)
    movw $heapTaken, heapInUse(%si)
    movw size(%bp), %cx
    movw %di, %bx
    xorb %al, %al
    rep stosb
    movw %bx, %ax
    jmp 5f
3:  movw %dx, %si
    jmp 1b
4:  xorw %ax, %ax
5:  popw %di
    popw %si
    popw %bx
    popw %bp
    ret
    .size heapAlloc, . - heapAlloc

# allocOrDie: heapAlloc, or the not-enough-memory refusal when no block is large enough.
#   In:    [SP + 2] = size.
#   Out:   AX = the block's offset; the headers.
#   Calls: heapAlloc, fatalStartError.
    .type allocOrDie, @function
allocOrDie:
    pushw %bp
    movw %sp, %bp
    pushw size(%bp)
    call heapAlloc
    popw %cx
    testw %ax, %ax
    jz 1f
    popw %bp
    ret
1:  pushw $noMemoryLength
    pushw $noMemory
    call fatalStartError
    .size allocOrDie, . - allocOrDie

# fatalStartError: the library banner (without the "$" that DOS 2 prints it by), the program's name and
# the text to handle 2; ends the process with exit code 2. Never returns.
#   In:    [SP + 2] = text, [SP + 4] = length.
#   Out:   nothing: the process ends.
#   Calls: writeError, INT 21h function 4Ch.
    .type fatalStartError, @function
fatalStartError:
    pushw %bp
    movw %sp, %bp
    movw $libraryBanner, %dx
    movw $libraryBannerLength - 1, %cx
    call writeError
    movw $programName, %dx
    movw programNameLength, %cx
    call writeError
    movw text(%bp), %dx
    movw length(%bp), %cx
    call writeError
    movw $dosExitRefused, %ax
    int $0x21
    .size fatalStartError, . - fatalStartError

# writeError: CX bytes at DX to handle 2. No bytes, no call: a write of none would cut a file at its
# position.
#   In:    DX = the bytes, CX = their count.
#   Out:   AX, BX.
#   Calls: INT 21h function 40h.
    .type writeError, @function
writeError:
    jcxz 1f
    movb $dosWriteHandle, %ah
    movw $errorHandle, %bx
    int $0x21
1:  ret
    .size writeError, . - writeError

    .section .rodata.startup,"a",@progbits
libraryBanner:  libraryBannerText
noMemory:       noMemoryText

    .section .note.GNU-stack,"",@progbits
