# The working settings record and the option state: loaded from the defaults behind the marker in the
# program image and checked, the option state set to its initial values beside it,
# the three frame sets and their lookup by letter, and what a new resident copy's settings area is filled
# with. The record's and the settings area's offsets come from config/default.h (config/settings.inc), the
# copy's fields from resident/residentblock.h.

#include "transient.inc"
#include "config/displayform.inc"
#include "resident/residentblock.inc"
#include "config/settings.inc"

    .equ frameSetBytes, 2 * frameCellCount
    # The settings area's placement (followCursor to columnOffset) and attributes (frameAttr to the last
    # weekday), each filled from the record in one piece.
    .equ placementBytes, areaFrameChars - areaFollowCursor
    .equ attributeBytes, areaForm - areaFrameAttr

    # The record's placement bytes lie together, checked in one loop.
    .equ placementNumbers, 4
    .if settingsColumnOffset - settingsLine != placementNumbers - 1
    .error "the record's line, column and their offsets do not lie together"
    .endif

    .section .bss.settings,"aw",@nobits
    .globl settings
# settings: the working record of the run.
settings:
    .skip settingsRecordSize

    .section .bss.options,"aw",@nobits
    .balign 2
    .globl options
# options: the run's parse results that are not settings, in the real program's OptionState layout (each
# text a near offset).
options:
    .skip optionStateSize

    .section .rodata.default,"a",@progbits
    .globl frameSets
# frameSets: six text cells each (horizontal, vertical, top-left, top-right, bottom-left, bottom-right), in
# the order of the letters f, r, s.
frameSets:
    .word 0x95, 0x96, 0x98, 0x99, 0x9A, 0x9B    # Formal: square corners
    .word 0x95, 0x96, 0x9C, 0x9D, 0x9E, 0x9F    # Round
    .word 0x20, 0x20, 0x20, 0x20, 0x20, 0x20    # Space: a frame of blanks

    .section .text.default,"ax",@progbits
    .globl frameSet
    .globl loadDefaults
    .globl fillCopyArea
    .globl loadSettings
    .globl fillCopySettings

    .equ initialStrategy, 0x41          # -U's strategy unless given: best fit, upper memory only
    .equ blank, 0x20

# loadSettings: the option state set to its initial values (all clear, the prefix two blanks, the memory
# strategy best fit in upper memory only) and the working record loaded from the defaults.
#   In:    nothing.
#   Out:   AX = 0, or FFFFh when the stored record holds a value the parsers never produce; settings,
#          options. CX, DX changed.
#   Calls: loadDefaults.
    .type loadSettings, @function
loadSettings:
    pushw %di
    movw $options, %di
    movw $optionStateSize, %cx
    xorb %al, %al
    rep stosb
    movw $blank << 8 | blank, options + optionPrefix
    movw $initialStrategy, options + optionMemoryStrategy
    popw %di
    jmp loadDefaults
    .size loadSettings, . - loadSettings

# fillCopySettings: fillCopyArea with the -S flag of the option state.
#   In:    [SP + 2] = the settings area.
#   Out:   the area. AX, CX, DX changed.
#   Calls: fillCopyArea.
    .type fillCopySettings, @function
fillCopySettings:
    pushw %bp
    movw %sp, %bp
    movb options + optionToggleWanted, %al
    xorb %ah, %ah
    pushw %ax
    pushw 4(%bp)
    call fillCopyArea
    movw %bp, %sp
    popw %bp
    ret
    .size fillCopySettings, . - fillCopySettings

# frameSet: the frame set a letter names.
#   In:    [SP + 2] = the letter (low byte).
#   Out:   AX = the set's first cell, 0 for a letter that names none. DX changed.
#   Calls: findFrameSet.
    .type frameSet, @function
frameSet:
    pushw %bp
    movw %sp, %bp
    movb 4(%bp), %al
    call findFrameSet
    popw %bp
    ret
    .size frameSet, . - frameSet

# findFrameSet: frameSet's lookup.
#   In:    AL = the letter.
#   Out:   AX = the set's first cell, or 0; ZF set for 0. DX changed.
findFrameSet:
    movw $frameSets, %dx
    cmpb $'f', %al
    je 1f
    addw $frameSetBytes, %dx
    cmpb $'r', %al
    je 1f
    addw $frameSetBytes, %dx
    cmpb $'s', %al
    je 1f
    xorw %dx, %dx
1:  movw %dx, %ax
    testw %ax, %ax
    ret

# loadDefaults: the working record from the stored defaults behind the marker, checked against what the
# parsers keep: form 1 to formCount, a frame letter with a set, line, column and their offsets at most
# placementLimit, message level at most highestLevel, scan code at most highestScanCode. An edited
# program file may hold anything there; the window code, the report and the form lookup would read outside
# their tables.
#   In:    nothing.
#   Out:   AX = 0 for a sound record, FFFFh otherwise (the record is loaded either way). CX, DX changed.
#   Calls: findFrameSet.
    .type loadDefaults, @function
loadDefaults:
    pushw %si
    pushw %di
    movw $layoutDefaultsMarker + defaultsMarkerSize, %si
    movw $settings, %di
    movw $settingsRecordSize / 2, %cx
    rep movsw
    movb settings + settingsForm, %al
    decb %al                            # form 0 wraps to FFh and fails with the ones past formCount
    cmpb $formCount - 1, %al
    ja 8f
    movb settings + settingsFrameType, %al
    call findFrameSet
    jz 8f
    movw $settings + settingsLine, %si
    movw $placementNumbers, %cx
1:  lodsb
    cmpb $placementLimit, %al
    ja 8f
    loop 1b
    cmpb $highestLevel, settings + settingsMessageLevel
    ja 8f
    cmpb $highestScanCode, settings + settingsScanCode
    ja 8f
    xorw %ax, %ax
    jmp 9f
8:  movw $0xFFFF, %ax
9:  popw %di
    popw %si
    ret
    .size loadDefaults, . - loadDefaults

# fillCopyArea: a new resident copy's settings area filled from the working record: the hotkey, enabled
# unless -S was given; the display form the record names; the placement; the attributes; the frame set of
# the record's letter (loadDefaults and the parsers leave only a form number and a letter that name one).
#   In:    [SP + 2] = the settings area, [SP + 4] = the -S flag (low byte; 00h no).
#   Out:   AX, CX, DX changed.
#   Calls: findFrameSet.
    .type fillCopyArea, @function
fillCopyArea:
    pushw %bp
    movw %sp, %bp
    pushw %si
    pushw %di
    pushw %bx
    movw 4(%bp), %bx                    # BX: the settings area
    movw $settings + settingsHotkey, %si
    leaw areaHotkey(%bx), %di
    movw $hotkeyRecordSize / 2, %cx
    rep movsw
    movb $flagOn, %al
    cmpb $0, 6(%bp)
    je 1f
    movb $flagOff, %al
1:  movb %al, areaEnabled(%bx)
    movb settings + settingsForm, %al
    decb %al
    movb $displayFormSize, %cl
    mulb %cl
    addw $displayForms, %ax
    movw %ax, %si                       # SI: form n, n - 1 records into the table
    leaw areaForm(%bx), %di
    movw $displayFormSize / 2, %cx
    rep movsw
    movw $settings + settingsFollowCursor, %si
    leaw areaFollowCursor(%bx), %di
    movw $placementBytes, %cx
    rep movsb
    movw $settings + settingsFrameAttr, %si
    leaw areaFrameAttr(%bx), %di
    movw $attributeBytes, %cx
    rep movsb
    movb settings + settingsFrameType, %al
    call findFrameSet
    movw %ax, %si
    leaw areaFrameChars(%bx), %di
    movw $frameCellCount, %cx
    rep movsw
    popw %bx
    popw %di
    popw %si
    popw %bp
    ret
    .size fillCopyArea, . - fillCopyArea

    .section .note.GNU-stack,"",@progbits
