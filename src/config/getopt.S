# The command line's small readers: upper-casing, decimal and hexadecimal numbers, attribute numbers, the
# tokens of a hotkey or a path list, and the two key tables between characters and PC-98 scan codes; and
# the walk over the arguments and the options, which read their values with them into the working settings
# and the option state.

#include "transient.inc"
#include "resident/residentblock.inc"
#include "config/settings.inc"
#include "config/getopt_texts.inc"
#include "maintenance/textblock.inc"

    .equ decimalDigits, 5               # 99999 at most: a double word
    .equ hexDigits, 4
    .equ attributeBits, 0x17            # colour 0-7, plus 10h for the colour in reverse
    .equ reverseNumber, 0x10
    .equ colourBits, 7
    .equ blank, 0x20
    .equ tab, 0x09
    .equ caseBit, 0x20                  # what tells a-z from A-Z
    .equ firstKeyChar, 0x2C             # the first character of charToScanTable
    .equ keyTableSize, 52

    # A routine's first argument above BP (after PUSH BP, MOV BP, SP); a double word's two words.
    .equ firstArgument, 4
    .equ lowWord, 4
    .equ highWord, 6
    # readNumber's frame: the reader's arguments above BP, the base below.
    .equ numberText, 4
    .equ numberPlace, 6
    .equ numberBase, -8
    # nextToken's arguments.
    .equ tokenText, 4
    .equ tokenSeparators, 6
    .equ tokenSeparator, 8

    .section .rodata.getopt,"a",@progbits
# Scan codes of the characters 2Ch-5Fh; FFh where the character names no key.
charToScanTable:
    .byte 0x30, 0x0B, 0x31, 0x32                                            # , - . /
    .byte 0x0A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09        # 0-9
    .byte 0x27, 0x26, 0xFF, 0xFF, 0xFF, 0xFF, 0x1A                          # : ; < = > ? @
    .byte 0x1D, 0x2D, 0x2B, 0x1F, 0x12, 0x20, 0x21, 0x22, 0x17, 0x23, 0x24, 0x25    # A-L
    .byte 0x2F, 0x2E, 0x18, 0x19, 0x10, 0x13, 0x1E, 0x14, 0x16, 0x2C, 0x11, 0x2A    # M-X
    .byte 0x15, 0x29, 0x1B, 0x0D, 0x28, 0x0C, 0x33                          # Y Z [ \ ] ^ _
    .if . - charToScanTable != keyTableSize
    .error "charToScanTable covers 2Ch-5Fh"
    .endif
# Characters of the scan codes 00h-33h; FFh for ESC, BS, TAB and RETURN.
scanToCharTable:
    .byte 0xFF
    .ascii "1234567890-^\\"
    .byte 0xFF, 0xFF                                                        # 00h-0Fh
    .ascii "QWERTYUIOP@["
    .byte 0xFF
    .ascii "ASD"                                                            # 10h-1Fh
    .ascii "FGHJKL;:]ZXCVBNM"                                               # 20h-2Fh
    .ascii ",./_"                                                           # 30h-33h
    .if . - scanToCharTable != keyTableSize
    .error "scanToCharTable covers 00h-33h"
    .endif

    .section .bss.getopt,"aw",@nobits
# Where nextToken goes on when it is given no text.
tokenPosition:
    .skip 2

    .section .text.getopt,"ax",@progbits
    .globl toUpperAscii, readDecimal, readHex, isAttributeNumber, attributeFromNumber
    .globl nextToken, charToScan, scanToChar

# toUpperAscii: a-z to A-Z in place, up to the closing NUL. A Shift-JIS lead byte and the byte after it are
# left alone (their second byte may look like a lower-case letter); a lead byte as the last byte ends it.
#   In:    [SP + 2] = the text.
#   Out:   the text. AX changed.
#   Calls: isLeadByte.
    .type toUpperAscii, @function
toUpperAscii:
    pushw %bp
    movw %sp, %bp
    pushw %si
    movw firstArgument(%bp), %si
1:  movb (%si), %al
    testb %al, %al
    jz 3f
    incw %si
    call isLeadByte
    jnc 2f
    cmpb $0, (%si)                      # the lead byte's second byte
    je 3f
    incw %si
    jmp 1b
2:  cmpb $'a, %al
    jb 1b
    cmpb $'z, %al
    ja 1b
    xorb $caseBit, -1(%si)
    jmp 1b
