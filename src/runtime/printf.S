# printFormatted: the formatter every message of the transient program goes through. It writes each
# literal run of the format and each converted field to a DOS handle the moment it is complete (INT 21h
# function 40h, in place from where the bytes lie), with no output buffer: a field is built in a few bytes
# of the routine's frame, padding is written from a 16-byte block there.

#include "transient.inc"

    .equ dosWriteHandle, 0x40
    .equ paddingBlockSize, 16
    .equ widthLimit, 0xFFFF             # a width or precision of more digits saturates here
    .equ numberDigits, 5                # digits of a width or precision read at most
    .equ blank, 0x20
    .equ backslash, 0x5c

    # The flag set of one conversion specification.
    .equ leftJustify, 0x01
    .equ zeroPad, 0x02
    .equ alternateForm, 0x04
    .equ hasPrecision, 0x08
    .equ farString, 0x10                # size letter F: the string argument is two words

    # printFormatted's frame: its arguments above BP, its working storage below.
    .equ handle, 4
    .equ format, 6
    .equ firstArgument, 8
    .equ byteCount, -2                  # the bytes handed to DOS so far
    .equ nextArgument, -4               # where the next argument word lies
    .equ width, -6
    .equ precision, -8
    .equ percentAt, -10                 # the "%" of the conversion field being read
    .equ specFlags, -11
    .equ prefix, -14                    # "0x" or "0X"
    .equ prefixLength, -16
    .equ fieldStart, -18
    .equ fieldLength, -20
    .equ field, -26                     # the digits of a number (at most 5) or the bytes of a character
    .equ fieldSize, 6
    .equ paddingBlock, -42
    .equ frameSize, 42

    .section .rodata.printf,"a",@progbits
lineBreak:
    .ascii "\r\n"
tab:
    .ascii "\t"
sizeLetters:
    .asciz "FNhlL"
# The letters that end a specification: u x X c s are carried out, the others print nothing.
conversionLetters:
    .asciz "diuoxXfeEgGcsnp"

    .section .text.printf,"ax",@progbits
    .globl printFormatted

# printFormatted: writes a format with its arguments to a DOS handle. Backslash-n becomes CR LF,
# backslash-t a tab, two backslashes one; a Shift-JIS character is never taken apart. Conversions
# "%[flags][width][.precision][size]letter": flags - + 0 blank #, width and precision as digits or "*"
# (the next argument word), size letters F N h l L (F: a far string), letters u x X c s carried out,
# d i o e E f g G n p printing nothing; any other byte after "%" is printed as it stands, and a format cut
# off inside a specification prints what follows the "%".
#   In:    [SP + 2] = handle, [SP + 4] = format (a near pointer; 0 prints nothing), then the argument words.
#   Out:   AX = the bytes handed to DOS. Write errors are not looked at.
#   Calls: readSpecification, convert, writeRun, writeBytes (INT 21h function 40h), isLeadByte, isOneOf.
    .type printFormatted, @function
printFormatted:
    pushw %bp
    movw %sp, %bp
    subw $frameSize, %sp
    pushw %si
    pushw %di
    pushw %bx
    movw $0, byteCount(%bp)
    leaw firstArgument(%bp), %ax
    movw %ax, nextArgument(%bp)
    movw format(%bp), %si               # SI: the byte being scanned; DI: the pending run's start
    testw %si, %si
    jz 9f
    movw %si, %di
1:  movb (%si), %al
    testb %al, %al
    jz 8f
    call isLeadByte
    jnc 2f
    cmpb $0, 1(%si)                     # a lead byte without its second byte ends the format
    je 8f
    addw $2, %si
    jmp 1b
2:  cmpb $backslash, %al
    je 3f
    cmpb $'%, %al
    je 5f
    incw %si
    jmp 1b
3:  movb 1(%si), %al                    # a backslash: an escape, or a byte of the run
    movw $lineBreak, %dx
    movw $2, %cx
    cmpb $'n, %al
    je 4f
    movw $tab, %dx
    movw $1, %cx
    cmpb $'t, %al
    je 4f
    cmpb $backslash, %al
    jne 7f
    incw %si                            # two backslashes: the run ends with the first
    call writeRun
    incw %si
    jmp 6f
4:  pushw %cx
    pushw %dx
    call writeRun
    popw %dx
    popw %cx
    call writeBytes
    addw $2, %si
    jmp 6f
5:  call writeRun
    movw %si, percentAt(%bp)
    incw %si
    call readSpecification
    movb (%si), %al
    testb %al, %al
    jz 10f
    movw $conversionLetters, %bx
    call isOneOf
    jnc 11f
    call convert
    incw %si
