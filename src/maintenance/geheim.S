# The maintenance module's assembly: the TextBlock, whose texts the program file stores complemented, and
# the routines that find a text in it, tell how it is stored and make a text readable; for the block in
# the loaded program file, the search that finds its markers and the complement of its bytes; and the
# maintenance commands reached by a keyword as first argument (storing the block complemented or plain in
# the program file, the revision lines, the state dump) with the message sequence of -P. Where the block
# and each text lie comes from the block's one definition (textblock.inc, made by genoffsets), the copy's
# fields and hook table from resident/residentblock.h, the settings' and options' from config/default.h.

#include "transient.inc"
#include "maintenance/textblock.inc"
#include "maintenance/geheim_texts.inc"
#include "resident/residentblock.inc"
#include "config/settings.inc"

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

# ---------------------------------------------------------------- the maintenance commands

    .equ dosPutCharacter, 0x02
    .equ dosPutUpToDollar, 0x09
    .equ dosKeyWaiting, 0x0B00
    .equ dosFlushKeyboard, 0x0C00
    .equ dosOpenForReading, 0x3D00
    .equ dosOpenForWriting, 0x3D01      # keeps the file's length
    .equ dosClose, 0x3E
    .equ dosRead, 0x3F
    .equ dosWrite, 0x40
    .equ dosRewind, 0x4200
    .equ dosIoctlInfo, 0x4400
    .equ dosAllocate, 0x48
    .equ dosGetStamp, 0x5700
    .equ dosSetStamp, 0x5701
    # DOS's largest block within one segment: 0FFFh paragraphs, 65,520 bytes. Longer files keep their tail
    # as it is, since the rewrite opens the file without cutting it.
    .equ fileBlockParagraphs, 0x0FFF
    .equ fileBlockSize, fileBlockParagraphs * 16
    # The closing marker is looked for with room for its whole field before the file's end.
    .equ closingSlack, blockClosingFieldSize - closingMarkerLength
    # A command-line argument has at most 127 bytes.
    .equ wordBufferSize, 128
    .equ headerKeywordLength, 7         # "$Header", which begins every revision line
    .equ nameLimit, 12
    .equ nameColumns, 13
    .equ versionScanLimit, 20
    .equ levelNothing, 2
    .equ farewellCompactStart, 4        # behind the "\n\t"
    .equ pauseLines, 65535
    .equ gdcStatusPort, 0x60
    .equ gdcHorizontalBlank, 0x40
    .equ stdinConsole, 0x81             # IOCTL device word bits: a device, the console input
    .equ stdoutConsole, 0x82            # a device, the console output
    # The copy's multiplex functions that the state dump asks.
    .equ copyInstalled, 0x00
    .equ copyHookTable, 0x01
    .equ copyVersion, 0x10

    # writeOwnFile's frame.
    .equ rewriteEnd, -2
    .equ rewriteStart, -4
    .equ stampTime, -6
    .equ stampDate, -8
    .equ rewriteFailed, -10
    .equ rewriteLocals, 10

    # dumpState's frame.
    .equ stampText, -18                 # fileDateTimeText's 18 bytes
    .equ ownVersion, stampText - versionTextSize
    .equ dumpLocals, -ownVersion

    .section .rodata.geheim
# The keywords, tried in this order, and their commands; closed by 0.
commands:
    .word keywordComplementAt, complementCommand
    .word keywordPlainAt, plainCommand
    .word keywordRevisionsAt, listRevisions
    .word keywordDumpAt, dumpState
    .word 0

    .section .bss.geheim,"aw",@nobits
# What the copy answered to the last askCopy: AX, CX, DI and ES (multiplex's answer).
copyAnswer:
    .skip 8
    .equ answerAx, copyAnswer
    .equ answerDi, copyAnswer + 4
    .equ answerEs, copyAnswer + 6

    .section .text.geheim
    .globl dispatchMaintenance
    .globl maintenanceMessages

# dispatchMaintenance: the maintenance command whose keyword the first argument is, in any case; an
# argument too long for a command line is none.
#   In:    argCount, argVector.
#   Out:   AX = 1 when a command ran to its end, FFFFh when it failed (its message printed), 0 when the
#          argument is no keyword. The keywords tried are made readable in the block. CX, DX changed.
#   Calls: toUpperAscii, revealed, the command.
    .type dispatchMaintenance, @function
dispatchMaintenance:
    pushw %bp
    movw %sp, %bp
    subw $wordBufferSize, %sp
    pushw %bx
    pushw %si
    pushw %di
    xorw %ax, %ax
    cmpw $2, argCount
    jb 5f
    movw argVector, %bx
    movw 2(%bx), %si                    # argVector[1]
    leaw -wordBufferSize(%bp), %di
    movw $wordBufferSize, %cx
1:  lodsb
    stosb
    testb %al, %al
    jz 2f
    loop 1b
    xorw %ax, %ax                       # no NUL in the buffer's bytes: no keyword
    jmp 5f
2:  leaw -wordBufferSize(%bp), %ax
    pushw %ax
    call toUpperAscii
    popw %cx
    movw $commands, %bx
3:  movw (%bx), %ax
    testw %ax, %ax
    jz 5f
    call revealed
    movw %ax, %si
    leaw -wordBufferSize(%bp), %di
4:  lodsb
    cmpb (%di), %al
    jne 6f
    incw %di
    testb %al, %al
    jnz 4b
    call *2(%bx)
    jmp 5f
6:  addw $4, %bx
    jmp 3b
5:  popw %di
    popw %si
    popw %bx
    movw %bp, %sp
    popw %bp
    ret
    .size dispatchMaintenance, . - dispatchMaintenance

# complementCommand, plainCommand: store the block complemented or plain in the program file.
#   In:    nothing.
#   Out:   AX = 1 done, FFFFh failed. BX, CX, DX, SI, DI changed.
#   Calls: storeBlockAs.
complementCommand:
    movw $complementedWordAt, %dx
    movb $0xFF, %cl
    jmp storeBlockAs
plainCommand:
    movw $plainWordAt, %dx
    movb $0x00, %cl
    # falls into storeBlockAs

# storeBlockAs: stores the block one way or the other, refused when the block in memory is stored that way
# already (a state byte other than 00h counts as complemented). The texts it prints are revealed only while
# the block in memory is complemented (revealText does nothing otherwise).
#   In:    CL = FFh to store it complemented, 00h plain; DX = the state word's text.
#   Out:   AX = 1 done, FFFFh failed (the message printed). BX, CX, DX, SI, DI changed.
#   Calls: toggleBlockInFile, printBanner, revealed, sayRevealed, failWith.
storeBlockAs:
    pushw %dx
    movb blockState, %al
    negb %al
    sbbb %al, %al                       # AL: FFh unless the block is stored plain
    cmpb %cl, %al
    jne 1f
    popw %ax
    call revealed
    movw %ax, %dx
    movw $alreadyStoredAt, %ax
    jmp failWith
1:  call toggleBlockInFile
    popw %dx
    testw %ax, %ax
    jnz 2f
    pushw %dx
    pushw $1
    call printBanner
    popw %cx
    popw %dx
    movw $nowStoredAt, %ax
    call sayRevealed
    movw $1, %ax
2:  ret

# toggleBlockInFile: the program file loaded, its block complemented between the markers and written back.
# The markers are looked for as the block in memory holds them, which is how the file stores them: in the
# complemented form they have no 00h to end them, so their lengths come from their plain texts. The closing
# marker is looked for behind the opening one, with room for its whole field before the file's end.
#   In:    nothing.
#   Out:   AX = 0, or FFFFh with the failure printed. BX, CX, DX, SI, DI changed.
#   Calls: loadOwnFile, findBytes, complementBytes, writeOwnFile, reportMissingMarker.
toggleBlockInFile:
    call loadOwnFile
    jnc 1f
    ret
1:  pushw $openingMarkerLength
    pushw $textBlock
    pushw %di
    pushw %si
    pushw $0
    call findBytes
    addw $10, %sp
    cmpw $noPosition, %ax
    jne 2f
    movw $textBlock, %ax
    jmp reportMissingMarker
2:  movw %ax, %bx                       # BX: the block's start
    leaw openingMarkerLength(%bx), %cx  # CX: behind the opening marker
    movw %di, %ax
    subw %cx, %ax
    subw $closingSlack, %ax
    jae 3f
    xorw %ax, %ax                       # AX: the bytes the closing marker's search covers
