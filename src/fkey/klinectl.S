# The function-key line control: connects the pop-up to a resident function-key driver. The copy's
# fkeyHook first leads to its own far return; a ready "$KLINE$" character device then writes its entry
# point over the whole hook, through an IOCTL read of four bytes into the copy.

#include "transient.inc"
#include "resident/residentblock.inc"
#include "fkey/klinectl_texts.inc"

    .equ dosOpen, 0x3D00                # INT 21h function 3Dh, for reading
    .equ dosClose, 0x3E00
    .equ deviceInformation, 0x4400      # INT 21h function 44h: IOCTL
    .equ deviceRead, 0x4402
    .equ inputStatus, 0x4407
    .equ characterDevice, 0x80          # device information, DL bit 7
    .equ deviceReady, 0xFF
    .equ entryPointBytes, 4             # offset, then segment

    .section .rodata.klinectl,"a",@progbits
deviceName:
    deviceNameText
    .byte 0

    .section .text.klinectl,"ax",@progbits
    .globl attachFkeyDriver

# attachFkeyDriver: gives fkeyHook of the copy at residentSegment that segment, so that the copy's own far
# return is valid where the copy lives, and lets a ready "$KLINE$" character device write its entry point
# over the whole hook. A file of that name is opened and closed again, but not asked. Nothing is printed.
#   In:    residentSegment (the copy's segment, set by process start).
#   Out:   AX = 0 when the device was asked and closed again, else FFFFh; fkeyHook of the copy.
#   Calls: isReadyDevice, INT 21h functions 3Dh, 44h and 3Eh.
    .type attachFkeyDriver, @function
attachFkeyDriver:
    pushw %bx
    pushw %si
    pushw %es
    movw residentSegment, %es
    movw %es, %es:fkeyHook + 2
    movw $-1, %si                       # SI: the answer, FFFFh until the device has been asked
    movw $dosOpen, %ax
    movw $deviceName, %dx
    int $0x21
    jc 9f
    movw %ax, %bx                       # BX: the handle
    call isReadyDevice
    jnz 1f
    pushw %ds
    movw $deviceRead, %ax
    movw $entryPointBytes, %cx
    movw $fkeyHook, %dx
    movw residentSegment, %ds
    int $0x21
    popw %ds
    xorw %si, %si
1:  movw $dosClose, %ax
    int $0x21
    jnc 9f
    movw $-1, %si
9:  movw %si, %ax
    popw %es
    popw %si
    popw %bx
    ret
    .size attachFkeyDriver, . - attachFkeyDriver

# isReadyDevice: whether a handle is a character device, not a file, and one that says it is ready.
#   In:    BX = the handle.
#   Out:   ZF set when it is; AX, CX, DX changed.
#   Calls: INT 21h function 44h, subfunctions 00h and 07h.
    .type isReadyDevice, @function
isReadyDevice:
    movw $deviceInformation, %ax
    int $0x21
    jc 8f
    testb $characterDevice, %dl
    jz 8f
    movw $inputStatus, %ax
    int $0x21
    jc 8f
    cmpb $deviceReady, %al
    ret
8:  orb $1, %al                         # clears ZF: not a ready device
    ret
    .size isReadyDevice, . - isReadyDevice

    .section .note.GNU-stack,"",@progbits
