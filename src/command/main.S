# The command flow: what runs each time TOKIPOP is started, from process start to the exit code or to
# going resident; its run state; the run's search for a resident copy (the multiplex IDs that answer, and
# the signature each gives) and the banner.

#include "transient.inc"
#include "command/main_texts.inc"
#include "config/settings.inc"
#include "resident/residentblock.inc"
#include "maintenance/textblock.inc"

    .equ firstId, 0xC0
    .equ outputHandle, 1
    .equ errorHandle, 2
    .equ dosExit, 0x4C
    .equ levelFull, 0
    .equ levelNothing, 2
    .equ compactBannerStart, 6          # behind the banner's "\n" and four blanks
    .equ compactStart, 2                # behind a message's leading "\t"
    .equ upperMemoryStart, 0xA000
    .equ pspParagraphs, 0x10
    .equ functionPsp, 0x01              # a copy's multiplex functions: its PSP
    .equ functionLevel, 0x05            # and its message level
    .equ answerSize, 8                  # a multiplex answer: AX, CX, DI, ES

    .section .bss.main,"aw",@nobits
    .globl notResident, copyId, copyPsp, outcomeFlags, copyPlacement, copyFrame, copyAttributes, copyForm
    .globl copyHotkey, keepSize, placedInUmb, environmentAbsorbed
# The run state (command/runstate.h), shared by the flow, the resident-copy client, the installer and the
# settings report; resetRunState sets it from runState to runStateEnd.
    .balign 2
runState:
notResident:        .skip 1             # 1 when no resident copy answered
copyId:             .skip 1             # multiplex ID of the copy found or being installed
copyPsp:            .skip 2             # PSP segment of the copy found
# Far pointers (segment, then offset) into the settings area of the copy found or just installed.
copyPlacement:      .skip 4             # followCursor, line, lineOffset, column, columnOffset
copyFrame:          .skip 4             # frameChars
copyAttributes:     .skip 4             # frameAttr, textAttr, useHolidays, weekdayAttr
copyForm:           .skip 4             # the DisplayForm
copyHotkey:         .skip 4             # the HotkeyRecord
keepSize:           .skip 2             # paragraphs to keep resident
outcomeFlags:       .skip 1             # settingsChangedFlag ... inhibitGivenFlag
placedInUmb:        .skip 1             # 1 when placement copied the copy into an upper memory block
environmentAbsorbed: .skip 1            # 1 when placement moved the copy over the environment block
runStateEnd:

    .section .text.main,"ax",@progbits
    .globl runCommandFlow

# runCommandFlow: the whole run: process start, the program's own checks, the settings, the search for a
# copy, a maintenance keyword, the command line, then -H, -?, or the steps for no copy or for the copy
# found. Never returns.
#   In:    DS = ES = SS = the program image, .bss cleared, DF clear.
#   Out:   the process ends (or stays resident).
#   Calls: resetRunState, startUp, checkOwnFile, loadSettings, probeForCopy, runMaintenanceKeyword,
#          checkTextBlock, parseCommandLine, showHiddenText, showUsage, handleNoCopy, handleResidentCopy.
    .type runCommandFlow, @function
runCommandFlow:
    call resetRunState
    call startUp
    call checkOwnFile
    call loadSettings
    testw %ax, %ax
    jz 1f
    movw $badDefaults, %si
    jmp errorEnd
1:  call probeForCopy
    call runMaintenanceKeyword
    call checkTextBlock
    testw %ax, %ax
    jz 2f
    movb $blockAlteredTextId, %al
    jmp blockErrorEnd
2:  call parseCommandLine
    cmpb $0, options + optionHiddenTextWanted
    jne showHiddenText
    cmpb $0, options + optionHelpWanted
    jne showUsage
    cmpb $0, notResident
    jne handleNoCopy
    jmp handleResidentCopy
    .size runCommandFlow, . - runCommandFlow

# showHiddenText: -H: the hidden text of the text block, made readable, to handle 1.
#   In:    nothing.
#   Out:   the process ends.
#   Calls: blockText, revealText, printFormatted, normalEnd.
    .type showHiddenText, @function
showHiddenText:
    pushw $hiddenTextTextId
    call blockText
    pushw %ax
    call revealText
    pushw $outputHandle
    call printFormatted
    jmp normalEnd
    .size showHiddenText, . - showHiddenText

# showUsage: -?: the banner and the usage to handle 1.
#   In:    nothing.
#   Out:   the process ends.
#   Calls: printBanner, printUsage, printOutput, normalEnd.
    .type showUsage, @function
showUsage:
    pushw $outputHandle
    call printBanner
    pushw $outputHandle
    call printUsage
    movw $newline, %si
    call printOutput
    jmp normalEnd
    .size showUsage, . - showUsage

# resetRunState: no copy found yet, nothing else known.
#   In:    nothing.
#   Out:   the run state. AX, CX changed.
#   Calls: nothing.
    .type resetRunState, @function
resetRunState:
    pushw %di
    movw $runState, %di
    movw $runStateEnd - runState, %cx
    xorb %al, %al
    rep stosb
    movb $1, notResident
    popw %di
    ret
    .size resetRunState, . - resetRunState

# normalEnd: the end of a run that did what it was asked: exit code 0, with -I whether no copy was found.
#   In:    options, notResident.
#   Out:   the process ends.
#   Calls: exitWith.
    .type normalEnd, @function
normalEnd:
    xorb %al, %al
    cmpb $0, options + optionNoInstall
    je exitWith
    movb notResident, %al
    jmp exitWith
    .size normalEnd, . - normalEnd

# failedEnd: the end of a failure that printed its own message: "\n" to handle 2, exit code 1.
#   In:    nothing.
#   Out:   the process ends.
#   Calls: printFormatted, exitWith.
    .type failedEnd, @function
failedEnd:
    pushw $newline
    pushw $errorHandle
    call printFormatted
    movb $1, %al
    # fall through

# exitWith: ends the process.
#   In:    AL = the exit code.
#   Out:   the process ends.
#   Calls: INT 21h function 4Ch.
exitWith:
    movb $dosExit, %ah
    int $0x21
    .size failedEnd, . - failedEnd

# errorEnd: the banner and a message to handle 2, then failedEnd.
#   In:    SI = the message.
#   Out:   the process ends.
#   Calls: printBanner, printFormatted, failedEnd.
    .type errorEnd, @function
errorEnd:
    pushw $errorHandle
    call printBanner
    pushw %si
    pushw $errorHandle
    call printFormatted
    jmp failedEnd
    .size errorEnd, . - errorEnd

# blockErrorEnd: the banner and a text of the text block, made readable, to handle 2, then failedEnd: as
# the self-checks report.
#   In:    AL = the text's number (BlockText).
#   Out:   the process ends.
#   Calls: printBanner, blockText, revealText, errorEnd.
    .type blockErrorEnd, @function
blockErrorEnd:
    xorb %ah, %ah
    pushw %ax
    call blockText
    movw %ax, %si
    pushw %si
    call revealText
    jmp errorEnd
    .size blockErrorEnd, . - blockErrorEnd

# checkOwnFile: the check of the program's own file; its failure ends the run with the block's text that
# names it.
#   In:    nothing.
#   Out:   AX, CX, DX changed.
#   Calls: checkProgramFile, blockErrorEnd.
    .type checkOwnFile, @function
checkOwnFile:
    pushw %ax                           # the failure's number
    movw %sp, %ax
    pushw %ax
    call checkProgramFile
    popw %cx
    testw %ax, %ax
    popw %ax
    jnz blockErrorEnd
    ret
    .size checkOwnFile, . - checkOwnFile

# runMaintenanceKeyword: a maintenance keyword as the first argument ends the run: normally when its
# command did its work, as a failure when it did not.
#   In:    nothing.
#   Out:   AX, CX, DX changed.
#   Calls: dispatchMaintenance, normalEnd, failedEnd.
    .type runMaintenanceKeyword, @function
runMaintenanceKeyword:
    call dispatchMaintenance
    cmpw $1, %ax
    je normalEnd
    cmpw $0xFFFF, %ax
    je failedEnd
    ret
    .size runMaintenanceKeyword, . - runMaintenanceKeyword

