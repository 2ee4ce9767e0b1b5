# The program entry. DOS starts the program with CS = SS = the image segment (the PSP + 10h) and SP = the
# stack's top (the MZ header), DS = ES = the PSP. Nothing here relies on any other register, flag or memory
# value.
#
# Process start up to the processor check runs here, in 8086 code, so that every machine gets its own
# refusal: the DOS version, the program's path and its parts, the PC-98 DOS, the processor (an 8086 or
# 8088 is refused; a V20/V30, 80186, 80286 and later go on); then the command flow. What is found goes into
# the StartRecord (runtime/startrecord.h), which startUp takes over. On an 8086 the first 80186
# instruction would do something else entirely: nothing before enterCommandFlow is newer than the 8086
# (.arch i8086 makes the assembler refuse it).

    .code16
    .arch i8086

#include "runtime/startrecord.inc"
#include "runtime/startup_texts.inc"

    .set pspParagraphs, 0x10    # the image follows the PSP
    .set pspEnvironment, 0x2c   # the environment block's segment
    .set environmentLimit, 0x8000 # DOS keeps an environment block below 32 KB
    .set firstDosVersion, 0x030a  # 3.10
    .set lastDos2Version, 0x0200  # 2.00: no handle output for this, no exit code
    .set driveColon, 0x3a
    .set backslash, 0x5c
    .set dot, 0x2e

    .section .start.code,"ax",@progbits
    .globl programStart
programStart:
    cld
    movw %cs, %ax
    movw %ax, %ds               # DS = ES = the image: the texts and the StartRecord
    movw %ax, %es
    movw $0, recordNameLength   # a refusal before the name is known names nothing
    call checkDosVersion
    call findProgramPath
    call splitProgramPath
    call checkPc98Dos
    call checkProcessor
    call enterCommandFlow       # the program ends through DOS; should it come back, it ends here
    movw $0x4c00, %ax
    int $0x21

# DOS function 30h: recordDosVersion = major x 256 + minor. Below 3.10 the library banner and the version
# message go to handle 2 with exit code 2; DOS 2.00 and older get both through function 09h (each ends in
# "$" for it) and end through the INT 20h at the start of the PSP, which gives no exit code.
# In: DS = the image. Changes AX, BX, CX, DX.
checkDosVersion:
    movw $0x3000, %ax
    int $0x21
    xchgb %al, %ah
    movw %ax, recordDosVersion
    cmpw $firstDosVersion, %ax
    jae 1f
    cmpw $lastDos2Version, %ax
    jbe refuseDos2
    movw $libraryBanner, %dx
    movw $libraryBannerLength - 1, %cx # the texts without their "$"
    call writeError
    movw $versionMessage, %dx
    movw $versionMessageLength - 1, %cx
    call writeError
    jmp endRefused
1:  ret

refuseDos2:
    movw $libraryBanner, %dx
    movb $0x09, %ah
    int $0x21
    movw $versionMessage, %dx
    movb $0x09, %ah
    int $0x21
    movw %cs, %ax
    subw $pspParagraphs, %ax
    pushw %ax
    xorw %ax, %ax
    pushw %ax
    lretw                       # to PSP:0000, its INT 20h

# The path that DOS stores behind the environment strings, after the word 0001h (the block's first byte
# pair 01h 00h), into recordPath with its NUL. A block without one below 32 KB, or a path longer than the
# field, is refused.
# In: DS = ES = the image. Changes AX, CX, SI, DI.
findProgramPath:
    movw %cs, %ax
    subw $pspParagraphs, %ax
    movw %ax, %es
    movw %es:pspEnvironment, %ax
    movw %ax, %es
    xorw %di, %di
1:  cmpw $0x0001, %es:(%di)
    je 2f
    incw %di
    cmpw $environmentLimit - 1, %di
    jb 1b
    jmp refuseBadPath
2:  leaw 2(%di), %si
    pushw %ds
    pushw %es
    popw %ds                    # DS:SI the path, ES:DI its field
    popw %es
    movw $recordPath, %di
    movw $recordPathSize, %cx
3:  lodsb
    stosb
    testb %al, %al
    jz 4f
    loop 3b
4:  pushw %es
    popw %ds
    jnz refuseBadPath           # no NUL within the field
    ret

# splitPath of recordPath into recordDrive (the two characters before a ":"), recordDir (up to and
# including the last "\"), recordName (up to the first "." after the directory, its length in
# recordNameLength) and recordExt (from that "." on, when anything follows it). Wherever it looks for "\"
# or ".", a Shift-JIS character is stepped over whole, so that its second byte is never taken for one of
# them. A part longer than its field is refused; the name counts only once every part is in place.
# In: DS = ES = the image. Changes AX, BX, CX, DX, SI, DI, BP.
splitProgramPath:
    xorw %bp, %bp               # BP: the name's length
    xorb %al, %al
    movb %al, recordDrive
    movb %al, recordDir
    movb %al, recordName
    movb %al, recordExt
    movw $recordPath, %si
    cmpb $0, (%si)
    je 9f
    cmpb $driveColon, 1(%si)
    jne 1f
    movw $2, %cx
    movw $recordDrive, %di
    movw $recordDriveSize, %dx
    call copyPart
1:  movw %si, %bx               # BX: where the name starts, behind the last "\"
    pushw %si
2:  lodsb
    testb %al, %al
    jz 4f
    call isLeadByte
    jnc 3f
    lodsb                       # the second byte, whatever it is
    testb %al, %al
    jz 4f
    jmp 2b
3:  cmpb $backslash, %al
    jne 2b
    movw %si, %bx
    jmp 2b
4:  popw %si
    movw %bx, %cx
    subw %si, %cx
    movw $recordDir, %di
    movw $recordDirSize, %dx
    call copyPart               # SI: the name's start
5:  movb (%si), %al             # BX: the name's start, SI its end, at a "." or the NUL
    testb %al, %al
    jz 7f
    cmpb $dot, %al
    je 7f
    call isLeadByte
    jnc 6f
    cmpb $0, 1(%si)
    je 6f
    incw %si
6:  incw %si
    jmp 5b
7:  pushw %si
    movw %si, %cx
    subw %bx, %cx
    movw %bx, %si
    movw $recordName, %di
    movw $recordNameSize, %dx
    call copyPart
    movw %cx, %bp
    popw %si
    cmpb $dot, (%si)
    jne 9f
    cmpb $0, 1(%si)
    je 9f
    movw %si, %bx               # the extension: the rest, its "." included
8:  lodsb
    testb %al, %al
    jnz 8b
    movw %si, %cx
    subw %bx, %cx
    decw %cx
    movw %bx, %si
    movw $recordExt, %di
    movw $recordExtSize, %dx
    call copyPart
9:  movw %bp, recordNameLength
    ret

# Copies CX bytes from DS:SI into the field at ES:DI of DX bytes and ends them with a NUL; SI comes back
# behind them, CX kept. More than the field holds is refused.
# Changes AL, SI, DI.
copyPart:
    cmpw %dx, %cx
    jae refuseBadPath
    pushw %cx
    rep movsb
    popw %cx
    xorb %al, %al
    stosb
    ret

# The carry set when AL is a Shift-JIS lead byte (81h-9Fh, E0h-FCh).
isLeadByte:
    cmpb $0x81, %al
    jb 2f
    cmpb $0x9f, %al
    jbe 1f
    cmpb $0xe0, %al
    jb 2f
    cmpb $0xfc, %al
    ja 2f
1:  stc
    ret
2:  clc
    ret

# INT DCh, the PC-98 MS-DOS extended function, with CL = 12h and AX = 0: another DOS, or an early 3.1,
# leaves AX at 0 and is refused.
# In: DS = ES = the image, kept. Changes AX, CX, DX.
checkPc98Dos:
    pushw %ds
    pushw %es
    xorw %ax, %ax
    movw $0x0012, %cx
    int $0xdc
    popw %es
    popw %ds
    testw %ax, %ax
    jz 1f
    ret
1:  movw $wrongDos, %dx
    movw $wrongDosLength, %cx
    jmp fatalStartError

# The processor: a shift of 1 right by CL = 20h leaves it on an 80186 or later, which take the count modulo
# 32. The others (8086, 8088, V20, V30) run the bytes 0Fh 14h C0h with the carry set: a V20/V30 as its
# bit-set instruction on AL, which leaves the flags; an 8086/8088 as a pop of CS (the CS pushed just
# before) and an add-with-carry of C0h to AL, which clears the carry and is refused. SP is put back either
# way.
# Changes AX, BX, CX, DX.
checkProcessor:
    movb $1, %al
    movb $0x20, %cl
    shrb %cl, %al
    testb %al, %al
    jnz 1f
    movw %sp, %bx
    pushw %cs
    xorb %al, %al
    stc
necProbe:
    .byte 0x0f, 0x14, 0xc0
    movw %bx, %sp
    jc 1f
    movw $cpu8086, %dx
    movw $cpu8086Length, %cx
    jmp fatalStartError
1:  ret

refuseBadPath:
    movw $badPath, %dx
    movw $badPathLength, %cx
    # fall through

# fatalStartError: the library banner, the program's name (as far as it is known) and the text at DX of CX
# bytes to handle 2; exit code 2.
# In: DS = the image.
fatalStartError:
    pushw %cx
    pushw %dx
    movw $libraryBanner, %dx
    movw $libraryBannerLength - 1, %cx
    call writeError
    movw $recordName, %dx
    movw recordNameLength, %cx
    call writeError
    popw %dx
    popw %cx
    call writeError
endRefused:
    movw $0x4c02, %ax
    int $0x21

# DS:DX, CX bytes to handle 2. No bytes, no call: a write of none would cut a file at its position.
# Changes AX, BX.
writeError:
    jcxz 1f
    movb $0x40, %ah
    movw $2, %bx
    int $0x21
1:  ret

    .section .start.data,"a",@progbits
libraryBanner:  libraryBannerText
versionMessage: versionMessageText
wrongDos:       wrongDosText
cpu8086:        cpu8086Text
badPath:        badPathText

# ---- the program's set-up for the command flow, where the start-up above calls it
    .section .flow.entry,"ax",@progbits
    .arch i186

# DS = ES = CS, DF = 0, .bss zeroed, then the command flow (command/main.S), which never returns.
    .globl enterCommandFlow
enterCommandFlow:
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    cld
    movw $__bss_start, %di
    movw $__bss_size, %cx
    xorb %al, %al
    rep stosb
    jmp runCommandFlow

    .section .note.GNU-stack,"",@progbits
