# The pop-up: a framed window laid out by the current form, kept up to date while the hotkey asks for it,
# and the screen under it put back cell for cell. runPopup runs inside the vertical-sync or idle handler,
# on the private stack, with interrupts enabled; the cell encoding here is shared with the fields.
#
# From the switch to the private stack on, the pop-up's routines live by these rules unless they say
# otherwise: DS = CS (the ResidentBlock), DF = 0, and from openWindow on ES = the text character plane.
# A cell is a byte offset valid in both text planes; the attribute plane lies attrPlaneOffset bytes
# further on from the character plane's segment, so ES reaches both. A routine keeps every register its
# comment does not name under Out, and may change the status flags unless it says what they hold.

    .code16
    .arch i8086

#include "resident/residentblock.inc"

    .equ textPlane, 0xA000
    .equ attrPlaneOffset, 0x2000        # A200h:cell as seen from A000h
    .equ screenColumns, 80
    .equ rowBytes, 2 * screenColumns
    .equ blankCell, 0x0020
    .equ rightHalfBit, 0x80             # in the low byte of a double-width character's right cell

    # The frame cell words in frameChars, as byte offsets.
    .equ horizontal, 0
    .equ vertical, 2
    .equ topLeft, 4                     # topRight follows
    .equ bottomLeft, 8                  # bottomRight follows

    # DOS work bytes: the function-key line is shown; the last row of the scroll area.
    .equ dosWorkSegment, 0x0060
    .equ fkeyLineShown, 0x0111
    .equ lastScrollRow, 0x0112

    # The text GDC, and port 5Fh, whose every write (of any value) is a fixed short bus delay.
    .equ gdcStatus, 0x60
    .equ gdcCommandData, 0x62           # commands written, answers read
    .equ gdcDataReady, 0x01
    .equ gdcFifoEmpty, 0x04
    .equ gdcReadCursor, 0xE0            # answers five bytes: the cursor's word address, then three more
    .equ busDelayPort, 0x5F
    # About 2.5 ms, each write with its loop instruction: bridges a held hotkey's repeat, a break code and the
    # make code about 1 ms after it.
    .equ requestGoneWait, 2048

    .equ crtBios, 0x18
    .equ crtCursorOn, 0x11
    .equ crtCursorOff, 0x12
    .equ dosInterrupt, 0x21
    .equ dosSetVector, 0x25
    .equ dosGetDate, 0x2A
    .equ dosGetTime, 0x2C
    .equ dosGetVector, 0x35
    .equ multiplexInterrupt, 0x2F
    .equ convertCharacter, 0x38
    .equ fkeyLineFunction, 0x21
    .equ noWeekday, 8                   # no weekday has it: the first pass draws the date

    .text
    .globl runPopup, charCell, sjisCell, writeText, paintCells, stopKeyHandler, fkeyReturn

# ---- the pop-up

# runPopup: the window from opening to closing. Marks the pop-up busy, moves to the private stack with
# interrupts enabled, makes STOP do nothing, tells the function-key line hook, opens the window, keeps it
# up to date while the hotkey asks for it (a request that drops and comes back within the short wait keeps
# it open), closes it, and puts STOP, the hook's state and the interrupted stack back.
#   In:    called near from the vertical-sync or idle handler, on the interrupted program's stack, with
#          interrupts disabled; any DS, ES, DF.
#   Out:   interrupts disabled; AX, BX, CX, DX, SI, DI, BP, DS, ES, SS:SP as on entry; other flags may
#          differ. One word below the interrupted SP is used for the switch.
#   Calls: INT 21h (25h, 35h, 2Ah, 2Ch), the function-key line hook, openWindow, writeTime, writeDate,
#          closeWindow.
    .type runPopup, @function
runPopup:
    movb $flagOn, %cs:popupBusy
    movw %sp, %cs:savedStack
    movw %ss, %cs:savedStack+2
    pushw %cs
    popw %ss
    movw $hookTable, %sp                # the private stack grows down from the HookTable's first byte
    sti
    pushw %ax
    pushw %bx
    pushw %cx
    pushw %dx
    pushw %si
    pushw %di
    pushw %bp
    pushw %ds
    pushw %es
    pushw %cs
    popw %ds
    cld

    movb stopKeyHook+hookNumber, %al    # STOP: the saved vector into the entry, INT 06h to its handler
    movb $dosGetVector, %ah
    int $dosInterrupt
    movw %bx, stopKeyHook+hookSavedOffset
    movw %es, stopKeyHook+hookSavedSegment
    movb stopKeyHook+hookNumber, %al
    movb $dosSetVector, %ah
    movw stopKeyHook+hookHandler, %dx
    int $dosInterrupt

    xorw %ax, %ax
    call callFkeyHook
    movw %ax, fkeyState
    call openWindow

    # The update loop: the time on every pass, the date when the weekday changes (BP: the weekday drawn).
    movw $noWeekday, %bp
