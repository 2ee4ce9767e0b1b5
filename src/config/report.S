# The settings report of a resident copy, in colour, and the usage text. The report works on a copy of
# the resident copy's settings area, taken piece by piece through the far pointers the command flow set
# (copyPlacement ... copyHotkey), laid out in the routine's frame as the area itself is.

#include "transient.inc"
#include "resident/residentblock.inc"           /* attrColourShift, attrReverse */
#include "config/displayform.inc"
#include "config/settings.inc"
#include "config/getopt_texts.inc"

    .equ standardOutput, 1
    .equ colours, 8                     # the colour numbers 0-7 of an attribute's bits 5-7
    .equ weekdays, 7
    .equ usageLineCount, 14
    .equ screenColumns, 80
    # DOS work bytes in segment 0060h: the function-key line flag and the text rows below the first.
    .equ dosWorkSegment, 0x0060
    .equ fkeyLineFlag, 0x0111
    .equ lastTextRow, 0x0112
    # The scan codes of F11-F15 and of F1-F10, and what turns each into its key number.
    .equ f11Scan, 0x52
    .equ f15Scan, 0x56
    .equ f1Scan, 0x62
    .equ f10Scan, 0x6B

    # Fields of the copy in the frame, beyond the settings area's own (settings.inc).
    .equ areaTopLeftCell, areaFrameChars + 2 * 2    # horizontal, vertical, then the top-left cell
    .equ areaFormNumber, areaForm + displayFormNumber
    .equ areaFormWidth, areaForm + displayFormWidth
    .equ areaFormHeight, areaForm + displayFormHeight
    .equ areaWeekdayPos, areaForm + displayFormWeekdayPos
    .equ areaKanjiWeekdayPos, areaForm + displayFormKanjiWeekdayPos
    .equ areaContinuous, areaHotkey + hotkeyContinuous
    .equ areaScanCode, areaHotkey + hotkeyScanCode
    .equ areaShiftValue, areaHotkey + hotkeyShiftValue
    # printSettingsReport's frame: the kept registers, then the copy.
    .equ keptWords, 3
    .equ areaPlace, -(2 * keptWords + settingsAreaSize)

    .section .rodata.report,"a",@progbits
# (The shift-key names CTRL, GRPH and SHIFT are config/hotkey.S's, which the report shares, and its
# newline is command/main.S's; the hotkey's label is the command flow's too.)
    .globl hotkeyLabel
    texts formLine, labelLine, hotkeyLabel, shiftKeyPart
    texts functionKey, characterKey, modeLine, momentaryName, continuousName, placementLabel
    texts followingCursor, placementLine, textAttrLine, weekdayLabel, weekdayPart, frameLine
    texts frameNamePart, messageLine
    texts black, blue, red, magenta, green, cyan, yellow, white
    texts normalBlack, normalBlue, normalRed, normalMagenta, normalGreen, normalCyan, normalYellow
    texts normalWhite, reverseBlack, reverseBlue, reverseRed, reverseMagenta, reverseGreen, reverseCyan
    texts reverseYellow, reverseWhite, resetColour
    texts sunday, monday, tuesday, wednesday, thursday, friday, saturday
    texts kanjiSunday, kanjiMonday, kanjiTuesday, kanjiWednesday, kanjiThursday, kanjiFriday
    texts kanjiSaturday, formalName, roundName, spaceName, fullName, minimumName, nothingName
    texts usage1, usage2, usage3, usage4, usage5, usage6, usage7, usage8, usage9, usage10, usage11
    texts usage12, usage13, usage14

# The lists above lie one text after another, and the report finds a text by its place in its list (textAt):
# the colours' names by colour number (black ... white); their escape sequences by colour number
# (normalBlack ... normalWhite), then the same colours for reverse attributes (reverseBlack ...
# reverseWhite); the weekdays, Sunday first, in English (sunday ...) and in kanji (kanjiSunday ...); the
# message levels 0-2 (fullName ...); the usage lines in order (usage1 ...).
    .balign 2
