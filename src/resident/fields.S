# The date and time fields of the open window: where each goes, and whether it is shown at all, comes from
# the current form; the frame and the template around them are already on the screen. Run by the pop-up's
# update loop with DS = CS, ES = the text character plane, DF = 0. A routine keeps every register its
# comment does not name under Out, and may change the status flags unless it says what they hold.

    .code16
    .arch i8086

#include "resident/residentblock.inc"

    .equ interiorRowOffset, 160         # a position counts from the window's first interior row
    .equ namedEntryLetters, 3           # month and weekday names: three letters, three cells
    .equ kanjiCells, 2                  # a kanji weekday or AM/PM mark: one double-width character
    .equ noon, 12
    .equ hoursOfClock, 12
    .equ twoLineEnglishForms, 2         # form numbers up to this colour the brackets round the weekday

    .text
    .globl writeTime, writeDate, holidayReturn

# writeTime: the time fields: the AM/PM mark when the form has one (then the hour on a 12-hour clock),
# the hour, the minute and the second.
#   In:    CH = hour (0-23), CL = minute, DH = second, as INT 21h function 2Ch gives them.
#   Out:   AX, BX, CX, DX, SI, DI changed; BP kept.
#   Calls: fieldCell, charCell, writeName, writeNumberField.
    .type writeTime, @function
writeTime:
    movb $0, %bl                        # BL: 1 from noon on
    cmpb $noon, %ch
    jb 1f
    incb %bl
1:  movb ampmPos, %al
    call fieldCell
    jz 2f
    movb $'a', %al                      # "a.m." or "p.m.": the dot between is the template's
    testb %bl, %bl
    jz 3f
    movb $'p', %al
3:  call charCell
    stosw
    incw %di
    incw %di
    movb $'m', %al
    call charCell
    stosw
    jmp 4f
2:  movb kanjiAmpmPos, %al
    call fieldCell
    jz 5f
    pushw %cx
    movw $kanjiAmpm, %si
    movb %bl, %al
    movw $kanjiCells, %cx
    call writeName
    popw %cx
4:  movb %ch, %al                       # a 12-hour clock: (hour + 11) mod 12 + 1
    addb $hoursOfClock - 1, %al
    movb $0, %ah
    movb $hoursOfClock, %bl
    divb %bl
    incb %ah
    movb %ah, %ch
5:  movb hourPos, %al
    movb %ch, %ah
    call writeNumberField
    movb minutePos, %al
    movb %cl, %ah
    call writeNumberField
    movb secondPos, %al
    movb %dh, %ah
    jmp writeNumberField
    .size writeTime, . - writeTime

# writeDate: asks the holiday hook about the date, then writes the date fields: the year, the month as a
# number or else by name, the day, and the weekday in English or else in kanji, coloured.
#   In:    CX = year, DH = month (1-12), DL = day, AL = weekday (0 = Sunday), as INT 21h function 2Ah
#          gives them.
#   Out:   AX, BX, CX, DX, SI, DI changed; BP kept.
#   Calls: the holiday hook, fieldCell, writeTwoDigits, writeNumberField, writeName, paintWeekday.
    .type writeDate, @function
writeDate:
    call *holidayHook
    movb %al, %bl
    movb $0, %bh                        # BX: the weekday
    movb yearPos, %al
    call fieldCell
    jz 1f
    movw %cx, %ax
    movb $100, %cl
    divb %cl                            # AL = the hundreds, AH = the rest
    pushw %ax
    call writeTwoDigits
    popw %ax
    movb %ah, %al
    call writeTwoDigits
1:  movb monthPos, %al
    testb %al, %al
    jz 2f
    movb %dh, %ah
    call writeNumberField
    jmp 3f
2:  movb monthNamePos, %al
    call fieldCell
    jz 3f
    movw $monthNames, %si
    movb %dh, %al
    decb %al
    movw $namedEntryLetters, %cx
    call writeName
3:  movb dayPos, %al
    movb %dl, %ah
    call writeNumberField
    movb weekdayPos, %al
    call fieldCell
    jz 5f
    pushw %di
    movw $namedEntryLetters, %cx
    cmpb $twoLineEnglishForms, formNumber
    ja 4f
    decw %di                            # the brackets round the name as well
    decw %di
    addw $2, %cx
4:  call paintWeekday
    popw %di
    movw $weekdayNames, %si
    movw $namedEntryLetters, %cx
    jmp 6f
5:  movb kanjiWeekdayPos, %al
    call fieldCell
    jz 7f
    pushw %di
    decw %di                            # the bracket before, the character, the bracket after
    decw %di
    movw $kanjiCells + 2, %cx
    call paintWeekday
    popw %di
    movw $kanjiWeekdays, %si
    movw $kanjiCells, %cx
6:  movb %bl, %al
    jmp writeName
7:  ret
    .size writeDate, . - writeDate

# paintWeekday: the weekday's colour over cells. A holiday takes Sunday's colour whatever its weekday; a
# colour of 0 leaves the cells in textAttr.
#   In:    BX = the weekday, DI = the first cell, CX = the cells.
#   Out:   AX, CX, DI changed; BX kept.
#   Calls: paintCells.
    .type paintWeekday, @function
paintWeekday:
    pushw %bx
    cmpb $0, isHoliday
    je 1f
    xorw %bx, %bx
1:  movb weekdayAttr(%bx), %al
    popw %bx
    testb %al, %al
    jz 2f
    call paintCells
2:  ret
    .size paintWeekday, . - paintWeekday

# writeNumberField: two digits at a field, when the form shows it.
#   In:    AL = the field's position, AH = the value (0-99).
#   Out:   AX, DI changed.
#   Calls: fieldCell, writeTwoDigits.
    .type writeNumberField, @function
writeNumberField:
    pushw %ax
    call fieldCell
    popw %ax
    jz 1f
    movb %ah, %al
    call writeTwoDigits
1:  ret
    .size writeNumberField, . - writeNumberField

# writeTwoDigits: a value as two decimal digits, a leading zero included.
#   In:    AL = the value (0-99), DI = the first cell.
#   Out:   DI past the two cells; AX changed.
#   Calls: charCell.
    .type writeTwoDigits, @function
writeTwoDigits:
    aam                                 # AH = the tens, AL = the ones
    pushw %ax
    movb %ah, %al
    addb $'0', %al
    call charCell
    stosw
    popw %ax
    addb $'0', %al
    call charCell
    stosw
    ret
    .size writeTwoDigits, . - writeTwoDigits

# writeName: one entry of a name table, whose entries are as many bytes as they take cells.
#   In:    SI = the table, AL = the entry, CX = the cells of an entry, DI = the first cell.
#   Out:   DI past the cells; AX, CX, SI changed.
#   Calls: writeText.
    .type writeName, @function
writeName:
    mulb %cl
    addw %ax, %si
    jmp writeText
    .size writeName, . - writeName

# fieldCell: the first cell of a field, found from its position byte.
#   In:    AL = the position; 0 when the form does not show the field.
#   Out:   DI = the cell; ZF set when the field is not shown. AX changed.
    .type fieldCell, @function
fieldCell:
    movb $0, %ah
    shlw $1, %ax
    movw windowOrigin, %di
    addw $interiorRowOffset, %di
    addw %ax, %di
    testw %ax, %ax
    ret
    .size fieldCell, . - fieldCell

# The default holiday hook: no holiday table, isHoliday stays 00h.
    .type holidayReturn, @function
holidayReturn:
    ret
    .size holidayReturn, . - holidayReturn

    .section .note.GNU-stack,"",@progbits
