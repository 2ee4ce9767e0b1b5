#include "sim/dos/console.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "sim/dos/kernel.h"
#include "sim/dos/sjis.h"

namespace sim::dos {

namespace {

constexpr uint8_t normalAttribute = 0xE1; // white, shown
constexpr uint16_t blank = 0x0020;
constexpr uint16_t normalScrollWait = 0x0001; // scrolling at full speed; the slow setting is E000h
constexpr uint8_t reverseBit = 0x04, blinkBit = 0x02, underlineBit = 0x08;
constexpr char lineEnded = '\r'; // ends the prompt's line once RETURN has ended it

// The colour number of the escape sequences (1 red, 2 green, 4 blue) in the PC-98 attribute bits (5 blue,
// 6 red, 7 green).
uint8_t pc98Colour(unsigned ansi) {
    const unsigned colour = ((ansi & 1) << 1) | ((ansi & 2) << 1) | ((ansi & 4) >> 2);
    return static_cast<uint8_t>(colour << 5);
}

FarPtr textCell(unsigned index) {
    return FarPtr{textSegment, static_cast<uint16_t>(index * 2)};
}
FarPtr attrCell(unsigned index) {
    return FarPtr{attrSegment, static_cast<uint16_t>(index * 2)};
}

void promptStepRoutine(Regs& r) {
    Kernel::current().console().promptStep(r);
}
void keyWaitStepRoutine(Regs& r) {
    Kernel::current().console().keyWaitStep(r);
}

// DOS's waits in real code, one shape for both: InDOS up, then round and round the idle call and the native
// step, which runs with interrupts disabled; interrupts come in between the loop's instructions, as in a
// real DOS's wait. The tail ends the wait: a RETF for the prompt, a jump back into INT 21h for a call that
// waited for a key, made again as it was made.
constexpr uint16_t waitTailOffset = 0x19;
constexpr uint16_t waitStepOffset = 0x1C;
constexpr uint16_t waitLoopSize = waitStepOffset + thunkSize;
constexpr uint16_t keyWaitOffset = promptLoopOffset + 0x30;
constexpr uint16_t int21Entry = 0x0008; // the thunk of the INT 21h vector

void placeWaitLoop(Machine& machine, FarPtr at, const std::array<uint8_t, 3>& tail, NativeId step) {
    const uint8_t lo = inDosOffset & 0xFF, hi = inDosOffset >> 8;
    std::array<uint8_t, waitStepOffset> code = {
        0x2E, 0xFE, 0x06, lo, hi, //        INC BYTE CS:[InDOS]
        0xFB,                     // loop:  STI
        0xCD, 0x28,               //        INT 28h          the idle call
        0xFA,                     // again: CLI
        0xE8, 0x10, 0x00,         //        CALL step
        0x72, 0x05,               //        JC done
        0x74, 0xF5,               //        JZ loop          the millisecond is over
        0xFB,                     //        STI              woken early: what is due comes in, then
        0xEB, 0xF5,               //        JMP again        the step sleeps on
        0x2E, 0xFE, 0x0E, lo, hi, // done:  DEC BYTE CS:[InDOS]
        0xFB,                     //        STI
    };
    std::copy(tail.begin(), tail.end(), code.begin() + waitTailOffset);
    machine.writeCode(at, code.data(), code.size());
    machine.placeThunk(platform::offsetBy(at, waitStepOffset), step, ThunkReturn::near);
}

} // namespace

Console::Console(Machine& machine) : machine_(machine) {
    registerNative(dosNatives::promptStep, promptStepRoutine, "DOS prompt step");
    registerNative(dosNatives::keyWaitStep, keyWaitStepRoutine, "DOS console wait step");
}

FarPtr Console::promptLoop() {
    return FarPtr{kernelSegment, promptLoopOffset};
}

void Console::reset() {
    const BootConfig& config = machine_.config();
    machine_.writeByte(bda::fkeyLineShown, config.fkeyLine ? 1 : 0);
    machine_.writeByte(bda::lastRow, config.lastScrollRow());
    machine_.writeByte(bda::lines25, config.rows == 25 ? 1 : 0);
    machine_.writeByte(bda::eraseCharacter, uint8_t(blank));
    machine_.writeByte(bda::cursorShownByte, 1);
    machine_.writeWord(bda::scrollWait, normalScrollWait);
    setAttribute(normalAttribute);
    reader_.reset();
    pendingLine_.clear();
    pendingScanCode_ = 0;
    placeWaitLoop(machine_, promptLoop(), {0xCB, 0x90, 0x90}, dosNatives::promptStep); // RETF
    const uint16_t back = static_cast<uint16_t>(int21Entry - (keyWaitOffset + waitTailOffset + 3));
    placeWaitLoop(machine_, FarPtr{kernelSegment, keyWaitOffset},
                  {0xE9, static_cast<uint8_t>(back), static_cast<uint8_t>(back >> 8)}, // JMP INT 21h
                  dosNatives::keyWaitStep);
    clearCells(0, unsigned(config.rows) * textColumns);
    if (config.fkeyLine) drawFunctionKeyLine();
    moveCursor(0, 0);
}

// ---------------------------------------------------------------- output

void Console::write(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) put(bytes[i]);
}

