# The interrupt hooks and the pop-up trigger of the resident copy.
#
# The keyboard handler turns the hotkey into popupRequest; the vertical-sync and idle handlers open the window
# (runPopup, popup.S) at the first moment safeToPopUp allows; the CRT BIOS and timer BIOS handlers keep the
# busy bytes and display flags the test reads. Every handler is entered as an interrupt (IF = 0), calls the
# handler it replaced as an interrupt would (FLAGS pushed, far call through its HookTable entry), and works on
# the ResidentBlock of its own segment through CS: overrides. Outside a pop-up each one runs on the stack of
# the code it interrupted and pushes only a few words there.
#
# What each hands back: the keyboard and vertical-sync handlers are hardware interrupts and return every
# register and flag as they found them; the BIOS and idle handlers are services and return the registers
# the previous handler left, with the flags their caller had (the IRET frame's).

    .code16
    .arch i8086

#include "resident/residentblock.inc"

    # The BIOS work area (segment 0000h): the key buffer's pointers and count, the shift-key state.
    .equ keyBufHead, 0x0524
    .equ keyBufTail, 0x0526
    .equ keyBufCount, 0x0528
    .equ shiftState, 0x053A
    # The master 8259A: command port (OCW3 0Bh, then a read gives the in-service register), mask register.
    .equ picCommand, 0x00
    .equ picMask, 0x02
    .equ picReadInService, 0x0B
    .equ irq2Bit, 0x04
    # Any write here lets the CRT raise the next vertical-sync interrupt.
    .equ vsyncArmPort, 0x64
    # CRT BIOS functions whose effect the trigger keeps track of.
    .equ crtDisplayOn, 0x0C
    .equ crtDisplayOff, 0x0D
    .equ crtCursorOn, 0x11
    .equ crtCursorOff, 0x12

    .text

# keyboardHandler (INT 09h, the keyboard's IRQ 1). Adds: the hotkey held asks for the window and its key codes
# are dropped; in continuous mode the next key that stores a code ends the request and is dropped too.
#   in: an interrupt frame; out: nothing; kept: every register and flag.
    .globl keyboardHandler
    .type keyboardHandler, @function
keyboardHandler:
    pushw %ax
    pushw %ds
    xorw %ax, %ax
    movw %ax, %ds
    movw keyBufHead, %ax
    movw %ax, %cs:keyBufSave
    movw keyBufTail, %ax
    movw %ax, %cs:keyBufTailSave
    movb keyBufCount, %al
    movb %al, %cs:keyBufCountSave
    pushf
    lcall *%cs:keyboardHook+hookSavedOffset
    xorw %ax, %ax               # the BIOS reads the key; the work area is read again after it
    movw %ax, %ds
    movb %cs:enabled, %al
    andb %cs:displayOn, %al
    jz 3f                       # switched off, or the text display off: the key is the program's
    call hotkeyHeld
    jnz 1f
    call restoreKeyBuffer
    movb $flagOn, %cs:popupRequest
    jmp 4f
1:  movb %cs:popupRequest, %al
    andb %cs:continuous, %al
    jz 3f                       # momentary, or nothing asked for: the request ends with the hotkey
    movb keyBufCount, %al       # releases and shift keys store no code and leave the window open
    cmpb %cs:keyBufCountSave, %al
    je 4f
    call restoreKeyBuffer
3:  movb $flagOff, %cs:popupRequest
4:  popw %ds
    popw %ax
    iret
    .size keyboardHandler, . - keyboardHandler

# hotkeyHeld: the hotkey's key is down, and of the shift keys compared exactly those it names.
#   in: DS = 0000h; out: ZF set when held; kept: every register but AX.
    .type hotkeyHeld, @function
hotkeyHeld:
    pushw %bx
    movw %cs:keyStateAddress, %bx
    movb (%bx), %al
    testb %cs:keyMask, %al
    jz 1f
    movb shiftState, %al
    andb %cs:shiftMask, %al
    cmpb %cs:shiftValue, %al
    popw %bx
    ret
1:  orb $1, %al                # the key is up: ZF clears
    popw %bx
    ret
    .size hotkeyHeld, . - hotkeyHeld

# restoreKeyBuffer: drops whatever the BIOS stored in the key buffer during this interrupt.
#   in: DS = 0000h; kept: every register but AX.
    .type restoreKeyBuffer, @function
restoreKeyBuffer:
    movw %cs:keyBufSave, %ax
    movw %ax, keyBufHead
    movw %cs:keyBufTailSave, %ax
    movw %ax, keyBufTail
    movb %cs:keyBufCountSave, %al
    movb %al, keyBufCount
    ret
    .size restoreKeyBuffer, . - restoreKeyBuffer

# vsyncHandler (INT 0Ah, the vertical sync's IRQ 2). Adds: a standing request opens the window here when it
# is safe, and the next vertical sync is armed; while Windows runs or the hotkey is off it is left unarmed,
# and the interrupts stop until the hotkey is enabled or Windows ends.
#   in: an interrupt frame; out: nothing; kept: every register and flag.
    .globl vsyncHandler
    .type vsyncHandler, @function
vsyncHandler:
    pushf
    lcall *%cs:vsyncHook+hookSavedOffset
    cmpb $flagOff, %cs:windowsActive
    jne 2f
    cmpb $flagOff, %cs:enabled
    je 2f
    cmpb $flagOff, %cs:popupRequest
    je 1f
    call safeToPopUp
    jc 1f
    call runPopup
1:  call vsyncRearm
2:  iret
    .size vsyncHandler, . - vsyncHandler

# crtBiosHandler (INT 18h). Adds: the busy byte while the BIOS runs; displayOn after functions 0Ch and 0Dh;
# cursorShown after 11h and 12h unless the pop-up itself made the call; the next vertical sync armed.
#   in: the caller's registers for the BIOS; out: what the BIOS left; the caller's flags.
    .globl crtBiosHandler
    .type crtBiosHandler, @function
crtBiosHandler:
    movb $flagOn, %cs:crtBiosHook+hookBusy
    cmpb $crtDisplayOn, %ah
    jne 1f
    movb $flagOn, %cs:displayOn
1:  cmpb $crtDisplayOff, %ah
    jne 2f
    movb $flagOff, %cs:displayOn
2:  cmpb $flagOff, %cs:popupBusy
    jne 4f                      # the pop-up's own cursor calls must not change what it restores
    cmpb $crtCursorOn, %ah
    jne 3f
    movb $flagOn, %cs:cursorShown
3:  cmpb $crtCursorOff, %ah
    jne 4f
    movb $flagOff, %cs:cursorShown
4:  pushf
    lcall *%cs:crtBiosHook+hookSavedOffset
    movb $flagOff, %cs:crtBiosHook+hookBusy
    call vsyncRearm
    iret
    .size crtBiosHandler, . - crtBiosHandler

# timerBiosHandler (INT 1Ch). Adds: the busy byte while the timer BIOS runs, so no pop-up starts inside it.
#   in: the caller's registers; out: what the BIOS left; the caller's flags.
    .globl timerBiosHandler
    .type timerBiosHandler, @function
timerBiosHandler:
    movb $flagOn, %cs:timerBiosHook+hookBusy
    pushf
    lcall *%cs:timerBiosHook+hookSavedOffset
    movb $flagOff, %cs:timerBiosHook+hookBusy
    iret
    .size timerBiosHandler, . - timerBiosHandler

# idleHandler (INT 28h, DOS waiting for input). Adds: a standing request opens the window here when it is
# safe, InDOS disregarded (inIdle), also while Windows runs; after a pop-up the next vertical sync is armed.
#   in: the caller's registers; out: what the previous handler left; the caller's flags.
    .globl idleHandler
    .type idleHandler, @function
idleHandler:
    pushf
    lcall *%cs:idleHook+hookSavedOffset
    cmpb $flagOff, %cs:enabled
    je 2f
    cmpb $flagOff, %cs:popupRequest
    je 2f
    movb $flagOn, %cs:inIdle
    call safeToPopUp
    jc 1f
    call runPopup
    call vsyncRearm
1:  movb $flagOff, %cs:inIdle
2:  iret
    .size idleHandler, . - idleHandler

# safeToPopUp: whether a pop-up may start now. Not while one runs or this test itself is under way, while
# DOS handles a critical error or is inside a call (except at an idle point), while the master controller
# has an interrupt in service, or while the CRT or timer BIOS is in use.
#   in: nothing; out: CF clear when safe, set when not; kept: every register; the interrupt flag as it was.
    .globl safeToPopUp
    .type safeToPopUp, @function
safeToPopUp:
    cmpb $flagOff, %cs:testGuard
    jne 3f                      # a nested test answers no at once
    movb $flagOn, %cs:testGuard
    pushw %ax
    pushw %bx
    pushw %ds
    cmpb $flagOff, %cs:popupBusy
    jne 1f
    ldsw %cs:critErrPtr, %bx
    cmpb $0, (%bx)
    jne 1f
    ldsw %cs:inDosPtr, %bx
    cmpb $0, (%bx)
    je 4f
    cmpb $flagOff, %cs:inIdle
    je 1f
4:  pushf
    cli
    movb $picReadInService, %al
    outb %al, $picCommand
    inb $picCommand, %al
    popf
    orb %cs:crtBiosHook+hookBusy, %al
    orb %cs:timerBiosHook+hookBusy, %al
    negb %al                    # CF set unless the in-service register and both busy bytes are all 0
    jmp 2f
1:  stc
2:  popw %ds
    popw %bx
    popw %ax
    movb $flagOff, %cs:testGuard
    ret
3:  stc
    ret
    .size safeToPopUp, . - safeToPopUp

# vsyncRearm: lets the next vertical-sync interrupt come (IRQ 2 unmasked, the CRT armed), unless the hotkey
# is off or Windows runs.
#   in: nothing; out: nothing; kept: every register; the interrupt flag as it was.
    .globl vsyncRearm
    .type vsyncRearm, @function
vsyncRearm:
    cmpb $flagOff, %cs:enabled
    je 2f
    cmpb $flagOff, %cs:windowsActive
    jne 2f
    pushw %ax
    pushf
    cli
    inb $picMask, %al
    testb $irq2Bit, %al
    jz 1f
    andb $~irq2Bit, %al
    outb %al, $picMask
1:  popf
    outb %al, $vsyncArmPort
    popw %ax
2:  ret
    .size vsyncRearm, . - vsyncRearm

    .section .note.GNU-stack,"",@progbits
