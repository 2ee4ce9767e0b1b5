// The default machine as it boots, compared with what a probe measured on a PC-98: the interrupt controllers,
// the BIOS data area, the keyboard and its repeat, the vectors, text VRAM, the GDC status, the DOS work
// bytes the console keeps, the function-key line and the list of lists.
#include <set>

#include "dostest.h"
#include "sim/dos/kernel.h"

using namespace dostest;
using namespace sim;

namespace {

constexpr NativeId keyLoggerId = nativeIds::fixtureBase + 0x120;
constexpr uint8_t keyQ = 0x10, keyA = 0x1D;

// What INT 09h sees, as a probe hooking it records: when each byte arrives, the byte, and whether the key's
// bit in the BIOS bitmap is set once the BIOS has handled it.
struct KeyEvent {
    uint64_t at;
    uint8_t byte;
    bool bitSet;
};
std::vector<KeyEvent> keyLog;
FarPtr biosKeyboard;

bool bitmapBit(Machine& m, uint8_t code) {
    return (m.readByte(platform::offsetBy(bda::keyState, uint16_t(code >> 3))) >> (code & 7)) & 1;
}

void logKey(Regs& r) {
    Machine& m = Machine::current();
    const uint8_t byte = m.keyboard.fifo.empty() ? 0xFF : m.keyboard.fifo.front();
    const uint64_t at = m.now();
    platform::chainInterrupt(biosKeyboard, r);
    keyLog.push_back({at, byte, bitmapBit(m, byte & 0x7F)});
}

struct BootTest : DosTest {
    Machine& m() { return system->machine(); }

    void logKeys() {
        registerNative(keyLoggerId, logKey, "test INT 09h logger");
        keyLog.clear();
        biosKeyboard = m().vector(0x09);
        m().setVector(0x09, m().romEntry(keyLoggerId));
    }
    // Presses the keys in order, holds them for a while, releases them in reverse.
    void hold(std::initializer_list<uint8_t> keys, uint64_t duration) {
        for (uint8_t k : keys) m().pressKey(k);
        m().idle(duration);
        for (auto k = std::rbegin(keys); k != std::rend(keys); ++k) m().releaseKey(*k);
        m().idle(10 * ms);
    }
    std::vector<unsigned> loggedBytes() {
        std::vector<unsigned> bytes;
        for (const KeyEvent& e : keyLog) bytes.push_back(e.byte);
        return bytes;
    }
    // The key's breaks and makes after its first make, with their times counted from that make.
    std::vector<KeyEvent> repeatsOf(uint8_t code) {
        std::vector<KeyEvent> events;
        uint64_t firstMake = 0;
        for (const KeyEvent& e : keyLog) {
            if ((e.byte & 0x7F) != code) continue;
            if (firstMake == 0) {
                firstMake = e.at;
                continue;
            }
            events.push_back({e.at - firstMake, e.byte, e.bitSet});
        }
        return events;
    }
    uint16_t readKey() {
        Regs r;
        r.setAh(0x00);
        platform::intr(0x18, r);
        return r.ax;
    }
};

struct FactRow {
    const char* what;
    std::function<std::vector<unsigned>(BootTest&)> measure;
    std::vector<unsigned> measured;
};

} // namespace

TEST_F(BootTest, HardwareAndBiosFollowTheMeasuredFacts) {
    const FactRow rows[] = {
        {"master 8259A mask: only the keyboard and the cascade unmasked",
         [](BootTest&) { return std::vector<unsigned>{platform::inPort(0x02)}; },
         {0x7D}},
        {"slave 8259A mask", [](BootTest&) { return std::vector<unsigned>{platform::inPort(0x0A)}; }, {0xDC}},
        {"ISR after OCW3 0Bh",
         [](BootTest&) {
             platform::outPort(0x00, 0x0B);
             return std::vector<unsigned>{platform::inPort(0x00)};
         },
         {0x00}},
        {"0000:0501h",
         [](BootTest&) { return std::vector<unsigned>{platform::peekb(bda::hiresFlag)}; },
         {0x24}},
        {"empty key buffer: head, tail, count",
         [](BootTest&) {
             return std::vector<unsigned>{platform::peekw(bda::keyHead), platform::peekw(bda::keyTail),
                                          platform::peekb(bda::keyCount)};
         },
         {0x0502, 0x0502, 0}},
        {"the key buffer takes 15 codes, a 16th is dropped: count, tail, last code, first code",
         [](BootTest& t) {
             const uint8_t keys[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                     0x18, 0x19, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22};
             for (uint8_t k : keys) t.hold({k}, 5 * ms);
             const unsigned count = platform::peekb(bda::keyCount), tail = platform::peekw(bda::keyTail);
             const unsigned last = platform::peekw(FarPtr{0, 0x051E});
             return std::vector<unsigned>{count, tail, last, t.readKey()};
         },
         {15, 0x0520, 0x2167, 0x1071}},
        {"bitmap: Q = 052Ch bit 0, CTRL = 0538h bit 4, GRPH = 0538h bit 3",
         [](BootTest& t) {
             t.m().pressKey(scan::ctrl);
             t.m().pressKey(scan::grph);
             t.m().pressKey(keyQ);
             t.m().idle(5 * ms);
             return std::vector<unsigned>{platform::peekb(FarPtr{0, 0x052C}),
                                          platform::peekb(FarPtr{0, 0x0538})};
         },
         {0x01, 0x18}},
        {"shift byte 053Ah: CTRL, GRPH, both",
         [](BootTest& t) {
             std::vector<unsigned> shifts;
             for (auto keys : {std::vector<uint8_t>{scan::ctrl}, std::vector<uint8_t>{scan::grph},
                               std::vector<uint8_t>{scan::ctrl, scan::grph}}) {
                 for (uint8_t k : keys) t.m().pressKey(k);
                 t.m().idle(5 * ms);
                 shifts.push_back(platform::peekb(bda::shiftState));
                 for (uint8_t k : keys) t.m().releaseKey(k);
                 t.m().idle(5 * ms);
             }
             return shifts;
         },
         {0x10, 0x08, 0x18}},
        {"scan codes of CTRL, GRPH and Q, make and break",
         [](BootTest& t) {
             t.logKeys();
             t.hold({scan::ctrl}, 5 * ms);
             t.hold({scan::grph}, 5 * ms);
             t.hold({keyQ}, 5 * ms);
             return t.loggedBytes();
         },
         {0x74, 0xF4, 0x73, 0xF3, 0x10, 0x90}},
        {"key stored for CTRL+GRPH+Q, then for Q alone",
         [](BootTest& t) {
             t.hold({scan::ctrl, scan::grph, keyQ}, 5 * ms);
             t.hold({keyQ}, 5 * ms);
             return std::vector<unsigned>{t.readKey(), t.readKey()};
         },
         {0x109C, 0x1071}},
        {"vectors 08h, 09h, 0Ah, 18h, 1Ch in the BIOS segment",
         [](BootTest& t) {
             std::vector<unsigned> segments;
             for (uint8_t n : {0x08, 0x09, 0x0A, 0x18, 0x1C}) segments.push_back(t.m().vector(n).seg);
             return segments;
         },
         {0xF000, 0xF000, 0xF000, 0xF000, 0xF000}},
        // The probe's DOS lives in ROM beside the BIOS; this machine's DOS is a PC-98 MS-DOS loaded into
        // memory, and its own vectors point there.
        {"vectors 21h, 28h, 2Fh, DCh in DOS's segment",
         [](BootTest& t) {
             std::vector<unsigned> segments;
             for (uint8_t n : {0x21, 0x28, 0x2F, 0xDC}) segments.push_back(t.m().vector(n).seg);
             return segments;
         },
         {dos::kernelSegment, dos::kernelSegment, dos::kernelSegment, dos::kernelSegment}},
        {"text VRAM: a blank at A000h, an attribute word at A200h (the last cell above the function-key "
         "line)",
         [](BootTest&) {
             const FarPtr lastCell{0, 2 * (24 * 80 - 1)};
             return std::vector<unsigned>{platform::peekw(FarPtr{textSegment, lastCell.off}),
                                          platform::peekw(FarPtr{attrSegment, lastCell.off})};
         },
         {0x0020, 0xFFE1}},
        {"GDC status outside vsync, and the rising edges of vsync in a second",
         [](BootTest& t) {
             std::set<unsigned> values;
             unsigned edges = 0;
             bool inVsync = (platform::inPort(0x60) & 0x20) != 0;
             const uint64_t end = t.m().now() + second;
             while (t.m().now() < end) {
                 const uint8_t status = platform::inPort(0x60);
                 const bool vsync = (status & 0x20) != 0;
                 if (vsync && !inVsync) ++edges;
                 inVsync = vsync;
                 if (!vsync) values.insert(status);
             }
             std::vector<unsigned> result(values.begin(), values.end());
             result.push_back(edges);
             return result;
         },
         {0x04, 0x44, 56}},
    };
    for (const FactRow& row : rows) {
        SCOPED_TRACE(row.what);
        boot();
        EXPECT_EQ(row.measure(*this), row.measured);
    }
}

TEST_F(BootTest, HeldKeyRepeatsAsMeasured) {
    boot();
    logKeys();
    hold({keyA}, 1500 * ms);
    const std::vector<KeyEvent> repeats = repeatsOf(keyA);
    ASSERT_GE(repeats.size(), 4u);
    // The first repeat about 500 ms after the make code.
    EXPECT_EQ(repeats[0].byte, 0x80 | keyA);
    EXPECT_NEAR(double(repeats[0].at) / ms, 500, 1);
    // Each repeat is a break, then the make 1 ms later, the bit clear in between; one every 33 ms.
    for (size_t i = 0; i + 2 < repeats.size(); i += 2) {
        SCOPED_TRACE(i);
        EXPECT_EQ(repeats[i].byte, 0x80 | keyA);
        EXPECT_FALSE(repeats[i].bitSet);
        EXPECT_EQ(repeats[i + 1].byte, keyA);
        EXPECT_TRUE(repeats[i + 1].bitSet);
        EXPECT_EQ(repeats[i + 1].at - repeats[i].at, 1 * ms);
        if (i >= 2) {
            EXPECT_EQ(repeats[i].at - repeats[i - 2].at, 33 * ms);
        }
    }
    // Held 1.5 s: repeats from 500 ms on, every 33 ms; then the release.
    EXPECT_EQ(repeats.size(), 2 * (1 + (1500 - 500) / 33) + 1);
    EXPECT_EQ(platform::peekb(bda::keyCount), 15); // the buffer filled up
}

TEST_F(BootTest, OnlyTheKeyPressedLastRepeatsShiftKeysIncluded) {
    struct Case {
        const char* name;
        std::vector<uint8_t> pressed; // in order, held 680 ms: six repeats of a break and a make
        uint8_t repeating;
    };
    const Case cases[] = {
        {"the hotkey: Q repeats", {scan::ctrl, scan::grph, keyQ}, keyQ},
        {"GRPH alone", {scan::grph}, scan::grph},
        {"a shift key pressed last repeats", {keyQ, scan::ctrl}, scan::ctrl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot();
        logKeys();
        for (uint8_t k : c.pressed) m().pressKey(k);
        m().idle(680 * ms);
        for (uint8_t k : c.pressed) EXPECT_EQ(repeatsOf(k).size(), k == c.repeating ? 12u : 0u) << int(k);
    }
    // Q and CTRL held, CTRL repeating: releasing Q leaves the repeat going; releasing CTRL ends it.
    const size_t repeated = repeatsOf(scan::ctrl).size();
    m().releaseKey(keyQ);
    m().idle(100 * ms);
    EXPECT_EQ(repeatsOf(scan::ctrl).size(), repeated + 6);
    m().releaseKey(scan::ctrl);
    const size_t released = repeatsOf(scan::ctrl).size();
    m().idle(100 * ms);
    EXPECT_EQ(repeatsOf(scan::ctrl).size(), released + 1); // its break code only
}

TEST_F(BootTest, RepeatOffSendsOnlyMakeAndBreak) {
    config.keyRepeat = false;
    boot();
    logKeys();
    hold({keyA}, 1500 * ms);
    EXPECT_EQ(loggedBytes(), (std::vector<unsigned>{keyA, 0x80 | keyA}));
}

TEST_F(BootTest, DosWorkBytesWithTheFunctionKeyLineShown) {
    boot();
    system->exec("VER");
    const std::pair<uint16_t, unsigned> bytes[] = {
        {0x0111, 0x01}, {0x0112, 0x17}, {0x0113, 0x01}, {0x0114, 0xE1},
        {0x0119, 0x20}, {0x011B, 0x01}, {0x011D, 0xE1}, {0x011F, 0x01}, // the scroll wait word, 0001h
        {0x0120, 0x00},
    };
    for (const auto& [offset, value] : bytes)
        EXPECT_EQ(platform::peekb(FarPtr{0x0060, offset}), value) << std::hex << offset;
    // The cursor's row and column as the console left them.
    const unsigned cursor = m().gdc.cursorAddress;
    EXPECT_GT(cursor, 0u);
    EXPECT_EQ(platform::peekb(bda::cursorRow), cursor / 80);
    EXPECT_EQ(platform::peekb(bda::cursorColumn), cursor % 80);
}

TEST_F(BootTest, FunctionKeyLineAsMsDosShowsIt) {
    boot();
    // As measured: each label behind FEh in reverse (E5h), the rest 0000h in E1h, column 1 a blank.
    const std::pair<unsigned, const char*> labels[] = {
        {4, " C1  "},  {11, " CU  "}, {18, " CA  "}, {25, " S1  "}, {32, " SU  "},
        {42, "VOID "}, {49, "NWL  "}, {56, "INS  "}, {63, "REP  "}, {70, " ^Z  "},
    };
    std::vector<std::pair<unsigned, unsigned>> expected(80, {0x0000, 0xE1});
    expected[1].first = 0x0020;
    for (const auto& [column, label] : labels) {
        expected[column] = {0x00FE, 0xE5};
        for (unsigned i = 0; i < 5; ++i) expected[column + 1 + i] = {uint8_t(label[i]), 0xE5};
    }
    for (unsigned column = 0; column < 80; ++column) {
        const uint16_t cell = static_cast<uint16_t>(2 * (24 * 80 + column));
        EXPECT_EQ(platform::peekw(FarPtr{textSegment, cell}), expected[column].first) << "column " << column;
        EXPECT_EQ(platform::peekb(FarPtr{attrSegment, cell}), expected[column].second) << "column " << column;
    }
}

// INT 21h 52h: the word below the list of lists is the first memory block, whose chain a memory lister
// walks; the device chain starts and ends at NUL; on DOS 5, whether upper memory is linked and where it
// starts.
TEST_F(BootTest, ListOfListsLeadsToTheFirstMemoryBlock) {
    for (const bool upper : {false, true}) {
        SCOPED_TRACE(upper ? "with upper memory" : "without upper memory");
        config.upperMemory = upper;
        boot();
        const Regs r = int21(0x5200);
        const FarPtr list{r.es, r.bx};
        auto at = [&](int16_t offset) { return platform::offsetBy(list, static_cast<uint16_t>(offset)); };
        const uint16_t first = platform::peekw(at(-2));
        const auto blocks = system->kernel().memoryBlocks();
        ASSERT_FALSE(blocks.empty());
        EXPECT_EQ(first, blocks.front().mcb);
        EXPECT_EQ(platform::peekb(FarPtr{first, 0}), 'M');
        EXPECT_EQ(blocks[0].owner, blocks[1].owner) << "the shell owns its PSP block and its environment";
        EXPECT_EQ(platform::peekw(at(0x22)), 0xFFFF) << "NUL is the last device";
        EXPECT_EQ(readBytes(at(0x22 + 0x0A), 8), "NUL     ");
        EXPECT_EQ(platform::peekw(at(0x68)), upper ? 0x9FFF : 0xFFFF);
        EXPECT_EQ(platform::peekb(at(0x66)), 0x00) << "upper memory is not linked as DOS starts";
        if (!upper) continue;
        int21(0x5803, 1);
        EXPECT_EQ(platform::peekb(FarPtr{int21(0x5200).es, static_cast<uint16_t>(r.bx + 0x66)}), 0x01);
    }
}
