# TIMER [S]: counts the interval timer's interrupts. It programs counter 0 of the 8253 for 100 interrupts a
# second (mode 3, a count of 24,576 or, when 0000:0501h bit 7 says the timer's clock is 1,996,800 Hz,
# 19,968), hooks INT 08h, unmasks IRQ0 and sleeps in HLT. Its handler counts and chains to the vector it
# replaced, which ends the interrupt. Without an argument it looks for a key after each interrupt (INT 18h
# 01h) and stops at the first; with one (TIMER S) its handler copies the text screen, characters and
# attribute words of all 80 x 25 cells, into its memory at the 50th interrupt, as a program nested in
# whatever runs then sees the screen, and it stops at the 150th, writing the copy to SNAP.BIN. Then it puts
# the mask and the vector back, takes the key (without an argument), and prints the count as 4 hex digits;
# the exit code is the count's low byte.
        .code16
        .include "common.inc"
        .arch   i8086
        .text
        .globl  _start
        .set    countAt10MHz, 24576     # 2,457,600 Hz / 100
        .set    countAt8MHz, 19968      # 1,996,800 Hz / 100
        .set    snapTick, 50
        .set    endTick, 150
        .set    screenWords, 80 * 25
_start:
        cmpb    $0, 0x80                # any argument: the snapshot
        je      1f
        movb    $1, snapMode
1:
        movw    $0x3508, %ax
        int     $0x21
        movw    %bx, saved
        movw    %es, saved+2
        movw    $0x2508, %ax
        movw    $handler, %dx
        int     $0x21

        cli
        movw    $countAt10MHz, %bx
        xorw    %ax, %ax
        movw    %ax, %es
        testb   $0x80, %es:0x0501
        jz      1f
        movw    $countAt8MHz, %bx
1:      movb    $0x36, %al              # counter 0, LSB then MSB, mode 3
        outb    %al, $0x77
        movb    %bl, %al
        outb    %al, $0x71
        movb    %bh, %al
        outb    %al, $0x71
        inb     $0x02, %al              # unmask IRQ0, keeping the mask to put back
        movb    %al, savedMask
        andb    $0xFE, %al
        outb    %al, $0x02
        sti
wait:
        hlt
        cmpb    $0, snapMode
        je      keyWaiting
        cmpw    $endTick, ticks
        jb      wait
        jmp     done
keyWaiting:
        movb    $0x01, %ah              # a key waiting? BH = 1
        int     $0x18
        testb   %bh, %bh
        jz      wait
done:

        cli
        movb    savedMask, %al
        outb    %al, $0x02
        sti
        pushw   %ds
        ldsw    saved, %dx
        movw    $0x2508, %ax
        int     $0x21
        popw    %ds
        cmpb    $0, snapMode
        je      takeKey
        movb    $0x3C, %ah              # SNAP.BIN: create, write the copy, close
        xorw    %cx, %cx
        movw    $snapName, %dx
        int     $0x21
        movw    %ax, %bx
        movb    $0x40, %ah
        movw    $4 * screenWords, %cx
        movw    $snapshot, %dx
        int     $0x21
        movb    $0x3E, %ah
        int     $0x21
        jmp     report
takeKey:
        movb    $0x00, %ah
        int     $0x18
report:

        movw    ticks, %ax              # the count in hex, most significant digit first
        movw    $digits, %di
        call    hexWord
        movw    $result, %dx
        movb    $0x09, %ah
        int     $0x21
        movb    ticks, %al
        movb    $0x4C, %ah
        int     $0x21

        hexWordRoutine
        hexDigitRoutine

handler:
        incw    %cs:ticks
        cmpb    $0, %cs:snapMode
        je      1f
        cmpw    $snapTick, %cs:ticks
        jne     1f
        pushw   %cx
        pushw   %si
        pushw   %di
        pushw   %ds
        pushw   %es
        cld                             # the interrupted code's flags come back with its IRET
        pushw   %cs
        popw    %es
        movw    $snapshot, %di
        movw    $0xA000, %si            # the characters
        movw    %si, %ds
        xorw    %si, %si
        movw    $screenWords, %cx
        rep movsw
        movw    $0xA200, %si            # the attributes
        movw    %si, %ds
        xorw    %si, %si
        movw    $screenWords, %cx
        rep movsw
        popw    %es
        popw    %ds
        popw    %di
        popw    %si
        popw    %cx
1:      pushf
        lcall   *%cs:saved
        iret

saved:     .word 0, 0
savedMask: .byte 0
ticks:     .word 0
snapMode:  .byte 0
snapName:  .asciz "SNAP.BIN"
result:    .ascii "TIMER: interrupts "
digits:    .ascii "0000\r\n$"
snapshot:  .space 4 * screenWords      # the characters of the screen, then its attributes
