# The display forms: the ten window layouts of the pop-up clock as DisplayForm records, and the form
# summary of the settings report. A position byte is 80 x interior row + window column; 0 = the field is
# not shown. The template is the interior rows one after another, padded with 00h.

#include "transient.inc"
#include "config/displayform.inc"
#include "config/form_texts.inc"

    .equ standardOutput, 1
    .equ frameRows, 2                   # the top and bottom frame rows of a window
    .equ frameColumns, 2
    .equ twelveHours, 12
    .equ twentyFourHours, 24

# One DisplayForm record, each field at its offset in the record: form number, size in cells (both frame
# columns and rows included), the eleven position bytes in record order, and the names of its template
# rows in form.texts, each of which must be one interior row wide.
    .macro displayFormRecord number, width, height, year, month, monthName, day, weekday, kanjiWeekday, hour, minute, second, ampm, kanjiAmpm, row1, row2
0:
    .org 0b + displayFormNumber
    .byte \number
    .org 0b + displayFormWidth
    .word \width
    .org 0b + displayFormHeight
    .word \height
    .org 0b + displayFormYearPos
    .byte \year
    .org 0b + displayFormMonthPos
    .byte \month
    .org 0b + displayFormMonthNamePos
    .byte \monthName
    .org 0b + displayFormDayPos
    .byte \day
    .org 0b + displayFormWeekdayPos
    .byte \weekday
    .org 0b + displayFormKanjiWeekdayPos
    .byte \kanjiWeekday
    .org 0b + displayFormHourPos
    .byte \hour
    .org 0b + displayFormMinutePos
    .byte \minute
    .org 0b + displayFormSecondPos
    .byte \second
    .org 0b + displayFormAmpmPos
    .byte \ampm
    .org 0b + displayFormKanjiAmpmPos
    .byte \kanjiAmpm
    .org 0b + displayFormTemplate
    .if \row1\()Length != \width - frameColumns
    .error "a template row of form \number is not one interior row wide"
    .endif
    \row1\()Text
    .ifnb \row2
    .if \row2\()Length != \width - frameColumns
    .error "a template row of form \number is not one interior row wide"
    .endif
    \row2\()Text
    .endif
    .org 0b + displayFormSize, 0
    .endm

    .section .rodata.form,"a",@progbits
    .globl displayForms
# displayForms: the ten records, form n at n - 1 records from here.
displayForms:
    displayFormRecord 1, 20, 4, 0x02, 0x07, 0x00, 0x0A, 0x0E, 0x00, 0x56, 0x59, 0x5C, 0x00, 0x00, form1Row1, form1Row2
    displayFormRecord 2, 20, 4, 0x02, 0x07, 0x00, 0x0A, 0x0E, 0x00, 0x54, 0x57, 0x5A, 0x5D, 0x00, form2Row1, form2Row2
    displayFormRecord 3, 28, 3, 0x12, 0x00, 0x0B, 0x0F, 0x17, 0x00, 0x02, 0x05, 0x08, 0x00, 0x00, form3Row1
    displayFormRecord 4, 33, 3, 0x17, 0x00, 0x10, 0x14, 0x1C, 0x00, 0x02, 0x05, 0x08, 0x0B, 0x00, form4Row1
    displayFormRecord 5, 12, 3, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x05, 0x08, 0x00, 0x00, form5Row1
    displayFormRecord 6, 17, 3, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x05, 0x08, 0x0B, 0x00, form6Row1
    displayFormRecord 7, 25, 4, 0x02, 0x09, 0x00, 0x0E, 0x00, 0x14, 0x59, 0x5C, 0x5F, 0x00, 0x00, form7Row1, form7Row2
    displayFormRecord 8, 25, 4, 0x02, 0x09, 0x00, 0x0E, 0x00, 0x14, 0x5B, 0x5E, 0x61, 0x00, 0x58, form8Row1, form8Row2
    displayFormRecord 9, 34, 3, 0x02, 0x09, 0x00, 0x0E, 0x00, 0x14, 0x18, 0x1B, 0x1E, 0x00, 0x00, form9Row1
    displayFormRecord 10, 39, 3, 0x02, 0x09, 0x00, 0x0E, 0x00, 0x14, 0x1D, 0x20, 0x23, 0x00, 0x1A, form10Row1

summaryEnglish:
    summaryEnglishText
    .byte 0
summaryJapanese:
    summaryJapaneseText
    .byte 0
dateOn:
    dateOnText
    .byte 0
dateOff:
    dateOffText
    .byte 0
twoLines:
    twoLinesText
    .byte 0
oneLine:
    oneLineText
    .byte 0
japaneseDateOn:
    japaneseDateOnText
    .byte 0
japaneseDateOff:
    japaneseDateOffText
    .byte 0

    .section .text.form,"ax",@progbits
    .globl printFormSummary

# printFormSummary: the one-line summary of a form to handle 1: whether the date is shown, the interior
# lines, a 12- or a 24-hour clock; in Japanese for a form with a kanji weekday.
#   In:    [SP + 2] = the form (a near pointer to a DisplayForm).
#   Out:   AX changed.
#   Calls: printFormatted.
    .type printFormSummary, @function
printFormSummary:
    pushw %bp
    movw %sp, %bp
    pushw %bx
    movw 4(%bp), %bx                    # BX: the form
    movw $twentyFourHours, %ax          # an AM/PM mark of either kind makes a 12-hour clock
    cmpb $0, displayFormAmpmPos(%bx)
    jne 1f
    cmpb $0, displayFormKanjiAmpmPos(%bx)
    je 2f
1:  movw $twelveHours, %ax
2:  pushw %ax
    movw displayFormHeight(%bx), %ax
    subw $frameRows, %ax                # AX: the interior lines
    cmpb $0, displayFormKanjiWeekdayPos(%bx)
    je 3f
    pushw %ax
    movw $japaneseDateOn, %ax
    movw $japaneseDateOff, %cx
    movw $summaryJapanese, %dx
    jmp 5f
3:  movw $twoLines, %cx
    cmpw $1, %ax
    jne 4f
    movw $oneLine, %cx
4:  pushw %cx
    movw $dateOn, %ax
    movw $dateOff, %cx
    movw $summaryEnglish, %dx
5:  cmpb $0, displayFormDayPos(%bx)     # the date is shown when the day is
    jne 6f
    movw %cx, %ax
6:  pushw %ax
    pushw %dx
    pushw $standardOutput
    call printFormatted
    addw $10, %sp
    popw %bx
    popw %bp
    ret
    .size printFormSummary, . - printFormSummary

    .section .note.GNU-stack,"",@progbits
