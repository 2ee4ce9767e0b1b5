# The program entry. DOS starts the program with CS = SS = the image segment and SP = the stack's top
# (the MZ header), DS = ES = the PSP. Nothing here relies on any other register, flag or memory value.
# Until the processor is known to be an 80386 or later only 8086 instructions run: on an 8086, V30 or
# 80286 the first 32-bit instruction would raise INT 06h, which on a PC-98 is the STOP key's vector.

    .code16
    .section .text.start,"ax",@progbits
    .globl programStart
programStart:
    pushfw
    popw %cx                    # the flags as DOS left them
    movw %cx, %ax
    andw $0x0fff, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    andw $0xf000, %ax
    cmpw $0xf000, %ax
    je refuse                   # 8086, 8088, V20, V30, 80186: bits 12-15 always read as set
    movw %cx, %ax
    orw $0x7000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    testw $0x7000, %ax
    jz refuse                   # 80286 in real mode: bits 12-14 always read as clear
    pushw %cx
    popfw

    # An 80386: the upper halves of the registers cleared, DS = ES = CS, DF = 0, .bss zeroed.
    movw %ds, %dx               # the PSP
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movzwl %sp, %esp
    xorl %ebp, %ebp
    xorl %eax, %eax
    xorl %ebx, %ebx
    xorl %esi, %esi
    movl $__bss_start, %edi
    movl $__bss_size, %ecx
    cld
    rep stosb
    subw $26, %sp               # the Regs of the entry: the PSP in DS and ES, the rest zero
    movw %sp, %di
    movw $13, %cx
    rep stosw
    movw %sp, %bp
    movw %dx, 14(%bp)
    movw %dx, 16(%bp)
    pushfw
    popw 18(%bp)
    movw %cs, 20(%bp)
    xorl %ecx, %ecx
    xorl %edx, %edx
    xorl %edi, %edi
    movl %ebp, %eax
    calll _Z12programEntryRN8platform4RegsE
    movw $0x4c00, %ax           # the program ends through DOS; it does not come back here
    int $0x21

# The banner, the program's name from the path DOS put behind the environment, the refusal; exit code 2.
refuse:
    movw %ds, %bp
    pushw %cs
    popw %ds
    movw cpuRefusalTexts, %dx
    movw cpuRefusalLengths, %cx
    call writeError
    movw %bp, %es
    movw %es:0x2c, %ax
    movw %ax, %es
    xorw %di, %di
1:  cmpw $0, %es:(%di)          # the environment ends with two zero bytes
    je 2f
    incw %di
    cmpw $0x7ffc, %di
    jb 1b
    jmp 6f
2:  addw $4, %di                # the zeros and the word 0001h; then the path
    movw %di, %si
3:  movb %es:(%di), %al
    incw %di
    cmpb $0, %al
    je 5f
    cmpb $0x5c, %al             # a backslash or the drive's colon: the name starts after it
    je 4f
    cmpb $0x3a, %al
    je 4f
    cmpb $0x81, %al             # a Shift-JIS lead byte (81h-9Fh, E0h-FCh) takes the next byte along
    jb 3b
    cmpb $0xfc, %al
    ja 3b
    cmpb $0x9f, %al
    jbe 7f
    cmpb $0xe0, %al
    jb 3b
7:  cmpb $0, %es:(%di)
    je 5f
    incw %di
    jmp 3b
4:  movw %di, %si
    jmp 3b
5:  movw %si, %di               # the name runs to its dot or the end, at most eight bytes
8:  movb %es:(%di), %al
    cmpb $0, %al
    je 9f
    cmpb $0x2e, %al
    je 9f
    incw %di
    jmp 8b
9:  movw %di, %cx
    subw %si, %cx
    cmpw $8, %cx
    jbe 10f
    movw $8, %cx
10: pushw %es
    popw %ds
    movw %si, %dx
    call writeError
    pushw %cs
    popw %ds
6:  movw cpuRefusalTexts+4, %dx
    movw cpuRefusalLengths+2, %cx
    call writeError
    movw $0x4c02, %ax
    int $0x21

writeError:                     # DS:DX, CX bytes to handle 2
    movb $0x40, %ah
    movw $2, %bx
    int $0x21
    ret

    .section .note.GNU-stack,"",@progbits