3:  pushw $closingMarkerLength
    pushw $blockClosingField
    pushw %ax
    pushw %si
    pushw %cx
    call findBytes
    popw %cx
    addw $8, %sp
    cmpw $noPosition, %ax
    jne 4f
    movw $blockClosingField, %ax
    jmp reportMissingMarker
4:  addw %cx, %ax
    addw $blockClosingFieldSize, %ax    # AX: behind the closing field
    pushw %ax
    pushw %bx
    pushw %si
    call complementBytes
    popw %si
    popw %bx
    popw %ax
    jmp writeOwnFile

# reportMissingMarker: the marker that the file does not hold, made readable and reported.
#   In:    AX = the marker in the block.
#   Out:   AX = FFFFh. CX, DX changed.
#   Calls: revealed, failWith.
reportMissingMarker:
    call revealed
    movw %ax, %dx
    movw $markerMissingAt, %ax
    jmp failWith

# loadOwnFile: the program file in a memory block of its own.
#   In:    programPath.
#   Out:   carry clear, SI = the block's segment and DI = the file's length (at most the block's size); or
#          carry set with the failure printed. AX, BX, CX, DX changed.
#   Calls: INT 21h functions 48h, 3D00h, 3Fh and 3Eh, failWith.
loadOwnFile:
    movb $dosAllocate, %ah
    movw $fileBlockParagraphs, %bx
    int $0x21
    jc 1f
    movw %ax, %si
    movw $dosOpenForReading, %ax
    movw $programPath, %dx
    int $0x21
    jc 1f
    movw %ax, %bx
    movb $dosRead, %ah
    movw $fileBlockSize, %cx
    xorw %dx, %dx
    pushw %ds
    movw %si, %ds
    int $0x21
    popw %ds
    movw %ax, %di
    sbbw %cx, %cx                       # CX: FFFFh when the read failed
    pushw %cx
    movb $dosClose, %ah
    int $0x21
    popw %cx
    jc 1f
    jcxz 2f
1:  xorw %dx, %dx
    movb programPath, %dl
    movw $ownFileUnreadableAt, %ax
    call failWith
    stc
2:  ret

# writeOwnFile: the rewritten bytes over the file from its start, with the file's date and time kept. A
# write that fails once writing has begun, or a date and time that DOS does not set back, leaves the file
# changed: the original bytes (the range complemented back) go over it again and the date and time are set
# once more, so that a failed rewrite leaves the file as it was wherever DOS lets it. The failure is
# reported either way.
#   In:    SI = the loaded file's segment, DI = its length, BX = the start of the range complemented, AX =
#          its end.
#   Out:   AX = 0, or FFFFh with the failure printed. BX, CX, DX changed.
#   Calls: INT 21h functions 3D01h, 5700h, 5701h, 4200h and 3Eh, writeLoadedFile, complementBytes,
#          failWith.
writeOwnFile:
    pushw %bp
    movw %sp, %bp
    subw $rewriteLocals, %sp
    movw %ax, rewriteEnd(%bp)
    movw %bx, rewriteStart(%bp)
    movw $-1, rewriteFailed(%bp)
    movw $dosOpenForWriting, %ax
    movw $programPath, %dx
    int $0x21
    jc 4f
    movw %ax, %bx
    movw $dosGetStamp, %ax
    int $0x21
    jc 3f
    movw %cx, stampTime(%bp)
    movw %dx, stampDate(%bp)
    call writeLoadedFile
    jc 1f
    movw stampTime(%bp), %cx
    movw stampDate(%bp), %dx
    movw $dosSetStamp, %ax
    int $0x21
    jc 1f
    movw $0, rewriteFailed(%bp)
    jmp 3f
1:  pushw rewriteEnd(%bp)
    pushw rewriteStart(%bp)
    pushw %si
    call complementBytes
    addw $6, %sp
    movw $dosRewind, %ax
    xorw %cx, %cx
    xorw %dx, %dx
    int $0x21
    jc 2f
    call writeLoadedFile
2:  movw stampTime(%bp), %cx
    movw stampDate(%bp), %dx
    movw $dosSetStamp, %ax
    int $0x21
3:  movb $dosClose, %ah
    int $0x21
    jc 4f
    xorw %ax, %ax
    cmpw %ax, rewriteFailed(%bp)
    je 5f
4:  movw $programPath, %dx
    movw $ownFileUnwritableAt, %ax
    call failWith
5:  movw %bp, %sp
    popw %bp
    ret