uint8_t Console::lastRow() const {
    return std::min<uint8_t>(machine_.readByte(bda::lastRow),
                             static_cast<uint8_t>(machine_.config().rows - 1));
}

void Console::put(uint8_t b) {
    const EscapeReader::Item item = reader_.read(b);
    switch (item.kind) {
    case EscapeReader::Kind::inside:
        return;
    case EscapeReader::Kind::character:
        return drawCharacter(item);
    case EscapeReader::Kind::control:
        return control(item.byte);
    case EscapeReader::Kind::escape:
        return escape(item.byte);
    case EscapeReader::Kind::sequence:
        return controlSequence(reader_.sequence());
    }
}

void Console::drawCharacter(const EscapeReader::Item& item) {
    if (item.lead == 0) {
        drawCell(item.byte);
    } else {
        const uint16_t left = sjis::leftCell(item.lead, item.byte);
        if (column_ == textColumns - 1) drawCell(blank); // a double-width character never straddles two rows
        drawCell(left);
        drawCell(sjis::rightCell(left));
    }
    moveCursor(row_, column_);
}

void Console::control(uint8_t b) {
    switch (b) {
    case 0x08: // BS moves back without erasing
        if (column_ > 0) moveCursor(row_, column_ - 1);
        return;
    case 0x09:
        moveCursor(row_, std::min<int>((column_ / 8 + 1) * 8, textColumns - 1));
        return;
    case 0x0A:
        lineFeed();
        moveCursor(row_, column_);
        return;
    case 0x0D:
        moveCursor(row_, 0);
        return;
    default:
        return; // BEL: the machine has no speaker here
    }
}

// Draws a cell at the cursor and advances it; past the last column the cursor goes to the next line.
void Console::drawCell(uint16_t cell) {
    const unsigned index = unsigned(row_) * textColumns + column_;
    machine_.writeWord(textCell(index), cell);
    machine_.writeByte(attrCell(index), attribute_);
    if (++column_ == textColumns) {
        column_ = 0;
        lineFeed();
    }
}

void Console::lineFeed() {
    if (row_ >= lastRow())
        scroll(true);
    else
        ++row_;
}

void Console::reverseLineFeed() {
    if (row_ == 0)
        scroll(false);
    else
        --row_;
}

// Moves the rows of the scroll area up or down by one and blanks the row that comes free.
void Console::scroll(bool up) {
    const unsigned rows = lastRow() + 1u;
    const unsigned moved = (rows - 1) * textColumns;
    for (FarPtr plane : {textCell(0), attrCell(0)}) {
        uint8_t* base = machine_.at(plane);
        if (up)
            std::memmove(base, base + textColumns * 2, moved * 2);
        else
            std::memmove(base + textColumns * 2, base, moved * 2);
    }
    const unsigned freed = up ? moved : 0;
    clearCells(freed, freed + textColumns);
}

void Console::clearCells(unsigned from, unsigned to) {
    for (unsigned i = from; i < to; ++i) {
        machine_.writeWord(textCell(i), blank);
        machine_.writeByte(attrCell(i), attribute_);
    }
}

void Console::moveCursor(int row, int column) {
    row_ = static_cast<uint8_t>(std::clamp<int>(row, 0, lastRow()));
    column_ = static_cast<uint8_t>(std::clamp<int>(column, 0, textColumns - 1));
    machine_.gdc.cursorAddress = unsigned(row_) * textColumns + column_;
    machine_.writeByte(bda::cursorRow, row_);
    machine_.writeByte(bda::cursorColumn, column_);
}

// Characters are drawn and cells erased in the same attribute, so both work bytes follow it.
void Console::setAttribute(uint8_t attribute) {
    attribute_ = attribute;
    machine_.writeByte(bda::displayAttribute, attribute);
    machine_.writeByte(bda::eraseAttribute, attribute);
}

// Through the CRT BIOS by its vector, as DOS does it, so that a program hooking INT 18h sees the switch.
void Console::switchCursor(bool on) {
    Regs r;
    r.setAh(on ? 0x11 : 0x12);
    machine_.interrupt(0x18, r);
    machine_.writeByte(bda::cursorShownByte, on ? 1 : 0);
}

// The labels of the ten function keys in the row below the scroll area, in reverse.
// The function-key line as MS-DOS draws it at boot: ten labels of five characters, each behind the marker
// FEh, in reverse, in two groups of five; the other cells hold 0000h, the second a blank.
void Console::drawFunctionKeyLine() {
    static constexpr std::array<const char*, 10> labels{" C1  ", " CU  ", " CA  ", " S1  ", " SU  ",
                                                        "VOID ", "NWL  ", "INS  ", "REP  ", " ^Z  "};
    constexpr uint16_t marker = 0x00FE;
    const unsigned row = (lastRow() + 1u) * textColumns;
    for (unsigned column = 0; column < textColumns; ++column) {
        machine_.writeWord(textCell(row + column), column == 1 ? blank : 0);
        machine_.writeByte(attrCell(row + column), normalAttribute);
    }
    for (unsigned key = 0; key < labels.size(); ++key) {
        const unsigned start = row + 4 + key * 7 + (key >= 5 ? 3 : 0);
        for (unsigned i = 0; i < 6; ++i) {
            machine_.writeWord(textCell(start + i), i == 0 ? marker : uint8_t(labels[key][i - 1]));
            machine_.writeByte(attrCell(start + i), normalAttribute | reverseBit);
        }
    }
}

// ESC and one byte.
void Console::escape(uint8_t b) {
    switch (b) {
    case 'M':
        reverseLineFeed();
        break;
    case 'E':
        lineFeed();
        column_ = 0;
        break;
    case 'D':
        lineFeed();
        break;
    case '*':
        clearCells(0, (lastRow() + 1u) * textColumns);
        row_ = column_ = 0;
        break;
    default:
        return; // unknown: ignored, as the console does
    }
    moveCursor(row_, column_);
}