1:  movb $dosGetTime, %ah               # CH hour, CL minute, DH second
    int $dosInterrupt
    call writeTime
    movb $dosGetDate, %ah               # CX year, DH month, DL day, AL weekday
    int $dosInterrupt
    movb $0, %ah
    cmpw %bp, %ax
    je 2f
    movw %ax, %bp
    call writeDate
2:  cmpb $0, popupRequest
    jne 1b
    movw $requestGoneWait, %cx
3:  outb %al, $busDelayPort
    loop 3b
    cmpb $0, popupRequest
    jne 1b

    call closeWindow
    movw fkeyState, %ax
    call callFkeyHook
    movb stopKeyHook+hookNumber, %al    # STOP's own handler back
    movb $dosSetVector, %ah
    ldsw stopKeyHook+hookSavedOffset, %dx
    int $dosInterrupt

    popw %es
    popw %ds
    popw %bp
    popw %di
    popw %si
    popw %dx
    popw %cx
    popw %bx
    popw %ax
    cli
    movw %cs:savedStack+2, %ss
    movw %cs:savedStack, %sp
    movb $flagOff, %cs:popupBusy
    ret
    .size runPopup, . - runPopup

# callFkeyHook: the function-key line hook's function 21h with a value, as the hook's callers do: the
# value, then the function number pushed, both taken off after the return.
#   In:    AX = the value (also left in AX: the default hook returns at once, so gives it back).
#   Out:   AX = the hook's result. BX, CX, DX as the hook leaves them; SI, DI, BP, DS, ES kept.
#   Calls: the hook at fkeyHook, with ES = DS = CS.
    .type callFkeyHook, @function
callFkeyHook:
    pushw %es
    pushw %ds
    popw %es
    pushw %ax
    movw $fkeyLineFunction, %cx
    pushw %cx
    lcallw *fkeyHook
    addw $4, %sp
    popw %es
    ret
    .size callFkeyHook, . - callFkeyHook

# The STOP key's handler while a window is open: STOP does nothing.
    .type stopKeyHandler, @function
stopKeyHandler:
    iret
    .size stopKeyHandler, . - stopKeyHandler

# The default function-key line hook: returning at once leaves the value argument in AX as the result.
    .type fkeyReturn, @function
fkeyReturn:
    lret
    .size fkeyReturn, . - fkeyReturn

# ---- opening and closing

# openWindow: switches the cursor off, places the window on the screen's rows (the function-key line
# counts when shown: the window may cover it), saves the screen under it and draws the frame and template.
#   Out:   windowLeft, windowEnd, windowOrigin, the save areas, the window on the screen; ES = textPlane.
#          AX, BX, CX, DX, SI, DI changed.
#   Calls: INT 18h 12h, placeWindow, exchangeScreen, drawWindow.
    .type openWindow, @function
openWindow:
    movb $crtCursorOff, %ah
    int $crtBios
    movw $dosWorkSegment, %ax
    movw %ax, %es
    movb %es:lastScrollRow, %bl
    incb %bl
    cmpb $0, %es:fkeyLineShown
    je 1f
    incb %bl
1:  movb %bl, %bh                       # BL: the screen's rows; BH: maxTop
    subb formHeight, %bh
    call placeWindow
    movb %al, windowLeft
    movb %al, %dl
    addb formWidth, %dl
    movb %dl, windowEnd
    movb %al, %dl                       # windowOrigin = 2 x (80 x top + left)
    movb $0, %dh
    movb $screenColumns, %al
    mulb %ah
    addw %dx, %ax
    shlw $1, %ax
    movw %ax, windowOrigin
    movw $textPlane, %ax
    movw %ax, %es
    movb $0, %bl
    call exchangeScreen
    jmp drawWindow
    .size openWindow, . - openWindow