6:  movw %si, %di
    jmp 1b
7:  incw %si
    jmp 1b
10: movw percentAt(%bp), %di            # cut off inside a specification: its bytes print as they stand
    incw %di
8:  call writeRun
9:  movw byteCount(%bp), %ax
    popw %bx
    popw %di
    popw %si
    movw %bp, %sp
    popw %bp
    ret
11: movw percentAt(%bp), %di            # not a conversion: what followed the "%" starts the next run
    incw %di
    call isLeadByte                     # a lead byte goes back to the scan with its second byte
    jc 1b
    incw %si
    jmp 1b
    .size printFormatted, . - printFormatted

# convert: carries out the conversion whose letter ends the field; a letter that is not carried
# out prints nothing and uses up one argument word.
#   In:    AL = a conversion letter; the field read into printFormatted's frame at BP.
#   Out:   AX, BX, CX, DX changed; SI, DI kept.
#   Calls: convertNumber, convertChar, convertString, nextWord.
convert:
    cmpb $'u, %al
    je convertNumber
    cmpb $'x, %al
    je convertNumber
    cmpb $'X, %al
    je convertNumber
    cmpb $'c, %al
    je convertChar
    cmpb $'s, %al
    je convertString
    jmp nextWord

# readSpecification: reads the flags, the width, the precision and the size letter of a specification.
#   In:    SI = the byte after the "%".
#   Out:   SI = the conversion letter (or the format's NUL); specFlags, width and precision in the frame.
#          AX, BX, CX, DX changed.
#   Calls: readCount, isOneOf.
readSpecification:
    xorw %ax, %ax
    movb %al, specFlags(%bp)
    movw %ax, precision(%bp)
1:  movb (%si), %al
    cmpb $'-, %al
    jne 2f
    orb $leftJustify, specFlags(%bp)
    jmp 4f
2:  cmpb $'+, %al
    je 4f
    cmpb $blank, %al
    je 4f
    cmpb $'#, %al
    je 3f
    cmpb $'0, %al
    jne 6f
    orb $zeroPad, specFlags(%bp)
    jmp 5f
3:  orb $alternateForm, specFlags(%bp)
4:  andb $~zeroPad, specFlags(%bp)      # every flag but "0" switches zero padding off
5:  incw %si
    jmp 1b
6:  call readCount
    movw %ax, width(%bp)
    cmpb $'., (%si)
    jne 8f
    incw %si
    movb (%si), %al
    cmpb $'*, %al
    je 7f
    subb $'0, %al
    cmpb $9, %al
    ja 8f                               # a "." before anything else: no precision
7:  orb $hasPrecision, specFlags(%bp)
    call readCount
    movw %ax, precision(%bp)
8:  movb (%si), %al
    movw $sizeLetters, %bx
    call isOneOf
    jnc 10f
    cmpb $'F, %al
    jne 9f
    orb $farString, specFlags(%bp)
9:  incw %si
10: ret

# readCount: a width or a precision: "*" takes the next argument word, else up to five decimal digits
# (none gives 0; a value past FFFFh gives FFFFh).
#   In:    SI = its first byte.
#   Out:   AX = the count; SI past it. BX, CX, DX changed.
#   Calls: nextWord.
readCount:
    cmpb $'*, (%si)
    jne 1f
    incw %si
    jmp nextWord
1:  xorw %ax, %ax
    movw $numberDigits, %cx
2:  movb (%si), %bl
    subb $'0, %bl
    cmpb $9, %bl
    ja 5f
    movb $0, %bh
    movw $10, %dx
    mulw %dx
    jc 3f
    addw %bx, %ax
    jnc 4f
3:  movw $widthLimit, %ax
4:  incw %si
    loop 2b
5:  ret

# nextWord: the next argument word; one past the list is whatever the caller left there.
#   In:    nextArgument in the frame.
#   Out:   AX = the word; nextArgument moved on. BX changed.
nextWord:
    movw nextArgument(%bp), %bx
    movw (%bx), %ax
    addw $2, nextArgument(%bp)
    ret

# convertNumber: "u" (decimal), "x" and "X" (hexadecimal in lower- or upper-case letters) of one argument
# word, unsigned, with the prefix "0x" or "0X" in the alternate form of x and X.
#   In:    AL = the letter.
#   Out:   the field written. AX, BX, CX, DX changed; SI, DI kept.
#   Calls: nextWord, layOut.
convertNumber:
    movb $'0, prefix(%bp)
    movb %al, prefix + 1(%bp)
    movw $0, prefixLength(%bp)
    movw $10, %cx
    cmpb $'u, %al
    je 1f
    movw $16, %cx
    testb $alternateForm, specFlags(%bp)
    jz 1f
    movw $2, prefixLength(%bp)
