# The areas of the program image that the generator of the program file fills in: the ResidentBlock with
# its initial values, the holiday table area, the defaults marker and record with the check record, the
# TextBlock and the revision lines; and the uninitialised StartRecord, transfer buffer and stack. Their
# sizes come from the program's own headers (through genoffsets), their places from tokipop.ld.

#include "resident/residentblock.inc"
#include "runtime/startrecord.inc"
#include "maintenance/textblock.inc"

    .section .image.residentblock,"aw",@progbits
    .globl residentBlockArea
residentBlockArea:
    .skip residentBlockSize

    .section .image.holidaytable,"aw",@progbits
    .globl holidayTableArea
holidayTableArea:
    .skip holidayTableSize

    .section .image.data,"aw",@progbits
    .globl imageDataArea
imageDataArea:
    .skip imageDataSize

    .section .bss.image.startrecord,"aw",@nobits
    .globl startRecordArea
startRecordArea:
    .skip startRecordSize

    .section .bss.image.transfer,"aw",@nobits
    .globl transferArea
transferArea:
    .skip transferSize

    .section .bss.image.stack,"aw",@nobits
stackArea:
    .skip stackSize

    .section .note.GNU-stack,"",@progbits
