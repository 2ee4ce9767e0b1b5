# The resident holiday check: stays in memory with the HolidayTable behind it, in the holiday section of
# the resident image, and is reached through holidayHook. Runs inside the pop-up on its stack: it reads the
# table and writes isHoliday, nothing else. The table is month groups {month, days..., 00h}, then 00h.

    .code16
    .arch i8086

#include "resident/residentblock.inc"

    .equ sunday, 0
    .equ monday, 1
    .equ february, 2
    .equ december, 12
    .equ leapYearMask, 3                # a year divisible by 4 has February 29
    # A bit for each month of 30 days: April, June, September, November.
    .equ thirtyDayMonths, (1 << 4) | (1 << 6) | (1 << 9) | (1 << 11)

    .text
    .globl checkHoliday

# checkHoliday: whether a date is a holiday: its month and day are listed, or it is a Monday whose Sunday
# before is listed (a substitute holiday). A Sunday keeps its colour whatever the flag says, so it is not
# looked up. First in the holiday section's code: holidayHook points here.
#   In:    AL = weekday (0 = Sunday), CX = year, DH = month, DL = day, as INT 21h function 2Ah gives
#          them; any DS, any DF.
#   Out:   isHoliday (FFh or 00h; a Sunday leaves it as it was). Every register kept; flags changed.
#   Calls: findHoliday.
    .type checkHoliday, @function
checkHoliday:
    cmpb $sunday, %al
    je 9f
    pushw %ds
    pushw %cs
    popw %ds
    cld
    call findHoliday
    cmpb $0, isHoliday
    jne 8f
    cmpb $monday, %al
    jne 8f
    pushw %dx
    decb %dl                            # the day before
    jnz 7f
    decb %dh                            # the 1st: the last day of the month before
    jnz 1f
    movb $december, %dh
    movb $31, %dl
    jmp 7f
1:  movb $31, %dl
    cmpb $february, %dh
    jne 2f
    movb $28, %dl
    testb $leapYearMask, %cl
    jnz 7f
    incb %dl
    jmp 7f
2:  pushw %ax
    pushw %cx
    movb %dh, %cl
    movw $1, %ax
    shlw %cl, %ax
    testw $thirtyDayMonths, %ax
    popw %cx
    popw %ax
    jz 7f
    movb $30, %dl
7:  call findHoliday
    popw %dx
8:  popw %ds
9:  ret
    .size checkHoliday, . - checkHoliday

# findHoliday: isHoliday FFh when the month and the day are listed in the table, else 00h.
#   In:    DH = month, DL = day; DS = CS, DF = 0.
#   Out:   isHoliday. Every register kept; flags changed.
    .type findHoliday, @function
findHoliday:
    pushw %ax
    pushw %si
    movb $flagOff, isHoliday
    movw $layoutHolidayTable, %si
1:  lodsb                               # a group's month, 00h at the table's end
    testb %al, %al
    jz 3f
    movb %al, %ah
2:  lodsb                               # a day of the group, 00h at the group's end
    testb %al, %al
    jz 1b
    cmpw %dx, %ax                       # the group's month and this day against the date's
    jne 2b
    movb $flagOn, isHoliday
3:  popw %si
    popw %ax
    ret
    .size findHoliday, . - findHoliday

    .section .note.GNU-stack,"",@progbits
