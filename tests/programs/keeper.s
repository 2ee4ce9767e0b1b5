# KEEPER n: keeps known values in AX, BX, CX, DX, SI, DI, BP, DS and ES and known states of its status flags
# and DF for n seconds of the clock (n = 1-99: until DOS's clock has shown n new seconds), and checks them
# with jumps that read the flags between instructions, over and over. Whatever an interrupt handler hands
# back changed, the next check sees: every change seen is counted, and the registers are set again. At the end
# it prints "KEEPER: n changes seen" and exits with 0 when nothing changed, 1 when something did, 2 for a bad
# command line. Only 8086 instructions. Its counters lie in another page than its code (offset 3000h of its
# segment): a store into the page of a loop would take the CPU library's slow path for code that may modify
# itself.
        .code16
        .arch   i8086
        .include "common.inc"
        .text
        .globl  _start
        .set    axValue, 0xA5C3
        .set    bxValue, 0x5A3C
        .set    cxValue, 0x1234
        .set    dxValue, 0x8765
        .set    siValue, 0xF00F
        .set    diValue, 0xC0DE
        .set    bpValue, 0x7E81
        .set    dsValue, 0x1357         # no memory is reached through DS and ES while the loop runs
        .set    esValue, 0x2468
        .set    roundsPerLook, 200      # rounds between two looks at the clock
        .set    changes, 0x3000         # changes seen (word)
        .set    scratch, 0x3002         # a segment register or the flags to compare (word)
        .set    rounds, 0x3004          # rounds left before the next look at the clock (byte)
        .set    lastSecond, 0x3005      # the clock's second at the last look (byte)
        .set    secondsLeft, 0x3006     # new seconds still to see (byte)
        .set    finished, 0x3007        # FFh when they are seen (byte)
_start:
        call    readTail
        jc      usage
        movb    %al, secondsLeft
        movw    $0, changes
        movb    $0, finished
        movb    $roundsPerLook, rounds
        movb    $0x2C, %ah
        int     $0x21
        movb    %dh, lastSecond
        movw    $started, %dx
        movb    $0x09, %ah
        int     $0x21

keep:                                   # every register to its value
        movw    $axValue, %ax
        movw    $bxValue, %bx
        movw    $cxValue, %cx
        movw    $dxValue, %dx
        movw    $siValue, %si
        movw    $diValue, %di
        movw    $bpValue, %bp
        pushw   %ax
        movw    $dsValue, %ax
        movw    %ax, %ds
        movw    $esValue, %ax
        movw    %ax, %es
        popw    %ax
        cld
round:
        cmpw    $axValue, %ax           # equal: ZF 1, CF 0, SF 0, OF 0, PF 1
        jne     changed
        jc      changed
        js      changed
        jo      changed
        jnp     changed
        cmpw    $bxValue, %bx
        jne     changed
        stc                             # CF 1, ZF still 1
        jnc     changed
        jne     changed
        cmpw    $cxValue, %cx
        jne     changed
        jc      changed
        cmpw    $dxValue, %dx
        jne     changed
        cmpw    $siValue, %si
        jne     changed
        cmpw    $diValue, %di
        jne     changed
        cmpw    $bpValue, %bp
        jne     changed
        cmpw    $(bpValue + 1), %bp     # BP - (BP + 1) = FFFFh: ZF 0, CF 1, SF 1
        je      changed
        jnc     changed
        jns     changed
        cmc                             # CF 0, ZF still 0
        jc      changed
        je      changed
        movw    %ds, %cs:scratch
        cmpw    $dsValue, %cs:scratch
        jne     changed
        movw    %es, %cs:scratch
        cmpw    $esValue, %cs:scratch
        jne     changed
        std                             # DF 1 for two instructions, then read back
        nop
        pushf
        popw    %cs:scratch
        cld
        testw   $0x0400, %cs:scratch
        jz      changed
        pushf                           # and DF 0 again
        popw    %cs:scratch
        testw   $0x0400, %cs:scratch
        jnz     changed
        decb    %cs:rounds
        jnz     round
        call    lookAtClock
        cmpb    $0, %cs:finished
        je      round
        jmp     report

changed:
        incw    %cs:changes
        jnz     keep
        decw    %cs:changes             # the count stops at FFFFh
        jmp     keep

# Counts a new second of the clock; sets finished when the last one has come. Keeps every register.
lookAtClock:
        pushw   %ax
        pushw   %cx
        pushw   %dx
        movb    $roundsPerLook, %cs:rounds
        movb    $0x2C, %ah
        int     $0x21
        cmpb    %cs:lastSecond, %dh
        je      1f
        movb    %dh, %cs:lastSecond
        decb    %cs:secondsLeft
        jnz     1f
        movb    $0xFF, %cs:finished
1:      popw    %dx
        popw    %cx
        popw    %ax
        ret

report:
        pushw   %cs
        popw    %ds
        pushw   %cs
        popw    %es
        movw    changes, %ax            # the count in decimal, written backwards before "changes seen"
        movw    $countEnd, %di
        movw    $10, %bx
1:      xorw    %dx, %dx
        divw    %bx
        addb    $'0', %dl
        decw    %di
        movb    %dl, (%di)
        testw   %ax, %ax
        jnz     1b
        movw    $countStart, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    %di, %dx
        movb    $0x09, %ah
        int     $0x21
        xorb    %al, %al
        cmpw    $0, changes
        je      1f
        movb    $1, %al
1:      movb    $0x4C, %ah
        int     $0x21

        usageExit 2

# The command tail: blanks, then one or two decimal digits, 1-99. AL the number with the carry clear, or the
# carry set when the tail is not that.
readTail:
        movw    $0x81, %si
        xorw    %bx, %bx                # the number so far
        xorw    %cx, %cx                # digits seen
1:      lodsb
        cmpb    $' ', %al
        je      1b
        cmpb    $'\t', %al
        je      1b
2:      cmpb    $'0', %al
        jb      3f
        cmpb    $'9', %al
        ja      3f
        subb    $'0', %al
        xchgb   %al, %bl
        movb    $10, %ah
        mulb    %ah
        addb    %al, %bl
        incw    %cx
        cmpw    $2, %cx
        ja      4f
        lodsb
        jmp     2b
3:      cmpb    $0x0D, %al              # only the CR may follow the digits
        jne     4f
        jcxz    4f
        testb   %bl, %bl
        jz      4f
        movb    %bl, %al
        clc
        ret
4:      stc
        ret

started:
        .ascii  "KEEPER: keeping the registers\r\n$"
countStart:
        .ascii  "KEEPER: $"
        .ascii  "00000"
countEnd:
        .ascii  " changes seen\r\n$"
usageText:
        .ascii  "KEEPER: give the seconds to run, 1-99, e.g. KEEPER 12\r\n"
usageEnd:
