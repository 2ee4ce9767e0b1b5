/* TOKIPOP.EXE's load image: one segment at PSP + 10h, linked at offset 0, CS = DS = SS = ES.
 *
 * The resident part comes first and is placed by whole object files, the resident part's assembly
 * (src/resident/*.S): the interrupt handlers, the trigger, the pop-up and the fields, then the
 * ResidentBlock; then the holiday section (holidayEnd, the holiday check, the table area), which stays
 * resident only with a holiday table. Then the transient program: the start-up's 8086 code and texts, the
 * transient routines, their constants and texts, the defaults marker and record, the TextBlock and the
 * revision lines; then, not in the file, .bss, the StartRecord (which the start-up fills in before the
 * command flow's set-up zeroes .bss), the transfer buffer and the stack; the near heap follows at run time.
 *
 * The resident part keeps all its data in the ResidentBlock, so its sections hold code alone, which the
 * check of the linked file disassembles. */

OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(programStart)

SECTIONS
{
    . = 0;
    .resident.text : {
        KEEP(*src/resident/*.S.o(.text .text.*))
    }
    .resident.data : {
        *src/resident/*.S.o(.rodata .rodata.* .data .data.* .bss .bss.*)
        *holidaycheck.S.o(.rodata .rodata.* .data .data.* .bss .bss.*)
    }
    residentCodeEnd = .;
    layoutBlock = .;
    .residentblock : {
        KEEP(*(.image.residentblock))
    }

    .holiday.text : {
        layoutHolidayEnd = .;
        SHORT(0)
        KEEP(*holidaycheck.S.o(.text .text.*))
    }
    .holiday.data : {
        layoutHolidayTable = .;
        KEEP(*(.image.holidaytable))
    }
    residentEnd = .;

    /* The resident part's entries, under the names the program's layout gives them. */
    layoutKeyboardHandler = keyboardHandler;
    layoutVsyncHandler = vsyncHandler;
    layoutCrtBiosHandler = crtBiosHandler;
    layoutTimerBiosHandler = timerBiosHandler;
    layoutIdleHandler = idleHandler;
    layoutMultiplexHandler = multiplexHandler;
    layoutStopKeyHandler = stopKeyHandler;
    layoutFkeyReturn = fkeyReturn;
    layoutHolidayReturn = holidayReturn;
    layoutHolidayCheckEntry = checkHoliday;
    /* The transient routines in assembly that the tests call. */
    layoutPrintFormatted = printFormatted;
    layoutAttachFkeyDriver = attachFkeyDriver;
    layoutResidentSegment = residentSegment; /* what attachFkeyDriver reads */
    layoutDisplayForms = displayForms;
    layoutPrintFormSummary = printFormSummary;
    layoutReadLine = readLine;
    layoutFileDateTimeText = fileDateTimeText;
    layoutToUpperAscii = toUpperAscii;
    layoutReadDecimal = readDecimal;
    layoutReadHex = readHex;
    layoutIsAttributeNumber = isAttributeNumber;
    layoutAttributeFromNumber = attributeFromNumber;
    layoutNextToken = nextToken;
    layoutCharToScan = charToScan;
    layoutScanToChar = scanToChar;
    layoutPlaceResident = placeResident;
    layoutFreeKeptEnvironment = freeKeptEnvironment;
    layoutPspSegment = pspSegment; /* with residentSegment, the run state that placement reads and writes */
    layoutDosVersion = dosVersion;
    layoutProgramName = programName;
    layoutProgramNameLength = programNameLength;
    layoutKeepSize = keepSize;
    layoutPlacedInUmb = placedInUmb;
    layoutEnvironmentAbsorbed = environmentAbsorbed;
    layoutBlockText = blockText;
    layoutBlockComplemented = blockComplemented;
    layoutRevealText = revealText;
    layoutReadBlockText = readBlockText;
    layoutFindBytes = findBytes;
    layoutComplementBytes = complementBytes;
    layoutFrameSet = frameSet;
    layoutLoadDefaults = loadDefaults;
    layoutFillCopyArea = fillCopyArea;
    layoutPrintSettingsReport = printSettingsReport; /* with the variables it reads: */
    layoutCopyPlacement = copyPlacement;
    layoutCopyFrame = copyFrame;
    layoutCopyAttributes = copyAttributes;
    layoutCopyForm = copyForm;
    layoutCopyHotkey = copyHotkey;
    layoutSettings = settings;
    layoutPrintUsage = printUsage;
    layoutParseHotkeyArgument = parseHotkeyArgument;
    layoutParseHotkeyOption = parseHotkeyOption;
    layoutParseOption = parseOption;
    layoutParseArguments = parseArguments;
    layoutParseArgumentList = parseArgumentList;
    layoutUpdateKeyLocation = updateKeyLocation;
    layoutFailParse = failParse;
    layoutOptions = options;
    layoutArgCount = argCount;
    layoutArgVector = argVector;
    layoutHeapAlloc = heapAlloc;
    layoutAllocOrDie = allocOrDie;
    layoutFatalStartError = fatalStartError;
    layoutStartUp = startUp; /* with the process state it sets: */
    layoutDataSegment = dataSegment;
    layoutGetEnv = getEnv;
    layoutFindFileOnPath = findFileOnPath; /* with the program's directory it tries: */
    layoutProgramDrive = programDrive;
    layoutProgramDir = programDir;
    layoutMultiplexCall = multiplexCall;
    layoutMultiplex = multiplex;
    layoutReadCopyLevel = readCopyLevel;
    layoutReadCopyPointers = readCopyPointers;
    layoutCopyHotkeyEnabled = copyHotkeyEnabled;
    layoutFindFreeId = findFreeId;
    layoutWindowsRunning = windowsRunning;
    layoutFindCopy = findCopy;
    layoutPrintBanner = printBanner;
    layoutCopyId = copyId;
    layoutVersionDiffers = versionDiffers;
    layoutCanRelease = canRelease;
    layoutCheckProgramFile = checkProgramFile;
    layoutCheckTextBlock = checkTextBlock;
    layoutProgramPath = programPath;
    layoutProgramExt = programExt;
    layoutReleaseCopy = releaseCopy;
    layoutInstallCopy = installCopy;
    layoutWriteChanges = writeChanges;
    layoutToggleHotkey = toggleHotkey; /* with the flags it sets: */
    layoutOutcomeFlags = outcomeFlags;
    layoutLoadHolidays = loadHolidays; /* with the line it sets: */
    layoutHolidayMessage = holidayMessage;
    layoutDispatchMaintenance = dispatchMaintenance;

    /* The start-up in 8086 code and its texts; then the transient
     * routines, entered at the command flow's set-up, which the check of the linked file holds to the
     * 80186 set. */
    .start.text : {
        layoutProgramEntry = .;
        KEEP(*(.start.code))
    }
    .start.data : { KEEP(*(.start.data)) }
    .transient.text : {
        layoutFlowEntry = .;
        KEEP(*(.flow.entry))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .imagedata : {
        layoutDefaultsMarker = .;
        KEEP(*(.image.data))
    }
    layoutLoadImageEnd = .;

    .bss (NOLOAD) : {
        __bss_start = .;
        EXCLUDE_FILE(*src/platform/real/image.S.o) *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    __bss_size = __bss_end - __bss_start;
    .startrecord (NOLOAD) : ALIGN(2) {
        layoutStartRecord = .;
        KEEP(*(.bss.image.startrecord))
    }
    .transfer (NOLOAD) : ALIGN(2) {
        layoutTransfer = .;
        KEEP(*(.bss.image.transfer))
    }
    .stack (NOLOAD) : ALIGN(16) {
        KEEP(*(.bss.image.stack))
        layoutStackTop = .;
    }

    /* What the linker makes for position-independent code; tiny-model code needs none of it. */
    .got : { *(.got .got.plt .igot.plt) }
    .plt : { *(.plt .iplt) }
    .rel.dyn : { *(.rel.*) }
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}
ASSERT(SIZEOF(.got) == 0 && SIZEOF(.plt) == 0 && SIZEOF(.rel.dyn) == 0, "the program needs no relocation")

/* The image is one segment, and the holiday check's entry follows holidayEnd's word. Any input section
 * not named above stops the link (--orphan-handling=error): a static constructor, for example. */
ASSERT(layoutStackTop <= 0xFFF0, "the program image does not fit one segment")
ASSERT(layoutHolidayCheckEntry == layoutHolidayEnd + 2, "holidayEnd is the holiday section's first word")
ASSERT(SIZEOF(.resident.data) == 0, "the resident part keeps its data in the ResidentBlock")
/* The areas that the generator fills lie exactly where the layout names them, without padding. */
ASSERT(residentBlockArea == layoutBlock, "padding before the ResidentBlock")
ASSERT(holidayTableArea == layoutHolidayTable, "padding before the holiday table area")
ASSERT(imageDataArea == layoutDefaultsMarker, "padding before the defaults marker")
ASSERT(transferArea == layoutTransfer, "padding before the transfer buffer")
ASSERT(startRecordArea == layoutStartRecord, "padding before the start record")