3:  popw %si
    popw %bp
    ret
    .size toUpperAscii, . - toUpperAscii

# readDecimal: a number of at most five decimal digits from a text; digits after the fifth stay unread.
#   In:    [SP + 2] = the text, [SP + 4] = where the number goes (a near pointer to a double word).
#   Out:   AX = where reading stopped; the double word (0 when the text starts with no digit). CX, DX
#          changed.
#   Calls: readNumber.
    .type readDecimal, @function
readDecimal:
    movw $(10 << 8) | decimalDigits, %ax
    jmp readNumber
    .size readDecimal, . - readDecimal

# readHex: a number of at most four hexadecimal digits (either case) from a text; digits after the fourth
# stay unread.
#   In:    [SP + 2] = the text, [SP + 4] = where the number goes (a near pointer to a double word).
#   Out:   AX = where reading stopped; the double word (0 when the text starts with no digit). CX, DX
#          changed.
#   Calls: readNumber.
    .type readHex, @function
readHex:
    movw $(16 << 8) | hexDigits, %ax
    .size readHex, . - readHex

# readNumber: the body of readDecimal and readHex, entered with their return address and arguments on the
# stack. The number is kept as a double word throughout.
#   In:    AH = the base (10 or 16), AL = the most digits read; [SP + 2] = the text, [SP + 4] = where the
#          number goes.
#   Out:   AX = where reading stopped; the double word. CX, DX changed.
readNumber:
    pushw %bp
    movw %sp, %bp
    pushw %si
    pushw %di
    pushw %bx
    movb %ah, %cl
    xorb %ch, %ch
    pushw %cx                           # numberBase, as a word
    movb %al, %cl                       # CX: the digits left
    movw numberText(%bp), %si
    xorw %bx, %bx                       # DI:BX: the number so far
    xorw %di, %di
1:  movb (%si), %al
    subb $'0, %al
    cmpb $9, %al
    jbe 2f
    cmpb $10, numberBase(%bp)
    je 3f
    movb (%si), %al
    orb $caseBit, %al
    subb $'a, %al
    cmpb $5, %al
    ja 3f
    addb $10, %al
2:  incw %si
    xorb %ah, %ah
    xchgw %ax, %bx                      # BX: the digit; AX: the low word
    mulw numberBase(%bp)
    addw %bx, %ax
    adcw $0, %dx
    movw %ax, %bx
    movw %di, %ax
    movw %dx, %di                       # the low word's carry into the high word
    mulw numberBase(%bp)
    addw %ax, %di
    loop 1b
3:  movw %si, %ax
    movw numberPlace(%bp), %si
    movw %bx, (%si)
    movw %di, 2(%si)
    popw %cx
    popw %bx
    popw %di
    popw %si
    popw %bp
    ret
    .size readNumber, . - readNumber

# isAttributeNumber: whether a number names a text attribute: 0-7 a colour, 10h-17h the colour in reverse.
#   In:    [SP + 2] = the number's low word, [SP + 4] its high word.
#   Out:   AX = 1 when it does, 0 when not.
    .type isAttributeNumber, @function
isAttributeNumber:
    pushw %bp
    movw %sp, %bp
    xorw %ax, %ax
    testw $~attributeBits, lowWord(%bp)
    jnz 1f
    cmpw %ax, highWord(%bp)
    jne 1f
    incw %ax
1:  popw %bp
    ret
    .size isAttributeNumber, . - isAttributeNumber

# attributeFromNumber: the text attribute byte of an attribute number: its colour (bits 0-2) in bits 5-7,
# the shown bit, and the reverse bit for a number of 10h or more.
#   In:    [SP + 2] = the number's low word, [SP + 4] its high word.
#   Out:   AX = the attribute byte.
    .type attributeFromNumber, @function
attributeFromNumber:
    pushw %bp
    movw %sp, %bp
    movw lowWord(%bp), %ax
    andw $colourBits, %ax
    shlb $attrColourShift, %al
    orb $attrShown, %al
    cmpw $0, highWord(%bp)
    jne 1f
    cmpw $reverseNumber, lowWord(%bp)
    jb 2f
1:  orb $attrReverse, %al
2:  popw %bp
    ret
    .size attributeFromNumber, . - attributeFromNumber

# nextToken: the next token of a text, cut off in place with a NUL. Given no text it goes on where the
# previous call stopped. A token ends at a blank (space or tab), at one of the separators or at the end;
# the separator that followed it, possibly after blanks, is consumed and reported.
#   In:    [SP + 2] = the text, or 0 to go on; [SP + 4] = the separators (a NUL-ended text);
#          [SP + 6] = where the separator goes (a near pointer to a byte): the separator, a blank when
#          blanks alone followed, NUL at the end.
#   Out:   AX = the token, 0 when the text has none left (also when no text was ever given); the text;
#          the separator byte; tokenPosition. DX changed.
#   Calls: skipBlanks, isBlank, isOneOf.
    .type nextToken, @function
nextToken:
    pushw %bp
    movw %sp, %bp
    pushw %si
    pushw %di
    pushw %bx
    movw tokenSeparator(%bp), %di       # DI: where the separator goes
    movb $0, (%di)
    xorw %dx, %dx                       # DX: the token, none so far
    movw tokenText(%bp), %si
    testw %si, %si
    jnz 1f
    movw tokenPosition, %si
    testw %si, %si
    jz 4f
1:  call skipBlanks
    testb %al, %al
    jz 4f
    movw %si, %dx
2:  movb (%si), %al                     # the token's bytes
    testb %al, %al
    jz 4f
    call isBlank
    je 3f
    movw tokenSeparators(%bp), %bx
    call isOneOf
    jc 3f
    incw %si
    jmp 2b
3:  movb $0, (%si)                      # a blank or a separator ends the token
    incw %si
    movb %al, (%di)
    call isBlank
    jne 4f
    call skipBlanks                     # blanks: a separator after them still counts
    movb $blank, (%di)
    testb %al, %al
    jz 4f
    movw tokenSeparators(%bp), %bx
    call isOneOf
    jnc 4f
    movb %al, (%di)
    incw %si
4:  movw %si, tokenPosition
    movw %dx, %ax
    popw %bx
    popw %di
    popw %si
    popw %bp
    ret
    .size nextToken, . - nextToken

# skipBlanks: past the blanks (spaces and tabs) of a text.
#   In:    SI = the text.
#   Out:   SI = its first byte that is no blank, AL = that byte.
skipBlanks:
1:  movb (%si), %al
    call isBlank
    jne 2f
    incw %si
    jmp 1b
2:  ret

# isBlank: whether a byte is a blank between words, a space or a tab.
#   In:    AL = the byte.
#   Out:   ZF = 1 for a blank. Every register kept.
isBlank:
    cmpb $blank, %al
    je 1f
    cmpb $tab, %al
1:  ret

# charToScan: the PC-98 scan code of a character key, a-z folded to A-Z.
#   In:    [SP + 2] = the character (its low byte).
#   Out:   AX = the scan code, FFh when the character names no key. DX changed.
#   Calls: lookUpKey.
    .type charToScan, @function
charToScan:
    pushw %bp
    movw %sp, %bp
    movb firstArgument(%bp), %al
    popw %bp
    cmpb $'a, %al
    jb 1f
    cmpb $'z, %al
    ja 1f
    xorb $caseBit, %al
1:  subb $firstKeyChar, %al             # below the table wraps round past its end
    movw $charToScanTable, %dx
    jmp lookUpKey
    .size charToScan, . - charToScan

# scanToChar: the character of a scan code.
#   In:    [SP + 2] = the scan code (its low byte).
#   Out:   AX = the character, FFh when the key has none here. DX changed.
#   Calls: lookUpKey.
    .type scanToChar, @function
scanToChar:
    pushw %bp
    movw %sp, %bp
    movb firstArgument(%bp), %al
    popw %bp
    movw $scanToCharTable, %dx
    .size scanToChar, . - scanToChar

# lookUpKey: one entry of a key table, the tail of charToScan and scanToChar.
#   In:    AL = the entry's index, DX = the table.
#   Out:   AX = the entry, FFh for an index past the table.
lookUpKey:
    cmpb $keyTableSize, %al
    jae 1f
    pushw %bx
    movw %dx, %bx
    xlat
    popw %bx
    xorb %ah, %ah
    ret
1:  movw $noKey, %ax
    ret
    .size lookUpKey, . - lookUpKey

