# Where the resident copy lives: placement in an upper memory block with a PSP of its own, or over the
# environment block right below it; and, on release, the environment block that DOS did not free. The
# copy is the keepSize paragraphs from pspSegment (the PSP, then the resident image).

#include "transient.inc"
#include "resident/residentblock.inc"

    .equ dosAllocate, 0x4800
    .equ dosFree, 0x4900
    .equ dosResize, 0x4A00
    .equ dosSetPsp, 0x5000
    .equ dosChildPsp, 0x5500
    .equ dosGetStrategy, 0x5800
    .equ dosSetStrategy, 0x5801
    .equ dosGetLink, 0x5802
    .equ dosSetLink, 0x5803
    .equ dosFive, 0x0500                # the first DOS with upper memory and its link

    # DOS's memory control block, one paragraph below the block it describes.
    .equ mcbType, 0                     # 'M' more blocks follow, 'Z' the last block
    .equ mcbOwner, 1                    # the owning PSP's segment
    .equ mcbSize, 3                     # paragraphs, this one not counted
    .equ mcbName, 8                     # NUL-terminated only when shorter than 8
    .equ mcbNameSize, 8
    .equ moreBlocks, 'M'
    .equ lastBlock, 'Z'

    .equ upperMemoryStart, 0xA000
    .equ pspParagraphs, 0x10
    .equ noUpperMemory, 0x00

    # PSP fields.
    .equ memoryEndField, 0x02
    .equ environmentField, 0x2C
    .equ handleTableSegmentField, 0x36

    # copyToUpperMemory's frame: its argument above BP, the settings it gives back below.
    .equ strategy, 4
    .equ keptLink, -8
    .equ keptStrategy, -10

    .section .text.memory,"ax",@progbits
    .globl placeResident
    .globl copyToUpperMemory
    .globl absorbEnvironment
    .globl freeKeptEnvironment

# placeResident: places the copy with the given allocation strategy: into upper memory when DOS 5 or
# later loaded the program below it and a strategy is given, then over the environment block when that
# lies right below. Never fails: the copy stays where it is when no better place can be had.
#   In:    [SP + 2] = the strategy (INT 21h 5801h; 00h means no upper memory).
#   Out:   pspSegment, residentSegment, the block's residentPsp, placedInUmb and environmentAbsorbed.
#   Calls: copyToUpperMemory, absorbEnvironment.
    .type placeResident, @function
placeResident:
    pushw %bp
    movw %sp, %bp
    movw strategy(%bp), %ax
    cmpw $dosFive, dosVersion
    jb 1f
    cmpw $upperMemoryStart, pspSegment
    jae 1f
    cmpw $noUpperMemory, %ax
    je 1f
    pushw %ax
    call copyToUpperMemory
    popw %ax
1:  call absorbEnvironment
    popw %bp
    ret
    .size placeResident, . - placeResident

# copyToUpperMemory: copies the copy into an upper memory block allocated with the strategy and gives the
# block a PSP of its own (the program's PSP current again after), named for the program. The upper-memory
# link and the allocation strategy are given back as they were; when DOS refuses the link, nothing is
# changed, and when it refuses the strategy or has no block that large, the copy stays where it is.
#   In:    [SP + 2] = the strategy.
#   Out:   when copied: pspSegment, residentSegment, the block's residentPsp, placedInUmb = 1.
#   Calls: INT 21h functions 5800h-5803h, 4800h, 5500h, 5000h; copyKept, settleCopyAt, nameOwner.
    .type copyToUpperMemory, @function
copyToUpperMemory:
    pushw %bp
    movw %sp, %bp
    pushw %bx
    pushw %si
    pushw %di
    xorw %bx, %bx
    movw $dosGetLink, %ax
    int $0x21
    xorb %ah, %ah
    pushw %ax                           # keptLink
    movw $1, %bx
    movw $dosSetLink, %ax
    int $0x21
    jc 9f
    xorw %bx, %bx
    movw $dosGetStrategy, %ax
    int $0x21
    pushw %ax                           # keptStrategy
    movw strategy(%bp), %bx
    movw $dosSetStrategy, %ax
    int $0x21
    jc 8f
    movw keepSize, %bx
    movw $dosAllocate, %ax
    int $0x21
    jc 7f
    movb $1, placedInUmb
    pushw %ax                           # the block
    call copyKept
    popw %dx
    pushw %dx
    decw %dx                            # DOS makes the copied PSP one of the block's own ...
    movw %dx, %es
    incw %dx
    movw %dx, %si
    addw %es:mcbSize, %si               # ... ending where the block ends
    movw $dosChildPsp, %ax
    int $0x21
    movw pspSegment, %bx                # and made it current for a moment
    movw $dosSetPsp, %ax
    int $0x21
    popw %ax
    call settleCopyAt
    decw %ax
    movw %ax, %es
    call nameOwner
    pushw %ds
    popw %es
7:  movw keptStrategy(%bp), %bx
    movw $dosSetStrategy, %ax
    int $0x21
8:  movw keptLink(%bp), %bx
    movw $dosSetLink, %ax
    int $0x21
9:  leaw -6(%bp), %sp
    popw %di
    popw %si
    popw %bx
    popw %bp
    ret
    .size copyToUpperMemory, . - copyToUpperMemory

# absorbEnvironment: moves the copy down over the environment block when that block lies directly below
# the copy's block, which then takes in the environment's paragraphs. The moved PSP's handle table goes
# with it, its environment field gets the memory end (it names no block any more), and the merged block
# is owned by the moved PSP and named for the program; in main memory the moved PSP becomes the current
# one, in upper memory the block shrinks to the copy.
#   In:    nothing.
#   Out:   when moved: pspSegment, residentSegment, the block's residentPsp, environmentAbsorbed = 1.
#   Calls: copyKept, settleCopyAt, nameOwner; INT 21h function 4A00h or 5000h.
    .type absorbEnvironment, @function
absorbEnvironment:
    pushw %bx
    pushw %si
    pushw %di
    movw pspSegment, %bx
    movw %bx, %es
    movw %es:environmentField, %ax      # AX: the environment
    decw %ax
    movw %ax, %es                       # ES: the environment's control block
    cmpb $moreBlocks, %es:mcbType
    jne 9f
    movw %es:mcbSize, %dx
    addw %ax, %dx
    addw $2, %dx
    cmpw %bx, %dx
    jne 9f
    decw %bx
    movw %bx, %ds                       # DS: the copy's own control block
    movb mcbType, %cl
    movw mcbSize, %dx
    pushw %ss
    popw %ds
    movb %cl, %es:mcbType
    incw %dx
    addw %dx, %es:mcbSize
    incw %ax                            # AX: the environment block, where the copy goes
    call copyKept
    call settleCopyAt
    movw %ax, %ds                       # the handle table moved with the PSP
    movw %ax, handleTableSegmentField
    movw memoryEndField, %dx
    movw %dx, environmentField
    movw %ax, %es:mcbOwner              # ES: still the merged block's control block
    pushw %ss
    popw %ds
    call nameOwner
    pushw %ds
    popw %es
    cmpb $0, placedInUmb
    je 1f
    pushw %es
    movw %ax, %es
    movw keepSize, %bx
    movw $dosResize, %ax
    int $0x21
    popw %es
    jmp 2f
1:  movw %ax, %bx
    movw $dosSetPsp, %ax
    int $0x21
2:  movb $1, environmentAbsorbed
9:  pushw %ds
    popw %es
    popw %di
    popw %si
    popw %bx
    ret
    .size absorbEnvironment, . - absorbEnvironment

# freeKeptEnvironment: frees the environment block that the PSP names when that block still belongs to
# the PSP: one DOS would not free when the copy went resident. The field may name a block long given back
# or (after the copy moved over its environment) no block at all: only a control block that DOS could
# have made, owned by the PSP, is freed.
#   In:    [SP + 2] = the PSP.
#   Out:   nothing.
#   Calls: INT 21h function 4900h.
    .type freeKeptEnvironment, @function
freeKeptEnvironment:
    pushw %bp
    movw %sp, %bp
    pushw %bx
    movw 4(%bp), %bx                    # BX: the PSP
    movw %bx, %es
    movw %es:environmentField, %ax
    testw %ax, %ax
    jz 9f
    decw %ax
    movw %ax, %es
    incw %ax
    cmpb $moreBlocks, %es:mcbType
    je 1f
    cmpb $lastBlock, %es:mcbType
    jne 9f
1:  cmpw %bx, %es:mcbOwner
    jne 9f
    movw %ax, %es
    movw $dosFree, %ax
    int $0x21
9:  pushw %ds
    popw %es
    popw %bx
    popw %bp
    ret
    .size freeKeptEnvironment, . - freeKeptEnvironment

# copyKept: copies the copy's keepSize paragraphs from pspSegment to a block, byte by byte upwards, so that
# a block that overlaps them from below is filled right.
#   In:    AX = the block.
#   Out:   CX, SI, DI changed.
copyKept:
    pushw %ds
    pushw %es
    movw keepSize, %cx
    shlw $4, %cx
    movw pspSegment, %si
    movw %ax, %es
    movw %si, %ds
    xorw %si, %si
    xorw %di, %di
    rep movsb
    popw %es
    popw %ds
    ret

# settleCopyAt: notes that the copy now lives in the block at a PSP: pspSegment, residentSegment behind
# the PSP, and the block's residentPsp in the resident image.
#   In:    AX = the PSP, DS = the program's segment.
#   Out:   DX changed.
settleCopyAt:
    pushw %es
    movw %ax, pspSegment
    movw %ax, %dx
    addw $pspParagraphs, %dx
    movw %dx, residentSegment
    movw %dx, %es
    movw %ax, %es:residentPsp
    popw %es
    ret

# nameOwner: names a control block's owner for the program: the first 8 characters of programName, the
# rest of the field NUL.
#   In:    ES = the control block, DS = the program's segment.
#   Out:   CX, SI, DI changed.
nameOwner:
    pushw %ax
    movw $mcbName, %di
    xorw %ax, %ax
    movw $mcbNameSize / 2, %cx
    rep stosw
    movw programNameLength, %cx
    cmpw $mcbNameSize, %cx
    jbe 1f
    movw $mcbNameSize, %cx
1:  movw $mcbName, %di
    movw $programName, %si
    rep movsb
    popw %ax
    ret

    .section .note.GNU-stack,"",@progbits
