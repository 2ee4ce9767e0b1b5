# The resident copy as the transient program talks to it: the multiplex call under the copy's ID, the
# copy's message level, the far pointers into its settings area, its hotkey's state, whether its version
# is the own and whether it can be released, and for a new copy the first free multiplex ID and whether
# Windows runs. Then the new copy's installation and residency: its fields from the machine, its hooks,
# its label in the PSP, and the end that leaves it resident. The settings area's offsets come from
# config/default.h (config/settings.inc), the own image's fields and the hook table's from
# resident/residentblock.h.

#include "transient.inc"
#include "resident/residentblock.inc"
#include "config/settings.inc"
#include "config/displayform.inc"
#include "command/main_texts.inc"
#include "command/tsrmain_texts.inc"

    # The copy's multiplex functions that these routines use.
    .equ copyHotkeyState, 0x02
    .equ copyMessageLevel, 0x05
    .equ copySettingsArea, 0x11
    .equ copyHookTable, 0x01
    .equ copyVersionText, 0x10
    .equ copyHotkeyOff, 0x03
    .equ copyHotkeyOn, 0x04
    .equ firstId, 0xC0
    .equ masterMaskPort, 0x02
    .equ vsyncMaskBit, 0x04
    .equ vsyncArmPort, 0x64
    # DOS's work area: the console's byte for whether the cursor is shown.
    .equ dosWorkSegment, 0x0060
    .equ cursorShownByte, 0x011B
    # A PSP's fields and a memory block's header.
    .equ pspEnvironment, 0x2C
    .equ pspTailLength, 0x80
    .equ pspTail, 0x81
    .equ mcbOwner, 1
    .equ carriageReturn, 0x0D

    .section .text.tsrmain,"ax",@progbits
    .globl multiplexCall
    .globl multiplex
    .globl askInstalled
    .globl readCopyLevel
    .globl readCopyPointers
    .globl copyHotkeyEnabled
    .globl findFreeId
    .globl windowsRunning
    .globl versionDiffers
    .globl canRelease
    .globl toggleHotkey
    .globl writeChanges
    .globl releaseCopy
    .globl installCopy
    .globl setCopyLabel
    .globl goResident

# multiplexCall: INT 2Fh with AH = an ID, AL = a function and CX, and the registers that come back.
#   In:    [SP + 2] = the ID (low byte), [SP + 4] = the function (low byte), [SP + 6] = CX,
#          [SP + 8] = where the answer goes: four words, AX, CX, DI and ES as they came back.
#   Out:   AX = the AX that came back; the answer. CX, DX changed.
#   Calls: multiplexInto.
    .type multiplexCall, @function
multiplexCall:
    pushw %bp
    movw %sp, %bp
    movb 4(%bp), %ah
    movb 6(%bp), %al
    movw 8(%bp), %cx
    movw 10(%bp), %dx
    call multiplexInto
    popw %bp
    ret
    .size multiplexCall, . - multiplexCall

# multiplex: multiplexCall under copyId, the copy found or being installed.
#   In:    [SP + 2] = the function (low byte), [SP + 4] = CX, [SP + 6] = where the answer goes (as for
#          multiplexCall).
#   Out:   AX = the AX that came back; the answer. CX, DX changed.
#   Calls: multiplexInto.
    .type multiplex, @function
multiplex:
    pushw %bp
    movw %sp, %bp
    movb copyId, %ah
    movb 4(%bp), %al
    movw 6(%bp), %cx
    movw 8(%bp), %dx
    call multiplexInto
    popw %bp
    ret
    .size multiplex, . - multiplex

# multiplexInto: interruptMultiplex, the registers that come back written to an answer.
#   In:    AH = the ID, AL = the function, CX; DX = the answer: four words, AX, CX, DI and ES.
#   Out:   AX = the AX that came back. CX, DX changed.
#   Calls: interruptMultiplex.
multiplexInto:
    pushw %bx
    pushw %di
    pushw %es
    movw %dx, %bx
    call interruptMultiplex
    movw %ax, (%bx)
    movw %cx, 2(%bx)
    movw %di, 4(%bx)
    movw %es, 6(%bx)
    popw %es
    popw %di
    popw %bx
    ret

# interruptMultiplex: INT 2Fh, with what a handler in the chain may change beyond its answer kept.
#   In:    AX, CX as INT 2Fh takes them.
#   Out:   AX, CX, DX, DI and ES as the handlers leave them.
interruptMultiplex:
    pushw %bx
    pushw %si
    pushw %bp
    pushw %ds
    int $0x2F
    popw %ds
    popw %bp
    popw %si
    popw %bx
    cld
    ret

# askInstalled: function 00h under an ID, whether somebody answers there (the module's helper; findCopy in
# command/main.S uses it too).
#   In:    BL = the ID.
#   Out:   AL = the answer, 00h when nobody is installed under the ID; ES:DI and the rest as
#          interruptMultiplex leaves them.
askInstalled:
    movb %bl, %ah
    xorb %al, %al
    xorw %cx, %cx
    jmp interruptMultiplex

# copyMultiplex: interruptMultiplex under copyId.
#   In:    AL = the function, CX.
#   Out:   as interruptMultiplex.
copyMultiplex:
    movb copyId, %ah
    jmp interruptMultiplex

# readCopyLevel: the copy's message level, 0 to highestLevel: a stored value above that counts as 0 and is
# written back as 0. It becomes the run's messageLevel as well.
#   In:    nothing.
#   Out:   AX = the level; settings' messageLevel. CX, DX changed.
#   Calls: copyMultiplex.
    .type readCopyLevel, @function
readCopyLevel:
    pushw %di
    pushw %es
    movb $copyMessageLevel, %al
    call copyMultiplex
    xorb %ch, %ch
    cmpb $highestLevel, %cl
    jbe 1f
    xorw %cx, %cx
1:  movb %cl, settings + settingsMessageLevel
    pushw %cx
    movb $copyMessageLevel, %al
    call copyMultiplex
    popw %ax
    popw %es
    popw %di
    ret
    .size readCopyLevel, . - readCopyLevel

# readCopyPointers: copyPlacement, copyFrame, copyAttributes, copyForm and copyHotkey into the copy's
# settings area, which its multiplex function 11h gives as ES:DI.
#   In:    nothing.
#   Out:   the five pointers (each a segment word, then an offset word). AX, CX, DX changed.
#   Calls: copyMultiplex.
    .type readCopyPointers, @function
readCopyPointers:
    pushw %di
    pushw %es
    movb $copySettingsArea, %al
    call copyMultiplex
    movw %es, %ax
    movw %ax, copyPlacement
    movw %ax, copyFrame
    movw %ax, copyAttributes
    movw %ax, copyForm
    movw %ax, copyHotkey
    movw %di, copyPlacement + 2
    leaw areaFrameChars(%di), %ax
    movw %ax, copyFrame + 2
    leaw areaFrameAttr(%di), %ax
    movw %ax, copyAttributes + 2
    leaw areaForm(%di), %ax
    movw %ax, copyForm + 2
    leaw areaHotkey(%di), %ax
    movw %ax, copyHotkey + 2
    popw %es
    popw %di
    ret
    .size readCopyPointers, . - readCopyPointers

# copyHotkeyEnabled: the copy's multiplex function 02h, its hotkey's enabled byte.
#   In:    nothing.
#   Out:   AX = the byte (AH 0). CX, DX changed.
#   Calls: copyMultiplex.
    .type copyHotkeyEnabled, @function
copyHotkeyEnabled:
    pushw %di
    pushw %es
    movb $copyHotkeyState, %al
    call copyMultiplex
    xorb %ah, %ah
    popw %es
    popw %di
    ret
    .size copyHotkeyEnabled, . - copyHotkeyEnabled

# findFreeId: the first multiplex ID from C0h up that nobody answers (AL 0 to function 00h), written into
# the own image's multiplexId.
#   In:    nothing.
#   Out:   AX = the ID, 0 when all are taken; the image's multiplexId. CX, DX changed.
#   Calls: askInstalled.
    .type findFreeId, @function
findFreeId:
    pushw %bx
    pushw %di
    pushw %es
    movw $firstId, %bx
1:  call askInstalled
    testb %al, %al
    jz 2f
    incb %bl
    jnz 1b
    xorw %ax, %ax
    jmp 3f
2:  movw residentSegment, %es
    movb %bl, %es:multiplexId
    movw %bx, %ax
3:  popw %es
    popw %di
    popw %bx
    ret
    .size findFreeId, . - findFreeId

# windowsRunning: whether Windows runs: in enhanced mode INT 2Fh 1600h answers AL other than 00h and 80h;
# in real or standard mode 4680h answers AX 0.
#   In:    nothing.
#   Out:   AX = FFFFh when it runs, else 0. CX, DX changed.
#   Calls: interruptMultiplex.
    .type windowsRunning, @function
windowsRunning:
    pushw %di
    pushw %es
    xorw %cx, %cx
    movw $0x1600, %ax
    call interruptMultiplex
    testb $0x7F, %al
    jnz 1f
    xorw %cx, %cx
    movw $0x4680, %ax
    call interruptMultiplex
    testw %ax, %ax
    jz 1f
    xorw %ax, %ax
    jmp 2f
1:  movw $0xFFFF, %ax
2:  popw %es
    popw %di
    ret
    .size windowsRunning, . - windowsRunning

# versionDiffers: whether the copy's version text (multiplex function 10h, at ES:DI) differs from the own
# image's.
#   In:    nothing.
#   Out:   AX = 0 when the two are equal, FFFFh otherwise. CX, DX changed.
#   Calls: copyMultiplex.
    .type versionDiffers, @function
versionDiffers:
    pushw %si
    pushw %di
    pushw %ds
    pushw %es
    movb $copyVersionText, %al
    call copyMultiplex
    movw residentSegment, %ds
    movw $versionText, %si
1:  lodsb
    cmpb %es:(%di), %al
    jne 2f
    incw %di
    testb %al, %al
    jnz 1b
    xorw %ax, %ax
    jmp 3f
2:  movw $0xFFFF, %ax
3:  popw %es
    popw %ds
    popw %di
    popw %si
    ret
    .size versionDiffers, . - versionDiffers

# canRelease: whether every vector that the copy hooked still points into its segment, so that putting the
# saved vectors back unhooks nobody who came after it. The copy's multiplex function 01h gives its segment
# and hook table as ES:DI: two groups of entries, each closed by hookTableMark, the first followed by the
# saved interrupt mask.
#   In:    nothing.
#   Out:   AX = 0 when it can, FFFFh otherwise. CX, DX changed.
#   Calls: copyMultiplex, checkHookGroup.
    .type canRelease, @function
canRelease:
    pushw %bx
    pushw %di
    pushw %es
    movb $copyHookTable, %al
    call copyMultiplex
    xorw %dx, %dx
    call checkHookGroup
    addw $hookSeparatorSize, %di
    call checkHookGroup
    movw %dx, %ax
    popw %es
    popw %di
    popw %bx
    ret
    .size canRelease, . - canRelease

# checkHookGroup: canRelease's walk over one group of hook entries.
#   In:    ES:DI = the group's first entry; DX = FFFFh when a foreign vector was seen already, else 0.
#   Out:   DI = the group's closing mark; DX = FFFFh when any vector of the group points outside ES.
#          AX, BX changed.
checkHookGroup:
    pushw %ds
    xorw %ax, %ax
    movw %ax, %ds
1:  movb %es:hookNumber(%di), %al
    cmpb $hookTableMark, %al
    je 3f
    movw %ax, %bx
    shlw $2, %bx
    movw 2(%bx), %bx
    movw %es, %ax
    cmpw %ax, %bx
    je 2f
    movw $0xFFFF, %dx
2:  xorw %ax, %ax
    addw $hookEntrySize, %di
    jmp 1b
3:  popw %ds
    ret

# toggleHotkey: switches the copy's hotkey to the opposite of its enabled byte (at copyHotkey) through the
# copy's multiplex function 03h (off) or 04h (on), and notes hotkeyToggled in outcomeFlags.
#   In:    nothing.
#   Out:   AX = the message for the new state, its %s the hotkey's name; outcomeFlags. CX, DX changed.
#   Calls: copyMultiplex.
    .type toggleHotkey, @function
toggleHotkey:
    pushw %di
    pushw %es
    movw copyHotkey + farPtrSegment, %es
    movw copyHotkey + farPtrOffset, %di
    movw $hotkeySwitchedOn, %dx
    movb $copyHotkeyOn, %al
    cmpb $0, %es:hotkeyEnabled(%di)
    je 1f
    movw $hotkeySwitchedOff, %dx
    movb $copyHotkeyOff, %al
1:  pushw %dx
    xorw %cx, %cx
    call copyMultiplex
    orb $hotkeyToggledFlag, outcomeFlags
    popw %ax
    popw %es
    popw %di
    ret
    .size toggleHotkey, . - toggleHotkey


# writeChanges: each setting given on the command line written into the copy through the far pointers into
# its settings area, settingsChanged noted in outcomeFlags for each. The changes table says where each goes.
#   In:    nothing.
#   Out:   the copy's settings area; outcomeFlags. AX, CX, DX changed.
#   Calls: frameSet.
    .type writeChanges, @function
writeChanges:
    pushw %bx
    pushw %si
    pushw %di
    pushw %bp
    pushw %es
    movb settings + settingsFrameType, %al
    xorb %ah, %ah
    pushw %ax
    call frameSet
    popw %cx
    movw %ax, %bp
    movb settings + settingsForm, %al
    decb %al
    movb $displayFormSize, %dl
    mulb %dl
    addw $displayForms, %ax
    movw %ax, %dx
    movw $changes, %bx
1:  movb changeGiven(%bx), %al
    cmpb $changesEnd, %al
    je 4f
    xorb %ah, %ah
    movw %ax, %si
    cmpb $0, options(%si)
    je 3f
    movw changeTo(%bx), %si
    movw farPtrSegment(%si), %es
    movw farPtrOffset(%si), %di
    movb changeAt(%bx), %al
    xorb %ah, %ah
    addw %ax, %di
    movw changeFrom(%bx), %si
    cmpw $fromForm, %si
    jne 2f
    movw %dx, %si
2:  cmpw $fromFrameSet, %si
    jne 5f
    movw %bp, %si
5:  movw changeLength(%bx), %cx
    rep movsb
    orb $settingsChangedFlag, outcomeFlags
3:  addw $changeSize, %bx
    jmp 1b
4:  popw %es
    popw %bp
    popw %di
    popw %si
    popw %bx
    ret
    .size writeChanges, . - writeChanges

    # One change: the option's given byte, where in the copy (a far pointer variable and an offset from
    # it), where from, and how many bytes. The form and the frame set are found for the settings at hand.
    .equ changeGiven, 0
    .equ changeAt, 1
    .equ changeTo, 2
    .equ changeFrom, 4
    .equ changeLength, 6
    .equ changeSize, 8
    .equ changesEnd, 0xFF
    .equ fromForm, 0
    .equ fromFrameSet, 1
    .macro change given, to, at, from, length
    .byte \given, \at
    .word \to, \from, \length
    .endm


# releaseCopy: switches the copy off, puts back the vectors it hooked and the interrupt mask it found, and
# frees its memory. The first group of the hook table (multiplex function 01h) is written straight into the
# vector table with interrupts off and the vertical sync masked, the mask then restored; the second goes back
# through DOS. The copy's PSP lies 10h paragraphs below its segment.
#   In:    nothing.
#   Out:   AX = 0, or FFFFh when DOS refuses to free the copy (it is then unhooked and off). CX, DX changed.
#   Calls: copyMultiplex, freeKeptEnvironment.
    .type releaseCopy, @function
releaseCopy:
    pushw %bx
    pushw %si
    pushw %di
    pushw %ds
    pushw %es
    movb $copyHotkeyOff, %al
    xorw %cx, %cx
    call copyMultiplex
    movb $copyHookTable, %al
    xorw %cx, %cx
    call copyMultiplex
    cli
    inb $masterMaskPort, %al
    orb $vsyncMaskBit, %al
    outb %al, $masterMaskPort
    xorw %ax, %ax
    movw %ax, %ds
1:  movb %es:hookNumber(%di), %al
    cmpb $hookTableMark, %al
    je 2f
    movw %ax, %bx
    shlw $2, %bx
    movw %es:hookSavedOffset(%di), %si
    movw %si, (%bx)
    movw %es:hookSavedSegment(%di), %si
    movw %si, 2(%bx)
    addw $hookEntrySize, %di
    jmp 1b
2:  movb %es:hookMaskAfterMark(%di), %al
    outb %al, $masterMaskPort
    sti
    addw $hookSeparatorSize, %di
3:  movb %es:hookNumber(%di), %al
    cmpb $hookTableMark, %al
    je 4f
    movb $0x25, %ah
    movw %es:hookSavedSegment(%di), %ds
    movw %es:hookSavedOffset(%di), %dx
    int $0x21
    addw $hookEntrySize, %di
    jmp 3b
4:  movw %sp, %bx
    movw %ss:2(%bx), %ds
    movw %es, %bx
    subw $0x10, %bx
    pushw %bx
    call freeKeptEnvironment
    popw %cx
    movw %bx, %es
    movb $0x49, %ah
    int $0x21
    sbbw %ax, %ax
    popw %es
    popw %ds
    popw %di
    popw %si
    popw %bx
    ret
    .size releaseCopy, . - releaseCopy

# installCopy: makes the filled resident image at residentSegment live. Its machine-dependent fields first:
# the conversion service's ID, whether Windows runs, the InDOS flag's address and the critical-error flag's
# just below it. Then each vector of the hook table's second group saved through DOS and pointed at the
# copy; the first group's written straight into the vector table with interrupts off and the vertical sync
# masked, the mask found saved in the table and put back with the vertical sync unmasked; the vertical
# sync armed. Last the cursor is switched on through the console, and off again when it was off: the copy
# now watches INT 18h, so its cursorShown ends as the cursor really is. Each vector is saved before it is
# pointed at the copy.
#   In:    nothing.
#   Out:   the copy's fields and hook table, the six vectors, the interrupt mask. AX, CX, DX changed.
#   Calls: findCopy (command/main.S), windowsRunning.
    .type installCopy, @function
installCopy:
    pushw %bx
    pushw %si
    pushw %ds
    pushw %es
    pushw $conversionSignature
    call findCopy
    popw %cx
    movw residentSegment, %es
    movb %al, %es:convServiceId
    call windowsRunning
    movb %al, %es:windowsActive
    movb $0x34, %ah
    int $0x21
    movw %es, %dx
    movw residentSegment, %es
    movw %bx, %es:inDosPtr + farAddressOffset
    movw %dx, %es:inDosPtr + farAddressSegment
    decw %bx
    movw %bx, %es:critErrPtr + farAddressOffset
    movw %dx, %es:critErrPtr + farAddressSegment
    movw %es, %ax
    movw %ax, %ds                       # DS: the copy, whose handlers DOS's 25h takes at DS:DX
    movw $hookGroup2, %si
1:  movb hookNumber(%si), %al
    cmpb $hookTableMark, %al
    je 2f
    movb $0x35, %ah
    int $0x21
    movw %bx, hookSavedOffset(%si)
    movw %es, hookSavedSegment(%si)
    movb hookNumber(%si), %al
    movb $0x25, %ah
    movw hookHandler(%si), %dx
    int $0x21
    addw $hookEntrySize, %si
    jmp 1b
2:  xorw %ax, %ax
    movw %ax, %es                       # ES: the vector table
    cli
    inb $masterMaskPort, %al
    movb %al, savedMask
    orb $vsyncMaskBit, %al
    outb %al, $masterMaskPort
    movw $hookGroup1, %si
3:  movb hookNumber(%si), %bl
    cmpb $hookTableMark, %bl
    je 4f
    xorb %bh, %bh
    shlw $2, %bx
    movw %es:(%bx), %ax
    movw %ax, hookSavedOffset(%si)
    movw %es:2(%bx), %ax
    movw %ax, hookSavedSegment(%si)
    movw hookHandler(%si), %ax
    movw %ax, %es:(%bx)
    movw %ds, %es:2(%bx)
    addw $hookEntrySize, %si
    jmp 3b
4:  movb savedMask, %al
    andb $~vsyncMaskBit, %al
    outb %al, $masterMaskPort
    sti
    xorb %al, %al
    outb %al, $vsyncArmPort
    movw %ss, %ax
    movw %ax, %ds
    movw $dosWorkSegment, %ax
    movw %ax, %es
    movb %es:cursorShownByte, %bl
    movw $cursorOn, %dx
    movb $0x09, %ah
    int $0x21
    testb %bl, %bl
    jnz 5f
    movw $cursorOff, %dx
    movb $0x09, %ah
    int $0x21
5:  popw %es
    popw %ds
    popw %si
    popw %bx
    ret
    .size installCopy, . - installCopy

# setCopyLabel: labels the copy's PSP command tail with the program's name and the hotkey's state
# ("TOKIPOP -> Working" or "-> Sleeping", as the copy answers its multiplex function 02h), its length
# before it and a CR behind it, for memory listings to show. The copy is the one found or, when none
# answered, the one being installed at pspSegment.
#   In:    nothing.
#   Out:   the PSP's command tail. AX, CX, DX changed.
#   Calls: copyHotkeyEnabled, copyText (runtime/files.S).
    .type setCopyLabel, @function
setCopyLabel:
    pushw %si
    pushw %di
    pushw %es
    call copyHotkeyEnabled
    movw $labelWorking, %dx
    testb %al, %al
    jnz 1f
    movw $labelSleeping, %dx
1:  movw copyPsp, %es
    cmpb $0, notResident
    je 2f
    movw pspSegment, %es
2:  movw $pspTail, %di
    movw $programName, %si
    call copyText
    movw $labelArrow, %si
    call copyText
    movw %dx, %si
    call copyText
    movb $carriageReturn, %es:(%di)
    subw $pspTail, %di
    movw %di, %ax
    movb %al, %es:pspTailLength
    popw %es
    popw %di
    popw %si
    ret
    .size setCopyLabel, . - setCopyLabel

# goResident: leaves the copy resident and ends the process with exit code 0. The environment block is
# freed unless placement moved the copy over it. A copy left in conventional memory closes the standard
# handles 0-2 and keeps its keepSize paragraphs through DOS's 31h; one copied into an upper memory block
# is made that block's owner and the program ends through 4Ch, its own memory freed.
#   In:    nothing.
#   Out:   does not return.
    .type goResident, @function
goResident:
    cmpb $0, environmentAbsorbed
    jne 1f
    movw pspSegment, %es
    movw %es:pspEnvironment, %es
    movb $0x49, %ah
    int $0x21
1:  cmpb $0, placedInUmb
    jne 3f
    xorw %bx, %bx
2:  movb $0x3E, %ah
    int $0x21
    incw %bx
    cmpw $3, %bx
    jb 2b
    movw keepSize, %dx
    movw $0x3100, %ax
    int $0x21
3:  movw pspSegment, %ax
    movw %ax, %dx
    decw %ax
    movw %ax, %es
    movw %dx, %es:mcbOwner
    movw $0x4C00, %ax
    int $0x21
    .size goResident, . - goResident

    .section .rodata.tsrmain,"a",@progbits
changes:
    change optionHotkeyGiven, copyHotkey, hotkeyScanCode, settings+settingsScanCode, hotkeyRecordSize-hotkeyScanCode
    change optionModeGiven, copyHotkey, hotkeyContinuous, settings+settingsContinuous, 1
    change optionFormGiven, copyForm, 0, fromForm, displayFormSize
    change optionFollowGiven, copyPlacement, 0, settings+settingsFollowCursor, 1
    change optionLineGiven, copyPlacement, areaLine-areaFollowCursor, settings+settingsLine, 2
    change optionColumnGiven, copyPlacement, areaColumn-areaFollowCursor, settings+settingsColumn, 2
    change optionTextAttrGiven, copyAttributes, areaTextAttr-areaFrameAttr, settings+settingsTextAttr, 1
    change optionFrameAttrGiven, copyAttributes, 0, settings+settingsFrameAttr, 1
    change optionFrameTypeGiven, copyFrame, 0, fromFrameSet, frameCellCount*2
    .byte changesEnd

    .section .rodata.tsrmain,"a",@progbits
hotkeySwitchedOff:
    hotkeySwitchedOffText
    .byte 0
hotkeySwitchedOn:
    hotkeySwitchedOnText
    .byte 0
    texts labelArrow, labelWorking, labelSleeping, conversionSignature, cursorOn, cursorOff

    .section .note.GNU-stack,"",@progbits