// ESC "[" parameters final: the sequences of the PC-98 console.
void Console::controlSequence(const ControlSequence& sequence) {
    const unsigned areaEnd = (lastRow() + 1u) * textColumns;
    const unsigned here = unsigned(row_) * textColumns + column_;
    const unsigned lineStart = unsigned(row_) * textColumns;
    const uint8_t final = sequence.final;
    const unsigned count = sequence.parameter(0, 1); // of a move: 1 where none is given
    const unsigned mode = sequence.parameter(0, 0);  // of an erase or a switch
    if (sequence.extended) {
        if ((final == 'h' || final == 'l') && mode == 5) switchCursor(final == 'l');
        return;
    }
    switch (final) {
    case 'm':
        for (unsigned p : sequence.parameters()) selectGraphics(p);
        break;
    case 'H':
    case 'f':
        moveCursor(int(count) - 1, int(sequence.parameter(1, 1)) - 1);
        break;
    case 'A':
        moveCursor(row_ - int(count), column_);
        break;
    case 'B':
        moveCursor(row_ + int(count), column_);
        break;
    case 'C':
        moveCursor(row_, column_ + int(count));
        break;
    case 'D':
        moveCursor(row_, column_ - int(count));
        break;
    case 'J':
        if (mode == 0)
            clearCells(here, areaEnd);
        else if (mode == 1)
            clearCells(0, here + 1);
        else if (mode == 2) {
            clearCells(0, areaEnd);
            moveCursor(0, 0);
        }
        break;
    case 'K':
        if (mode == 0)
            clearCells(here, lineStart + textColumns);
        else if (mode == 1)
            clearCells(lineStart, here + 1);
        else if (mode == 2)
            clearCells(lineStart, lineStart + textColumns);
        break;
    case 's':
        savedRow_ = row_;
        savedColumn_ = column_;
        break;
    case 'u':
        moveCursor(savedRow_, savedColumn_);
        break;
    default:
        break;
    }
}

void Console::selectGraphics(unsigned p) {
    if (p == 0)
        setAttribute(normalAttribute);
    else if (p == 4)
        setAttribute(static_cast<uint8_t>(attribute_ | underlineBit));
    else if (p == 5)
        setAttribute(static_cast<uint8_t>(attribute_ | blinkBit));
    else if (p == 7)
        setAttribute(static_cast<uint8_t>(attribute_ | reverseBit));
    else if (p >= 30 && p <= 37)
        setAttribute(static_cast<uint8_t>((attribute_ & 0x1F) | pc98Colour(p - 30) | 0x01));
    else if (p >= 40 && p <= 47)
        setAttribute(static_cast<uint8_t>((attribute_ & 0x1F) | pc98Colour(p - 40) | 0x01 | reverseBit));
}

// ---------------------------------------------------------------- input

bool Console::keyWaiting() {
    if (pendingScanCode_ != 0) return true;
    Regs r;
    r.setAh(0x01);
    machine_.interrupt(0x18, r);
    return r.bh() != 0;
}

// The next character of the keyboard; a key is waiting. A key without a character gives 00h, then its scan
// code on the next read.
uint8_t Console::readCharacter(bool echo) {
    if (pendingScanCode_ != 0) return std::exchange(pendingScanCode_, uint8_t(0));
    Regs r;
    r.setAh(0x00);
    machine_.interrupt(0x18, r);
    const uint8_t c = r.al();
    if (c == 0)
        pendingScanCode_ = r.ah();
    else if (echo)
        write(&c, 1);
    return c;
}

// A console call finds no key yet: it ends without effect, and the kernel makes it again, as function,
// from DOS's wait loop once a key is there.
void Console::waitForKey(uint8_t function) {
    keyWaitFunction_ = function;
}

uint8_t Console::takeKeyWait() {
    return std::exchange(keyWaitFunction_, uint8_t(0));
}

FarPtr Console::keyWaitLoop() {
    return FarPtr{kernelSegment, keyWaitOffset};
}

bool Console::waitsForKey() const {
    return pendingScanCode_ == 0 && machine_.waitsForKeyIn(keyWaitLoop(), waitLoopSize);
}

void Console::flushKeys() {
    pendingScanCode_ = 0;
    while (keyWaiting()) {
        Regs r;
        r.setAh(0x00);
        machine_.interrupt(0x18, r);
    }
}

// The keys waiting, taken into a line with the editing DOS offers: BS takes back a character (both bytes of
// a double-width one, both cells of a control character, a lead byte still waiting for its trail), CR ends
// the line (true); past the maximum a key only rings the bell.
bool Console::editKeys(std::string& line, size_t maximum) {
    static const uint8_t rubOut[] = {0x08, ' ', 0x08};
    while (keyWaiting()) {
        const uint8_t c = readCharacter(false);
        if (c == 0x0D) return true;
        if (c == 0x00) {
            readCharacter(false); // a key without a character: not part of the line
            continue;
        }
        if (c == 0x08) {
            if (line.empty()) continue;
            size_t start = 0, last = 0;
            while (start < line.size()) {
                last = start;
                start += sjis::isLeadByte(uint8_t(line[start])) && start + 1 < line.size() ? 2 : 1;
            }
            const uint8_t first = uint8_t(line[last]);
            const bool loneLead = sjis::isLeadByte(first) && line.size() - last == 1;
            const size_t cells = loneLead ? 0 : first < 0x20 ? 2 : line.size() - last;
            if (loneLead) reader_.dropLeadByte(); // drawn as nothing yet: the console forgets it
            for (size_t i = 0; i < cells; ++i) write(rubOut, sizeof rubOut);
            line.resize(last);
            continue;
        }
        if (line.size() >= maximum) continue;
        line += static_cast<char>(c);
        echoKey(c);
    }
    return false;
}

// A control character is echoed as DOS shows it in a line being typed, "^" and its letter, two cells that BS
// takes back together.
void Console::echoKey(uint8_t c) {
    if (c >= 0x20) return write(&c, 1);
    const uint8_t shown[] = {'^', static_cast<uint8_t>(c + 0x40)};
    write(shown, sizeof shown);
}

// Takes the keys waiting into a line, as long as DOS's line input takes; once RETURN ends it, the screen goes
// to the next line (true).
bool Console::finishLine(std::string& line) {
    if (!editKeys(line, longestLine)) return false;
    static const uint8_t newLine[] = {0x0D, 0x0A};
    write(newLine, sizeof newLine);
    return true;
}

size_t Console::readLine(uint8_t* into, size_t count) {
    if (pendingLine_.empty()) {
        if (!finishLine(inputLine_)) {
            waitForKey(0x3F);
            return 0;
        }
        pendingLine_ = std::exchange(inputLine_, std::string()) + "\r\n"; // it waits for reads of CON
    }
    const size_t n = std::min(count, pendingLine_.size());
    std::memcpy(into, pendingLine_.data(), n);
    pendingLine_.erase(0, n);
    return n;
}

void Console::setPromptWork(PromptWork work, uint64_t until) {
    promptWork_ = work;
    promptUntil_ = until;
}

bool Console::inPromptLoop() const {
    const uint32_t at = machine_.cpu().linearIp();
    const uint32_t loop = Machine::linear(promptLoop());
    return at >= loop && at < loop + waitLoopSize;
}

bool Console::promptLineEnded() const {
    return !promptLine_.empty() && promptLine_.back() == lineEnded;
}

std::optional<std::string> Console::takeTypedLine() {
    if (!promptLineEnded()) return std::nullopt;
    promptLine_.pop_back();
    return std::exchange(promptLine_, std::string());
}

std::string Console::takeLineBegun() {
    return promptLineEnded() ? std::string() : std::exchange(promptLine_, std::string());
}

// The wait ends at its time; until then the keys typed go into the prompt's line, and a line ended by RETURN
// ends the wait early. Keys that come in after the time stay in the BIOS buffer, for a program run next.
bool Console::promptDone() {
    if (machine_.now() >= promptUntil_) return true;
    // The BIOS is asked only when its buffer holds a key: the wait's every millisecond stays cheap.
    const bool keys = machine_.readByte(bda::keyCount) != 0 || pendingScanCode_ != 0;
    if (keys && !promptLineEnded() && finishLine(promptLine_)) promptLine_ += lineEnded;
    return promptLineEnded();
}

void Console::promptStep(Regs& r) {
    waitStep(r, &Console::promptDone, promptWork_ == PromptWork::wait ? promptUntil_ : UINT64_MAX);
}

void Console::keyWaitStep(Regs& r) {
    waitStep(r, &Console::keyWaiting, UINT64_MAX);
}