# probeForCopy: the search for a resident copy by the own image's signature; a copy found gives its ID,
# its message level (the run's from then on), its PSP and its settings area's pointers.
#   In:    residentSegment.
#   Out:   copyId, notResident, copyPsp, copyPlacement ... copyHotkey, settings.messageLevel. AX, CX, DX
#          changed.
#   Calls: findCopy, readCopyLevel, multiplex, readCopyPointers.
    .type probeForCopy, @function
probeForCopy:
    pushw %si
    pushw %di
    pushw %bp
    movw %sp, %bp
    subw $signatureSize, %sp
    movw %sp, %di
    pushw %ds
    movw residentSegment, %ds
    movw $signature, %si
    movw $signatureSize, %cx
    rep movsb
    popw %ds
    movw %sp, %ax
    pushw %ax
    call findCopy
    movb %al, copyId
    testb %al, %al
    jz 1f
    movb $0, notResident
    call readCopyLevel
    subw $answerSize, %sp
    movw %sp, %ax
    pushw %ax
    pushw $0
    pushw $functionPsp
    call multiplex
    movw %ax, copyPsp
    call readCopyPointers
1:  movw %bp, %sp
    popw %bp
    popw %di
    popw %si
    ret
    .size probeForCopy, . - probeForCopy

# parseCommandLine: the arguments into the settings and the option state; a refused one ends the run with
# the parse error after the banner, and at level Full the usage too where the error asks for it.
#   In:    nothing.
#   Out:   settings, options, argCount. AX, CX, DX changed.
#   Calls: parseArguments, printBanner, printFormatted, printUsage, failedEnd.
    .type parseCommandLine, @function
parseCommandLine:
    call parseArguments
    testw %ax, %ax
    jnz 1f
    ret
1:  pushw $errorHandle
    call printBanner
    pushw options + optionErrorSubject
    pushw options + optionErrorMessage
    pushw $errorHandle
    call printFormatted
    cmpb $0, options + optionShowUsage
    je 2f
    cmpb $levelFull, settings + settingsMessageLevel
    jne 2f
    pushw $newline
    pushw $errorHandle
    call printFormatted
    pushw $errorHandle
    call printUsage
2:  jmp failedEnd
    .size parseCommandLine, . - parseCommandLine

# printHotkeyState: whether the hotkey works, to handle 1.
#   In:    AL = the hotkey's enabled byte, DX = how many bytes of the message to skip.
#   Out:   AX, CX, DX changed.
#   Calls: printFormatted.
    .type printHotkeyState, @function
printHotkeyState:
    pushw $hotkeyLabel
    addw $hotkeyDisabled, %dx
    testb %al, %al
    jz 1f
    addw $hotkeyWorks - hotkeyDisabled, %dx
1:  pushw %dx
    pushw $outputHandle
    call printFormatted
    addw $6, %sp
    ret
    .size printHotkeyState, . - printHotkeyState

# printPlaced: a message naming where a copy lives to handle 1. printOutput: a message without arguments
# (the word pushed is not read).
#   In:    SI = the message, DX = the place's word.
#   Out:   AX, CX, DX changed.
#   Calls: printFormatted.
    .type printPlaced, @function
printPlaced:
printOutput:
    pushw %dx
    pushw %si
    pushw $outputHandle
    call printFormatted
    addw $6, %sp
    ret
    .size printPlaced, . - printPlaced

# refusedCopyStep: errorEnd, within reach of the conditional jumps (127 bytes) of release and
# handleResidentCopy, which refuse with it.
#   In:    SI = the message.
#   Out:   the process ends.
#   Calls: errorEnd.
    .type refusedCopyStep, @function
refusedCopyStep:
    jmp errorEnd
    .size refusedCopyStep, . - refusedCopyStep

# release: -R with a copy found: refused while another program holds one of its vectors; then the copy
# is released, and the message printed unless the level is Nothing.
#   In:    nothing.
#   Out:   the process ends.
#   Calls: canRelease, releaseCopy, refusedCopyStep, printBanner, printOutput, normalEnd.
    .type release, @function
release:
    call canRelease
    movw $cannotRelease, %si
    testw %ax, %ax
    jnz refusedCopyStep
    call releaseCopy
    movw $releaseFailed, %si
    testw %ax, %ax
    jnz refusedCopyStep
    cmpb $levelNothing, settings + settingsMessageLevel
    je 1f
    pushw $outputHandle
    call printBanner
    movw $released, %si
    call printOutput
1:  jmp normalEnd
    .size release, . - release

# handleResidentCopy: the steps for a copy found: the refusals, -R, or the changes written into the copy,
# -S, and the report of what was done (nothing at level Nothing when anything was); -P's messages; the
# copy's label.
#   In:    nothing.
#   Out:   the process ends.
#   Calls: versionDiffers, refusedCopyStep, release, writeChanges, toggleHotkey, printBanner, printFormatted,
#          printOutput, printPlaced, copyHotkeyEnabled, printHotkeyState, maintenanceMessages,
#          printSettingsReport, setCopyLabel, normalEnd.
    .type handleResidentCopy, @function
handleResidentCopy:
    cmpb $0, options + optionNoInstall
    je 1f
    orb $inhibitGivenFlag, outcomeFlags
1:  call versionDiffers
    movw $versionDiffersMessage, %si
    testw %ax, %ax
    jnz refusedCopyStep
    movw $cannotChange, %si
    cmpb $0, options + optionWeekdayGiven
    jne refusedCopyStep
    cmpb $0, options + optionLevelGiven
    jne refusedCopyStep
    cmpb $0, options + optionReleaseWanted
    jne release
    call writeChanges
    xorw %bx, %bx                       # BX: the message of -S
    cmpb $0, options + optionToggleWanted
    je 2f
    call toggleHotkey
    movw %ax, %bx
2:  cmpw $0, options + optionMaintenanceArg
    je 3f
    orb $maintenanceRequestedFlag, outcomeFlags
3:  xorw %di, %di                       # DI: nonzero when quiet
    cmpb $levelNothing, settings + settingsMessageLevel
    jne 4f
    cmpb $0, outcomeFlags
    je 4f
    incw %di
4:  testw %di, %di
    jnz 7f
    pushw $outputHandle
    call printBanner
    testb $hotkeyToggledFlag, outcomeFlags
    jz 5f
    movw %bx, %si
    movw $hotkeyLabel, %dx
    call printPlaced
5:  testb $settingsChangedFlag, outcomeFlags
    jz 6f
    movw $settingsChangedMessage, %si
    call printOutput
6:  testb $0xFF & ~inhibitGivenFlag, outcomeFlags
    jnz 7f
    movw $residentIn, %si
    movw $mainMemoryWord, %dx
    cmpw $upperMemoryStart, copyPsp
    jb 61f
    movw $umbWord, %dx
61: call printPlaced
    call copyHotkeyEnabled
    xorw %dx, %dx
    call printHotkeyState
7:  testb $maintenanceRequestedFlag, outcomeFlags
    jz 8f
    pushw options + optionMaintenanceArg
    call maintenanceMessages
    popw %cx
8:  testw %di, %di
    jnz 10f
    movb outcomeFlags, %al
    testb %al, %al
    jz 9f
    cmpb $hotkeyToggledFlag, %al
    je 91f
    cmpb $levelFull, settings + settingsMessageLevel
    jne 91f
9:  call printSettingsReport
91: movw $newline, %si
    call printOutput
10: call setCopyLabel
    jmp normalEnd
    .size handleResidentCopy, . - handleResidentCopy

# chooseMultiplexId: the ID for the new copy: the first free one, or the one -X names, refused when it is
# in use; written into the own image's multiplexId.
#   In:    options.
#   Out:   copyId; the image's multiplexId. AX, CX, DX changed.
#   Calls: findFreeId, multiplexCall, errorEnd.
    .type chooseMultiplexId, @function
chooseMultiplexId:
    movw options + optionWantedId, %ax
    testw %ax, %ax
    jnz 1f
    call findFreeId                     # which writes multiplexId itself
    movb %al, copyId
    movw $noFreeId, %si
    testb %al, %al
    jz errorEnd
    ret
1:  pushw %bp
    movw %sp, %bp
    subw $answerSize, %sp
    movw %sp, %dx
    pushw %dx
    pushw $0
    pushw $0
    pushw %ax
    call multiplexCall
    movw $idInUse, %si
    testb %al, %al
    jnz errorEnd
    movw options + optionWantedId, %ax
    movb %al, copyId
    pushw %es
    movw residentSegment, %es
    movb %al, %es:multiplexId
    popw %es
    movw %bp, %sp
    popw %bp
    ret
    .size chooseMultiplexId, . - chooseMultiplexId

# paragraphsToKeep: the paragraphs of the copy's memory block, its PSP and the resident image up to (not
# including) an offset.
#   In:    AX = the offset.
#   Out:   keepSize.
#   Calls: nothing.
    .type paragraphsToKeep, @function
paragraphsToKeep:
    addw $0x100 + 15, %ax
    rcrw $1, %ax                        # the carry is the sum's 17th bit
    shrw $3, %ax
    movw %ax, keepSize
    ret
    .size paragraphsToKeep, . - paragraphsToKeep

# printInstallMessages: what the installation prints: compact (-Q) or at the run's level, with the
# holiday table's line, where the copy lives, the hotkey's state, -P's messages and at level Full the
# settings report.
#   In:    residentSegment, dataSegment, placedInUmb, holidayMessage, options.
#   Out:   copyPlacement ... copyHotkey at level Full. AX, CX, DX changed.
#   Calls: printOutput, printPlaced, printHotkeyState, maintenanceMessages, printBanner, readCopyPointers,
#          printSettingsReport.
    .type printInstallMessages, @function
printInstallMessages:
    pushw %bx
    pushw %si
    pushw %di
    movw $umbWord, %di                  # DI: the place
    cmpb $0, placedInUmb
    jne 1f
    movw dataSegment, %ax
    subw $pspParagraphs, %ax
    cmpw $upperMemoryStart, %ax
    jae 1f
    movw $mainMemoryWord, %di
1:  pushw %es
    movw residentSegment, %es
    movb %es:enabled, %bl               # BL: the hotkey's enabled byte
    popw %es
    xorw %dx, %dx                       # the messages' skip: none, or compactStart
    cmpb $0, options + optionCompactMessages
    je 2f
    movw $banner + compactBannerStart, %si
    call printOutput
    movw $reverseLineFeed, %si
    call printOutput
    movw $compactStart, %dx
    call printPlacement
    jmp 5f
2:  cmpb $levelNothing, settings + settingsMessageLevel
    jne 3f
    call printMaintenance
    jmp 5f
3:  pushw $outputHandle
    call printBanner
    popw %cx
    xorw %dx, %dx
    call printPlacement
    cmpb $levelFull, settings + settingsMessageLevel
    jne 31f
    call readCopyPointers
    call printSettingsReport
31: movw $newline, %si
    call printOutput
5:  popw %di
    popw %si
    popw %bx
    ret
    .size printInstallMessages, . - printInstallMessages

# printPlacement: printInstallMessages' lines in either form: the holiday table's, where the copy lives,
# the hotkey's state, -P's messages.
#   In:    DX = how many bytes of each message to skip, DI = the place's word, BL = the hotkey's enabled
#          byte.
#   Out:   AX, CX, DX changed.
#   Calls: printPlaced, printHotkeyState, printMaintenance.
    .type printPlacement, @function
printPlacement:
    pushw %si
    pushw %bp
    movw %dx, %bp
    movw holidayMessage, %dx
    testw %dx, %dx
    jz 1f
    leaw indentedLine(%bp), %si
    call printPlaced
1:  leaw installedIn(%bp), %si
    movw %di, %dx
    call printPlaced
    movb %bl, %al
    movw %bp, %dx
    call printHotkeyState
    call printMaintenance
    popw %bp
    popw %si
    ret
    .size printPlacement, . - printPlacement

# printMaintenance: -P's messages when -P was given.
#   In:    options.
#   Out:   AX, CX, DX changed.
#   Calls: maintenanceMessages.
    .type printMaintenance, @function
printMaintenance:
    movw options + optionMaintenanceArg, %ax
    testw %ax, %ax
    jz 1f
    pushw %ax
    call maintenanceMessages
    popw %cx
1:  ret
    .size printMaintenance, . - printMaintenance

# handleNoCopy: the steps for no copy found: the -I answer, the -R refusal, or a new copy: its ID, its
# size, the holiday table, its placement, the function-key line driver, its settings, its installation
# and label, its level; the messages; then it stays resident.
#   In:    nothing.
#   Out:   the process ends or stays resident.
#   Calls: printBanner, printPlaced, normalEnd, errorEnd, chooseMultiplexId, paragraphsToKeep,
#          loadHolidays, failedEnd, placeResident, attachFkeyDriver, fillCopySettings, installCopy,
#          setCopyLabel, multiplex, printInstallMessages, goResident.
    .type handleNoCopy, @function
handleNoCopy:
    cmpb $0, options + optionNoInstall
    je 2f
    cmpb $levelNothing, settings + settingsMessageLevel
    je 1f
    pushw $outputHandle
    call printBanner
    movw $indentedLine, %si
    movw $notResidentWord, %dx
    call printPlaced
1:  jmp normalEnd
2:  movw $notResidentYet, %si
    cmpb $0, options + optionReleaseWanted
    jne errorEnd
    call chooseMultiplexId
    movw $layoutBlock + residentBlockSize, %ax
    call paragraphsToKeep
    movw $0, holidayMessage
    cmpb $0, settings + settingsUseHolidays
    je 3f
    call loadHolidays
    testw %ax, %ax
    js failedEnd
    pushw %es
    movw residentSegment, %es
    movw %es:layoutHolidayEnd, %ax
    popw %es
    call paragraphsToKeep
3:  pushw options + optionMemoryStrategy
    call placeResident
    call attachFkeyDriver
    subw $settingsAreaSize + 1, %sp     # the area, filled here and copied into the copy
    movw %sp, %si
    pushw %si
    call fillCopySettings
    pushw %es
    movw residentSegment, %es
    movw $settingsArea, %di
    movw $settingsAreaSize, %cx
    rep movsb
    popw %es
    call installCopy
    call setCopyLabel
    subw $answerSize, %sp
    movw %sp, %ax
    pushw %ax
    movb settings + settingsMessageLevel, %al
    xorb %ah, %ah
    pushw %ax
    pushw $functionLevel
    call multiplex
    call printInstallMessages
    jmp goResident
    .size handleNoCopy, . - handleNoCopy

    .globl findCopy

# findCopy: the first multiplex ID from C0h up whose answer to function 00h is installed (AL nonzero) with
# a signature at ES:DI equal to a text, its closing NUL included.
#   In:    [SP + 2] = the signature text.
#   Out:   AX = the ID, 0 when none answers so. CX, DX changed.
#   Calls: askInstalled (command/tsrmain.S).
    .type findCopy, @function
findCopy:
    pushw %bp
    movw %sp, %bp
    pushw %bx
    pushw %si
    pushw %di
    pushw %es
    movw $firstId, %bx
1:  call askInstalled
    testb %al, %al
    jz 3f
    movw 4(%bp), %si
2:  lodsb
    cmpb %es:(%di), %al
    jne 3f
    incw %di
    testb %al, %al
    jnz 2b
    movw %bx, %ax
    jmp 4f
3:  incb %bl
    jnz 1b
    xorw %ax, %ax
4:  popw %es
    popw %di
    popw %si
    popw %bx
    popw %bp
    ret
    .size findCopy, . - findCopy

# printBanner: the program's banner, which opens every report and every error.
#   In:    [SP + 2] = the handle.
#   Out:   AX, CX, DX changed.
#   Calls: printFormatted.
    .globl printBanner
    .type printBanner, @function
printBanner:
    pushw %bp
    movw %sp, %bp
    pushw $banner
    pushw 4(%bp)
    call printFormatted
    movw %bp, %sp
    popw %bp
    ret
    .size printBanner, . - printBanner

    .section .rodata.main,"a",@progbits
# The newline is the settings report's too (config/report.S); the hotkey's word is the report's
# hotkeyLabel.
    .globl newline
    texts banner, newline, released, settingsChangedMessage, residentIn, hotkeyDisabled
# hotkeyEnabled, under a label of its own: the HotkeyRecord's field has the name.
hotkeyWorks:
    hotkeyEnabledText
    .byte 0
    texts indentedLine, notResidentWord, installedIn, reverseLineFeed
    texts versionDiffersMessage, cannotChange, cannotRelease, releaseFailed, notResidentYet, idInUse
    texts noFreeId, badDefaults, umbWord, mainMemoryWord

    .section .note.GNU-stack,"",@progbits
