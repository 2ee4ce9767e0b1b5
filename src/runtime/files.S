# The file helpers in assembly: reading a text file line by line, a file's time stamp as text, an
# environment variable's value, and the search for a data file along the directories it may lie in. The first two go to DOS with the program's own near buffers (DS:DX), with
# no copy through the transfer buffer.

#include "transient.inc"
#include "runtime/files_texts.inc"

    .equ dosOpen, 0x3D00                # for reading
    .equ dosClose, 0x3E
    .equ dosRead, 0x3F
    .equ dosSeekFromHere, 0x4201
    .equ dosGetStamp, 0x5700
    .equ chunkSize, 128                 # the bytes one DOS read asks for
    .equ lf, 0x0A
    .equ cr, 0x0D
    .equ pspEnvironment, 0x2C           # the environment block's segment
    .equ environmentLimit, 0x8000       # DOS keeps an environment block below 32 KB

    # readLine's frame: its arguments above BP, the chunk read ahead below.
    .equ buffer, 4
    .equ size, 6
    .equ handle, 8
    .equ room, -2                       # the bytes the buffer still takes before its NUL
    .equ chunkEnd, -4                   # past the last byte the last read delivered
    .equ chunk, -4 - chunkSize
    .equ frameSize, 4 + chunkSize

    # findFileOnPath's frame: its arguments above BP, the separator byte that nextToken reports below the
    # kept registers.
    .equ searchName, 4
    .equ searchVariable, 6
    .equ searchOut, 8
    .equ searchOutSize, 10
    .equ searchSeparator, -8

    .section .text.files,"ax",@progbits
    .globl readLine
    .globl fileDateTimeText
    .globl getEnv
    .globl findFileOnPath
    .globl copyText

# readLine: one line of a text file into a buffer, its line end (LF, CR LF or a lone CR) stored as one LF,
# then a NUL. A line longer than the buffer goes on in the next call. The file is read ahead in chunks of
# 128 bytes; before the return the file position moves back over the bytes read but not taken, so the next
# call starts right behind this one. A read error counts as the end of the file.
#   In:    [SP + 2] = buffer, [SP + 4] = size (the NUL included; 0 leaves buffer and file alone),
#          [SP + 6] = handle.
#   Out:   AX = the bytes stored before the NUL, 0 at the end of the file.
#   Calls: nextByte (INT 21h function 3Fh), INT 21h function 4201h.
    .type readLine, @function
readLine:
    pushw %bp
    movw %sp, %bp
    subw $frameSize, %sp
    pushw %si
    pushw %di
    pushw %bx
    xorw %ax, %ax
    movw size(%bp), %cx
    jcxz 9f
    decw %cx
    movw %cx, room(%bp)
    leaw chunk(%bp), %si                # SI: the next byte of the chunk; none read yet
    movw %si, chunkEnd(%bp)
    movw buffer(%bp), %di
1:  cmpw $0, room(%bp)
    je 5f
    call nextByte
    jc 5f
    cmpb $lf, %al
    je 4f
    cmpb $cr, %al
    je 3f
    stosb
    decw room(%bp)
    jmp 1b
3:  movb $lf, %al                       # the LF of a CR LF belongs to this line end; any other byte
    stosb                               # begins the next line
    call nextByte
    jc 5f
    cmpb $lf, %al
    je 5f
    decw %si
    jmp 5f
4:  stosb
5:  movb $0, (%di)
    movw chunkEnd(%bp), %dx
    subw %si, %dx                       # DX: the bytes read but not taken
    jz 6f
    negw %dx
    movw $0xFFFF, %cx
    movw handle(%bp), %bx
    movw $dosSeekFromHere, %ax
    int $0x21
6:  movw %di, %ax
    subw buffer(%bp), %ax
9:  popw %bx
    popw %di
    popw %si
    movw %bp, %sp
    popw %bp
    ret
    .size readLine, . - readLine

# nextByte: the next byte of the file through readLine's chunk, reading the next chunk when it is used up.
#   In:    BP = readLine's frame, SI = the next byte of the chunk.
#   Out:   AL = the byte and SI past it, CF = 0; or CF = 1 at the end of the file (or a read error), the
#          chunk then empty. AX, BX, CX, DX changed.
nextByte:
    cmpw chunkEnd(%bp), %si
    jne 2f
    movb $dosRead, %ah
    movw handle(%bp), %bx
    movw $chunkSize, %cx
    leaw chunk(%bp), %dx
    int $0x21
    jc 1f
    cmpw %cx, %ax                       # more than was asked for counts as nothing
    jbe 3f
1:  xorw %ax, %ax
3:  movw %dx, %si
    addw %dx, %ax
    movw %ax, chunkEnd(%bp)
    cmpw %si, %ax
    je 4f
2:  lodsb
    clc
    ret
4:  stc
    ret

# fileDateTimeText: a file's date and time as "YY/MM/DD hh:mm:ss", the year as its last two digits.
#   In:    [SP + 2] = path, [SP + 4] = out (18 bytes).
#   Out:   AX = 17 with the text and its NUL in out; 0 with out empty when the file cannot be opened or
#          its time stamp cannot be read.
#   Calls: INT 21h functions 3D00h, 5700h and 3Eh, putTwoDigits.
    .type fileDateTimeText, @function
fileDateTimeText:
    pushw %bp
    movw %sp, %bp
    pushw %di
    pushw %bx
    movw 6(%bp), %di
    movb $0, (%di)
    movw 4(%bp), %dx
    movw $dosOpen, %ax
    int $0x21
    jc 8f
    movw %ax, %bx
    movw $dosGetStamp, %ax
    int $0x21                           # CX: the time, DX: the date
    pushf
    movb $dosClose, %ah
    int $0x21
    popf
    jc 8f
    movw %dx, %ax
    shrw $9, %ax
    addw $80, %ax                       # years since 1900
    cmpw $100, %ax
    jb 1f
    subw $100, %ax
1:  movb $'/, %bl
    call putTwoDigits
    movw %dx, %ax
    shrw $5, %ax
    andw $0x0F, %ax
    call putTwoDigits
    movw %dx, %ax
    andw $0x1F, %ax
    movb $' , %bl
    call putTwoDigits
    movw %cx, %ax
    shrw $11, %ax
    movb $':, %bl
    call putTwoDigits
    movw %cx, %ax
    shrw $5, %ax
    andw $0x3F, %ax
    call putTwoDigits
    movw %cx, %ax
    andw $0x1F, %ax
    shlw $1, %ax
    movb $0, %bl
    call putTwoDigits
    movw $17, %ax
    jmp 9f
8:  xorw %ax, %ax
9:  popw %bx
    popw %di
    popw %bp
    ret
    .size fileDateTimeText, . - fileDateTimeText

# putTwoDigits: the last two decimal digits of a value, a leading zero kept, then a separator.
#   In:    AL = the value, BL = the separator (0 for the closing NUL), DI = where they go.
#   Out:   DI past the three bytes. AX, BH changed.
putTwoDigits:
    aam                                 # AH: the value / 10, AL: its ones
    movb %al, %bh
    movb %ah, %al
    aam                                 # AL: the tens
    movb %bh, %ah
    addw $0x3030, %ax
    stosw
    movb %bl, %al
    stosb
    ret

# getEnv: a copy in the near heap of an environment variable's value, the whole name matched with its
# case; the program ends with the no-space refusal when the heap has no room for the copy. The walk over
# the environment block never goes past 32 KB.
#   In:    [SP + 2] = name.
#   Out:   AX = the copy, 0 when no variable has the name.
#   Calls: textLength, heapAlloc, fatalStartError.
    .type getEnv, @function
getEnv:
    pushw %bp
    movw %sp, %bp
    pushw %si
    pushw %di
    pushw %bx
    movw 4(%bp), %di
    call textLength
    movw %cx, %dx                       # DX: the name's length
    movw pspSegment, %es
    movw %es:pspEnvironment, %es
    xorw %si, %si                       # SI: the string at hand
1:  cmpw $environmentLimit, %si
    jae 6f
    cmpb $0, %es:(%si)
    je 6f
    movw %si, %bx                       # BX: its end, the NUL or the limit
2:  cmpw $environmentLimit, %bx
    jae 3f
    cmpb $0, %es:(%bx)
    je 3f
    incw %bx
    jmp 2b
3:  movw %bx, %ax
    subw %si, %ax
    cmpw %dx, %ax                       # the name and at least its "="
    jbe 4f
    pushw %si
    movw %si, %di
    movw 4(%bp), %si
    movw %dx, %cx
    cmpw %cx, %cx                       # an empty name is matched already
    repe cmpsb
    popw %si
    jne 4f
    cmpb $'=, %es:(%di)
    je 5f
4:  leaw 1(%bx), %si
    jmp 1b
5:  incw %di                            # DI: the value, BX - DI bytes
    subw %di, %bx
    movw %es, %cx
    pushw %ds
    popw %es
    pushw %cx
    leaw 1(%bx), %ax
    pushw %ax
    call heapAlloc
    popw %cx
    popw %cx                            # CX: the environment
    testw %ax, %ax
    jz 8f
    pushw %ds
    movw %cx, %ds
    movw %di, %si
    movw %ax, %di
    movw %bx, %cx
    rep movsb                           # the NUL behind: heapAlloc zeroed the block
    popw %ds
    jmp 7f
6:  pushw %ds
    popw %es
    xorw %ax, %ax
7:  popw %bx
    popw %di
    popw %si
    popw %bp
    ret
8:  pushw $noEnvironmentSpaceLength
    pushw $noEnvironmentSpace
    call fatalStartError
    .size getEnv, . - getEnv