// The native step of DOS's wait loops: CF set when done; otherwise it sleeps towards the end of its
// millisecond (not past until) and sets ZF once that is over, the idle call being due again. ZF stays clear
// when something due woke it early.
void Console::waitStep(Regs& r, bool (Console::*done)(), uint64_t until) {
    r.flags &= static_cast<uint16_t>(~(platform::carryFlag | platform::zeroFlag));
    if ((this->*done)()) {
        r.flags |= platform::carryFlag;
        return;
    }
    const uint64_t now = machine_.now();
    if (sleepUntil_ <= now) sleepUntil_ = std::min(now + 1 * ms, until);
    machine_.sleep(sleepUntil_ - now);
    if (machine_.now() < sleepUntil_) return;
    r.flags |= (this->*done)() ? platform::carryFlag : platform::zeroFlag;
}

// Character output of INT 21h goes to standard output, which need not be the console.
void Console::output(Kernel& kernel, const uint8_t* bytes, size_t count) {
    try {
        kernel.write(1, bytes, count);
    } catch (const DosError&) {
        // standard output closed: the characters go nowhere, as on DOS
    }
}

void Console::function(Regs& r, Kernel& kernel) {
    switch (r.ah()) {
    case 0x01:
        if (!keyWaiting()) return waitForKey(r.ah());
        r.setAl(readCharacter(true));
        break;
    case 0x02: {
        const uint8_t c = r.dl();
        output(kernel, &c, 1);
        break;
    }
    case 0x06:
        if (r.dl() != 0xFF) {
            const uint8_t c = r.dl();
            output(kernel, &c, 1);
        } else if (keyWaiting()) {
            r.setAl(readCharacter(false));
            r.flags &= ~platform::zeroFlag;
        } else {
            r.setAl(0);
            r.flags |= platform::zeroFlag;
        }
        break;
    case 0x07:
    case 0x08:
        if (!keyWaiting()) return waitForKey(r.ah());
        r.setAl(readCharacter(false));
        break;
    case 0x09: {
        const FarPtr text{r.ds, r.dx};
        uint16_t length = 0;
        while (length < 0xFFFF && machine_.readByte(platform::offsetBy(text, length)) != '$') ++length;
        std::string bytes(length, '\0');
        for (uint16_t i = 0; i < length; ++i) bytes[i] = char(machine_.readByte(platform::offsetBy(text, i)));
        output(kernel, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        r.setAl('$');
        break;
    }
    case 0x0A: {
        const FarPtr buffer{r.ds, r.dx};
        const uint8_t maximum = machine_.readByte(buffer);
        if (maximum == 0) break;
        if (!editKeys(inputLine_, maximum - 1u)) return waitForKey(r.ah());
        const std::string line = std::exchange(inputLine_, std::string());
        static const uint8_t carriageReturn = 0x0D;
        write(&carriageReturn, 1);
        machine_.writeByte(platform::offsetBy(buffer, 1), static_cast<uint8_t>(line.size()));
        for (size_t i = 0; i < line.size(); ++i)
            machine_.writeByte(platform::offsetBy(buffer, static_cast<uint16_t>(2 + i)), uint8_t(line[i]));
        machine_.writeByte(platform::offsetBy(buffer, static_cast<uint16_t>(2 + line.size())), 0x0D);
        break;
    }
    case 0x0B:
        r.setAl(keyWaiting() ? 0xFF : 0x00);
        break;
    case 0x0C: {
        flushKeys();
        const uint8_t then = r.al();
        if (then == 0x01 || then == 0x06 || then == 0x07 || then == 0x08 || then == 0x0A) {
            r.setAh(then);
            function(r, kernel);
        }
        break;
    }
    default:
        break;
    }
}

void Console::serialize(Serializer& s) {
    s(row_);
    s(column_);
    s(savedRow_);
    s(savedColumn_);
    s(attribute_);
    s(reader_);
    s(pendingLine_);
    s(pendingScanCode_);
    s(promptWork_);
    s(promptUntil_);
    s(sleepUntil_);
    s(promptLine_);
    s(inputLine_);
    if (s.loading() && promptWork_ > PromptWork::wait)
        throw StateError("the console waits for no known work");
    if (s.loading()) moveCursor(row_, column_);
}

} // namespace sim::dos
