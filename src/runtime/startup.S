# Process start after the program entry's checks: the data segment and the PSP, the StartRecord taken
# over into the process state (runtime/process.h), the high-resolution refusal, the near heap laid out from
# the top of the stack (each block opened by a header, runtime/heapheader.h) and the argument vector built
# in it; taking zeroed blocks from that heap, and the refusal that names the program and ends it. Nothing
# frees a heap block.

#include "transient.inc"
#include "runtime/startrecord.inc"
#include "runtime/startup_texts.inc"
#include "resident/residentblock.inc"

    .equ dosWriteHandle, 0x40
    .equ dosGetPsp, 0x5100
    .equ dosResizeBlock, 0x4A
    .equ pspParagraphs, 0x10            # the image follows the PSP
    .equ pspMemoryEnd, 0x02             # the segment behind the program's memory
    .equ pspTail, 0x81                  # the command tail, ended by a CR
    .equ tailLimit, 0x100 - pspTail     # and never past the PSP's end
    .equ segmentParagraphs, 0x1000      # the heap ends with the 64 KB segment
    .equ biosDisplayMode, 0x0501        # in segment 0000h; bit 3 set in high resolution
    .equ hiresBit, 0x08
    .equ carriageReturn, 0x0D
    .equ blank, 0x20
    .equ tab, 0x09
    .equ dosExitRefused, 0x4C02         # exit code 2
    .equ errorHandle, 2

    # The routines' frames: their arguments above BP.
    .equ size, 4
    .equ text, 4
    .equ length, 6
    # buildArguments' frame: the tail's end and the tail, below BP.
    .equ tailEnd, -2
    .equ tailCopy, tailEnd - (tailLimit + 1)

    .section .bss.startup,"aw",@nobits
    .balign 2
    .globl pspSegment, residentSegment, dataSegment, dosVersion, programPath, programDrive, programDir
    .globl programName, programNameLength, programExt, argCount, argVector
# pspSegment: the PSP of the copy-to-be, first the program's own; residentSegment: pspSegment + 10h, the
# resident image; dataSegment: the program's own image, where its data, stack and heap lie.
pspSegment:         .skip 2
residentSegment:    .skip 2
dataSegment:        .skip 2
# What the program entry found (the StartRecord's fields, one block in the record's order).
dosVersion:         .skip recordDosVersionSize
programPath:        .skip recordPathSize
programDrive:       .skip recordDriveSize
programDir:         .skip recordDirSize
programName:        .skip recordNameSize
programNameLength:  .skip recordNameLengthSize
programExt:         .skip recordExtSize
    .if . - dosVersion != startRecordSize
    .error "the process state does not keep the StartRecord's fields in its order"
    .endif
    .balign 2
# argCount: the arguments, the program path included. argVector: the vector in the heap, argCount near
# offsets and a closing 0 (the first programPath, the others the words in the heap).
argCount:           .skip 2
argVector:          .skip 2

    .section .text.startup,"ax",@progbits
    .globl startUp
    .globl heapAlloc
    .globl allocOrDie
    .globl fatalStartError

# startUp: process start from the display-mode check on, behind the program entry's checks: the process
# state, the heap and the arguments. Returns only when every step passed; a refusal ends the process with
# exit code 2.
#   In:    the StartRecord; the PSP's memory end and command tail.
#   Out:   pspSegment ... argVector; residentPsp of the own image; the heap. AX, CX, DX changed.
#   Calls: enterDataSegment, takeOverStartRecord, checkDisplayMode, setUpHeap, buildArguments.
    .type startUp, @function
startUp:
    pushw %bx
    pushw %si
    pushw %di
    xorw %ax, %ax
    movw %ax, argCount
    movw %ax, argVector
    call enterDataSegment
    call takeOverStartRecord
    call checkDisplayMode
    call setUpHeap
    call buildArguments
    popw %di
    popw %si
    popw %bx
    ret
    .size startUp, . - startUp

# enterDataSegment: the PSP as DOS reports it, the data segment (the program image) behind it, which is
# the resident image too until placement moves it; the image's residentPsp.
#   In:    nothing.
#   Out:   pspSegment, dataSegment, residentSegment, residentPsp. AX, BX changed.
#   Calls: INT 21h function 51h.
    .type enterDataSegment, @function
enterDataSegment:
    movw $dosGetPsp, %ax
    int $0x21
    movw %bx, pspSegment
    movw %bx, residentPsp
    addw $pspParagraphs, %bx
    movw %bx, dataSegment
    movw %bx, residentSegment
    ret
    .size enterDataSegment, . - enterDataSegment

# takeOverStartRecord: what the program entry found before, from the StartRecord into the process state.
#   In:    the StartRecord.
#   Out:   dosVersion ... programExt. CX, SI, DI changed.
#   Calls: nothing.
    .type takeOverStartRecord, @function
takeOverStartRecord:
    movw $recordDosVersion, %si
    movw $dosVersion, %di
    movw $startRecordSize, %cx
    rep movsb
    ret
    .size takeOverStartRecord, . - takeOverStartRecord

# checkDisplayMode: the refusal in high resolution, which the BIOS notes in its display-mode byte.
#   In:    nothing.
#   Out:   AX changed; ends the process in high resolution.
#   Calls: fatalStartError.
    .type checkDisplayMode, @function
checkDisplayMode:
    pushw %es
    xorw %ax, %ax
    movw %ax, %es
    testb $hiresBit, %es:biosDisplayMode
    popw %es
    jnz 1f
    ret
1:  pushw $hiresModeLength
    pushw $hiresMode
    call fatalStartError
    .size checkDisplayMode, . - checkDisplayMode

