# TIMELOOP: the update loop of a clock window, unpaced, for ten seconds of DOS's clock: it reads the time
# (INT 21h 2Ch) and the date (2Ah), writes the time as HH:MM:SS into text VRAM through near calls, tests a
# flag, and goes round again. Like a resident pop-up it runs on a stack of its own that lies right behind its
# code and a work area, in the same 4 KB page, so that every call and push stores next to code the CPU has
# translated. At the end it prints "TIMELOOP: passes " and the count as 8 hex digits. It needs an 80386, for
# the count in ESI (its tests run on a 386 machine); otherwise only 8086 instructions in the loop.
        .code16
        .arch   i386
        .include "common.inc"
        .text
        .globl  _start
        .set    seconds, 10
        .set    cell, (2 * 80 + 60) * 2 # row 2, column 60
_start:
        cli
        movw    %sp, savedSp
        movw    $stackTop, %sp          # SS is the program's segment
        sti
        xorl    %esi, %esi
pass:
        movb    $0x2C, %ah
        int     $0x21
        cmpb    lastSecond, %dh
        je      1f
        movb    %dh, lastSecond
        decb    secondsLeft             # the first look counts the second it starts in
        jz      done
1:      pushw   %cx
        pushw   %dx
        movb    $0x2A, %ah
        int     $0x21
        popw    %dx
        popw    %cx
        call    showTime
        incl    %esi
        cmpb    $0, stopWanted
        je      pass

done:
        cli
        movw    savedSp, %sp
        sti
        printCountAndExit

        hexDigitRoutine

# CH hour, CL minute, DH second: HH:MM:SS in white at the cell, kept in the work area as well.
showTime:
        pushw   %es
        pushw   %ax
        pushw   %cx
        pushw   %di
        movw    $0xA000, %ax
        movw    %ax, %es
        movw    $cell, %di
        movb    %ch, %al
        call    twoDigits
        call    colon
        movb    %cl, %al
        call    twoDigits
        call    colon
        movb    %dh, %al
        call    twoDigits
        movw    $0xA200, %ax
        movw    %ax, %es
        movw    $cell, %di
        movw    $0x00E1, %ax
        movw    $8, %cx
        rep stosw
        popw    %di
        popw    %cx
        popw    %ax
        popw    %es
        ret

# AL 0-99 as two decimal digits at ES:DI, which moves on two cells.
twoDigits:
        aam                             # AH tens, AL ones
        addw    $0x3030, %ax
        pushw   %ax
        movb    %ah, %al
        xorb    %ah, %ah
        stosw
        popw    %ax
        xorb    %ah, %ah
        stosw
        ret

colon:
        movw    $':', %ax
        stosw
        ret

savedSp:     .word 0
lastSecond:  .byte 0xFF
secondsLeft: .byte seconds + 1
stopWanted:  .byte 0
result:      .ascii "TIMELOOP: passes "
digits:      .ascii "00000000\r\n$"
workArea:    .fill 512, 1, 0            # what a window keeps of the screen it covers
stack:       .fill 256, 1, 0
stackTop:
