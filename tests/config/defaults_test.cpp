#include <gtest/gtest.h>

#include <cstring>

#include "config/default.h"
#include "config/form.h"
#include "install/session.h"
#include "resident/residentblock.h"
#include "runtime/program_fixture.h"
#include "runtime/startup.h"

using namespace installtest;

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

// Loads the settings inside the program started from this file; returns loadSettings' result.
int16_t loadFrom(const std::vector<uint8_t>& file, SettingsRecord& loaded, OptionState& state) {
    Drive drive(file);
    auto system = boot(drive);
    int16_t result = 1;
    runBody(*system, [&](platform::Regs&) {
        startUp();
        result = loadSettings();
        loaded = settings;
        state = options;
    });
    return result;
}

TEST(Defaults, TheWorkingRecordIsReadFromTheLoadedImage) {
    SettingsRecord loaded;
    OptionState state;
    std::memset(&settings, 0x5A, sizeof settings);
    ASSERT_EQ(loadFrom(builtProgram(), loaded, state), 0);
    EXPECT_EQ(bytesOf(&loaded, sizeof loaded), storedDefaults);
    EXPECT_STREQ(state.optionPrefix, "  ");
    EXPECT_EQ(state.memoryStrategy, 0x41);
    EXPECT_EQ(state.toggleWanted, 0);
    EXPECT_EQ(state.maintenanceArg, nullptr);

    std::vector<uint8_t> patched = builtProgram();
    size_t record = fileOffset(image::defaultsOffset());
    patched[record + 1] = 7;   // form
    patched[record + 2] = 's'; // frame
    patched[record + 26] = 1;  // message level
    ASSERT_EQ(loadFrom(patched, loaded, state), 0);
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
        SettingsRecord loaded;
        OptionState state;
        EXPECT_EQ(loadFrom(file, loaded, state), -1) << "byte " << p.offset << " = " << int(p.value);
    }
}

TEST(Defaults, FillANewCopy) {
    Drive drive;
    auto system = boot(drive);
    runBody(*system, [](platform::Regs&) {
        startUp();
        ASSERT_EQ(loadSettings(), 0);
        for (uint8_t toggle : {flagOff, flagOn}) {
            SettingsArea area;
            std::memset(&area, 0xEE, sizeof area);
            options.toggleWanted = toggle;
            fillCopySettings(area);
            EXPECT_EQ(bytesOf(&area, 5), (std::vector<uint8_t>{0x00, 0x63, 0x02, 0x63, 0x01}));
            EXPECT_EQ(bytesOf(area.frameChars, 12),
                      (std::vector<uint8_t>{0x95, 0, 0x96, 0, 0x9C, 0, 0x9D, 0, 0x9E, 0, 0x9F, 0}));
            EXPECT_EQ(bytesOf(&area.frameAttr, 10),
                      (std::vector<uint8_t>{0xA1, 0xE1, 0xFF, 0x41, 0, 0, 0, 0, 0, 0x61}));
            EXPECT_EQ(std::memcmp(&area.form, &displayForm(1), sizeof area.form), 0);
            EXPECT_EQ(bytesOf(&area.hotkey, 8),
                      (std::vector<uint8_t>{0x00, toggle ? uint8_t(0x00) : uint8_t(0xFF), 0x10, 0, 0, 0, 0x18,
                                            0x19}));
        }
    });
}

TEST(Defaults, FrameSetsByLetter) {
    EXPECT_EQ(frameSet('f')[2], 0x98);
    EXPECT_EQ(frameSet('r')[2], 0x9C);
    EXPECT_EQ(frameSet('s')[2], 0x20);
    EXPECT_EQ(frameSet('R'), nullptr);
    EXPECT_EQ(textAttribute(7, false), 0xE1);
    EXPECT_EQ(textAttribute(2, true), 0x45);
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