# setUpHeap: the heap from the top of the stack to the end of the program's memory or of the 64 KB segment,
# whichever comes first; memory beyond the segment goes back to DOS. Its last word holds heapTerminal, its
# first header a free block up to that word. Too little for the first header is the not-enough-memory
# refusal.
#   In:    pspSegment, dataSegment; the PSP's memory end.
#   Out:   the heap. AX, BX, CX, DX changed.
#   Calls: INT 21h function 4Ah, refuseNoMemory.
    .type setUpHeap, @function
setUpHeap:
    pushw %es
    movw pspSegment, %es
    movw %es:pspMemoryEnd, %ax
    subw dataSegment, %ax               # the paragraphs available, none when the memory ends before
    jae 1f
    xorw %ax, %ax
1:  cmpw $segmentParagraphs, %ax
    jbe 2f
    movw dataSegment, %bx
    subw pspSegment, %bx
    addw $segmentParagraphs, %bx
    movb $dosResizeBlock, %ah
    int $0x21
    movw $segmentParagraphs, %ax
2:  popw %es
    testw %ax, %ax
    jz 3f
    movb $4, %cl
    shlw %cl, %ax                       # 64 KB wraps to 0, and the top below is FFFEh all the same
    subw $2, %ax
    cmpw $layoutStackTop + heapHeaderSize, %ax
    jb 3f
    movw %ax, %bx
    movw $heapTerminal, (%bx)
    movw %ax, layoutStackTop + heapNext
    movw $0, layoutStackTop + heapInUse
    ret
3:  jmp refuseNoMemory
    .size setUpHeap, . - setUpHeap

# buildArguments: the command tail (up to its CR, and never past the PSP's end) split at blanks (spaces
# and tabs) into words, each a string of its own in the heap. The vector, in the heap too, holds programPath
# first, then the words, and a closing 0 (the block comes zeroed).
#   In:    pspSegment; the PSP's command tail.
#   Out:   argCount, argVector; the heap. AX, BX, CX, DX, SI, DI changed.
#   Calls: allocOrDie, countWords.
    .type buildArguments, @function
buildArguments:
    pushw %bp
    movw %sp, %bp
    subw $-tailCopy, %sp
    leaw tailCopy(%bp), %di             # the tail, copied to the stack
    pushw %ds
    movw pspSegment, %ds
    movw $pspTail, %si
    movw $tailLimit, %cx
1:  lodsb
    cmpb $carriageReturn, %al
    je 2f
    stosb
    loop 1b
2:  popw %ds
    movw %di, tailEnd(%bp)
    movw %di, %dx
    leaw tailCopy(%bp), %si
    call countWords
    incw %ax
    movw %ax, argCount
    incw %ax
    shlw $1, %ax
    pushw %ax
    call allocOrDie
    popw %cx
    movw %ax, argVector
    movw %ax, %bx                       # BX: the vector's last entry written
    movw $programPath, (%bx)
    leaw tailCopy(%bp), %si             # SI: the tail
3:  cmpw tailEnd(%bp), %si
    jae 7f
    call isBlank
    jne 4f
    incw %si
    jmp 3b
4:  movw %si, %cx                       # a word: up to the next blank or the end
5:  incw %cx
    cmpw tailEnd(%bp), %cx
    jae 6f
    xchgw %cx, %si
    call isBlank
    xchgw %cx, %si
    jne 5b
6:  subw %si, %cx
    pushw %cx
    incw %cx
    pushw %cx
    call allocOrDie
    popw %cx
    popw %cx
    addw $2, %bx
    movw %ax, (%bx)
    movw %ax, %di
    rep movsb
    jmp 3b
7:  movw %bp, %sp
    popw %bp
    ret
    .size buildArguments, . - buildArguments

# countWords: the words of a text, each a run of bytes that are not blanks.
#   In:    SI = the text, DX = its end.
#   Out:   AX = the count. CX changed.
#   Calls: isBlank.
    .type countWords, @function
countWords:
    pushw %si
    xorw %ax, %ax
    movb $1, %cl                        # CL: the byte before was a blank (or there was none)
1:  cmpw %dx, %si
    jae 3f
    call isBlank
    je 2f
    addb %cl, %al
    xorb %cl, %cl
    incw %si
    jmp 1b
2:  movb $1, %cl
    incw %si
    jmp 1b
3:  popw %si
    ret
    .size countWords, . - countWords

# isBlank: whether the byte at SI is a space or a tab.
#   In:    SI = the byte.
#   Out:   ZF set for a blank.
#   Calls: nothing.
    .type isBlank, @function
isBlank:
    cmpb $blank, (%si)
    je 1f
    cmpb $tab, (%si)
1:  ret
    .size isBlank, . - isBlank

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
#   Calls: heapAlloc, refuseNoMemory.
    .type allocOrDie, @function
allocOrDie:
    pushw %bp
    movw %sp, %bp
    pushw size(%bp)
    call heapAlloc
    popw %cx
    testw %ax, %ax
    jz refuseNoMemory
    popw %bp
    ret
    .size allocOrDie, . - allocOrDie

# refuseNoMemory: the not-enough-memory refusal. Never returns.
#   In:    nothing.
#   Out:   nothing: the process ends.
#   Calls: fatalStartError.
    .type refuseNoMemory, @function
refuseNoMemory:
    pushw $noMemoryLength
    pushw $noMemory
    call fatalStartError
    .size refuseNoMemory, . - refuseNoMemory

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
hiresMode:      hiresModeText

    .section .note.GNU-stack,"",@progbits