1:  pushw %di
    subb $'X - ('A - '9 - 1), %al       # what takes a digit past 9 to its letter: 7 for X, 39 for x
    pushw %ax
    call nextWord
    popw %bx
    leaw field + fieldSize(%bp), %di
2:  xorw %dx, %dx
    divw %cx
    addb $'0, %dl
    cmpb $'9, %dl
    jbe 3f
    addb %bl, %dl
3:  decw %di
    movb %dl, (%di)
    testw %ax, %ax
    jnz 2b
    movw %di, fieldStart(%bp)
    leaw field + fieldSize(%bp), %ax
    subw %di, %ax
    movw %ax, fieldLength(%bp)
    popw %di
    jmp layOut

# convertChar: "c" of one argument word: the low byte, then the high byte when the low byte is a Shift-JIS
# lead byte. The precision is always 1 and there is no prefix.
#   Out:   the field written. AX, BX, CX, DX changed; SI, DI kept.
#   Calls: nextWord, isLeadByte, layOut.
convertChar:
    call nextWord
    movw %ax, field(%bp)
    leaw field(%bp), %bx
    movw %bx, fieldStart(%bp)
    movw $1, fieldLength(%bp)
    call isLeadByte
    jnc 1f
    incw fieldLength(%bp)
1:  andb $~hasPrecision, specFlags(%bp)
    movw $0, prefixLength(%bp)
    jmp layOut

# layOut: the layout of a number or a character: the prefix, zeros up to the precision (1 without one),
# the field, with blanks before it to fill the width, or blanks after it under left-justify, or under
# zero-pad zeros to fill the width or the precision, whichever is more.
#   In:    prefix, prefixLength, fieldStart, fieldLength, specFlags, width and precision in the frame.
#   Out:   AX, BX, CX, DX changed; SI, DI kept.
#   Calls: floorSub, pad, writePrefix, writeField.
layOut:
    movw $1, %ax                        # AX: the precision
    testb $hasPrecision, specFlags(%bp)
    jz 1f
    movw precision(%bp), %ax
1:  testb $leftJustify, specFlags(%bp)
    jz 3f
    movw fieldLength(%bp), %cx
    call floorSub
    pushw %cx                           # the zeros
    call writePrefix
    popw %cx
    pushw %cx
    movb $'0, %al
    call pad
    call writeField
    popw %cx
    addw fieldLength(%bp), %cx
    addw prefixLength(%bp), %cx
    jnc 2f
    movw $widthLimit, %cx               # more than any width: no blanks
2:  movw width(%bp), %ax
    call floorSub
    movb $blank, %al
    jmp pad
3:  testb $zeroPad, specFlags(%bp)
    jz 5f
    cmpw width(%bp), %ax
    jae 4f
    movw width(%bp), %ax
4:  movw fieldLength(%bp), %cx
    addw prefixLength(%bp), %cx
    call floorSub
    pushw %cx
    call writePrefix
    popw %cx
    movb $'0, %al
    call pad
    jmp writeField
5:  movw fieldLength(%bp), %cx
    cmpw %ax, %cx
    jae 6f
    movw %ax, %cx
6:  addw prefixLength(%bp), %cx
    jnc 7f
    movw $widthLimit, %cx
7:  pushw %ax
    movw width(%bp), %ax
    call floorSub
    movb $blank, %al
    call pad
    call writePrefix
    popw %ax
    movw fieldLength(%bp), %cx
    call floorSub
    movb $'0, %al
    call pad
    jmp writeField

# convertString: "s" of a near string (one argument word) or, with F, a far one (offset word, segment
# word). A null pointer prints nothing. At most the precision's bytes of it, padded to the width.
#   Out:   AX, BX, CX, DX changed; SI, DI kept.
#   Calls: nextWord, pad, writeBytes.
convertString:
    call nextWord
    movw %ax, %dx                       # DX: the offset
    xorw %cx, %cx                       # CX: the segment
    testb $farString, specFlags(%bp)
    jz 1f
    call nextWord
    movw %ax, %cx
1:  movw %dx, %ax
    orw %cx, %ax
    jz 8f
    testb $farString, specFlags(%bp)
    jnz 2f
    movw %ds, %cx
2:  pushw %di
    pushw %cx
    pushw %dx
    movw %cx, %es                       # its length, at most FFFFh
    movw %dx, %di
    movw $0xFFFF, %cx
    xorb %al, %al
    repne scasb
    jne 3f
    incw %cx