# writeLoadedFile: the loaded file written to a handle; a short write is a failure.
#   In:    BX = the handle, SI = the loaded file's segment, DI = its length.
#   Out:   carry set when DOS fails or writes fewer bytes. AX, CX, DX changed.
#   Calls: INT 21h function 40h.
writeLoadedFile:
    movb $dosWrite, %ah
    movw %di, %cx
    xorw %dx, %dx
    pushw %ds
    movw %si, %ds
    int $0x21
    popw %ds
    jc 1f
    cmpw %ax, %di
    je 1f
    stc
1:  ret

# listRevisions: every revision line in the image's order, found by the "$Header" that begins each; the
# first line's own bytes are the keyword looked for.
#   In:    nothing.
#   Out:   AX = 1. BX, CX, DX, SI, DI changed.
#   Calls: printBanner, revealed, findBytes, printRevisionLine, printOut.
listRevisions:
    pushw $1
    call printBanner
    popw %cx
    movw $lineEndAt, %ax
    call revealed
    movw %ax, %di
    xorw %bx, %bx                       # BX: where the search goes on, from the lines' start
1:  pushw $headerKeywordLength
    pushw $revisionLines
    movw $revisionLinesSize, %ax
    subw %bx, %ax
    pushw %ax
    pushw %ds
    leaw revisionLines(%bx), %ax
    pushw %ax
    call findBytes
    addw $10, %sp
    cmpw $noPosition, %ax
    je 2f
    addw %ax, %bx
    leaw revisionLines(%bx), %ax
    call printRevisionLine
    addw $headerKeywordLength, %bx
    jmp 1b
2:  movw %di, %ax
    call printOut
    movw $1, %ax
    ret

# printRevisionLine: "\t", the module's file name (the word behind the line's first blank) in 13 columns,
# ":" and the fields behind the name up to the "$" that ends them, then the line end. A line without a blank
# is printed from its second byte up to its "$".
#   In:    AX = the line, DI = the line end (readable).
#   Out:   AX, CX, DX, SI changed.
#   Calls: putCharacter, putUpToDollar, printOut.
printRevisionLine:
    pushw %ax
    movb $'\t', %dl
    call putCharacter
    popw %si
    movw %si, %dx
    incw %dx
1:  lodsb
    cmpb $' ', %al
    je 2f
    testb %al, %al
    jnz 1b
    call putUpToDollar
    jmp 7f
2:  xorw %cx, %cx                       # SI: the name; CX: its bytes printed
3:  cmpw $nameLimit, %cx
    jae 4f
    movb (%si), %dl
    cmpb $' ', %dl
    je 4f
    testb %dl, %dl
    jz 4f
    call putCharacter
    incw %si
    incw %cx
    jmp 3b
4:  cmpw $nameColumns, %cx
    jae 5f
    movb $' ', %dl
    call putCharacter
    incw %cx
    jmp 4b
5:  movb $':', %dl
    call putCharacter
6:  lodsb                               # the name's printed bytes hold no blank: the search goes on
    cmpb $' ', %al
    je 8f
    testb %al, %al
    jnz 6b
    jmp 7f
8:  movw %si, %dx
    call putUpToDollar
7:  movw %di, %ax
    jmp printOut

# putCharacter: one character to standard output.
#   In:    DL = the character.
#   Out:   AX changed.
#   Calls: INT 21h function 02h.
putCharacter:
    movb $dosPutCharacter, %ah
    int $0x21
    ret

# putUpToDollar: the image's bytes to standard output from an offset up to the next "$".
#   In:    DX = the offset.
#   Out:   AX changed.
#   Calls: INT 21h function 09h.
putUpToDollar:
    movb $dosPutUpToDollar, %ah
    int $0x21
    ret

