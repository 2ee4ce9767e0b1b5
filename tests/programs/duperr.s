# DUPERR FILE: points its standard error at FILE as a shell redirects a handle, through INT 21h 45h and 46h:
# it creates the file, keeps handle 2 in a duplicate (45h), forces the file's handle onto 2 (46h) and closes
# the file's own handle; a line written to handle 2 then lands in the file. It forces the kept handle back
# onto 2, closes it, and a second line written to handle 2 reaches the screen. Then DOS's refusals: 45h and
# 46h of a handle that is not open and 46h onto a handle past the table (error 6 each), and 45h over and over
# until the table is full (error 4). Exit code 0, or the number of the step that went wrong (1-9); 10 for a
# missing file name. Only 8086 instructions.
        .code16
        .text
        .globl  _start
        .set    invalidHandle, 6
        .set    tooManyOpenFiles, 4
_start:
        movw    $0x81, %si              # the file name: the tail's first word, ended by a NUL in place
1:      lodsb
        cmpb    $' ', %al
        je      1b
        cmpb    $0x0D, %al
        je      noName
        leaw    -1(%si), %dx
2:      lodsb
        cmpb    $' ', %al
        je      3f
        cmpb    $0x0D, %al
        jne     2b
3:      movb    $0, -1(%si)

        movb    $1, step                # step 1: create the file
        movb    $0x3C, %ah
        xorw    %cx, %cx
        int     $0x21
        jc      failed
        movw    %ax, file

        incb    step                    # step 2: keep handle 2
        movb    $0x45, %ah
        movw    $2, %bx
        int     $0x21
        jc      failed
        movw    %ax, kept

        incb    step                    # step 3: the file onto handle 2, its own handle closed
        movb    $0x46, %ah
        movw    file, %bx
        movw    $2, %cx
        int     $0x21
        jc      failed
        movb    $0x3E, %ah
        movw    file, %bx
        int     $0x21
        jc      failed

        incb    step                    # step 4: a line through handle 2, into the file
        movw    $toFile, %dx
        movw    $(toFileEnd - toFile), %cx
        call    writeError
        jc      failed

        incb    step                    # step 5: handle 2 back from the kept one, which is closed
        movb    $0x46, %ah
        movw    kept, %bx
        movw    $2, %cx
        int     $0x21
        jc      failed
        movb    $0x3E, %ah
        movw    kept, %bx
        int     $0x21
        jc      failed
        movw    $toScreen, %dx
        movw    $(toScreenEnd - toScreen), %cx
        call    writeError
        jc      failed

        incb    step                    # step 6: 45h of a handle that is not open
        movb    $0x45, %ah
        movw    $19, %bx
        int     $0x21
        movw    $invalidHandle, %dx
        call    refused
        jne     failed

        incb    step                    # step 7: 46h of a handle that is not open
        movb    $0x46, %ah
        movw    $19, %bx
        movw    $5, %cx
        int     $0x21
        call    refused
        jne     failed

        incb    step                    # step 8: 46h onto a handle past the table
        movb    $0x46, %ah
        movw    $1, %bx
        movw    $20, %cx
        int     $0x21
        call    refused
        jne     failed

        incb    step                    # step 9: duplicates of handle 1 until the table is full
        movw    $20, %si                # more tries than the table has handles
4:      movb    $0x45, %ah
        movw    $1, %bx
        int     $0x21
        jc      5f
        decw    %si
        jnz     4b
        jmp     failed
5:      movw    $tooManyOpenFiles, %dx
        call    refused
        jne     failed
        movw    $0x4C00, %ax
        int     $0x21

noName: movw    $0x4C0A, %ax
        int     $0x21
failed: movb    $0x4C, %ah
        movb    step, %al
        int     $0x21

# writeError: CX bytes at DS:DX to handle 2; CF set when DOS refused or moved fewer. Kept: none but SI, DI.
writeError:
        pushw   %cx
        movb    $0x40, %ah
        movw    $2, %bx
        int     $0x21
        popw    %cx
        jc      1f
        cmpw    %cx, %ax
        je      1f
        stc
1:      ret

# refused: after a DOS call; ZF set when it failed (CF) with the error in DX. Kept: DX.
refused:
        jnc     1f
        cmpw    %dx, %ax
        ret
1:      testw   %sp, %sp                # ZF clear: SP is never 0 here
        ret

toFile:
        .ascii  "DUPERR: into the file\r\n"
toFileEnd:
toScreen:
        .ascii  "DUPERR: on the screen again\r\n"
toScreenEnd:
step:   .byte   0
file:   .word   0
kept:   .word   0