# closeWindow: puts the screen under the window back, neighbour cells included, and the cursor on when it
# was on before the pop-up.
#   Out:   AX, BX, CX, DX, SI, DI changed.
#   Calls: exchangeScreen, INT 18h 11h.
    .type closeWindow, @function
closeWindow:
    movb $flagOn, %bl
    call exchangeScreen
    cmpb $0, cursorShown
    je 1f
    movb $crtCursorOn, %ah
    int $crtBios
1:  ret
    .size closeWindow, . - closeWindow

# ---- placement

# placeWindow: the window's top row and left column. Beside the cursor when it is on and followCursor is
# set: the row below it, or, when the window does not fit there, with its bottom frame in the row above
# it. Otherwise line and column, each lowered to the last that fits, then taken off by its offset.
#   In:    BL = the screen's rows, BH = maxTop (rows - height, in unsigned bytes).
#   Out:   AH = top, AL = left. CX, DX changed; BX kept.
#   Calls: readTextCursor, fitPlace.
    .type placeWindow, @function
placeWindow:
    cmpb $0, cursorShown
    je 2f
    cmpb $0, followCursor
    je 2f
    call readTextCursor
    movw $screenColumns, %cx
    xorw %dx, %dx
    divw %cx                            # AX = the cursor's row, DX = its column
    movb %bl, %cl
    cmpw %cx, %ax
    jb 1f
    movw %cx, %ax                       # an address past the last row would put the window off the
    decw %ax                            # screen: take the last row
1:  movb %al, %ah
    incb %ah
    cmpb %bh, %ah
    jbe 3f
    movb %al, %ah
    subb formHeight, %ah
3:  movb %dl, %al
    movb $0, %ch
    jmp 4f
2:  movb line, %al
    movb %bh, %cl
    movb lineOffset, %ch
    call fitPlace
    movb %al, %ah
    movb column, %al
    movb columnOffset, %ch
4:  movb $screenColumns, %cl            # the left column that fits last
    subb formWidth, %cl
    jmp fitPlace
    .size placeWindow, . - placeWindow

# fitPlace: a place lowered to a limit when it is greater, then taken off by an offset, or 0 when the
# offset is the greater.
#   In:    AL = the place, CL = the limit, CH = the offset.
#   Out:   AL. Flags changed, other registers kept.
    .type fitPlace, @function
fitPlace:
    cmpb %cl, %al
    jbe 1f
    movb %cl, %al
1:  subb %ch, %al
    jae 2f
    movb $0, %al
2:  ret
    .size fitPlace, . - fitPlace

# readTextCursor: the cursor's word address as the text GDC answers command E0h. The GDC takes the
# command only with its FIFO empty; interrupts get a moment between two polls. Successive accesses to the
# GDC's ports are separated by an I/O recovery delay.
#   Out:   AX = the address; interrupts enabled. CX, DX changed.
#   Calls: gdcIn.
    .type readTextCursor, @function
readTextCursor:
    movw $gdcStatus, %dx
1:  cli
    call gdcIn
    testb $gdcFifoEmpty, %al
    jnz 2f
    sti                                 # an interrupt comes in after the jump
    jmp 1b
2:  outb %al, $busDelayPort
    movb $gdcReadCursor, %al
    movb $gdcCommandData, %dl
    outb %al, %dx
    movb $gdcStatus, %dl
3:  call gdcIn
    testb $gdcDataReady, %al
    jz 3b
    movb $gdcCommandData, %dl
    call gdcIn
    movb %al, %cl
    call gdcIn
    movb %al, %ch
    call gdcIn                          # the answer's three other bytes, of no use here
    call gdcIn
    call gdcIn
    sti
    movw %cx, %ax
    ret
    .size readTextCursor, . - readTextCursor

# gdcIn: a byte from a GDC port after the I/O recovery delay.
#   In:    DX = the port.   Out: AL. Other registers kept.
    .type gdcIn, @function
gdcIn:
    outb %al, $busDelayPort
    inb %dx, %al
    ret
    .size gdcIn, . - gdcIn

# ---- the screen under the window

# exchangeScreen: moves the screen under the window into the save areas, or back. A row's attributes are
# its width cells; its characters include the neighbour on each side that exists, so that a double-width
# character cut by the frame comes back whole. Both save areas are filled from their first byte on.
#   In:    BL = 0 to save, else to restore.
#   Out:   AX, BH, CX, DX, SI, DI changed; BP kept.
#   Calls: moveCells.
    .type exchangeScreen, @function
exchangeScreen:
    pushw %bp
    movw windowOrigin, %dx              # DX: the row's first cell
    movw $attrSave, %si                 # SI: the next attribute byte saved
    movw $charSave, %bp                 # BP: the next character cell saved
    movb formHeight, %bh
1:  movw %dx, %di
    movw formWidth, %cx
2:  testb %bl, %bl
    jz 3f
    lodsb
    movb %al, %es:attrPlaneOffset(%di)
    jmp 4f
3:  movb %es:attrPlaneOffset(%di), %al
    movb %al, (%si)
    incw %si
4:  incw %di
    incw %di
    loop 2b
    movw %dx, %di
    movw formWidth, %cx
    cmpb $0, windowLeft
    je 5f
    decw %di
    decw %di
    incw %cx
5:  cmpb $screenColumns, windowEnd
    jae 6f
    incw %cx
6:  xchgw %si, %bp
    call moveCells
    xchgw %si, %bp
    addw $rowBytes, %dx
    decb %bh
    jnz 1b
    popw %bp
    ret
    .size exchangeScreen, . - exchangeScreen

# moveCells: character cells from the screen into a save area, or back.
#   In:    SI = the save area, DI = the first cell, CX = the cells, BL = 0 to save, else to restore.
#   Out:   SI and DI past the cells moved, CX = 0. Other registers kept.
    .type moveCells, @function
moveCells:
    testb %bl, %bl
    jnz 1f
    pushw %es                           # saving: the screen is the source
    pushw %ds
    popw %es
    popw %ds
    xchgw %si, %di
    rep movsw
    xchgw %si, %di
    pushw %es
    pushw %ds
    popw %es
    popw %ds
    ret
1:  rep movsw
    ret
    .size moveCells, . - moveCells

# ---- the frame and the template

# drawWindow: the frame and the template, row by row from the top; the template is read on continuously
# from one interior row to the next.
#   Out:   AX, BX, CX, DX, SI, DI changed.
#   Calls: drawFrameRow, drawInteriorRow.
    .type drawWindow, @function
drawWindow:
    movw windowOrigin, %di
    movw $frameChars+topLeft, %bx
    call drawFrameRow
    movw $formTemplate, %si
    movb formHeight, %dl
    subb $2, %dl
1:  addw $rowBytes, %di
    call drawInteriorRow
    decb %dl
    jnz 1b
    addw $rowBytes, %di
    movw $frameChars+bottomLeft, %bx
    jmp drawFrameRow
    .size drawWindow, . - drawWindow

# drawFrameRow: the top or the bottom row: its attributes, then a corner, the horizontal cells, a corner.
#   In:    DI = the row's first cell, BX = the left corner's word in frameChars, the right one's behind it.
#   Out:   AX, CX changed; BX, DX, SI, DI kept.
#   Calls: paintFrameRow, repairLeftEdge, repairRightEdge.
    .type drawFrameRow, @function
drawFrameRow:
    call paintFrameRow
    call repairLeftEdge
    pushw %di
    movw (%bx), %ax
    stosw
    movw frameChars+horizontal, %ax
    movw formWidth, %cx
    subw $2, %cx
    rep stosw
    movw 2(%bx), %ax
    stosw
    call repairRightEdge
    popw %di
    ret
    .size drawFrameRow, . - drawFrameRow

# drawInteriorRow: an interior row: its attributes (the text's inside the frame), then a vertical, the
# template's cells, a vertical.
#   In:    DI = the row's first cell, SI = the template still to show.
#   Out:   SI past the row's template; AX, CX changed; BX, DX, DI kept.
#   Calls: paintFrameRow, paintCells, repairLeftEdge, writeText, repairRightEdge.
    .type drawInteriorRow, @function
drawInteriorRow:
    call paintFrameRow
    pushw %di
    incw %di
    incw %di
    movb textAttr, %al
    movw formWidth, %cx
    subw $2, %cx
    call paintCells
    popw %di
    call repairLeftEdge
    pushw %di
    movw frameChars+vertical, %ax
    stosw
    movw formWidth, %cx
    subw $2, %cx
    call writeText
    movw frameChars+vertical, %ax
    stosw
    call repairRightEdge
    popw %di
    ret
    .size drawInteriorRow, . - drawInteriorRow

