// The areas of the program image that the generator of the program file fills in: the ResidentBlock with
// its initial values, the holiday table area, the defaults marker and record with the check record, the
// TextBlock and the revision lines; and the uninitialised StartRecord, transfer buffer and stack. Their sizes
// come from the program's own headers, their places from tokipop.ld.
#include "runtime/image.h"
#include "resident/residentblock.h"
#include "runtime/startrecord.h"

[[gnu::section(".image.residentblock")]] uint8_t residentBlockArea[sizeof(ResidentBlock)];
[[gnu::section(".image.holidaytable")]] uint8_t holidayTableArea[residentLayout::holidayTableSize];
[[gnu::section(".image.data")]] uint8_t imageDataArea[image::defaultsMarkerSize + sizeof(SettingsRecord) +
                                                      sizeof(image::FileCheck) + textBlock::size +
                                                      image::revisionsSize()];
[[gnu::section(".bss.image.startrecord")]] uint8_t startRecordArea[sizeof(StartRecord)];
[[gnu::section(".bss.image.transfer")]] uint8_t transferArea[image::transferSize];
[[gnu::section(".bss.image.stack")]] uint8_t stackArea[image::stackSize];