# The pieces of the copy: the far pointer variable that finds each, its place in the copy, its size.
copyPieces:
    .word copyPlacement, areaFollowCursor, areaColumnOffset + 1 - areaFollowCursor
    .word copyFrame, areaFrameChars, 2 * frameCellCount
    .word copyAttributes, areaFrameAttr, areaWeekdayAttr + weekdays - areaFrameAttr
    .word copyForm, areaForm, displayFormSize
    .word copyHotkey, areaHotkey, hotkeyRecordSize
copyPiecesEnd:
# The shift keys in the order the report names them: the shift-state bit, the name.
shiftKeysShown:
    .byte 0x10
    .word ctrlName
    .byte 0x08
    .word grphName
    .byte 0x01
    .word shiftName
shiftKeysShownEnd:
# The frame sets as the report tells them apart, by the character of the top-left cell, and the name.
frameNames:
    .byte 0x98
    .word formalName
    .byte 0x9C
    .word roundName
    .byte 0x20
    .word spaceName
frameNamesEnd:

    .section .text.report,"ax",@progbits
    .globl printSettingsReport, printUsage

# printSettingsReport: the settings of the resident copy that copyPlacement ... copyHotkey point at, to
# handle 1: form and its summary, hotkey, mode, where the window goes on this screen, the text colour, the
# weekday colours where the form shows a weekday and they are in use, the frame, and the message level
# of this run.
#   In:    copyPlacement ... copyHotkey, settings.
#   Out:   AX, CX, DX changed.
#   Calls: readCopy, printFormatted, printFormSummary, printHotkey, printPlacement, colourTexts,
#          printWeekdays, printFrame, textAt.
    .type printSettingsReport, @function
printSettingsReport:
    pushw %bp
    movw %sp, %bp
    pushw %si
    pushw %di
    pushw %bx
    subw $settingsAreaSize, %sp
    leaw areaPlace(%bp), %bx            # BX: the copy (SS = DS)
    call readCopy
    pushw $newline
    pushw $standardOutput
    call printFormatted
    movb areaFormNumber(%bx), %al
    xorb %ah, %ah
    pushw %ax
    pushw $formLine
    pushw $standardOutput
    call printFormatted
    leaw areaForm(%bx), %ax
    pushw %ax
    call printFormSummary
    addw $12, %sp
    call printHotkey
    movw $momentaryName, %ax
    cmpb $0, areaContinuous(%bx)
    je 1f
    movw $continuousName, %ax
1:  pushw %ax
    pushw $modeLine
    pushw $standardOutput
    call printFormatted
    call printPlacement
    movb areaTextAttr(%bx), %al
    call colourTexts
    pushw $resetColour
    pushw %dx
    pushw %ax
    pushw $textAttrLine
    pushw $standardOutput
    call printFormatted
    addw $16, %sp
    call printWeekdays
    call printFrame
    movb settings + settingsMessageLevel, %cl
    xorb %ch, %ch
    movw $fullName, %di
    call textAt
    pushw %di
    pushw $messageLine
    pushw $standardOutput
    call printFormatted
    addw $6 + settingsAreaSize, %sp
    popw %bx
    popw %di
    popw %si
    popw %bp
    ret
    .size printSettingsReport, . - printSettingsReport

# readCopy: the pieces of the resident copy's settings area into the report's copy of it.
#   In:    BX = the copy; copyPlacement ... copyHotkey.
#   Out:   the copy. AX, CX, DX, SI, DI changed.
readCopy:
    movw $copyPieces, %si
1:  lodsw                               # AX: the far pointer variable
    movw %ax, %di
    movw farPtrOffset(%di), %dx
    movw farPtrSegment(%di), %ax
    movw %bx, %di
    addw (%si), %di                     # DI: the piece's place in the copy
    movw 2(%si), %cx
    addw $4, %si
    pushw %si
    pushw %ds
    movw %dx, %si
    movw %ax, %ds
    rep movsb
    popw %ds
    popw %si
    cmpw $copyPiecesEnd, %si
    jb 1b
    ret
    .size readCopy, . - readCopy

# colourTexts: the escape sequence and the name of an attribute's colour; reverse attributes have their
# own sequences.
#   In:    AL = the attribute.
#   Out:   AX = the sequence, DX = the name. CX changed.
#   Calls: textAt.
colourTexts:
    pushw %di
    movb %al, %dh                       # DH: the attribute
    shrb $attrColourShift, %al
    xorb %ah, %ah
    movb %al, %dl                       # DL: the colour number
    movw %ax, %cx
    testb $attrReverse, %dh
    jz 1f
    addw $colours, %cx                  # the reverse sequences follow the normal ones
1:  movw $normalBlack, %di
    call textAt
    pushw %di                           # the sequence
    movb %dl, %cl
    xorb %ch, %ch
    movw $black, %di
    call textAt
    movw %di, %dx
    popw %ax
    popw %di
    ret
    .size colourTexts, . - colourTexts

# textAt: a text by its place in a list of texts that lie one after another, each closed with its NUL.
#   In:    DI = the list's first text, CX = the place (0 for the first).
#   Out:   DI = the text. AL, CX changed.
textAt:
    xorb %al, %al
    jcxz 2f
1:  scasb                               # up to the NUL that closes the text before
    jne 1b
    loop 1b
2:  ret
    .size textAt, . - textAt

# printHotkey: the hotkey line: the shift keys, then the function key or the character of the key.
#   In:    BX = the copy.
#   Out:   AX, CX, DX, SI changed.
#   Calls: printFormatted, scanToChar.
printHotkey:
    pushw $hotkeyLabel
    pushw $labelLine
    pushw $standardOutput
    call printFormatted
    addw $6, %sp
    movw $shiftKeysShown, %si
1:  movb (%si), %al
    testb %al, areaShiftValue(%bx)
    jz 2f
    pushw 1(%si)
    pushw $shiftKeyPart
    pushw $standardOutput
    call printFormatted
    addw $6, %sp
2:  addw $3, %si
    cmpw $shiftKeysShownEnd, %si
    jb 1b
    movb areaScanCode(%bx), %al
    xorb %ah, %ah
    movw %ax, %cx
    movw $functionKey, %dx
    subb $f11Scan, %cl
    cmpb $f15Scan - f11Scan, %cl
    ja 3f
    addb $11, %cl                       # CX: F11-F15
    jmp 5f
3:  movb %al, %cl
    subb $f1Scan, %cl
    cmpb $f10Scan - f1Scan, %cl
    ja 4f
    incb %cl                            # CX: F1-F10
    jmp 5f
4:  pushw %ax
    call scanToChar
    addw $2, %sp
    movw %ax, %cx
    movw $characterKey, %dx
5:  pushw %cx
    pushw %dx
    pushw $standardOutput
    call printFormatted
    addw $6, %sp
    ret
    .size printHotkey, . - printHotkey

# printPlacement: where the copy puts its window on this screen, or that it follows the cursor. The rows
# count the function-key line, shown or hidden.
#   In:    BX = the copy.
#   Out:   AX, CX, DX changed.
#   Calls: printFormatted, clampedPlace.
printPlacement:
    pushw $placementLabel
    pushw $standardOutput
    call printFormatted
    addw $4, %sp
    cmpb $0, areaFollowCursor(%bx)
    je 1f
    pushw $followingCursor
    pushw $standardOutput
    call printFormatted
    addw $4, %sp
    ret
1:  pushw %es
    movw $dosWorkSegment, %ax
    movw %ax, %es
    movb %es:lastTextRow, %al
    xorb %ah, %ah
    incw %ax
    cmpb $0, %es:fkeyLineFlag
    popw %es
    je 2f
    incw %ax                            # AX: the rows of the screen
2:  pushw %ax
    movw $screenColumns, %dx
    subw areaFormWidth(%bx), %dx
    movb areaColumn(%bx), %al
    xorb %ah, %ah
    movb areaColumnOffset(%bx), %cl
    call clampedPlace
    popw %dx
    pushw %ax                           # the column
    subw areaFormHeight(%bx), %dx
    movb areaLine(%bx), %al
    xorb %ah, %ah
    movb areaLineOffset(%bx), %cl
    call clampedPlace
    pushw %ax                           # the line
    pushw $placementLine
    pushw $standardOutput
    call printFormatted
    addw $8, %sp
    ret
    .size printPlacement, . - printPlacement

# clampedPlace: the smaller of the wanted place and the last place the window fits, less the offset, never
# below 0 (signed: the window may not fit at all).
#   In:    AX = the wanted place, DX = the last place the window fits, CL = the offset.
#   Out:   AX = the place. CX changed.
clampedPlace:
    cmpw %dx, %ax
    jl 1f
    movw %dx, %ax
1:  xorb %ch, %ch
    subw %cx, %ax
    jge 2f
    xorw %ax, %ax
2:  ret
    .size clampedPlace, . - clampedPlace

# printWeekdays: each weekday's name in its colour (the text colour where it has none of its own), in
# English or in kanji as the form shows the weekday; nothing when the form shows none or the weekday
# colours are not in use.
#   In:    BX = the copy.
#   Out:   AX, CX, DX, SI, DI changed.
#   Calls: printFormatted, colourTexts.
printWeekdays:
    cmpb $0, areaUseHolidays(%bx)
    je 5f
    movw $sunday, %si
    cmpb $0, areaWeekdayPos(%bx)
    jne 1f
    movw $kanjiSunday, %si
    cmpb $0, areaKanjiWeekdayPos(%bx)
    je 5f
1:  pushw $weekdayLabel
    pushw $standardOutput
    call printFormatted
    addw $4, %sp
    xorw %di, %di                       # DI: the day, Sunday first
2:  movb areaWeekdayAttr(%bx,%di), %al
    testb %al, %al
    jnz 3f
    movb areaTextAttr(%bx), %al
3:  call colourTexts
    pushw $resetColour
    pushw %si
    pushw %ax
    pushw $weekdayPart
    pushw $standardOutput
    call printFormatted
    addw $10, %sp
4:  lodsb                               # on to the next day's name
    testb %al, %al
    jnz 4b
    incw %di
    cmpw $weekdays, %di
    jb 2b
    pushw $newline
    pushw $standardOutput
    call printFormatted
    addw $4, %sp
5:  ret
    .size printWeekdays, . - printWeekdays

# printFrame: the frame's colour, and the name of its set where the top-left cell tells one.
#   In:    BX = the copy.
#   Out:   AX, CX, DX, SI changed.
#   Calls: printFormatted, colourTexts.
printFrame:
    movb areaFrameAttr(%bx), %al
    call colourTexts
    pushw $resetColour
    pushw %dx
    pushw %ax
    pushw $frameLine
    pushw $standardOutput
    call printFormatted
    addw $10, %sp
    movw $frameNames, %si
1:  movb (%si), %al
    xorb %ah, %ah
    cmpw areaTopLeftCell(%bx), %ax
    jne 2f
    pushw 1(%si)
    pushw $frameNamePart
    pushw $standardOutput
    call printFormatted
    addw $6, %sp
2:  addw $3, %si
    cmpw $frameNamesEnd, %si
    jb 1b
    pushw $newline
    pushw $standardOutput
    call printFormatted
    addw $4, %sp
    ret
    .size printFrame, . - printFrame

# printUsage: the fourteen lines of the usage text, one call of the formatter each.
#   In:    [SP + 2] = the handle.
#   Out:   AX, CX, DX changed.
#   Calls: printFormatted.
    .type printUsage, @function
printUsage:
    pushw %bp
    movw %sp, %bp
    pushw %si
    pushw %di
    movw $usage1, %si
    movw $usageLineCount, %di           # DI: the lines left
1:  pushw %si
    pushw 4(%bp)
    call printFormatted
    addw $4, %sp
2:  lodsb                               # on to the next line
    testb %al, %al
    jnz 2b
    decw %di
    jnz 1b
    popw %di
    popw %si
    popw %bp
    ret
    .size printUsage, . - printUsage

    .section .note.GNU-stack,"",@progbits