3:  notw %cx
    pushw %ds
    popw %es
    testb $hasPrecision, specFlags(%bp)
    jz 4f
    cmpw precision(%bp), %cx
    jbe 4f
    movw precision(%bp), %cx
4:  movw %cx, fieldLength(%bp)
    movw width(%bp), %ax
    call floorSub                       # CX: the padding
    testb $leftJustify, specFlags(%bp)
    jz 5f
    popw %dx
    popw %ax
    pushw %cx
    movw fieldLength(%bp), %cx
    call writeFarBytes
    popw %cx
    movb $blank, %al
    jmp 7f
5:  movb $blank, %al
    testb $zeroPad, specFlags(%bp)
    jz 6f
    movb $'0, %al
6:  call pad
    popw %dx
    popw %ax
    movw fieldLength(%bp), %cx
    call writeFarBytes
    jmp 9f
7:  call pad
9:  popw %di
8:  ret

# writeFarBytes: bytes of any segment to the handle, in one DOS call.
#   In:    AX:DX = the bytes, CX = their count.
#   Out:   byteCount. AX, BX changed.
#   Calls: writeBytes.
writeFarBytes:
    pushw %ds
    movw %ax, %ds
    call writeBytes
    popw %ds
    ret

# floorSub: a count of padding bytes: a - b, or 0 when b is the larger.
#   In:    AX = a, CX = b.
#   Out:   CX = the count. AX kept.
floorSub:
    pushw %ax
    subw %cx, %ax
    jae 1f
    xorw %ax, %ax
1:  movw %ax, %cx
    popw %ax
    ret

# pad: a run of one padding byte, written in pieces of at most 16 bytes from the block in the frame.
#   In:    AL = the byte, CX = the count.
#   Out:   AX, BX, CX, DX changed; SI, DI kept.
#   Calls: writeBytes.
pad:
    jcxz 3f
    pushw %di
    pushw %cx
    leaw paddingBlock(%bp), %di
    movw $paddingBlockSize, %cx
    rep stosb
    popw %ax
1:  movw %ax, %cx
    cmpw $paddingBlockSize, %cx
    jbe 2f
    movw $paddingBlockSize, %cx
2:  leaw paddingBlock(%bp), %dx
    pushw %ax
    call writeBytes
    popw %ax
    subw %cx, %ax
    jnz 1b
    popw %di
3:  ret

# writePrefix, writeField: the prefix and the field built in the frame.
#   Out:   byteCount. AX, BX, CX, DX changed.
#   Calls: writeBytes.
writePrefix:
    leaw prefix(%bp), %dx
    movw prefixLength(%bp), %cx
    jmp writeBytes
writeField:
    movw fieldStart(%bp), %dx
    movw fieldLength(%bp), %cx
    jmp writeBytes

# writeRun: the pending run of the format, from its start up to the byte being scanned.
#   In:    DI = the run's start, SI = its end.
#   Out:   byteCount. AX, BX, CX, DX changed.
#   Calls: writeBytes.
writeRun:
    movw %si, %cx
    subw %di, %cx
    movw %di, %dx

# writeBytes: bytes to the handle in one DOS call, none for a count of 0; the count joins byteCount.
#   In:    DS:DX = the bytes, CX = their count.
#   Out:   byteCount. AX, BX changed; CX, DX kept.
#   Calls: INT 21h function 40h.
writeBytes:
    jcxz 1f
    movw handle(%bp), %bx
    movb $dosWriteHandle, %ah
    pushw %cx
    int $0x21
    popw %cx
    addw %cx, byteCount(%bp)
1:  ret

# isLeadByte: whether a byte opens a double-byte Shift-JIS character (81h-9Fh, E0h-FCh). Shared with the
# other modules' assembly, by these registers.
#   In:    AL = the byte.
#   Out:   CF = 1 for a lead byte. Every register kept.
    .globl isLeadByte
isLeadByte:
    cmpb $0x81, %al
    jb 1f
    cmpb $0xA0, %al
    jb 2f
    cmpb $0xE0, %al
    jb 1f
    cmpb $0xFD, %al
    ret
1:  clc
2:  ret

# isOneOf: whether a byte is one of a set. Shared with the other modules' assembly, by these registers.
#   In:    AL = the byte (not 0), BX = the set, a NUL-ended text.
#   Out:   CF = 1 when it is. AH, BX changed.
    .globl isOneOf
isOneOf:
1:  movb (%bx), %ah
    incw %bx
    testb %ah, %ah
    jz 2f
    cmpb %al, %ah
    jne 1b
    stc
2:  ret

    .section .note.GNU-stack,"",@progbits
