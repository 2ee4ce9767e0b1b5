// The areas of the program image that the generator of the program file fills in: the ResidentBlock with
// its initial values, the holiday table area, the defaults marker and record with the check record, the
// TextBlock and the revision lines; and the uninitialised transfer buffer and stack. Their sizes come
// from the program's own headers, their places from tokipop.ld.
#include "runtime/image.h"
#include "platform/real/start_texts.h"
#include "resident/residentblock.h"
#include "runtime/startup_texts.h"

[[gnu::section(".image.residentblock")]] uint8_t residentBlockArea[sizeof(ResidentBlock)];
[[gnu::section(".image.holidaytable")]] uint8_t holidayTableArea[residentLayout::holidayTableSize];
[[gnu::section(".image.data")]] uint8_t imageDataArea[image::defaultsMarkerSize + sizeof(SettingsRecord) +
                                                      sizeof(image::FileCheck) + textBlock::size +
                                                      image::revisionsSize()];
[[gnu::section(".bss.image.transfer")]] uint8_t transferArea[image::transferSize];
[[gnu::section(".bss.image.stack")]] uint8_t stackArea[image::stackSize];

// What the program entry writes on a processor older than the 80386 (start.S), in the order written:
// the library banner, then the program's name, then the refusal.
extern "C" const char* const cpuRefusalTexts[2] = {startupTexts::libraryBanner, startTexts::cpu386};
extern "C" const uint16_t cpuRefusalLengths[2] = {sizeof startupTexts::libraryBanner - 2,
                                                  sizeof startTexts::cpu386 - 1};