# dumpState: the program file's path, date and time, its recorded name, the own version and how the block
# is stored; with a copy found, the copy's part behind them.
#   In:    programPath, residentSegment, notResident.
#   Out:   AX = 1. BX, CX, DX, SI, DI changed.
#   Calls: printBanner, say, sayRevealed, revealed, fileDateTimeText, printCopyState, printOut.
dumpState:
    pushw %bp
    movw %sp, %bp
    subw $dumpLocals, %sp
    pushw $1
    call printBanner
    popw %cx
    movw $dumpTitleAt, %ax
    call say
    movw $programPath, %dx
    movw $dumpPathAt, %ax
    call say
    leaw stampText(%bp), %di
    pushw %di
    pushw $programPath
    call fileDateTimeText
    addw $4, %sp
    movw %di, %dx
    movw $dumpFileTimeAt, %ax
    call say
    movw $programFileNameAt, %dx
    movw $dumpFileNameAt, %ax
    call sayRevealed
    leaw ownVersion(%bp), %di
    movw $versionText, %si
    movw $versionTextSize, %cx
    pushw %ds
    movw residentSegment, %ds
    rep movsb
    popw %ds
    leaw ownVersion(%bp), %dx
    movw $dumpVersionAt, %ax
    call say
    movw $blockStoredComplementedAt, %dx
    cmpb $0, blockState
    jne 1f
    movw $blockStoredPlainAt, %dx
1:  movw $dumpBlockStateAt, %ax
    call sayRevealed
    movw $lineEndAt, %ax
    call revealed
    movw %ax, %di
    cmpb $0, notResident
    jne 2f
    call printCopyState
2:  movw %di, %ax
    call printOut
    movw $1, %ax
    movw %bp, %sp
    popw %bp
    ret

# printCopyState: the copy's part of the state dump: its signature, version, multiplex ID, memory block
# and size, the interrupts it hooked and those whose vectors have left its segment since.
#   In:    DI = the line end (readable); copyId.
#   Out:   AX, BX, CX, DX, SI changed.
#   Calls: say, sayRevealed, askCopy, printFar, printCopyVersion, revealed, printHookNumbers, printOut.
printCopyState:
    movw $dumpCopyHeadingAt, %ax
    call say
    movb $copyInstalled, %al
    call askCopy
    movw $dumpSignatureAt, %ax
    call printFar
    call printCopyVersion
    xorw %dx, %dx
    movb copyId, %dl
    movw $dumpCopyIdAt, %ax
    call say
    movb $copyHookTable, %al
    call askCopy
    movw answerAx, %dx
    movw $dumpCopySegmentAt, %ax
    call say
    pushw %es
    movw answerAx, %ax
    decw %ax
    movw %ax, %es
    movw %es:3, %dx                     # the memory block's paragraphs
    popw %es
    shlw $4, %dx
    movw $dumpCopySizeAt, %ax
    call say
    movw $dumpNumberAt, %ax
    call revealed
    movw %ax, %si
    movw $dumpHookedAt, %ax
    call say
    xorb %al, %al
    call printHookNumbers
    movw %di, %ax
    call printOut
    movw $dumpTakenOverAt, %ax
    call say
    movb $1, %al
    call printHookNumbers
    testw %ax, %ax
    jnz 1f
    movw $blockClosingField, %dx        # the closing marker is the word for none
    movw $dumpWordAt, %ax
    call sayRevealed
1:  movw %di, %ax
    jmp printOut

# printCopyVersion: the copy's version text (its multiplex function 10h): the word between its first two
# blanks when it begins with "$" (found within its first 20 bytes), the whole text when it begins with a
# digit, nothing otherwise.
#   In:    nothing.
#   Out:   AX, BX, CX, DX changed.
#   Calls: askCopy, printFar, revealed, printFormatted.
printCopyVersion:
    movb $copyVersion, %al
    call askCopy
    pushw %es
    lesw answerDi, %bx
    movb %es:(%bx), %al
    cmpb $'0', %al
    jb 1f
    cmpb $'9', %al
    ja 1f
    popw %es
    movw $dumpCopyVersionAt, %ax
    jmp printFar
1:  cmpb $'$', %al
    jne 5f
    xorw %cx, %cx                       # CX: the bytes looked at
    xorb %ah, %ah                       # AH: the blanks found; DX: the first
2:  cmpw $versionScanLimit, %cx
    jae 5f
    movb %es:(%bx), %al
    testb %al, %al
    jz 5f
    cmpb $' ', %al
    jne 3f
    incb %ah
    cmpb $2, %ah
    je 4f
    movw %bx, %dx
3:  incw %bx
    incw %cx
    jmp 2b
4:  popw %es
    pushw answerEs
    incw %dx
    pushw %dx
    subw %dx, %bx
    pushw %bx
    movw $dumpCopyVersionWordAt, %ax
    call revealed
    pushw %ax
    pushw $1
    call printFormatted
    addw $10, %sp
    ret
