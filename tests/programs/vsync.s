# VSYNC: counts vsync interrupts for a virtual second (56 frames) while it polls port 5Fh in a loop. Its
# INT 0Ah handler re-arms the interrupt (port 64h) every frame and ends it at the 8259A itself. When the
# frames are in, it puts the vector and the mask back and prints the count of polls as 8 hex digits. The
# count runs in ESI: a store into the page that holds the loop would take the CPU library's slow path for
# code that may modify itself, at every poll. So it needs an 80386 (its tests run on a 386 machine).
        .code16
        .arch   i386
        .include "common.inc"
        .text
        .globl  _start
        .set    frameCount, 56
_start:
        movw    $0x350A, %ax
        int     $0x21
        movw    %bx, saved
        movw    %es, saved+2
        movw    $0x250A, %ax
        movw    $handler, %dx
        int     $0x21
        cli
        inb     $0x02, %al              # unmask IRQ2, keeping the mask to put back
        movb    %al, savedMask
        andb    $0xFB, %al
        outb    %al, $0x02
        outb    %al, $0x64              # arm the first vsync
        xorl    %esi, %esi
        sti
poll:
        outb    %al, $0x5F
        incl    %esi
        cmpw    $frameCount, frames
        jb      poll

        cli
        movb    savedMask, %al
        outb    %al, $0x02
        sti
        pushw   %ds
        ldsw    saved, %dx
        movw    $0x250A, %ax
        int     $0x21
        popw    %ds
        printCountAndExit

        hexDigitRoutine

handler:
        pushw   %ax
        incw    %cs:frames
        outb    %al, $0x64
        movb    $0x20, %al
        outb    %al, $0x00
        popw    %ax
        iret

saved:     .word 0, 0
savedMask: .byte 0
frames:    .word 0
result:    .ascii "VSYNC: 56 frames, polls "
digits:    .ascii "00000000\r\n$"