# findFileOnPath: the search for a data file: the current directory, the program's own directory, then
# each directory listed in an environment variable (separated by ";", blanks around a name and empty
# entries passed over; a "\" goes between a directory and the file name unless the directory ends in one,
# where the second byte of a double-byte character never counts as one). A candidate path that does not
# fit in out, its NUL included, is passed over and leaves out as it was.
#   In:    [SP + 2] = the file name, [SP + 4] = the variable's name (0 for none), [SP + 6] = out,
#          [SP + 8] = out's size.
#   Out:   AX = 0 with the path found in out, FFFFh when the file is in none of them (out then holds the
#          last candidate that fitted); the variable's value copied into the near heap; nextToken's place.
#   Calls: tryCandidate, getEnv, nextToken, endsInBackslash.
    .type findFileOnPath, @function
findFileOnPath:
    pushw %bp
    movw %sp, %bp
    pushw %si
    pushw %di
    pushw %bx
    subw $2, %sp
    movw $noText, %ax
    movw %ax, %dx
    call tryCandidate
    jnc 6f
    movw $programDrive, %ax
    movw $programDir, %dx
    call tryCandidate
    jnc 6f
    movw searchVariable(%bp), %ax
    testw %ax, %ax
    jz 7f
    pushw %ax
    call getEnv
    popw %cx
    testw %ax, %ax
    jz 7f
    movw %ax, %cx                       # CX: the list for the first token, 0 to go on
1:  leaw searchSeparator(%bp), %dx
    pushw %dx
    pushw $listSeparators
    pushw %cx
    call nextToken
    addw $6, %sp
    testw %ax, %ax
    jz 7f
    movw %ax, %si
    cmpb $0, (%si)
    je 2f
    call endsInBackslash
    movw $backslashText, %dx
    jnc 3f
    movw $noText, %dx
3:  movw %si, %ax
    call tryCandidate
    jnc 6f
2:  xorw %cx, %cx
    jmp 1b
6:  xorw %ax, %ax
    jmp 8f
7:  movw $0xFFFF, %ax
8:  leaw -6(%bp), %sp
    popw %bx
    popw %di
    popw %si
    popw %bp
    ret
    .size findFileOnPath, . - findFileOnPath

# tryCandidate: one candidate of findFileOnPath: two parts of a directory and the file name joined in out,
# and whether that file can be opened for reading. A path that does not fit in out is passed over.
#   In:    AX = the first part, DX = the second part, BP = findFileOnPath's frame.
#   Out:   CF = 0 when the file opens (closed again), the path and its NUL in out; CF = 1 when it does not
#          (out holds the path) or when the path does not fit (out as it was). AX, CX, DX changed.
#   Calls: textLength, copyText, INT 21h functions 3D00h and 3Eh.
tryCandidate:
    pushw %si
    pushw %di
    pushw %bx
    movw %ax, %si                       # SI: the first part, BX: the second
    movw %dx, %bx
    movw %si, %di
    call textLength
    movw %cx, %dx                       # DX: the length of the whole path
    movw %bx, %di
    call textLength
    addw %cx, %dx
    movw searchName(%bp), %di
    call textLength
    addw %cx, %dx
    jc 8f
    cmpw searchOutSize(%bp), %dx
    jae 8f
    movw searchOut(%bp), %di
    call copyText
    movw %bx, %si
    call copyText
    movw searchName(%bp), %si
    call copyText
    movb $0, (%di)
    movw searchOut(%bp), %dx
    movw $dosOpen, %ax
    int $0x21
    jc 9f
    movw %ax, %bx
    movb $dosClose, %ah
    int $0x21
    clc
    jmp 9f
8:  stc
9:  popw %bx
    popw %di
    popw %si
    ret

# textLength: the bytes of a text before its NUL.
#   In:    DI = the text.
#   Out:   CX = its length. AL, DI changed.
textLength:
    movw $0xFFFF, %cx
    xorb %al, %al
    repne scasb
    notw %cx
    decw %cx
    ret

# copyText: a text's bytes without its NUL (command/tsrmain.S's setCopyLabel uses it too, into another
# segment).
#   In:    DS:SI = the text, ES:DI = where they go.
#   Out:   DI past the bytes copied, SI past the NUL. AL changed.
copyText:
1:  lodsb
    testb %al, %al
    jz 2f
    stosb
    jmp 1b
2:  ret

# endsInBackslash: whether the last character of a directory name is a backslash, the second byte of a
# double-byte character never counting as one (a lead byte as the last byte counts as a character).
#   In:    SI = the name.
#   Out:   CF = 1 when it ends in a backslash. AX changed.
#   Calls: isLeadByte.
endsInBackslash:
    pushw %si
    xorb %ah, %ah                       # AH: whether the last character was a backslash
1:  lodsb
    testb %al, %al
    jz 3f
    xorb %ah, %ah
    cmpb $'\\, %al
    jne 2f
    incb %ah
2:  call isLeadByte
    jnc 1b
    cmpb $0, (%si)
    je 3f
    incw %si
    jmp 1b
3:  popw %si
    cmpb $1, %ah                        # CF = 1 for AH = 0
    cmc
    ret

    .section .rodata.files,"a",@progbits
noEnvironmentSpace: noEnvironmentSpaceText
listSeparators: .asciz ";"
backslashText: .ascii "\\"              # then its NUL, the empty text
noText: .byte 0

    .section .note.GNU-stack,"",@progbits
