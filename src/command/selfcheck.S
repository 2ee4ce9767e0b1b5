# The program's checks of its own file, run before it trusts its image. It reads its file again
# (programPath) through the transfer buffer and sums it up region by region: one CRC-16 over every byte
# except the stored defaults (which users may edit), the check record behind them and the TextBlock; one
# over the TextBlock's bytes except its state byte, as the file holds them. The generator left the file's
# length and the two sums in the check record; a file patched, cut or lengthened fails the file check, a
# block with altered bytes the block check, and a genuine file under another name than the block records
# the name check.

#include "transient.inc"
#include "maintenance/textblock.inc"

    .equ dosOpenForReading, 0x3D00
    .equ dosRead, 0x3F
    .equ dosClose, 0x3E
    .equ recordedNameSize, 16           # the longest name the block can record, with its NUL
    .equ lastRegion, 5 * 2              # the last entry of regionStarts and regionSums

    # checkProgramFile's frame: its argument above BP.
    .equ failure, 4

    .macro upperAscii reg
    cmpb $'a', \reg
    jb 9f
    cmpb $'z', \reg
    ja 9f
    subb $'a' - 'A', \reg
9:
    .endm

    .section .bss.selfcheck,"aw",@nobits
# What the file check found, for the block check that follows it in the same run.
sumLength:      .skip 4                 # bytes read, a double word: a lengthened file may pass 64 KiB
sumFileCrc:     .skip 2
sumBlockCrc:    .skip 2                 # over the block's bytes as the file holds them
sumBlockBytes:  .skip 2                 # how many of them
sumReadable:    .skip 1                 # 1 when the file was read to its end
sumBlockState:  .skip 1

    .section .rodata.selfcheck,"a",@progbits
# The CRC's byte table: entry n is what the eight steps of the bitwise division make of n.
crcBytes:
    crcByteTable
# The file's regions in file order, each beginning where the one before ends, and what each adds to the
# sums: the stored defaults and the check record form one free run, and the TextBlock follows directly.
regionStarts:
    .word 0, fileDefaultsAt, fileBlockAt, fileBlockStateAt, fileBlockStateAt + 1, fileBlockEnd
regionSums:
    .word sumChecked, skipFree, sumBlock, takeState, sumBlock, sumChecked

    .section .text.selfcheck,"ax",@progbits
    .globl checkProgramFile
    .globl checkTextBlock

# checkProgramFile: reads the program file once and checks its length, its sum and its name, keeping what
# it found for checkTextBlock.
#   In:    [SP + 2] = where the failure's text number goes (a BlockText byte).
#   Out:   AX = 0 when the file is as built and has its name; otherwise FFFFh and the text that tells what
#          failed: unreadable, altered or renamed. The sums.
#   Calls: sumProgramFile, hasRecordedName.
    .type checkProgramFile, @function
checkProgramFile:
    pushw %bp
    movw %sp, %bp
    pushw %bx
    pushw %si
    pushw %di
    call sumProgramFile
    movb $fileUnreadableTextId, %al
    cmpb $0, sumReadable
    je 1f
    movb $fileAlteredTextId, %al
    cmpw $0, sumLength + 2
    jne 1f
    movw sumLength, %dx
    cmpw checkFileLength, %dx
    jne 1f
    movw sumFileCrc, %dx
    cmpw checkFileCrc, %dx
    jne 1f
    call hasRecordedName
    movb $fileRenamedTextId, %al
    jne 1f
    xorw %ax, %ax
    jmp 2f
1:  movw failure(%bp), %bx
    movb %al, (%bx)
    movw $-1, %ax
2:  popw %di
    popw %si
    popw %bx
    popw %bp
    ret
    .size checkProgramFile, . - checkProgramFile

# checkTextBlock: whether the file's TextBlock, as the last checkProgramFile read it, is as built, stored
# complemented or plain: its state byte one of the two, all its bytes there, and its plain sum the
# recorded one. Over complemented bytes the sum is the stored bytes' sum exclusive-or that of as many FFh
# bytes from 0.
#   In:    the sums.
#   Out:   AX = 0 when the block is as built, otherwise FFFFh. DX changed.
#   Calls: nothing.
    .type checkTextBlock, @function
checkTextBlock:
    movw sumBlockCrc, %dx
    movb sumBlockState, %al
    cmpb $0xFF, %al
    jne 1f
    xorw $blockOnesSum, %dx
    jmp 2f
1:  testb %al, %al
    jnz 3f
2:  cmpb $0, sumReadable
    je 3f
    cmpw $blockSumBytes, sumBlockBytes
    jne 3f
    cmpw checkBlockCrc, %dx
    jne 3f
    xorw %ax, %ax
    ret
3:  movw $-1, %ax
    ret
    .size checkTextBlock, . - checkTextBlock

# sumProgramFile: reads the program file through the transfer buffer, a buffer at a time, and sums it up.
# A file that cannot be opened or read to its end stays unreadable.
#   In:    nothing.
#   Out:   the sums. AX, BX, CX, DX, SI, DI changed.
#   Calls: addBytes.
sumProgramFile:
    xorw %ax, %ax
    movw %ax, sumLength
    movw %ax, sumLength + 2
    movw %ax, sumBlockBytes
    movw %ax, sumReadable               # and the state byte
    movw $crcStart, sumFileCrc
    movw $crcStart, sumBlockCrc
    movw $dosOpenForReading, %ax
    movw $programPath, %dx
    int $0x21
    jc 4f
    movw %ax, %bx                       # the handle
1:  movb $dosRead, %ah
    movw $transferSize, %cx
    movw $layoutTransfer, %dx
    int $0x21
    jc 3f
    testw %ax, %ax
    jz 2f
    movw %ax, %cx
    movw $layoutTransfer, %si
    call addBytes
    jmp 1b
2:  movb $1, sumReadable
3:  movb $dosClose, %ah
    int $0x21
4:  ret

# addBytes: adds what one read brought to the sums, a run of one region at a time.
#   In:    SI = the bytes, CX = how many (not 0).
#   Out:   the sums. AX, CX, DX, SI, DI changed.
#   Calls: the region's entry of regionSums.
addBytes:
1:  movw %cx, %dx                       # the run: all that is left, unless its region ends first
    movw $lastRegion, %di
    cmpw $0, sumLength + 2
    jne 4f                              # past 64 KiB: the last region
    movw sumLength, %ax
2:  cmpw regionStarts(%di), %ax
    jae 3f
    decw %di
    decw %di
    jmp 2b
3:  cmpw $lastRegion, %di
    je 4f
    movw regionStarts + 2(%di), %ax
    subw sumLength, %ax                 # the bytes to the next region
    cmpw %dx, %ax
    jae 4f
    movw %ax, %dx
4:  addw %dx, sumLength
    adcw $0, sumLength + 2
    subw %dx, %cx
    pushw %cx
    call *regionSums(%di)
    popw %cx
    testw %cx, %cx
    jnz 1b
    ret

# sumChecked, skipFree, sumBlock, takeState: what a run of one region adds to the sums.
#   In:    SI = the run's bytes, DX = how many (not 0).
#   Out:   SI = behind the run; the sums. AX, CX, DX changed.
#   Calls: crcRun.
sumChecked:
    movw sumFileCrc, %ax
    call crcRun
    movw %ax, sumFileCrc
    ret

skipFree:
    addw %dx, %si
    ret

sumBlock:
    addw %dx, sumBlockBytes
    movw sumBlockCrc, %ax
    call crcRun
    movw %ax, sumBlockCrc
    ret

takeState:
    addw %dx, %si
    movb -1(%si), %al
    movb %al, sumBlockState
    ret

# crcRun: folds a run of bytes into a CRC-16 (polynomial 1021h), a byte at a time through crcBytes.
#   In:    AX = the sum so far, SI = the bytes, DX = how many (not 0).
#   Out:   AX = the sum; SI = behind the bytes. CX, DX changed.
#   Calls: nothing.
crcRun:
    pushw %bx
    movw %dx, %cx
    movw %ax, %dx
1:  lodsb
    xorb %dh, %al                       # the top eight bits against the byte pick the entry
    movb %al, %bl
    xorb %bh, %bh
    addw %bx, %bx
    movb %dl, %dh
    xorb %dl, %dl
    xorw crcBytes(%bx), %dx
    loop 1b
    movw %dx, %ax
    popw %bx
    ret

# hasRecordedName: whether the program runs under the file name that the block records (programName and
# programExt against it, letters a-z matching their capitals).
#   In:    nothing.
#   Out:   ZF set when the names agree. AX, CX, DX, SI, DI changed.
#   Calls: readBlockText.
hasRecordedName:
    pushw %bp
    movw %sp, %bp
    subw $recordedNameSize, %sp
    movw %sp, %si
    pushw $recordedNameSize
    pushw %si
    pushw $programFileNameTextId
    call readBlockText
    addw $6, %sp
    movw $programName, %di
    movw $programExt, %dx               # the part that follows the name
1:  movb (%di), %al
    testb %al, %al
    jnz 2f
    testw %dx, %dx
    jz 2f                               # both parts used up
    movw %dx, %di
    xorw %dx, %dx
    jmp 1b
2:  movb (%si), %ah
    upperAscii %al
    upperAscii %ah
    cmpb %ah, %al
    jne 3f
    incw %si
    incw %di
    testb %al, %al
    jnz 1b
3:  movw %bp, %sp
    popw %bp
    ret

    .section .note.GNU-stack,"",@progbits
