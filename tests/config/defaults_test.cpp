#include <gtest/gtest.h>

#include <cstring>

#include "config/default.h"
#include "install/session.h"
#include "resident/residentblock.h"
#include "runtime/layout.h"
#include "runtime/program_fixture.h"
#include "runtime/transient_call.h"

using namespace installtest;
using programtest::callTransientRoutine;
using programtest::RealProgram;
using programtest::runProgramStarted;
using programtest::SegmentArea;

namespace {

const std::vector<uint8_t> storedDefaults = {0x00, 0x01, 0x72, 0x00, 0x63, 0x02, 0x63, 0x01, 0xA1, 0xE1,
                                             0xFF, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x61, 0x00, 0xFF,
                                             0x10, 0x00, 0x00, 0x00, 0x18, 0x19, 0x00, 0x00};

std::vector<uint8_t> bytesOf(const void* p, size_t n) {
    return {static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n};
}

TEST(Defaults, TheFileCarriesThemBehindTheMarker) {
    std::vector<uint8_t> file = builtProgram();
    const std::string marker = "$DEFAULT:$";
    auto at = std::search(file.begin(), file.end(), marker.begin(), marker.end());
    ASSERT_NE(at, file.end());
    EXPECT_EQ(std::vector<uint8_t>(at + marker.size(), at + marker.size() + 28), storedDefaults);
    EXPECT_EQ(std::search(at + 1, file.end(), marker.begin(), marker.end()), file.end());
}

// The record routines of the real program at their linked offsets, inside the program started from a file.
class RecordRoutines {
  public:
    RecordRoutines(sim::Machine& m, uint16_t segment) : m_(m), segment_(segment) {}
    uint8_t* imageAt(uint16_t offset) { return m_.at(platform::FarPtr{segment_, offset}); }
    SettingsRecord& workingRecord() {
        return *reinterpret_cast<SettingsRecord*>(imageAt(layout::settings()));
    }
    int16_t loadDefaults() { return static_cast<int16_t>(call(layout::loadDefaults(), {})); }
    // The six cells of the set, or none.
    std::optional<std::vector<uint16_t>> frameSet(uint8_t letter) {
        const uint16_t at = call(layout::frameSet(), {letter});
        if (at == 0) return std::nullopt;
        std::vector<uint16_t> cells(frameCellCount);
        std::memcpy(cells.data(), imageAt(at), frameCellCount * sizeof(uint16_t));
        return cells;
    }
    // Fills an area lying between guard bytes; the area and its guards as they come back.
    std::vector<uint8_t> fillCopyArea(uint8_t toggle) {
        std::vector<uint8_t> guarded(guard + sizeof(SettingsArea) + guard, 0xEE);
        SegmentArea args(m_, segment_, static_cast<uint16_t>(layout::stackTop() + 0x400));
        const uint16_t areaAt = args.place(guarded.data(), static_cast<uint16_t>(guarded.size()));
        call(layout::fillCopyArea(), {static_cast<uint16_t>(areaAt + guard), toggle});
        args.read(areaAt, guarded.data(), static_cast<uint16_t>(guarded.size()));
        return guarded;
    }
    static constexpr size_t guard = 4;

  private:
    uint16_t call(uint16_t routine, const std::vector<uint16_t>& words) {
        return callTransientRoutine(m_, segment_, routine, words);
    }
    sim::Machine& m_;
    uint16_t segment_;
};

// Runs body with the record routines inside the program started from this file.
void inProgramOf(const std::vector<uint8_t>& file, const std::function<void(RecordRoutines&)>& body) {
    Drive drive(file);
    auto system = boot(drive);
    runProgramStarted(*system, [&](platform::Regs& r) {
        RecordRoutines routines(system->machine(), r.cs);
        body(routines);
    });
}

// loadDefaults in the program started from this file: its result and the working record it left.
std::pair<int16_t, SettingsRecord> loadFrom(const std::vector<uint8_t>& file) {
    std::pair<int16_t, SettingsRecord> loaded{1, {}};
    inProgramOf(file, [&](RecordRoutines& routines) {
        std::memset(&routines.workingRecord(), 0x5A, sizeof(SettingsRecord));
        loaded = {routines.loadDefaults(), routines.workingRecord()};
    });
    return loaded;
}

TEST(Defaults, TheWorkingRecordIsReadFromTheLoadedImage) {
    auto [result, loaded] = loadFrom(builtProgram());
    ASSERT_EQ(result, 0);
    EXPECT_EQ(bytesOf(&loaded, sizeof loaded), storedDefaults);

    std::vector<uint8_t> patched = builtProgram();
    size_t record = fileOffset(image::defaultsOffset());
    patched[record + 1] = 7;   // form
    patched[record + 2] = 's'; // frame
    patched[record + 26] = 1;  // message level
    std::tie(result, loaded) = loadFrom(patched);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(loaded.form, 7);
    EXPECT_EQ(loaded.frameType, 's');
    EXPECT_EQ(loaded.messageLevel, 1);
}

TEST(Defaults, RefusesValuesTheParsersNeverProduce) {
    struct Patch {
        size_t offset;
        uint8_t value;
    };
    const Patch patches[] = {{1, 0},   {1, 11},  {2, 'x'},   {4, 100}, {5, 100},
                             {6, 100}, {7, 100}, {20, 0x80}, {26, 3}};
    for (const Patch& p : patches) {
        std::vector<uint8_t> file = builtProgram();
        file[fileOffset(image::defaultsOffset()) + p.offset] = p.value;
        EXPECT_EQ(loadFrom(file).first, -1) << "byte " << p.offset << " = " << int(p.value);
    }
}

TEST(Defaults, FillANewCopy) {
    inProgramOf(builtProgram(), [](RecordRoutines& routines) {
        ASSERT_EQ(routines.loadDefaults(), 0);
        for (uint8_t toggle : {flagOff, flagOn}) {
            const std::vector<uint8_t> got = routines.fillCopyArea(toggle);
            const SettingsArea& area =
                *reinterpret_cast<const SettingsArea*>(got.data() + RecordRoutines::guard);
            EXPECT_EQ(bytesOf(&area, 5), (std::vector<uint8_t>{0x00, 0x63, 0x02, 0x63, 0x01}));
            EXPECT_EQ(bytesOf(area.frameChars, 12),
                      (std::vector<uint8_t>{0x95, 0, 0x96, 0, 0x9C, 0, 0x9D, 0, 0x9E, 0, 0x9F, 0}));
            EXPECT_EQ(bytesOf(&area.frameAttr, 10),
                      (std::vector<uint8_t>{0xA1, 0xE1, 0xFF, 0x41, 0, 0, 0, 0, 0, 0x61}));
            EXPECT_EQ(bytesOf(&area.form, sizeof area.form),
                      bytesOf(routines.imageAt(layout::displayForms()), sizeof area.form));
            EXPECT_EQ(bytesOf(&area.hotkey, 8),
                      (std::vector<uint8_t>{0x00, toggle ? uint8_t(0x00) : uint8_t(0xFF), 0x10, 0, 0, 0, 0x18,
                                            0x19}));
        }
    });
}

// The record routines inside the program started from the suite's file, which each case patches in memory.
class SettingsRoutines : public RealProgram {
  protected:
    void withRoutines(const std::function<void(RecordRoutines&)>& body) {
        inProgram([&](platform::Regs& r) {
            RecordRoutines routines(machine(), r.cs);
            body(routines);
        });
    }
};

// Each bound of a sound record from both sides, one byte of the stored defaults changed at a time.
TEST_F(SettingsRoutines, LoadDefaultsChecksEveryBound) {
    struct Case {
        size_t offset;
        uint8_t value;
        bool sound;
    };
    const Case cases[] = {
        {1, 1, true},    {1, 10, true},   {1, 0, false},   {1, 11, false},   {1, 0xFF, false},
        {2, 'f', true},  {2, 's', true},  {2, 'F', false}, {2, 0, false},    {2, 't', false},
        {4, 99, true},   {4, 100, false}, {5, 99, true},   {5, 0xFF, false}, {6, 0, true},
        {6, 100, false}, {7, 99, true},   {7, 100, false}, {20, 0x7F, true}, {20, 0x80, false},
        {26, 2, true},   {26, 3, false},  {0, 0xFF, true}, {3, 0x5A, true},  {27, 0xFF, true},
    };
    for (const Case& c : cases) {
        withRoutines([&](RecordRoutines& routines) {
            std::vector<uint8_t> stored = storedDefaults;
            stored[c.offset] = c.value;
            std::memcpy(routines.imageAt(image::defaultsOffset()), stored.data(), stored.size());
            std::memset(&routines.workingRecord(), 0xA5, sizeof(SettingsRecord));
            EXPECT_EQ(routines.loadDefaults(), c.sound ? 0 : -1)
                << "byte " << c.offset << " = " << int(c.value);
            EXPECT_EQ(bytesOf(&routines.workingRecord(), sizeof(SettingsRecord)), stored)
                << "byte " << c.offset << " = " << int(c.value);
        });
    }
}

TEST_F(SettingsRoutines, FrameSetByLetter) {
    using Cells = std::vector<uint16_t>;
    const std::pair<uint8_t, std::optional<Cells>> cases[] = {
        {'f', Cells{0x95, 0x96, 0x98, 0x99, 0x9A, 0x9B}},
        {'r', Cells{0x95, 0x96, 0x9C, 0x9D, 0x9E, 0x9F}},
        {'s', Cells(6, 0x20)},
        {'R', std::nullopt},
        {'e', std::nullopt},
        {0, std::nullopt},
        {0xE6, std::nullopt}, // 'f' with bit 7 set
    };
    withRoutines([&](RecordRoutines& routines) {
        for (const auto& [letter, cells] : cases) EXPECT_EQ(routines.frameSet(letter), cells) << letter;
    });
}

// Every part of the area from its own piece of the record; the bytes around the area stay as they were.
TEST_F(SettingsRoutines, FillCopyAreaTakesEachPartOfTheRecord) {
    struct Case {
        std::vector<uint8_t> record;
        uint8_t form; // the record's form number
        uint8_t toggle;
        std::vector<uint8_t> placement, frame, attributes, hotkey;
    };
    const Case cases[] = {
        {storedDefaults,
         1,
         flagOff,
         {0x00, 0x63, 0x02, 0x63, 0x01},
         {0x95, 0, 0x96, 0, 0x9C, 0, 0x9D, 0, 0x9E, 0, 0x9F, 0},
         {0xA1, 0xE1, 0xFF, 0x41, 0, 0, 0, 0, 0, 0x61},
         {0x00, 0xFF, 0x10, 0, 0, 0, 0x18, 0x19}},
        {{0x11, 10, 'f', 0xFF, 0,    99,   7,    0,    0x45, 0x21, 0x00, 1,    2, 3,
          4,    5,  6,   7,    0xFF, 0x00, 0x7F, 0x80, 0x3A, 0x05, 0x08, 0x09, 2, 0x22},
         10,
         flagOn,
         {0xFF, 0, 99, 7, 0},
         {0x95, 0, 0x96, 0, 0x98, 0, 0x99, 0, 0x9A, 0, 0x9B, 0},
         {0x45, 0x21, 0x00, 1, 2, 3, 4, 5, 6, 7},
         {0xFF, 0x00, 0x7F, 0x80, 0x3A, 0x05, 0x08, 0x09}},
        {{0, 3, 's', 0, 1, 2,    3,    4, 0xE5, 0xC1, 0xFF, 0,    0, 0,
          0, 0, 0,   0, 0, 0x00, 0x20, 0, 0,    0,    0x01, 0x19, 0, 0},
         3,
         0x01, // any flag but 00h switches the hotkey off
         {0, 1, 2, 3, 4},
         std::vector<uint8_t>{0x20, 0, 0x20, 0, 0x20, 0, 0x20, 0, 0x20, 0, 0x20, 0},
         {0xE5, 0xC1, 0xFF, 0, 0, 0, 0, 0, 0, 0},
         {0, 0x00, 0x20, 0, 0, 0, 0x01, 0x19}},
    };
    for (const Case& c : cases) {
        withRoutines([&](RecordRoutines& routines) {
            std::memcpy(&routines.workingRecord(), c.record.data(), sizeof(SettingsRecord));
            const std::vector<uint8_t> got = routines.fillCopyArea(c.toggle);
            const uint8_t* area = got.data() + RecordRoutines::guard;
            const auto part = [&](size_t offset, size_t size) { return bytesOf(area + offset, size); };
            EXPECT_EQ(part(offsetof(SettingsArea, followCursor), 5), c.placement) << "form " << int(c.form);
            EXPECT_EQ(part(offsetof(SettingsArea, frameChars), 12), c.frame) << "form " << int(c.form);
            EXPECT_EQ(part(offsetof(SettingsArea, frameAttr), 10), c.attributes) << "form " << int(c.form);
            EXPECT_EQ(part(offsetof(SettingsArea, form), sizeof(DisplayForm)),
                      bytesOf(routines.imageAt(static_cast<uint16_t>(layout::displayForms() +
                                                                     (c.form - 1) * sizeof(DisplayForm))),
                              sizeof(DisplayForm)))
                << "form " << int(c.form);
            EXPECT_EQ(part(offsetof(SettingsArea, hotkey), 8), c.hotkey) << "form " << int(c.form);
            const std::vector<uint8_t> untouched(RecordRoutines::guard, 0xEE);
            EXPECT_EQ(bytesOf(got.data(), RecordRoutines::guard), untouched);
            EXPECT_EQ(bytesOf(area + sizeof(SettingsArea), RecordRoutines::guard), untouched);
        });
    }
}

std::vector<uint8_t> settingsOf(const CopyFound& copy) {
    return bytesOf(&copy.block().settings, sizeof(SettingsArea));
}

// A running copy takes only the given fields: -A leaves the frame attribute and the weekday colours it was
// installed with, and -W or -Q, refused, leave every byte as it was, whatever else the line asks for.
TEST(Defaults, ARunningCopyTakesOnlyWhatWasGiven) {
    Session fresh;
    ASSERT_TRUE(fresh.tokipop(" -WS4:1 -B5 -A3").stayedResident);
    const std::vector<uint8_t> wanted = settingsOf(*fresh.copy());

    Session s;
    ASSERT_TRUE(s.tokipop(" -WS4:1 -B5").stayedResident);
    const std::optional<CopyFound> copy = s.copy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(s.tokipop(" -A3").exitCode, 0);
    EXPECT_EQ(settingsOf(*copy), wanted);

    for (const char* tail : {" -T3 -A6 -WN", " -Q1 -T3 -BF"}) {
        sim::RunResult refused = s.tokipop(tail);
        EXPECT_EQ(refused.exitCode, 1) << tail;
        EXPECT_EQ(refused.err, banner() + sjis("\t常駐後の変更はできません.\r\n") + crlf) << tail;
        EXPECT_EQ(settingsOf(*copy), wanted) << tail;
    }
}

} // namespace
