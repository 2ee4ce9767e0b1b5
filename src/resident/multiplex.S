# The multiplex interface of the resident copy (INT 2Fh). Later runs of the program find the copy under its
# multiplex ID and read and change it through the far pointers it hands out; the Windows start and end
# broadcasts are watched on the way. Every call that is not the copy's own goes on to the previous handler
# by a far jump, with the caller's registers and frame untouched, so that handler answers the caller.

    .code16
    .arch i8086

#include "resident/residentblock.inc"

    .equ windowsStarting, 0x1605
    .equ windowsEnded, 0x1606
    # The copy's own functions.
    .equ installationCheck, 0x00
    .equ residentInfo, 0x01
    .equ hotkeyState, 0x02
    .equ disableHotkey, 0x03
    .equ enableHotkey, 0x04
    .equ exchangeMessageLevel, 0x05
    .equ versionInfo, 0x10
    .equ settingsInfo, 0x11

    .text

# multiplexHandler (INT 2Fh). Adds: the Windows broadcasts (1605h, 1606h), then the copy's own functions
# under AH = multiplexId:
#   00h  AL = FFh, ES:DI = signature
#   01h  AX = residentPsp, ES:DI = hookTable
#   02h  AL = the hotkey's enabled byte
#   03h  the hotkey off and the request dropped; an open window then closes
#   04h  the hotkey on, the next vertical sync armed
#   05h  CL exchanged with messageLevel
#   10h  ES:DI = versionText
#   11h  ES:DI = the settings area
# Registers not named come back unchanged, with the caller's flags.
    .globl multiplexHandler
    .type multiplexHandler, @function
multiplexHandler:
    cmpw $windowsStarting, %ax
    jne 1f
    movb $flagOn, %cs:windowsActive
    movb $flagOn, %cs:cursorShown
    jmp passOn
1:  cmpw $windowsEnded, %ax
    jne 2f
    movb $flagOff, %cs:windowsActive
    call vsyncRearm
    jmp passOn
2:  cmpb %cs:multiplexId, %ah
    jne passOn
    cmpb $installationCheck, %al
    jne 3f
    movb $0xFF, %al
    movw $signature, %di
    jmp pointIntoBlock
3:  cmpb $residentInfo, %al
    jne 4f
    movw %cs:residentPsp, %ax
    movw $hookTable, %di
    jmp pointIntoBlock
4:  cmpb $hotkeyState, %al
    jne 5f
    movb %cs:enabled, %al
    iret
5:  cmpb $disableHotkey, %al
    jne 6f
    # Nothing to wait for: a pop-up runs inside an interrupt and ends before the code it interrupted goes
    # on, so a caller that could find popupBusy set is itself running inside that pop-up.
    movb $flagOff, %cs:enabled
    movb $flagOff, %cs:popupRequest
    iret
6:  cmpb $enableHotkey, %al
    jne 7f
    movb $flagOn, %cs:enabled
    call vsyncRearm
    iret
7:  cmpb $exchangeMessageLevel, %al
    jne 8f
    xchgb %cl, %cs:messageLevel
    iret
8:  cmpb $versionInfo, %al
    jne 9f
    movw $versionText, %di
    jmp pointIntoBlock
9:  cmpb $settingsInfo, %al
    jne passOn
    movw $settingsArea, %di
pointIntoBlock:                 # ES = the resident segment, with DI set: the answer is complete
    pushw %cs
    popw %es
    iret
passOn:
    ljmp *%cs:multiplexHook+hookSavedOffset
    .size multiplexHandler, . - multiplexHandler

    .section .note.GNU-stack,"",@progbits
