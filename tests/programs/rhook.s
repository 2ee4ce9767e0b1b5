# RHOOK nn: the real-code twin of the HOOK fixture. Stays resident with a handler on vector nn (hex) that
# counts its calls and jumps on to the vector it replaced, which it asks DOS for (35h) before it sets its
# own (25h). The fields at the start of the image have fixed places for the tests. 80186 code: it shifts by
# an immediate count, where an 8086 machine stops.
        .code16
        .arch   i186
        .include "common.inc"
        .text
        .globl  _start
_start:
        jmp     install                 # 100h
        .org    0x04
saved:  .word   0, 0                    # 104h: the vector replaced, offset then segment
calls:  .word   0                       # 108h: calls seen
number: .byte   0                       # 10Ah: the vector hooked
        .org    0x0C
handler:                                # 10Ch
        incw    %cs:calls
        ljmp    *%cs:saved
residentEnd:

install:
        movw    $0x81, %si              # the command tail: blanks, then one or two hex digits
        xorw    %bx, %bx
        xorw    %cx, %cx                # digits seen
skipBlanks:
        lodsb
        cmpb    $' ', %al
        je      skipBlanks
        cmpb    $'\t', %al
        je      skipBlanks
digit:
        call    hexValue
        jc      tailDone
        shlb    $4, %bl
        orb     %al, %bl
        incw    %cx
        lodsb
        cmpw    $2, %cx
        jbe     digit
        jmp     usage
tailDone:
        cmpb    $0x0D, %al              # only the CR may follow the digits
        jne     usage
        jcxz    usage
        movb    %bl, number
        movb    %bl, %al
        movb    $0x35, %ah
        int     $0x21
        movw    %bx, saved
        movw    %es, saved+2
        movb    number, %al
        movb    $0x25, %ah
        movw    $handler, %dx
        int     $0x21
        movb    number, %al             # "RHOOK: INT nnh hooked"
        shrb    $4, %al
        call    hexDigit
        movb    %al, hookedNumber
        movb    number, %al
        andb    $0x0F, %al
        call    hexDigit
        movb    %al, hookedNumber+1
        movw    $hooked, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $((residentEnd - _start + 0x100 + 15) / 16), %dx
        movw    $0x3100, %ax
        int     $0x21

        usageExit 1
        hexValueRoutine
        hexDigitRoutine

hooked:
        .ascii  "RHOOK: INT "
hookedNumber:
        .ascii  "00h hooked\r\n$"
usageText:
        .ascii  "RHOOK: give the vector to hook in hexadecimal, e.g. RHOOK 1C\r\n"
usageEnd:
