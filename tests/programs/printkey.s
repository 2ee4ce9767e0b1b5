# PRINTKEY: prints a line with INT 21h 09h and a prompt with 40h, waits for a key with INT 18h 00h,
# echoes its character with 02h and ends with that character as its exit code. Only 8086 instructions.
        .code16
        .arch   i8086
        .text
        .globl  _start
_start:
        movw    $greeting, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4000, %ax
        movw    $1, %bx
        movw    $(promptEnd - prompt), %cx
        movw    $prompt, %dx
        int     $0x21
        xorb    %ah, %ah
        int     $0x18
        movb    %al, %dl
        pushw   %ax
        movb    $0x02, %ah
        int     $0x21
        popw    %ax
        movb    $0x4C, %ah
        int     $0x21

greeting:
        .ascii  "Real code runs\r\n$"
prompt:
        .ascii  "Press a key: "
promptEnd:
