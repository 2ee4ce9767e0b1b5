# The command line's small readers: upper-casing, decimal and hexadecimal numbers, attribute numbers, the
# tokens of a hotkey or a path list, and the two key tables between characters and PC-98 scan codes.

#include "transient.inc"
#include "resident/residentblock.inc"

    .equ decimalDigits, 5               # 99999 at most: a double word
    .equ hexDigits, 4
    .equ attributeBits, 0x17            # colour 0-7, plus 10h for the colour in reverse
    .equ reverseNumber, 0x10
    .equ colourBits, 7
    .equ blank, 0x20
    .equ tab, 0x09
    .equ caseBit, 0x20                  # what tells a-z from A-Z
    .equ noKey, 0xFF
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

    .section .note.GNU-stack,"",@progbits
