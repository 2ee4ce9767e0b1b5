# The holiday loader: holiday.tbl, looked for along CALNDTBL and then TOKIPOP, packed into the HolidayTable
# of the resident image's holiday section at residentSegment (month groups {month, days..., 00h} in month
# order, then 00h, at most holidayTableSize bytes), and the installer's line about it. Runs once, at
# installation.

#include "transient.inc"
#include "resident/residentblock.inc"
#include "maintenance/textblock.inc"
#include "holidays/holiday_texts.inc"

    .equ dosGetDate, 0x2A
    .equ dosOpen, 0x3D00                # for reading
    .equ dosClose, 0x3E
    .equ lineSize, 256                  # 254 characters, the line end and the NUL
    .equ lf, 0x0A
    .equ tab, 0x09
    .equ endOfFile, 0x1A
    .equ errorHandle, 2
    .equ march, 3
    .equ september, 9
    .equ monthsInYear, 12
    .equ lastDay, 31
    .equ million, 1000000
    # After a load foundPath holds the installer's line, so the path takes only what the line leaves.
    .equ foundPathSize, 144
    .equ pathRoom, foundPathSize - loadedSuffixLength

    .section .text.holiday,"ax",@progbits
    .globl loadHolidays
    .globl holidayMessage

# loadHolidays: reads holiday.tbl into the holiday section of the resident image at residentSegment.
# Every error of the file is reported on handle 2 behind one banner, and then nothing is installed. The
# equinox days of March and September go with the month of the load and the eleven after it.
#   In:    residentSegment; the date from DOS.
#   Out:   AX = FFFFh when the file has errors (every message printed), 0 when no file was found, else the
#          bytes stored. holidayMessage = the installer's line (left as it was when the table outgrew
#          its area). In the image: holidayEnd past the table and holidayHook = checkHoliday when a table
#          is stored, holidayEnd at itself when no file was found, both as they were when the file has
#          errors. CX, DX changed.
#   Calls: openTable, readTable, store, noteError, printFormatted, INT 21h functions 2Ah and 3Eh.
    .type loadHolidays, @function
loadHolidays:
    pushw %si
    pushw %di
    pushw %bx
    xorw %ax, %ax
    movb %al, loadError
    movb $flagOn, monthTest
    movw %ax, lineNumber
    movw %ax, monthCount
    movw %ax, stored
    movb $dosGetDate, %ah
    int $0x21
    movw %cx, loadYear
    movb %dh, loadMonth
    call openTable
    jnc 1f
    movw $noTable, holidayMessage
    movw $layoutHolidayEnd, %ax         # the section's first word: nothing of it stays
    call setHolidayEnd
    xorw %ax, %ax
    jmp 9f
1:  movw %ax, %bx
    call readTable
    sbbw %si, %si                       # SI: FFFFh when the table outgrew its area
    movb $dosClose, %ah
    int $0x21
    testw %si, %si
    jnz 8f
    xorb %al, %al                       # the table's end
    call store
    jc 8f
    cmpb $0, monthTest
    je 2f
    cmpw $monthsInYear, monthCount
    jae 2f
    call noteError
    pushw $foundPath
    pushw $monthsMissing
    pushw $errorHandle
    call printFormatted
    addw $6, %sp
2:  movw $foundPath, %di
    movw $0xFFFF, %cx
    xorb %al, %al
    repne scasb
    decw %di
    movw $loadedSuffix, %si
    movw $loadedSuffixLength + 1, %cx
    rep movsb
    movw $foundPath, holidayMessage
    cmpb $0, loadError
    jne 8f
    movw stored, %ax
    addw $layoutHolidayTable, %ax
    call setHolidayEnd
    pushw %es
    movw residentSegment, %es
    movw $checkHoliday, %es:holidayHook
    popw %es
    movw stored, %ax
    jmp 9f
8:  movw $0xFFFF, %ax
9:  popw %bx
    popw %di
    popw %si
    ret
    .size loadHolidays, . - loadHolidays

