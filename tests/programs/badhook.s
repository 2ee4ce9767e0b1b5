# BADHOOK nn Z|B: a resident hook on a hardware interrupt's vector nn (hex, 09h or 0Ah) that is wrong on
# purpose. Its handler calls the vector it replaced as an interrupt, then hands the interrupted code back a
# changed state: with Z its ZF inverted (in the FLAGS word the IRET pops), with B its BX one higher. The
# fields at the start of the image have fixed places for the tests. 80186 code: it shifts by an immediate
# count, where an 8086 machine stops.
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
change: .byte   0                       # 10Bh: 'Z' or 'B'
        .org    0x0C
handler:                                # 10Ch
        pushf
        lcall   *%cs:saved
        incw    %cs:calls
        cmpb    $'B', %cs:change
        je      1f
        pushw   %bp                     # the FLAGS word lies above BP, IP and CS
        movw    %sp, %bp
        xorw    $0x0040, 6(%bp)
        popw    %bp
        iret
1:      incw    %bx
        iret
residentEnd:

install:
        movw    $0x81, %si              # the command tail: blanks, two hex digits, a blank, Z or B
1:      lodsb
        cmpb    $' ', %al
        je      1b
        call    hexValue
        jc      usage
        movb    %al, %bl
        lodsb
        call    hexValue
        jc      usage
        shlb    $4, %bl
        orb     %al, %bl
        lodsb
        cmpb    $' ', %al
        jne     usage
        lodsb
        andb    $0xDF, %al              # upper case
        cmpb    $'Z', %al
        je      2f
        cmpb    $'B', %al
        jne     usage
2:      movb    %al, change
        lodsb
        cmpb    $0x0D, %al
        jne     usage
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
        movw    $hooked, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $((residentEnd - _start + 0x100 + 15) / 16), %dx
        movw    $0x3100, %ax
        int     $0x21

        usageExit 1
        hexValueRoutine

hooked:
        .ascii  "BADHOOK: hooked\r\n$"
usageText:
        .ascii  "BADHOOK: give the vector in hexadecimal and Z or B, e.g. BADHOOK 09 Z\r\n"
usageEnd:
