# The hotkey in its two spellings, a bare argument (CTRL+GRPH+'Q') and what follows option K (CT+GR+AQ),
# into the working settings' hotkey; and the record of a parse error in the option state, which the
# options share.

#include "transient.inc"
#include "config/settings.inc"
#include "config/getopt_texts.inc"

    .equ shiftBit, 0x01
    .equ grphBit, 0x08
    .equ ctrlBit, 0x10
    .equ shiftCompareMask, shiftBit | grphBit | ctrlBit
    .equ f1Scan, 0x62                   # F1-F10
    .equ f11Scan, 0x52                  # the five extra keys F11-F15
    .equ f15Scan, 0x56
    .equ functionKeys, 15
    .equ mostKeys, 1
    .equ mostShiftNames, 3
    .equ keyStateBase, 0x052A           # the BIOS's key state bytes, one bit a key, in segment 0000h
    .equ flagOn, 0xFF
    .equ apostrophe, 0x27

    # parseHotkey's frame: its text above BP, its locals below.
    .equ hotkeyText, 4
    .equ optionSpelling, -2             # 0 for a bare argument, 1 for option K
    .equ needsSpecial, -4               # 1 until GRPH, CTRL or one of F11-F15 is named
    .equ separatorFound, -6             # what nextToken reports; not looked at
    # failParse's arguments.
    .equ failMessage, 4
    .equ failSubject, 6
    .equ failWithUsage, 8
    # A key reader's frame: the double word a number reader fills.
    .equ numberLow, -4
    .equ numberHigh, -2

    .section .rodata.hotkey,"a",@progbits
wrongKey:
    wrongKeyText
    .byte 0
# invalidSpecification is the option parser's too (config/getopt.S).
    .globl invalidSpecification
invalidSpecification:
    invalidSpecificationText
    .byte 0
tooManyKeys:
    tooManyKeysText
    .byte 0
tooFewKeys:
    tooFewKeysText
    .byte 0
noSpecialKey:
    noSpecialKeyText
    .byte 0
# The long shift-key names, which the settings report (config/report.S) prints as well.
    .globl shiftName, grphName, ctrlName
    texts shiftName, grphName, ctrlName
plusSeparator:
    .asciz "+"
# The shift-key names: the short one (both spellings), the long one (a bare argument only), the bit.
shiftKeyNames:
    .word shiftShort, shiftName
    .byte shiftBit
    .word grphShort, grphName
    .byte grphBit
    .word ctrlShort, ctrlName
    .byte ctrlBit
shiftKeyNamesEnd:
    .equ shiftKeyNameSize, 5
shiftShort:
    .asciz "SH"
grphShort:
    .asciz "GR"
ctrlShort:
    .asciz "CT"

    .section .text.hotkey,"ax",@progbits
    .globl failParse, parseHotkeyArgument, parseHotkeyOption, updateKeyLocation

# failParse: records a parse error for the command flow: the message and its subject in the option state,
# and the usage to follow when asked.
#   In:    [SP + 2] = the message, [SP + 4] = the subject (0 for none), [SP + 6] = 1 when the usage
#          follows (its low byte).
#   Out:   AX = FFFFh; options.errorMessage, errorSubject, showUsage.
    .type failParse, @function
failParse:
    pushw %bp
    movw %sp, %bp
    movw failMessage(%bp), %ax
    movw %ax, options + optionErrorMessage
    movw failSubject(%bp), %ax
    movw %ax, options + optionErrorSubject
    cmpb $0, failWithUsage(%bp)
    je 1f
    movb $flagOn, options + optionShowUsage
1:  movw $-1, %ax
    popw %bp
    ret
    .size failParse, . - failParse

# parseHotkeyArgument: a bare argument such as CTRL+GRPH+'Q', already upper-cased: one key ('c', $hh or Fn)
# and up to three of SHIFT, GRPH and CTRL (or SH, GR, CT), separated by "+".
#   In:    [SP + 2] = the text (cut into its tokens in place).
#   Out:   AX = 0, or FFFFh with the error recorded by failParse (a bad token with the usage to follow);
#          settings.hotkey. CX, DX changed.
#   Calls: parseHotkey.
    .type parseHotkeyArgument, @function
parseHotkeyArgument:
    xorw %ax, %ax
    jmp parseHotkey
    .size parseHotkeyArgument, . - parseHotkeyArgument

# parseHotkeyOption: what follows the K of option K, such as CT+GR+AQ, upper-cased: one key (Ac or Fn) and
# up to three of SH, GR and CT, separated by "+".
#   In:    [SP + 2] = the text (cut into its tokens in place).
#   Out:   AX = 0, or FFFFh with the error recorded by failParse; settings.hotkey. CX, DX changed.
#   Calls: parseHotkey.
    .type parseHotkeyOption, @function
parseHotkeyOption:
    movw $1, %ax
    .size parseHotkeyOption, . - parseHotkeyOption

# parseHotkey: the body of both spellings, entered with their return address and text on the stack. The
# default's shift keys go as soon as it starts; with no shift-key name there is none. A hotkey needs GRPH,
# CTRL or one of F11-F15; a bad token is refused before the count of keys.
#   In:    AX = 0 for a bare argument, 1 for option K; [SP + 2] = the text.
#   Out:   AX = 0 or FFFFh; settings.hotkey. CX, DX changed.
#   Calls: nextToken, keyTokenScan, shiftBitOf, updateKeyLocation, failParse.
parseHotkey:
    pushw %bp
    movw %sp, %bp
    pushw %ax                           # optionSpelling
    pushw $1                            # needsSpecial
    pushw %ax                           # separatorFound
    pushw %si
    pushw %di
    pushw %bx
    movw $invalidSpecification, %di     # DI: what a bad token is refused with
    testw %ax, %ax
    jz 1f
    movw $wrongKey, %di
1:  xorw %bx, %bx                       # BL: keys, BH: shift-key names
    movb $0, settings + settingsShiftValue
    movw hotkeyText(%bp), %ax
2:  leaw separatorFound(%bp), %cx       # the next token, from the text the first time
    pushw %cx
    pushw $plusSeparator
    pushw %ax
    call nextToken
    addw $6, %sp
    testw %ax, %ax
    jz 6f
    movw %ax, %si
    movb optionSpelling(%bp), %dl
    call keyTokenScan
    jc 3f
    cmpb $noKey, %al
    je 7f
    incb %bl
    movb %al, settings + settingsScanCode
    subb $f11Scan, %al                  # F11-F15 need no GRPH or CTRL
    cmpb $f15Scan - f11Scan, %al
    ja 1f
    movb $0, needsSpecial(%bp)
1:  call updateKeyLocation
    jmp 5f
3:  movb optionSpelling(%bp), %dl
    call shiftBitOf
    testb %al, %al
    jz 7f
    orb %al, settings + settingsShiftValue
    incb %bh
    cmpb $shiftBit, %al
    je 5f
    movb $0, needsSpecial(%bp)
5:  cmpb $mostKeys, %bl
    ja 8f
    cmpb $mostShiftNames, %bh
    ja 8f
    xorw %ax, %ax                       # on from where the last token ended
    jmp 2b

6:  movw $noSpecialKey, %ax             # the end of the text: the whole hotkey's checks
    xorw %cx, %cx
    xorw %dx, %dx
    cmpb $0, needsSpecial(%bp)
    jne 9f
    movw $tooFewKeys, %ax
    testb %bl, %bl
    jz 9f
    testb %bh, %bh
    jz 10f
    movb $shiftCompareMask, settings + settingsShiftMask
    jmp 10f
7:  movw %di, %ax                       # a bad token, with the usage after it in a bare argument
    movw %si, %cx
    movb optionSpelling(%bp), %dl
    xorb $1, %dl
    xorb %dh, %dh
    jmp 9f
8:  movw $tooManyKeys, %ax
    movw %si, %cx
    xorw %dx, %dx
9:  pushw %dx
    pushw %cx
    pushw %ax
    call failParse
    addw $6, %sp
    jmp 11f
10: xorw %ax, %ax
11: popw %bx
    popw %di
    popw %si
    leave
    ret
    .size parseHotkey, . - parseHotkey

# keyTokenScan: whether a token names a key rather than a shift key, and which one: Fn (1-15) in both
# spellings; 'c' and $hh in a bare argument, Ac in option K.
#   In:    SI = the token, DL = 0 for a bare argument, 1 for option K.
#   Out:   CF = 1 when the token names no key; else CF = 0 and AL = the scan code, FFh for a malformed key.
#          AX, CX, DX changed.
#   Calls: functionKeyScan, quotedKeyScan, codeKeyScan, letterKeyScan.
keyTokenScan:
    movb (%si), %al
    cmpb $'F, %al
    je functionKeyScan
    testb %dl, %dl
    jz 1f
    cmpb $'A, %al
    je letterKeyScan
    stc
    ret
1:  cmpb $apostrophe, %al
    je quotedKeyScan
    cmpb $'$, %al
    je codeKeyScan
    stc
    ret

# functionKeyScan: Fn with n from 1 to 15 and nothing after it.
#   In:    SI = the token.
#   Out:   CF = 0, AL = the key's scan code or FFh. AX, CX, DX changed.
#   Calls: readDecimal.
functionKeyScan:
    pushw %bp
    movw %sp, %bp
    subw $4, %sp
    leaw numberLow(%bp), %ax
    pushw %ax
    leaw 1(%si), %ax
    pushw %ax
    call readDecimal
    addw $4, %sp
    xchgw %ax, %bx                      # BX: where reading stopped
    cmpb $0, (%bx)
    xchgw %ax, %bx
    jne 2f
    cmpw $0, numberHigh(%bp)
    jne 2f
    movw numberLow(%bp), %ax
    decw %ax                            # 1-15 to 0-14; 0 wraps round past the keys
    cmpw $functionKeys, %ax
    jae 2f
    addb $f1Scan, %al
    cmpb $f1Scan + 10, %al
    jb 1f
    subb $f1Scan + 10 - f11Scan, %al    # F11-F15 lie apart from F1-F10
1:  clc
    leave
    ret
2:  movb $noKey, %al
    jmp 1b

# quotedKeyScan: 'c', the character between two apostrophes; what follows the second is not looked at.
#   In:    SI = the token.
#   Out:   CF = 0, AL = the key's scan code or FFh. AX, CX, DX changed.
#   Calls: charOfTokenScan.
quotedKeyScan:
    cmpb $0, 1(%si)
    je noKeyScan
    cmpb $apostrophe, 2(%si)
    je charOfTokenScan
    jmp noKeyScan

# letterKeyScan: Ac in option K, exactly the letter A and the character.
#   In:    SI = the token.
#   Out:   CF = 0, AL = the key's scan code or FFh. AX, CX, DX changed.
#   Calls: charOfTokenScan.
letterKeyScan:
    cmpb $0, 1(%si)
    je noKeyScan
    cmpb $0, 2(%si)
    jne noKeyScan

# charOfTokenScan: the scan code of the token's second character, the tail of quotedKeyScan and
# letterKeyScan.
#   In:    SI = the token.
#   Out:   CF = 0, AL = the key's scan code or FFh. AX, CX, DX changed.
#   Calls: charToScan.
charOfTokenScan:
    movb 1(%si), %al

# scanOfChar: the scan code of a character, as a key reader answers.
#   In:    AL = the character.
#   Out:   CF = 0, AL = the key's scan code or FFh. AX, CX, DX changed.
#   Calls: charToScan.
scanOfChar:
    xorb %ah, %ah
    pushw %ax
    call charToScan
    addw $2, %sp
    clc
    ret

# noKeyScan: a malformed key, as a key reader answers.
#   Out:   CF = 0, AL = FFh.
noKeyScan:
    movb $noKey, %al
    clc
    ret

# codeKeyScan: $hh, the character code in hexadecimal (at least one digit, nothing after them).
#   In:    SI = the token.
#   Out:   CF = 0, AL = the key's scan code or FFh. AX, CX, DX changed.
#   Calls: readHex, scanOfChar.
codeKeyScan:
    pushw %bp
    movw %sp, %bp
    subw $4, %sp
    pushw %bx
    leaw numberLow(%bp), %ax
    pushw %ax
    leaw 1(%si), %ax
    pushw %ax
    call readHex
    addw $4, %sp
    movw %ax, %bx                       # BX: where reading stopped
    movb $noKey, %al
    leaw 1(%si), %cx
    cmpw %cx, %bx
    je 1f
    cmpb $0, (%bx)
    jne 1f
    cmpw $0, numberHigh(%bp)
    jne 1f
    cmpb $0, numberLow + 1(%bp)
    jne 1f
    movb numberLow(%bp), %al
    call scanOfChar
1:  popw %bx
    clc
    leave
    ret

# shiftBitOf: the bit of a shift-key name: SH, GR or CT, or in a bare argument SHIFT, GRPH or CTRL.
#   In:    SI = the token, DL = 0 for a bare argument, 1 for option K.
#   Out:   AL = the bit, 0 when the token names no shift key. AX, CX, DX changed.
#   Calls: sameText.
shiftBitOf:
    pushw %bx
    pushw %di
    movw $shiftKeyNames, %bx
1:  movw (%bx), %di
    call sameText
    je 3f
    testb %dl, %dl
    jnz 2f
    movw 2(%bx), %di
    call sameText
    je 3f
2:  addw $shiftKeyNameSize, %bx
    cmpw $shiftKeyNamesEnd, %bx
    jb 1b
    xorw %ax, %ax
    jmp 4f
3:  movb 4(%bx), %al
4:  popw %di
    popw %bx
    ret

# sameText: whether two NUL-ended texts are the same.
#   In:    SI, DI = the texts.
#   Out:   ZF = 1 when they are. AX changed.
sameText:
    pushw %si
    pushw %di
1:  movb (%si), %al
    cmpb (%di), %al
    jne 2f
    incw %si
    incw %di
    testb %al, %al
    jnz 1b
2:  popw %di
    popw %si
    ret

# updateKeyLocation: the key's bit and the address of its key state byte, from the hotkey's scan code.
#   In:    settings.hotkey.scanCode.
#   Out:   settings.hotkey.keyMask = 1 << (scanCode & 7), keyStateAddress = 052Ah + (scanCode >> 3).
#          AX, CX changed.
    .type updateKeyLocation, @function
updateKeyLocation:
    movb settings + settingsScanCode, %cl
    movb %cl, %al
    andb $7, %cl
    movb $1, %ah
    shlb %cl, %ah
    movb %ah, settings + settingsKeyMask
    xorb %ah, %ah
    shrb $3, %al
    addw $keyStateBase, %ax
    movw %ax, settings + settingsKeyStateAddress
    ret
    .size updateKeyLocation, . - updateKeyLocation

    .section .note.GNU-stack,"",@progbits