5:  popw %es
    ret

# printHookNumbers: the numbers of the copy's hooked interrupts, group 1 then group 2 of its hook table,
# or only those whose vector has left the copy's segment.
#   In:    AL = 0 for all, 1 for those taken over only; SI = the item's format (readable); the answer of
#          the copy's multiplex function 01h (its segment and hook table at ES:DI).
#   Out:   AX = how many were printed. CX, DX changed.
#   Calls: printHookGroup.
printHookNumbers:
    pushw %bx
    pushw %di
    pushw %bp
    pushw %es
    cbw
    movw %ax, %bp
    xorw %di, %di
    lesw answerDi, %bx
    addw $hookGroup1InTable, %bx
    movw $hookGroup1Count, %cx
    call printHookGroup
    lesw answerDi, %bx
    addw $hookGroup2InTable, %bx
    movw $hookGroup2Count, %cx
    call printHookGroup
    movw %di, %ax
    popw %es
    popw %bp
    popw %di
    popw %bx
    ret

# printHookGroup: printHookNumbers' walk over the entries of one group.
#   In:    ES:BX = the group's first entry, CX = its entries, SI = the item's format, BP = 1 for the
#          vectors taken over only, DI = the numbers printed so far.
#   Out:   DI counted on. AX, BX, CX, DX changed.
#   Calls: printFormatted.
printHookGroup:
    pushw %cx
    xorw %ax, %ax
    movb %es:hookNumber(%bx), %al
    testw %bp, %bp
    jz 1f
    pushw %bx
    pushw %ds
    movw %ax, %bx
    shlw $2, %bx
    xorw %dx, %dx
    movw %dx, %ds
    movw 2(%bx), %dx                    # the vector's segment
    popw %ds
    popw %bx
    movw %es, %cx
    cmpw %cx, %dx
    je 2f
1:  pushw %es
    pushw %ax
    pushw %si
    pushw $1
    pushw %ds                           # printFormatted takes the program's ES
    popw %es
    call printFormatted
    addw $6, %sp
    popw %es
    incw %di
2:  addw $hookEntrySize, %bx
    popw %cx
    loop printHookGroup
    ret

# askCopy: one of the copy's multiplex functions, its answer into copyAnswer.
#   In:    AL = the function.
#   Out:   copyAnswer. AX, CX, DX changed.
#   Calls: multiplex (command/tsrmain.S).
askCopy:
    xorb %ah, %ah
    pushw $copyAnswer
    pushw $0
    pushw %ax
    call multiplex
    addw $6, %sp
    ret

# printFar: a block text, revealed here, to standard output with the far string of the copy's last answer
# (ES:DI) for its "%Fs".
#   In:    AX = the text; copyAnswer.
#   Out:   AX, CX, DX changed.
#   Calls: revealed, printFormatted.
printFar:
    call revealed
    pushw answerEs
    pushw answerDi
    pushw %ax
    pushw $1
    call printFormatted
    addw $8, %sp
    ret

# maintenanceMessages: the message sequence of -P at the end of a run: for a user at the console who asked
# for nothing but -P from a copy found, two prompts that each wait for a key; then a pause of about 2.6
# seconds; then, unless the message level is "nothing", the farewell (from its fifth byte on when a compact
# installation prints it).
#   In:    [SP + 2] = the -P argument's text; argCount, notResident, settings, options.
#   Out:   AX, CX, DX changed.
#   Calls: promptsWanted, revealed, printFormatted, waitForKey, printOut, sayRevealed, pauseForLines.
    .type maintenanceMessages, @function
maintenanceMessages:
    pushw %bp
    movw %sp, %bp
    pushw %bx
    pushw %si
    pushw %di
    movw 4(%bp), %si
    call promptsWanted
    jnc 1f
    movw $lineEndAt, %ax
    call revealed
    movw %ax, %di
    pushw %si
    movw $promptControlAt, %ax
    call revealed
    pushw %ax
    movw $promptFirstAt, %ax
    call revealed
    pushw %ax
    pushw $1
    call printFormatted
    addw $8, %sp
    call waitForKey
    movw %di, %ax
    call printOut
    movw $promptSecondControlAt, %dx
    movw $promptSecondAt, %ax
    call sayRevealed
    call waitForKey
    movw %di, %ax
    call printOut
1:  call pauseForLines
    cmpb $levelNothing, settings + settingsMessageLevel
    je 3f
    movw $farewellAt, %ax
    call revealed
    cmpb $0, notResident
    je 2f
    cmpb $0, options + optionCompactMessages
    je 2f
    addw $farewellCompactStart, %ax
2:  movw %si, %dx
    call sayReadable
3:  popw %di
    popw %si
    popw %bx
    popw %bp
    ret
    .size maintenanceMessages, . - maintenanceMessages

# promptsWanted: whether the prompts of -P are for this run: nothing but -P from a copy found, a message
# level above "nothing", standard input and output the console.
#   In:    argCount, notResident, settings.
#   Out:   carry set when they are. AX, BX, CX, DX changed.
#   Calls: isConsole.
promptsWanted:
    cmpw $2, argCount
    jne 1f
    cmpb $0, notResident
    jne 1f
    cmpb $levelNothing, settings + settingsMessageLevel
    je 1f
    xorw %bx, %bx
    movb $stdinConsole, %cl
    call isConsole
    jnc 1f
    movw $1, %bx
    movb $stdoutConsole, %cl
    jmp isConsole
1:  clc
    ret

# isConsole: whether a handle is the console device with these bits of its device word set (IOCTL 4400h).
#   In:    BX = the handle, CL = the bits.
#   Out:   carry set when it is. AX, DX changed.
#   Calls: INT 21h function 4400h.
isConsole:
    movw $dosIoctlInfo, %ax
    int $0x21
    jc 1f
    andb %cl, %dl
    cmpb %cl, %dl
    jne 1f
    stc
    ret
1:  clc
    ret

# waitForKey: waits for one new key and throws it away.
#   In:    nothing.
#   Out:   AX changed.
#   Calls: INT 21h functions 0Ch and 0Bh.
waitForKey:
    movw $dosFlushKeyboard, %ax
    int $0x21
1:  movw $dosKeyWaiting, %ax
    int $0x21
    testb %al, %al
    jz 1b
    movw $dosFlushKeyboard, %ax
    int $0x21
    ret

# pauseForLines: about 2.6 seconds: 65,535 horizontal blanking periods of the text display, counted on the
# GDC's status.
#   In:    nothing.
#   Out:   AX, CX changed.
pauseForLines:
    movw $pauseLines, %cx
1:  inb $gdcStatusPort, %al
    testb $gdcHorizontalBlank, %al
    jz 1b
2:  inb $gdcStatusPort, %al
    testb $gdcHorizontalBlank, %al
    jnz 2b
    loop 1b
    ret

# failWith: a failure's message on standard error behind the banner.
#   In:    AX = the message's block text (revealed here), DX = the word for its conversion.
#   Out:   AX = FFFFh. CX, DX changed.
#   Calls: printBanner, sayOn.
failWith:
    pushw %dx
    pushw %ax
    pushw $2
    call printBanner
    popw %cx                            # CX: the handle, 2
    popw %ax
    popw %dx
    call sayOn
    movw $-1, %ax
    ret

# sayRevealed: say with a block text, revealed here, for its conversion.
#   In:    AX = the text, DX = the block text for its "%s".
#   Out:   AX, CX, DX changed.
#   Calls: revealed, say.
sayRevealed:
    xchgw %ax, %dx
    call revealed
    xchgw %ax, %dx
    # falls into say

# say, sayOn: a block text, revealed here, with one word for its conversion (any when it takes none), to
# standard output or to a handle. sayReadable: a text already readable to standard output, with its word;
# printOut: one without arguments (the word pushed is not read).
#   In:    AX = the text, DX = the word; CX = the handle for sayOn.
#   Out:   AX, CX, DX changed.
#   Calls: revealed, printFormatted.
say:
    movw $1, %cx
sayOn:
    call revealed
    jmp 1f
sayReadable:
printOut:
    movw $1, %cx
1:  pushw %dx
    pushw %ax
    pushw %cx
    call printFormatted
    addw $6, %sp
    ret

# revealed: a block text made readable (revealText), for a text used once.
#   In:    AX = the text.
#   Out:   AX = the text, readable; BX, CX, DX kept.
#   Calls: revealText.
revealed:
    pushw %ax
    call revealText
    popw %ax
    ret


    .section .note.GNU-stack,"",@progbits