# ---------------------------------------------------------------- the options

    .equ flagOn, 0xFF
    .equ flagOff, 0x00
    .equ weekDays, 7
    .equ saturday, 6
    .equ compactBit, 8                  # added to the message level of Q for the compact messages
    .equ lowestId, 0xC0                 # the multiplex IDs that X may name
    .equ highestId, 0xFF

    # parseOption's frame: its text above BP, its locals below.
    .equ optionText, 4
    .equ walkMessage, 4                 # parseArgumentList's message
    .equ numberLow, -4                  # the double word a number reader fills
    .equ numberHigh, -2
    .equ placeGiven, -6                 # L and C: the given flag of the option
    .equ placeValue, -7                 # L and C: the place read
    .equ offsetValue, -8                # L and C: the offset read
    .equ dayGiven, -16                  # W: one byte a day, 1 when its field holds a number
    .equ rangeFault, -9                 # W: 1 when a field's number names no attribute (follows dayGiven)
    .equ dayAttr, -24                   # W: one attribute byte a day
    .equ optionLocals, 24
    # A DOS command line has at most 127 characters, so one option's text always fits; an argument vector
    # built any other way may hold a longer one, which is refused rather than cut.
    .equ workBufferSize, 128

    .section .rodata.getopt
# (invalidSpecification is config/hotkey.S's, which the options share.)
optionNumberMissing:
    numberMissingText
    .byte 0
optionOutOfRange:
    numberOutOfRangeText
    .byte 0
optionUnsupported:
    unsupportedOptionText
    .byte 0
# The option letters and where parseOption goes for each.
optionTable:
    .byte 'U
    .word takeStrategy
    .byte '?
    .word takeHelp
    .byte 'P
    .word takeMaintenance
    .byte 'R
    .word takeRelease
    .byte 'S
    .word takeToggle
    .byte 'I
    .word takeNoInstall
    .byte 'H
    .word takeHiddenText
    .byte 'X
    .word takeMultiplexId
    .byte 'A
    .word takeTextAttr
    .byte 'B
    .word takeFrame
    .byte 'K
    .word takeHotkey
    .byte 'L
    .word takeLine
    .byte 'C
    .word takeColumn
    .byte 'T
    .word takeForm
    .byte 'Q
    .word takeLevel
    .byte 'O
    .word takeMode
    .byte 'F
    .word takeFollow
    .byte 'W
    .word takeWeekdays
optionTableEnd:
    .equ optionEntrySize, 3

    .section .bss.getopt
# What follows an option character, upper-cased.
workBuffer:
    .skip workBufferSize

    .section .text.getopt
    .globl parseArguments, parseArgumentList, parseOption

# parseArguments: the walk over the arguments, letter Z's message made printable first, once per run.
#   Out:   AX = 0 when every argument was accepted, FFFFh on the first refused one (the option state
#          then tells what to print); settings, options, argCount. CX, DX changed.
#   Calls: blockText, revealText, parseArgumentList.
    .type parseArguments, @function
parseArguments:
    pushw $letterZMessageTextId
    call blockText
    pushw %ax
    call revealText
    call parseArgumentList              # the same message is its argument
    addw $4, %sp
    ret
    .size parseArguments, . - parseArguments

# parseArgumentList: the walk over argVector after the program path, without touching the text block. It
# goes to the closing null pointer, not to argCount, which I lowers on the way.
#   In:    [SP + 2] = the (already printable) message that letter Z answers with.
#   Out:   AX = 0, or FFFFh at the first refused argument; settings, options, argCount. CX, DX changed.
#   Calls: updateKeyLocation, parseArgument.
    .type parseArgumentList, @function
parseArgumentList:
    pushw %bp
    movw %sp, %bp
    pushw %si
    pushw %di
    movw walkMessage(%bp), %ax
    movw %ax, options + optionLetterZMessage
    call updateKeyLocation
    movw argVector, %si
1:  incw %si
    incw %si
    movw (%si), %di
    xorw %ax, %ax
    testw %di, %di
    jz 2f
    call parseArgument
    testw %ax, %ax
    jz 1b
2:  popw %di
    popw %si
    popw %bp
    ret
    .size parseArgumentList, . - parseArgumentList