# setHolidayEnd: holidayEnd, the holiday section's first word, in the image at residentSegment.
#   In:    AX = the offset the copy keeps up to.
#   Out:   the word.
setHolidayEnd:
    pushw %es
    movw residentSegment, %es
    movw %ax, %es:layoutHolidayEnd
    popw %es
    ret

# openTable: holiday.tbl looked for along CALNDTBL, then along TOKIPOP, and opened for reading.
#   Out:   CF = 0 and AX = the handle, the path in foundPath; CF = 1 when it is found nowhere or cannot be
#          opened after all. CX, DX changed.
#   Calls: findTable, INT 21h function 3D00h.
openTable:
    movw $calendarVariable, %ax
    call findTable
    jnc 1f
    movw $programVariable, %ax
    call findTable
    jc 9f
1:  movw $foundPath, %dx
    movw $dosOpen, %ax
    int $0x21
9:  ret

# findTable: one search for holiday.tbl into foundPath.
#   In:    AX = the name of the variable that lists directories.
#   Out:   CF = 1 when the file is in none of the places. AX, CX, DX changed.
#   Calls: findFileOnPath (runtime/files.S).
findTable:
    pushw $pathRoom
    pushw $foundPath
    pushw %ax
    pushw $fileName
    call findFileOnPath
    addw $8, %sp
    shlw $1, %ax                        # FFFFh for none: its top bit into CF
    ret

# readTable: every line of the file up to its end or a 1Ah mark at the start of a line; a line too long
# for the buffer is reported and read over, a comment line or an empty one passed over.
#   In:    BX = the handle.
#   Out:   CF = 1 when the table outgrew its area and the load ends at once. AX, CX, DX, SI, DI changed.
#   Calls: readTableLine, endsInLineEnd, reportLine, skipRestOfLine, skipBlanks, endsLine, readMonthLine.
readTable:
1:  call readTableLine
    testw %ax, %ax
    jz 8f
    incw lineNumber
    cmpw $lineSize - 1, %ax
    jne 2f
    call endsInLineEnd
    je 2f
    movw $tooLong, %ax
    call reportLine
    call skipRestOfLine
    jc 8f
    jmp 1b
2:  movw $lineBuffer, %si
    call skipBlanks
    movb (%si), %al
    cmpb $endOfFile, %al
    je 8f
    call endsLine                       # a comment line or an empty one
    je 1b
    call readMonthLine
    jnc 1b
    ret
8:  clc
    ret

# skipRestOfLine: reads on over the rest of a line too long for the buffer.
#   In:    BX = the handle.
#   Out:   CF = 1 when the file ends first. AX, CX, DX changed.
#   Calls: readTableLine, endsInLineEnd.
skipRestOfLine:
1:  call readTableLine
    testw %ax, %ax
    jz 8f
    call endsInLineEnd
    jne 1b
    clc
    ret
8:  stc
    ret

# readTableLine: the next piece of the file into lineBuffer.
#   In:    BX = the handle.
#   Out:   AX = the bytes stored before the NUL, 0 at the end of the file. CX, DX changed.
#   Calls: readLine (runtime/files.S).
readTableLine:
    pushw %bx
    pushw $lineSize
    pushw $lineBuffer
    call readLine
    addw $6, %sp
    ret

# endsInLineEnd: whether the piece in lineBuffer ends with a line end or a 1Ah mark.
#   In:    AX = the piece's length (not 0).
#   Out:   ZF = 1 when it does. SI changed.
endsInLineEnd:
    movw %ax, %si
    cmpb $lf, lineBuffer - 1(%si)
    je 1f
    cmpb $endOfFile, lineBuffer - 1(%si)
1:  ret

# readMonthLine: a month line from its first character: the month byte, the equinox day, the days. A
# month without days leaves no group. A month that is not the next in order is reported once; the months
# are not tested after that.
#   In:    SI = the line's first character.
#   Out:   CF = 1 when the table is full. AX, CX, DX, SI, DI changed.
#   Calls: readTableNumber, reportLine, skipToken, store, equinoxDay, skipBlanks, endsLine, readDays.
readMonthLine:
    incw monthCount
    call readTableNumber
    cmpb $0, monthTest
    je 2f
    movw monthCount, %ax
    cmpw $monthsInYear, %ax
    ja 1f
    cmpw %ax, number                    # a number of no digit reads 0, never the month count
    jne 1f
    cmpw $0, number + 2
    je 2f
1:  movw $badMonth, %ax
    call reportLine
    movb $flagOff, monthTest
    call skipToken
2:  movw %di, %si                       # SI: behind the month
    movb number, %al
    call store
    jc 9f
    call equinoxDay
    testb %al, %al
    jz 3f
    call store
    jnc readDays
    ret
3:  call skipBlanks
    movb (%si), %al
    call endsLine
    jne readDays
    decw stored                         # no group: the month byte goes again
    clc
9:  ret

# readDays: day numbers up to the end of the line, then the group's end. A day that is no number of 1 to
# 31 is reported and read over up to the next blank.
#   In:    SI = where the days begin.
#   Out:   CF = 1 when the table is full. AX, CX, DX, SI, DI changed.
#   Calls: skipBlanks, endsLine, store, readTableNumber, reportLine, skipToken.
readDays:
1:  call skipBlanks
    movb (%si), %al
    call endsLine
    jne 2f
    xorb %al, %al
    jmp store
2:  call readTableNumber
    cmpw $0, number + 2
    jne 3f
    movw number, %ax
    decw %ax                            # 0 becomes FFFFh
    cmpw $lastDay - 1, %ax
    jbe 4f
3:  movw $badDay, %ax
    call reportLine
    call skipToken
4:  movb number, %al
    call store
    jc 9f
    movw %di, %si
    jmp 1b
9:  ret

# readTableNumber: a number of the table read into number.
#   In:    SI = where it begins.
#   Out:   DI = where reading stopped; number. AX, CX, DX changed.
#   Calls: readDecimal (config/getopt.S).
readTableNumber:
    pushw $number
    pushw %si
    call readDecimal
    addw $4, %sp
    movw %ax, %di
    ret

# equinoxDay: the equinox day that March's or September's group begins with: this year's until the
# month of the load is past the month, then next year's; 0 for any other month and for a year past the
# table. The day is floor((base + step n) / 1,000,000) - floor(n / 4) for the year n after 1980, the base
# and the step in millionths of a day, March's base or September's.
#   In:    number = the month; loadYear, loadMonth.
#   Out:   AL = the day or 0. AH, CX, DX, DI changed.
equinoxDay:
    xorb %al, %al
    cmpw $0, number + 2
    jne 9f
    movw number, %cx
    cmpw $march, %cx
    je 1f
    cmpw $september, %cx
    jne 9f
1:  movb %cl, %ah                       # AH: the month
    movw loadYear, %cx
    subw $firstEquinoxYear, %cx         # CX: n, the year's place in the table
    jb 9f
    cmpb loadMonth, %ah                 # CF = 1 when the month of the load is past it: next year's
    adcw $0, %cx
    cmpw $equinoxYears, %cx
    jae 9f
    xorw %di, %di                       # DI: the base, March's or September's after it
    cmpb $march, %ah
    je 2f
    movw $4, %di
2:  pushw %bx
    movw %cx, %ax
    movw $equinoxStepMillionths >> 16, %bx
    mulw %bx
    movw %ax, %bx                       # BX: n times the step's high word (n < 120: no carry)
    movw $equinoxStepMillionths & 0xFFFF, %ax
    mulw %cx
    addw %bx, %dx                       # DX:AX: n times the step
    addw equinoxBases(%di), %ax
    adcw equinoxBases + 2(%di), %dx
    movw $million / 64, %bx             # a million is 15625 x 64, and the quotient by 15625 fits a word
    divw %bx
    shrw $6, %ax
    shrw $2, %cx
    subw %cx, %ax
    popw %bx
9:  ret

# store: one byte into the table area; when the table would grow past its area, that is reported.
#   In:    AL = the byte.
#   Out:   CF = 1 when the table is full (reported). AX, CX, DX changed.
#   Calls: reportSizeLimit.
store:
    pushw %bx
    movw stored, %bx
    cmpw $holidayTableSize, %bx
    je 1f
    pushw %es
    movw residentSegment, %es
    movb %al, %es:layoutHolidayTable(%bx)
    popw %es
    incw stored
    popw %bx
    clc
    ret
1:  popw %bx
    call reportSizeLimit
    stc
    ret

# reportSizeLimit: the message of a table that outgrew its area, its second line from the TextBlock.
#   Out:   AX, CX, DX changed.
#   Calls: noteError, printFormatted, blockText, revealText (maintenance/geheim.S).
reportSizeLimit:
    call noteError
    pushw $foundPath
    pushw $sizeLimit
    pushw $errorHandle
    call printFormatted
    addw $6, %sp
    pushw $holidaySizeLimitTextId
    call blockText
    popw %cx
    pushw %ax
    call revealText
    pushw $errorHandle                  # the revealed text is the format
    call printFormatted
    addw $4, %sp
    ret

# reportLine: a line's error on handle 2, behind the banner for the first error.
#   In:    AX = the reason.
#   Out:   AX, CX, DX changed.
#   Calls: noteError, printFormatted.
reportLine:
    pushw %ax
    call noteError
    pushw lineNumber
    pushw $foundPath
    pushw $lineError
    pushw $errorHandle
    call printFormatted
    addw $10, %sp
    ret

# noteError: notes that the file has an error, with the banner before its first message.
#   Out:   loadError. AX, CX, DX changed.
#   Calls: printBanner (command/main.S).
noteError:
    cmpb $0, loadError
    jne 1f
    pushw $errorHandle
    call printBanner
    popw %ax
1:  movb $flagOn, loadError
    ret

# skipBlanks: past spaces and tabs.
#   In:    SI = the text.
#   Out:   SI at the first other byte.
skipBlanks:
1:  cmpb $' ', (%si)
    je 2f
    cmpb $tab, (%si)
    jne 3f
2:  incw %si
    jmp 1b
3:  ret

# skipToken: past a bad number, up to the next blank, line end, 1Ah mark or the NUL.
#   In:    DI = where the number was read up to.
#   Out:   DI at that byte. AL changed.
skipToken:
1:  movb (%di), %al
    cmpb $' ', %al
    je 2f
    cmpb $tab, %al
    je 2f
    cmpb $lf, %al
    je 2f
    cmpb $endOfFile, %al
    je 2f
    testb %al, %al
    je 2f
    incw %di
    jmp 1b
2:  ret

# endsLine: whether a byte ends what a line holds: its line end, a 1Ah mark, a comment ("#" or ";"), or the
# NUL of a last line that ends the file without a line end.
#   In:    AL = the byte.
#   Out:   ZF = 1 when it does.
endsLine:
    cmpb $lf, %al
    je 1f
    cmpb $endOfFile, %al
    je 1f
    cmpb $'#', %al
    je 1f
    cmpb $';', %al
    je 1f
    testb %al, %al
1:  ret

    .section .rodata.holiday,"a",@progbits
    texts fileName, calendarVariable, programVariable, noTable, loadedSuffix
    texts lineError, tooLong, badMonth, badDay, monthsMissing, sizeLimit
    .balign 2
equinoxBases: .long marchEquinoxBase, septemberEquinoxBase

    .section .bss.holiday,"aw",@nobits
# The installer's line about the table, or 0.
    .balign 2
holidayMessage: .space 2
# What one load keeps while it reads the file.
lineNumber: .space 2
monthCount: .space 2
stored: .space 2                        # bytes in the table area
loadYear: .space 2                      # today, when the load began
number: .space 4                        # the last number read
loadMonth: .space 1
loadError: .space 1                     # an error was reported (the banner is out)
monthTest: .space 1                     # off after the first month error
foundPath: .space foundPathSize         # where the table was found, then the installer's line
lineBuffer: .space lineSize

    .section .note.GNU-stack,"",@progbits