# paintFrameRow: every cell of a window row in the frame's attribute.
#   In:    DI = the row's first cell.   Out: AX, CX changed; DI kept.
#   Calls: paintCells.
    .type paintFrameRow, @function
paintFrameRow:
    pushw %di
    movb frameAttr, %al
    movw formWidth, %cx
    call paintCells
    popw %di
    ret
    .size paintFrameRow, . - paintFrameRow

# repairLeftEdge: a double-width character whose left half lies just left of the window shows as a blank
# while the window is open (the saved neighbour brings it back).
#   In:    DI = the row's first cell.   Out: AX changed.
    .type repairLeftEdge, @function
repairLeftEdge:
    cmpb $0, windowLeft
    je 1f
    movw %es:-2(%di), %ax
    testb %ah, %ah
    jz 1f                               # a single-width character
    testb $rightHalfBit, %al
    jnz 1f
    movw $blankCell, %es:-2(%di)
1:  ret
    .size repairLeftEdge, . - repairLeftEdge

# repairRightEdge: a double-width character whose right half lies just right of the window shows as a
# blank while the window is open (the saved neighbour brings it back).
#   In:    DI = the cell just right of the row.   Out: AX changed.
    .type repairRightEdge, @function
repairRightEdge:
    cmpb $screenColumns, windowEnd
    jae 1f
    movw %es:(%di), %ax
    testb %ah, %ah
    jz 1f                               # a single-width character
    testb $rightHalfBit, %al
    jz 1f
    movw $blankCell, %es:(%di)
1:  ret
    .size repairRightEdge, . - repairRightEdge

# ---- the cell encoding

# writeText: cells from a text, a byte of 00h-7Fh as one cell, any other byte as the lead byte of a
# Shift-JIS character of two cells (left half, then right half).
#   In:    SI = the text, DI = the first cell, CX = the cells to write (1 or more).
#   Out:   SI past the text used, DI past the cells written; AX, CX changed.
#   Calls: charCell, sjisCell.
    .type writeText, @function
writeText:
1:  lodsb
    cmpb $0x7F, %al
    ja 2f
    call charCell
    stosw
    decw %cx
    jmp 3f
2:  movb (%si), %ah
    incw %si
    call sjisCell
    stosw
    orb $rightHalfBit, %al
    stosw
    subw $2, %cx
3:  jg 1b
    ret
    .size writeText, . - writeText

# charCell: the cell word of a single-byte character, through the character-conversion service when one
# was found at installation.
#   In:    AL = the character (00h-7Fh).
#   Out:   AX = the cell. Other registers kept.
#   Calls: INT 2Fh function 38h under convServiceId.
    .type charCell, @function
charCell:
    cmpb $0, convServiceId
    jne 1f
    movb $0, %ah
    ret
1:  pushw %dx
    movb %al, %dl
    movb $0, %dh
    movb convServiceId, %ah
    movb $convertCharacter, %al
    int $multiplexInterrupt
    movw %dx, %ax
    popw %dx
    ret
    .size charCell, . - charCell

# sjisCell: the left-half cell of a Shift-JIS character: the first JIS byte minus 20h in the low byte,
# the second JIS byte in the high byte.
#   In:    AL = the lead byte, AH = the trail byte.
#   Out:   AX = the cell. Other registers kept.
    .type sjisCell, @function
sjisCell:
    andb $0x3F, %al
    shlb $1, %al
    cmpb $0x9F, %ah
    jb 1f
    subb $0x7E, %ah
    ret
1:  decb %al
    cmpb $0x80, %ah
    jb 2f
    subb $0x20, %ah
    ret
2:  subb $0x1F, %ah
    ret
    .size sjisCell, . - sjisCell

# paintCells: the attribute of cells, written into the even byte of each slot only.
#   In:    AL = the attribute, DI = the first cell, CX = the cells (1 or more).
#   Out:   DI past the cells, CX = 0. Other registers kept.
    .type paintCells, @function
paintCells:
1:  movb %al, %es:attrPlaneOffset(%di)
    incw %di
    incw %di
    loop 1b
    ret
    .size paintCells, . - paintCells

    .section .note.GNU-stack,"",@progbits