# parseArgument: one argument: an option (after "-" or "/") upper-cased into the work buffer for
# parseOption, anything else upper-cased in place as the hotkey. The argument as typed and its first two
# characters go into the option state first, for the messages.
#   In:    DI = the argument.
#   Out:   AX = 0 or FFFFh; settings, options, the argument. CX, DX changed.
#   Calls: toUpperAscii, parseOption, parseHotkeyArgument, failParse.
parseArgument:
    movw %di, options + optionErrorSubject
    movb (%di), %al
    xorb %ah, %ah
    testb %al, %al
    jz 1f
    movb 1(%di), %ah
1:  movw %ax, options + optionPrefix
    movb $0, options + optionPrefix + 2
    cmpb $'-, %al
    je 2f
    cmpb $'/, %al
    je 2f
    movb $flagOn, options + optionHotkeyGiven
    pushw %di
    call toUpperAscii
    call parseHotkeyArgument            # of the same argument
    popw %cx
    ret
2:  pushw %si
    pushw %di
    leaw 1(%di), %si
    movw $workBuffer, %di
    movw $workBufferSize, %cx
3:  lodsb
    stosb
    testb %al, %al
    loopnz 3b
    popw %di
    popw %si
    jz 4f
    pushw $1
    pushw %di
    pushw $invalidSpecification
    call failParse
    addw $6, %sp
    ret
4:  pushw $workBuffer
    call toUpperAscii
    call parseOption                    # of the same text
    popw %cx
    ret

# parseOption: one option into the working settings and the option state; a refused option is recorded
# with failParse (its subject the prefix or the argument as typed). What an option changes before the fault
# is found stays changed.
#   In:    [SP + 2] = the text after the option character, upper-cased; options.errorSubject = the
#          argument as typed, options.letterZMessage = what letter Z answers with.
#   Out:   AX = 0, or FFFFh when refused; settings, options, argCount (one less for I). CX, DX changed.
#   Calls: readDecimal, readHex, isAttributeNumber, attributeFromNumber, parseHotkeyOption, failParse.
    .type parseOption, @function
parseOption:
    pushw %bp
    movw %sp, %bp
    subw $optionLocals, %sp
    pushw %si
    pushw %di
    pushw %bx
    movw optionText(%bp), %si
    movb (%si), %al
    movw $optionTable, %bx
1:  cmpb (%bx), %al
    je 2f
    addw $optionEntrySize, %bx
    cmpw $optionTableEnd, %bx
    jne 1b
    jmp optionUnknown
2:  jmp *1(%bx)
# No option's letter: the text ended, Z, or an option not supported. (Here, before the exits, so that the
# flag options below reach those with a short jump.)
optionUnknown:
    testb %al, %al
    jz optionRefusedInvalid
    cmpb $'Z, %al
    jne 1f
    pushw $0
    pushw $options + optionPrefix
    pushw options + optionLetterZMessage
    jmp optionRefused
1:  pushw $1
    pushw $options + optionPrefix
    pushw $optionUnsupported
    jmp optionRefused

# Each option below runs in parseOption's frame with SI = its text and ends at one of these exits.
optionRefusedInvalid:
    pushw $1
    pushw options + optionErrorSubject
    pushw $invalidSpecification
    jmp optionRefused
optionRefusedMissing:
    pushw $0
    pushw $options + optionPrefix
    pushw $optionNumberMissing
    jmp optionRefused
optionRefusedRange:
    pushw $0
    pushw options + optionErrorSubject
    pushw $optionOutOfRange
optionRefused:
    call failParse
    addw $6, %sp
    jmp optionDone
optionAccepted:
    xorw %ax, %ax
optionDone:
    popw %bx
    popw %di
    popw %si
    movw %bp, %sp
    popw %bp
    ret

# U: N, F or L, the memory strategy first fit (00h), best fit (40h) or last fit (42h) in upper memory.
takeStrategy:
    movb 1(%si), %al
    xorw %dx, %dx
    cmpb $'N, %al
    je 1f
    movb $0x40, %dl
    cmpb $'F, %al
    je 1f
    movb $0x42, %dl
    cmpb $'L, %al
    jne optionRefusedInvalid
1:  cmpb $0, 2(%si)
    jne optionRefusedInvalid
    movw %dx, options + optionMemoryStrategy
    jmp optionAccepted

# The flag options that stand alone.
takeHelp:
    movw $options + optionHelpWanted, %di
    jmp takeAlone
takeRelease:
    movw $options + optionReleaseWanted, %di
    jmp takeAlone
takeToggle:
    movw $options + optionToggleWanted, %di
    jmp takeAlone
takeHiddenText:
    movw $options + optionHiddenTextWanted, %di
takeAlone:
    cmpb $0, 1(%si)
    jne optionRefusedInvalid
    movb $flagOn, (%di)
    jmp optionAccepted
# I: the maintenance commands' count of arguments leaves it out.
takeNoInstall:
    cmpb $0, 1(%si)
    jne optionRefusedInvalid
    movb $flagOn, options + optionNoInstall
    decw argCount
    jmp optionAccepted

# P: the whole argument as typed, for the maintenance commands.
takeMaintenance:
    movw options + optionErrorSubject, %ax
    movw %ax, options + optionMaintenanceArg
    jmp optionAccepted

# X: the multiplex ID, hexadecimal C0h-FFh.
takeMultiplexId:
    incw %si
    movb (%si), %al
    call isHexDigitAL
    jc numbersRefusedMissing
    call readHexDigits
    cmpw $0, numberHigh(%bp)
    jne numbersRefusedRange
    movw numberLow(%bp), %dx
    cmpw $lowestId, %dx
    jb numbersRefusedRange
    cmpw $highestId, %dx
    ja numbersRefusedRange
    cmpb $0, (%si)
    jne numbersRefusedInvalid
    movw %dx, options + optionWantedId
    jmp optionAccepted

# X's, A's and B's refusals: the exits above, within reach of a conditional jump (127 bytes) from those
# options.
numbersRefusedInvalid:
    jmp optionRefusedInvalid
numbersRefusedMissing:
    jmp optionRefusedMissing
numbersRefusedRange:
    jmp optionRefusedRange

# A: the text attribute number.
takeTextAttr:
    incw %si
    call readHexField
    jc numbersRefusedMissing
    call attributeOfNumber
    jc numbersRefusedRange
    cmpb $0, (%si)
    jne numbersRefusedInvalid
    movb %al, settings + settingsTextAttr
    movb $flagOn, options + optionTextAttrGiven
    jmp optionAccepted

# B: a frame type letter, an attribute number, or both.
takeFrame:
    incw %si
    movb (%si), %al
    cmpb $'F, %al
    je 1f
    cmpb $'R, %al
    je 1f
    cmpb $'S, %al
    jne 2f
1:  addb $'a - 'A, %al
    movb %al, settings + settingsFrameType
    movb $flagOn, options + optionFrameTypeGiven
    incw %si
    cmpb $0, (%si)
    je optionAccepted
2:  call readHexField
    jc numbersRefusedInvalid
    call attributeOfNumber
    jc numbersRefusedRange
    cmpb $0, (%si)
    jne numbersRefusedInvalid
    movb %al, settings + settingsFrameAttr
    movb $flagOn, options + optionFrameAttrGiven
    jmp optionAccepted

# K: the hotkey's short spelling.
takeHotkey:
    movb $flagOn, options + optionHotkeyGiven
    incw %si
    pushw %si
    call parseHotkeyOption
    popw %cx
    jmp optionDone

# L and C: a place n from 0 to 99, optionally "-" and an offset m from 0 to 99; the offset field follows
# the place field in the record.
takeLine:
    movw $settings + settingsLine, %bx
    movw $options + optionLineGiven, placeGiven(%bp)
    jmp takePlace
takeColumn:
    movw $settings + settingsColumn, %bx
    movw $options + optionColumnGiven, placeGiven(%bp)
takePlace:
    incw %si
    call readDecimalField
    jc placesRefusedMissing
    call placeOfNumber
    jc placesRefusedRange
    movb %al, placeValue(%bp)
    movb $0, offsetValue(%bp)
    cmpb $'-, (%si)
    jne 1f
    incw %si
    call readDecimalField
    jc placesRefusedMissing
    call placeOfNumber
    jc placesRefusedRange
    movb %al, offsetValue(%bp)
1:  cmpb $0, (%si)
    jne placesRefusedInvalid
    movb placeValue(%bp), %al
    movb %al, (%bx)
    movb offsetValue(%bp), %al
    movb %al, 1(%bx)
    movw placeGiven(%bp), %di
    movb $flagOn, (%di)
    jmp optionAccepted

# L's, C's, T's and Q's refusals: the exits above, within reach of a conditional jump (127 bytes) from those
# options.
placesRefusedInvalid:
    jmp optionRefusedInvalid
placesRefusedMissing:
    jmp optionRefusedMissing
placesRefusedRange:
    jmp optionRefusedRange

# T: the form, 1 to formCount.
takeForm:
    incw %si
    call readDecimalField
    jc placesRefusedMissing
    cmpw $0, numberHigh(%bp)
    jne placesRefusedRange
    movw numberLow(%bp), %ax
    testw %ax, %ax
    jz placesRefusedRange
    cmpw $formCount, %ax
    ja placesRefusedRange
    cmpb $0, (%si)
    jne placesRefusedInvalid
    movb %al, settings + settingsForm
    movb $flagOn, options + optionFormGiven
    jmp optionAccepted

# Q: the message level, with compactBit added for the compact messages.
takeLevel:
    incw %si
    call readDecimalField
    jc placesRefusedMissing
    cmpw $0, numberHigh(%bp)
    jne placesRefusedRange
    movw numberLow(%bp), %ax
    andw $~compactBit, %ax
    cmpw $highestLevel, %ax
    ja placesRefusedRange
    cmpb $0, (%si)
    jne placesRefusedInvalid
    testb $compactBit, numberLow(%bp)
    jz 1f
    movb $flagOn, options + optionCompactMessages
1:  movb %al, settings + settingsMessageLevel
    movb $flagOn, options + optionLevelGiven
    jmp optionAccepted

# O and F: a plus or a minus sign.
takeMode:
    movw $settings + settingsContinuous, %bx
    movw $options + optionModeGiven, %di
    jmp takeSwitch
takeFollow:
    movw $settings + settingsFollowCursor, %bx
    movw $options + optionFollowGiven, %di
takeSwitch:
    movb 1(%si), %al
    movb $flagOn, %ah
    cmpb $'+, %al
    je 1f
    movb $flagOff, %ah
    cmpb $'-, %al
    jne weekdaysRefusedInvalid
1:  cmpb $0, 2(%si)
    jne weekdaysRefusedInvalid
    movb %ah, (%bx)
    movb $flagOn, (%di)
    jmp optionAccepted

# W: N, S with [saturday]:[sunday], or A with seven fields Sunday to Saturday; any W starts from no
# weekday colours at all. Here DI walks the text and SI is the day.
takeWeekdays:
    movb $flagOn, options + optionWeekdayGiven
    movw $settings + settingsWeekdayAttr, %di
    movw $weekDays, %cx
    xorb %al, %al
    rep stosb
    leaw dayGiven(%bp), %di
    movw $weekDays + 1, %cx             # the days' given bytes and rangeFault
    rep stosb
    leaw 2(%si), %di
    movb 1(%si), %al
    cmpb $'S, %al
    je takeWeekend
    cmpb $'A, %al
    je takeWeek
    cmpb $'N, %al
    jne weekdaysRefusedInvalid
    cmpb $0, (%di)
    jne weekdaysRefusedInvalid
    movb $flagOff, settings + settingsUseHolidays
    jmp optionAccepted

# O's, F's and W's refusals: the exits above, within reach of a conditional jump (127 bytes) from those
# options.
weekdaysRefusedInvalid:
    jmp optionRefusedInvalid
weekdaysRefusedMissing:
    jmp optionRefusedMissing
weekdaysRefusedRange:
    jmp optionRefusedRange

# WS: the colon always present, at least one of the two numbers.
takeWeekend:
    movb (%di), %al
    cmpb $':, %al
    je 1f
    call isDigitAL
    jc weekdaysRefusedMissing
1:  movw $saturday, %si
    call readDayField
    cmpb $':, (%di)
    jne weekdaysRefusedInvalid
    incw %di
    movb (%di), %al
    testb %al, %al
    jz 2f
    call isDigitAL
    jc weekdaysRefusedMissing
2:  xorw %si, %si
    call readDayField
    movb dayGiven + saturday(%bp), %al
    orb dayGiven(%bp), %al
    jz weekdaysRefusedMissing
    jmp takeWeekdayColours

# WA: seven fields, each empty or one attribute number, at least one number. A seventh colon, or a
# Saturday field that is neither empty nor a number, is a field too many or wrong.
takeWeek:
    xorw %si, %si
1:  call readDayField
    cmpw $saturday, %si
    je 2f
    cmpb $':, (%di)
    jne weekdaysRefusedMissing
    incw %di
    incw %si
    jmp 1b
2:  cmpb $':, (%di)
    je weekdaysRefusedMissing
    cmpb $0, dayGiven + saturday(%bp)
    jne 3f
    cmpb $0, (%di)
    jne weekdaysRefusedMissing
3:  xorb %al, %al
    movw $weekDays - 1, %si
4:  orb dayGiven(%bp, %si), %al
    decw %si
    jns 4b
    testb %al, %al
    jz weekdaysRefusedMissing

# WS and WA: every given day's colour, once no number is out of range and nothing follows.
takeWeekdayColours:
    cmpb $0, rangeFault(%bp)
    jne weekdaysRefusedRange
    cmpb $0, (%di)
    jne weekdaysRefusedInvalid
    movw $weekDays - 1, %si
1:  cmpb $0, dayGiven(%bp, %si)
    je 2f
    movb dayAttr(%bp, %si), %al
    movb %al, settings + settingsWeekdayAttr(%si)
2:  decw %si
    jns 1b
    movb $flagOn, settings + settingsUseHolidays
    jmp optionAccepted
    .size parseOption, . - parseOption

# readDayField: one field of W, empty or an attribute number, in parseOption's frame.
#   In:    DI = the field; SI = its day (0 Sunday).
#   Out:   DI = where the field ends; dayGiven and dayAttr of the day, rangeFault set when its number names
#          no attribute. AX, CX, DX changed.
#   Calls: readHexField, attributeOfNumber.
readDayField:
    xchgw %si, %di
    call readHexField
    xchgw %si, %di
    jc 2f
    movb $1, dayGiven(%bp, %si)
    call attributeOfNumber
    jnc 1f
    movb $1, rangeFault(%bp)
1:  movb %al, dayAttr(%bp, %si)
2:  ret

# readDecimalField, readHexField: an option's number field into parseOption's double word, the field
# refused (nothing read) when it opens with no decimal digit; readHexDigits: a hexadecimal field already
# seen to open with a digit.
#   In:    SI = the field.
#   Out:   CF set when refused; else clear, SI = where reading stopped, numberLow, numberHigh. AX, CX, DX
#          changed.
#   Calls: isDigitAL, readDecimal, readHex.
readHexDigits:
    movw $readHex, %cx
    jmp 2f
readDecimalField:
    movw $readDecimal, %cx
    jmp 1f
readHexField:
    movw $readHex, %cx
1:  movb (%si), %al
    call isDigitAL
    jc 3f
2:  leaw numberLow(%bp), %dx
    pushw %dx
    pushw %si
    call *%cx
    addw $4, %sp
    movw %ax, %si
    clc
3:  ret

# attributeOfNumber: the attribute byte of parseOption's double word.
#   Out:   CF set when the number names no attribute, else clear and AL = the byte. AX, CX, DX changed.
#   Calls: isAttributeNumber, attributeFromNumber.
attributeOfNumber:
    pushw numberHigh(%bp)
    pushw numberLow(%bp)
    call isAttributeNumber
    cmpw $1, %ax                        # CF: none
    jc 1f
    call attributeFromNumber            # of the same double word
    clc
1:  popw %cx                            # (POP keeps CF)
    popw %cx
    ret

# placeOfNumber: parseOption's double word as a place or an offset of L and C.
#   Out:   CF set when it is above placementLimit, else clear and AL = it.
placeOfNumber:
    cmpw $0, numberHigh(%bp)
    jne 1f
    movw numberLow(%bp), %ax
    cmpw $placementLimit, %ax
    ja 1f
    clc
    ret
1:  stc
    ret

# isDigitAL, isHexDigitAL: whether a character is a decimal (or a hexadecimal, either case) digit.
#   In:    AL = the character.
#   Out:   CF set when it is not. AX changed.
isDigitAL:
    subb $'0, %al
    cmpb $10, %al
    cmc
    ret
isHexDigitAL:
    movb %al, %ah
    call isDigitAL
    jnc 1f
    movb %ah, %al
    orb $caseBit, %al
    subb $'a, %al
    cmpb $6, %al
    cmc
1:  ret

    .section .note.GNU-stack,"",@progbits
