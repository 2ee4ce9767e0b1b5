// The resident-copy client's leaves in the real program: the search for a copy by its signature, the first
// free multiplex ID, the copy's message level, its settings-area pointers and hotkey state, and the check for
// Windows, each against a multiplex handler that answers as the case asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "command/main_texts.h"
#include "command/runstate.h"
#include "config/default.h"
#include "resident/residentblock.h"
#include "runtime/layout.h"
#include "runtime/program_fixture.h"
#include "runtime/transient_call.h"

using namespace programtest;
using platform::FarPtr;
using platform::Regs;

namespace {

// INT 2Fh as the case sets it up: IDs C0h-FFh answer installed with a text at ES:DI when taken, the copy's
// functions 02h, 05h and 11h under copyUnder, and the two Windows checks.
struct Answers {
    std::set<uint8_t> taken;
    std::string signatureAt[256];
    FarPtr texts{};
    uint8_t copyUnder = 0;
    uint8_t hotkeyByte = 0;
    int switchedWith = -1; // the function 03h or 04h the copy was last called with
    uint8_t storedLevel = 0;
    FarPtr area{};
    FarPtr versionText{};
    FarPtr hookTable{};
    uint8_t enhancedAnswer = 0;
    bool realModeAnswers = false;
    sim::Machine* machine = nullptr;

    static inline Answers* current = nullptr;
    static void handler(Regs& r) {
        Answers& a = *current;
        if (r.ax == 0x1600) return r.setAl(a.enhancedAnswer);
        if (r.ax == 0x4680) {
            if (a.realModeAnswers) r.ax = 0;
            return;
        }
        const uint8_t id = r.ah();
        if (id == a.copyUnder && r.al() == 0x02) return r.setAl(a.hotkeyByte);
        if (id == a.copyUnder && (r.al() == 0x03 || r.al() == 0x04)) {
            a.switchedWith = r.al();
            r.bx = r.si = r.bp = 0xBAD0;
            r.ax = r.dx = r.di = 0xBAD1;
            return;
        }
        if (id == a.copyUnder && r.al() == 0x05) {
            const uint8_t given = r.cl();
            r.cx = a.storedLevel;
            a.storedLevel = given;
            return;
        }
        const std::pair<uint8_t, FarPtr> pointers[] = {
            {0x11, a.area}, {0x10, a.versionText}, {0x01, a.hookTable}};
        for (const auto& [function, answer] : pointers) {
            if (id != a.copyUnder || r.al() != function) continue;
            r.es = answer.seg;
            r.di = answer.off;
            return;
        }
        if (r.al() != 0x00 || id < 0xC0) return;
        if (!a.taken.contains(id)) return r.setAl(0x00);
        r.setAl(0xFF);
        // Each taken ID's text in a slot of its own, so that a routine reading past one text sees garbage.
        const FarPtr text{a.texts.seg, static_cast<uint16_t>(a.texts.off + (id - 0xC0) * 32)};
        std::memset(a.machine->at(text), 0x7E, 32);
        std::memcpy(a.machine->at(text), a.signatureAt[id].c_str(), a.signatureAt[id].size() + 1);
        r.es = text.seg;
        r.di = text.off;
        r.bx = r.si = r.bp = 0xBAD0; // a handler may change what it does not answer with
    }
};

constexpr sim::NativeId answersId = sim::nativeIds::fixtureBase + 0x1B0;

class CopyClient : public RealProgram {
  protected:
    void SetUp() override {
        sim::registerNative(answersId, Answers::handler, "test: copy client answers");
        previous_ = machine().vector(0x2F);
        machine().setVector(0x2F, machine().romEntry(answersId));
        Answers::current = &answers_;
        answers_.machine = &machine();
    }
    void TearDown() override { machine().setVector(0x2F, previous_); }

    uint8_t* at(uint16_t offset) { return machine().at(FarPtr{segment_, offset}); }

    // Runs body inside a freshly started program; texts and areas lie above its stack.
    void inProgram(const std::function<void()>& body) {
        RealProgram::inProgram([&](Regs& r) {
            segment_ = r.cs;
            answers_.texts = FarPtr{segment_, static_cast<uint16_t>(layout::stackTop() + 0x400)};
            body();
        });
    }
    uint16_t call(uint16_t routine, const std::vector<uint16_t>& words = {}) {
        return callTransientRoutine(machine(), segment_, routine, words);
    }
    void setCopyId(uint8_t id) { *at(layout::copyId()) = id; }
    void setResidentSegment(uint16_t segment) { std::memcpy(at(layout::residentSegment()), &segment, 2); }

    uint8_t findCopy(const char* signature) {
        SegmentArea args(machine(), segment_, static_cast<uint16_t>(layout::stackTop() + 0x200));
        return static_cast<uint8_t>(call(layout::findCopy(), {args.placeText(signature)}));
    }
    uint8_t findFreeId() { return static_cast<uint8_t>(call(layout::findFreeId())); }
    // The answer's AX, CX, DI and ES, as the routine writes them.
    std::array<uint16_t, 4> multiplex(bool underCopyId, uint8_t id, uint8_t function, uint16_t cx) {
        const uint16_t answerAt = static_cast<uint16_t>(layout::stackTop() + 0x200);
        std::array<uint16_t, 4> answer{};
        std::memset(at(answerAt), 0xCC, sizeof answer);
        if (underCopyId)
            call(layout::multiplex(), {function, cx, answerAt});
        else
            call(layout::multiplexCall(), {id, function, cx, answerAt});
        std::memcpy(answer.data(), at(answerAt), sizeof answer);
        return answer;
    }
    uint8_t readCopyLevel() { return static_cast<uint8_t>(call(layout::readCopyLevel())); }
    uint8_t runMessageLevel() {
        return reinterpret_cast<SettingsRecord*>(at(layout::settings()))->messageLevel;
    }
    uint8_t copyHotkeyEnabled() { return static_cast<uint8_t>(call(layout::copyHotkeyEnabled())); }
    FarPtr pointer(uint16_t layoutOffset) {
        FarPtr p;
        std::memcpy(&p, at(layoutOffset), sizeof p);
        return p;
    }
    // Form n's record in the program's own table.
    const DisplayForm& displayForm(uint8_t n) {
        return *reinterpret_cast<const DisplayForm*>(
            at(static_cast<uint16_t>(layout::displayForms() + (n - 1) * sizeof(DisplayForm))));
    }
    // The cells of the frame set the letter names, from the program's own table.
    const uint8_t* frameSet(uint8_t letter) { return at(call(layout::frameSet(), {letter})); }

    Answers answers_;
    uint16_t segment_ = 0;
    FarPtr previous_{};
};

TEST_F(CopyClient, FindCopyWantsTheWholeSignatureUnderAnAnsweringId) {
    struct Case {
        std::vector<std::pair<uint8_t, std::string>> taken;
        uint8_t found;
    };
    const Case cases[] = {
        {{}, 0},
        {{{0xC0, "OTHER"}, {0xC3, "TOKI"}}, 0xC3},
        {{{0xC1, "TOKI"}, {0xC2, "TOKI"}}, 0xC1},
        {{{0xC1, "TOK"}, {0xC2, "TOKIX"}, {0xC4, "toki"}}, 0},
        {{{0xFF, "TOKI"}}, 0xFF},
    };
    for (const Case& c : cases) {
        answers_.taken.clear();
        for (const auto& [id, text] : c.taken) {
            answers_.taken.insert(id);
            answers_.signatureAt[id] = text;
        }
        inProgram([&] { EXPECT_EQ(findCopy("TOKI"), c.found) << "case found " << int(c.found); });
    }
}

// The answer comes back whole, under the ID given or under copyId, with CX reaching the handler.
TEST_F(CopyClient, MultiplexGivesTheHandlersAnswer) {
    answers_.taken = {0xC4};
    answers_.signatureAt[0xC4] = "TOKI";
    answers_.copyUnder = 0xC4;
    answers_.storedLevel = 1;
    for (bool underCopyId : {false, true}) {
        inProgram([&] {
            setCopyId(underCopyId ? 0xC4 : 0xEE);
            const uint16_t texts = answers_.texts.off;
            EXPECT_EQ(multiplex(underCopyId, 0xC4, 0x00, 0),
                      (std::array<uint16_t, 4>{0xC4FF, 0, static_cast<uint16_t>(texts + 4 * 32), segment_}));
            EXPECT_EQ(multiplex(underCopyId, 0xC4, 0x05, 2)[1], 1);
            EXPECT_EQ(answers_.storedLevel, 2) << "CX given";
            answers_.storedLevel = 1;
            if (!underCopyId) {
                EXPECT_EQ(multiplex(underCopyId, 0xC5, 0x00, 0)[0], 0xC500) << "nobody under C5h";
            }
        });
    }
}

TEST_F(CopyClient, FindFreeIdTakesTheFirstSilentIdAndNotesItInTheImage) {
    struct Case {
        std::set<uint8_t> taken;
        uint8_t free;
    };
    std::set<uint8_t> all;
    for (int id = 0xC0; id <= 0xFF; ++id) all.insert(static_cast<uint8_t>(id));
    std::set<uint8_t> allButLast = all;
    allButLast.erase(0xFF);
    const Case cases[] = {{{}, 0xC0}, {{0xC0, 0xC1, 0xC3}, 0xC2}, {allButLast, 0xFF}, {all, 0}};
    for (const Case& c : cases) {
        answers_.taken = c.taken;
        inProgram([&] {
            setResidentSegment(segment_);
            uint8_t& noted = *at(blockFieldOffset(offsetof(ResidentBlock, multiplexId)));
            noted = 0x5A;
            EXPECT_EQ(findFreeId(), c.free);
            EXPECT_EQ(noted, c.free == 0 ? 0x5A : c.free);
        });
    }
}

TEST_F(CopyClient, ReadCopyLevelMendsALevelAboveTwo) {
    const std::pair<uint8_t, uint8_t> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {0xFF, 0}};
    for (const auto& [stored, level] : cases) {
        answers_.copyUnder = 0xC5;
        answers_.storedLevel = stored;
        inProgram([&] {
            setCopyId(0xC5);
            EXPECT_EQ(readCopyLevel(), level) << "stored " << int(stored);
            EXPECT_EQ(runMessageLevel(), level);
            EXPECT_EQ(answers_.storedLevel, level) << "written back";
        });
    }
}

TEST_F(CopyClient, ReadCopyPointersPointIntoTheCopysSettingsArea) {
    answers_.copyUnder = 0xD0;
    answers_.area = FarPtr{0x1234, 0x0100};
    inProgram([&] {
        setCopyId(0xD0);
        call(layout::readCopyPointers());
        auto expectAt = [&](FarPtr p, size_t field) {
            EXPECT_EQ(p.seg, 0x1234);
            EXPECT_EQ(p.off, 0x0100 + field) << "field at " << field;
        };
        expectAt(pointer(layout::copyPlacement()), offsetof(SettingsArea, followCursor));
        expectAt(pointer(layout::copyFrame()), offsetof(SettingsArea, frameChars));
        expectAt(pointer(layout::copyAttributes()), offsetof(SettingsArea, frameAttr));
        expectAt(pointer(layout::copyForm()), offsetof(SettingsArea, form));
        expectAt(pointer(layout::copyHotkey()), offsetof(SettingsArea, hotkey));
    });
}

TEST_F(CopyClient, CopyHotkeyEnabledIsTheCopysAnswer) {
    for (uint8_t enabled : {0x00, 0x01, 0xFF}) {
        answers_.copyUnder = 0xE7;
        answers_.hotkeyByte = enabled;
        inProgram([&] {
            setCopyId(0xE7);
            EXPECT_EQ(copyHotkeyEnabled(), enabled);
        });
    }
}

// The switch goes by the enabled byte in the copy's settings area, the other flags of the run stay, and the
// message names the new state.
TEST_F(CopyClient, ToggleHotkeySwitchesToTheOppositeOfTheCopysEnabledByte) {
    struct Case {
        uint8_t enabled;
        int function;
        const char* message;
    };
    const Case cases[] = {{0x00, 0x04, mainTexts::hotkeySwitchedOn},
                          {0x01, 0x03, mainTexts::hotkeySwitchedOff},
                          {0xFF, 0x03, mainTexts::hotkeySwitchedOff}};
    for (const Case& c : cases) {
        answers_.copyUnder = 0xE9;
        answers_.switchedWith = -1;
        inProgram([&] {
            setCopyId(0xE9);
            const FarPtr hotkey{segment_, static_cast<uint16_t>(layout::stackTop() + 0x300)};
            std::memset(machine().at(hotkey), 0x5A, sizeof(HotkeyRecord));
            machine().at(hotkey)[offsetof(HotkeyRecord, enabled)] = c.enabled;
            uint8_t& flags = *at(layout::outcomeFlags());
            flags = settingsChanged;
            std::memcpy(at(layout::copyHotkey()), &hotkey, sizeof hotkey);
            const char* message = reinterpret_cast<const char*>(at(call(layout::toggleHotkey())));
            EXPECT_EQ(answers_.switchedWith, c.function) << "enabled " << int(c.enabled);
            EXPECT_STREQ(message, c.message) << "enabled " << int(c.enabled);
            EXPECT_EQ(flags, settingsChanged | hotkeyToggled);
        });
    }
}

// Each setting given goes to its own place in the copy's settings area and nothing else does: the hotkey
// from its scan code on (the enabled byte stays the copy's), the form and the frame set as the settings
// name them. Each change notes settingsChanged; with none given the flags stay.
TEST_F(CopyClient, WriteChangesWritesWhatWasGivenIntoTheCopy) {
    SettingsRecord given{};
    given.form = 3;
    given.frameType = 'r';
    given.followCursor = 0xFF;
    given.line = 10;
    given.lineOffset = 1;
    given.column = 20;
    given.columnOffset = 2;
    given.frameAttr = 0x45;
    given.textAttr = 0x61;
    given.weekdayAttr[0] = 0x41;
    given.hotkey = HotkeyRecord{1, 1, 0x3A, 0x10, 0x052A, 0x08, 0x18};
    given.messageLevel = 1;
    using Apply = std::function<void(SettingsArea&)>;
    struct Option {
        size_t given; // its flag in the option state
        Apply apply;
    };
    const Option hotkey{offsetof(OptionState, hotkeyGiven), [&](SettingsArea& a) {
                            const uint8_t enabled = a.hotkey.enabled;
                            const uint8_t continuous = a.hotkey.continuous;
                            a.hotkey = given.hotkey;
                            a.hotkey.enabled = enabled;
                            a.hotkey.continuous = continuous;
                        }};
    const Option mode{offsetof(OptionState, modeGiven),
                      [&](SettingsArea& a) { a.hotkey.continuous = given.hotkey.continuous; }};
    const Option form{offsetof(OptionState, formGiven),
                      [&](SettingsArea& a) { a.form = displayForm(given.form); }};
    const Option follow{offsetof(OptionState, followGiven),
                        [&](SettingsArea& a) { a.followCursor = given.followCursor; }};
    const Option line{offsetof(OptionState, lineGiven), [&](SettingsArea& a) {
                          a.line = given.line;
                          a.lineOffset = given.lineOffset;
                      }};
    const Option column{offsetof(OptionState, columnGiven), [&](SettingsArea& a) {
                            a.column = given.column;
                            a.columnOffset = given.columnOffset;
                        }};
    const Option textAttr{offsetof(OptionState, textAttrGiven),
                          [&](SettingsArea& a) { a.textAttr = given.textAttr; }};
    const Option frameAttr{offsetof(OptionState, frameAttrGiven),
                           [&](SettingsArea& a) { a.frameAttr = given.frameAttr; }};
    const Option frame{offsetof(OptionState, frameTypeGiven), [&](SettingsArea& a) {
                           std::memcpy(a.frameChars, frameSet('r'), sizeof a.frameChars);
                       }};
    const Option levelOnly{offsetof(OptionState, levelGiven), [](SettingsArea&) {}};
    const std::vector<std::vector<const Option*>> cases = {
        {},           {&hotkey},
        {&mode},      {&form},
        {&follow},    {&line},
        {&column},    {&textAttr},
        {&frameAttr}, {&frame},
        {&levelOnly}, {&hotkey, &mode, &form, &follow, &line, &column, &textAttr, &frameAttr, &frame},
    };
    for (size_t n = 0; n < cases.size(); ++n) {
        inProgram([&] {
            const uint16_t areaAt = static_cast<uint16_t>(layout::stackTop() + 0x300);
            const FarPtr area{segment_, areaAt};
            std::memset(at(areaAt), 0x5A, sizeof(SettingsArea));
            SettingsArea wanted;
            std::memcpy(&wanted, at(areaAt), sizeof wanted);
            const FarPtr pointers[] = {
                FarPtr{segment_, static_cast<uint16_t>(areaAt + offsetof(SettingsArea, followCursor))},
                FarPtr{segment_, static_cast<uint16_t>(areaAt + offsetof(SettingsArea, frameChars))},
                FarPtr{segment_, static_cast<uint16_t>(areaAt + offsetof(SettingsArea, frameAttr))},
                FarPtr{segment_, static_cast<uint16_t>(areaAt + offsetof(SettingsArea, form))},
                FarPtr{segment_, static_cast<uint16_t>(areaAt + offsetof(SettingsArea, hotkey))}};
            uint8_t& flags = *at(layout::outcomeFlags());
            flags = hotkeyToggled;
            const uint16_t places[] = {layout::copyPlacement(), layout::copyFrame(), layout::copyAttributes(),
                                       layout::copyForm(), layout::copyHotkey()};
            for (size_t i = 0; i < 5; ++i) std::memcpy(at(places[i]), &pointers[i], sizeof(FarPtr));
            std::memcpy(at(layout::settings()), &given, sizeof given);
            std::memset(at(layout::options()), 0, sizeof(OptionState));
            for (const Option* o : cases[n]) *at(static_cast<uint16_t>(layout::options() + o->given)) = 1;
            call(layout::writeChanges());
            for (const Option* o : cases[n]) o->apply(wanted);
            EXPECT_EQ(std::memcmp(machine().at(area), &wanted, sizeof wanted), 0) << "case " << n;
            const bool anyWritten = !cases[n].empty() && cases[n][0] != &levelOnly;
            EXPECT_EQ(flags, anyWritten ? (hotkeyToggled | settingsChanged) : hotkeyToggled) << "case " << n;
        });
    }
}

TEST_F(CopyClient, WindowsIsSeenInEnhancedAndInRealOrStandardMode) {
    struct Case {
        uint8_t enhancedAnswer;
        bool realModeAnswers;
        uint16_t running;
    };
    const Case cases[] = {
        {0x00, false, 0x0000}, {0x80, false, 0x0000}, {0x01, false, 0xFFFF}, {0x81, false, 0xFFFF},
        {0xFF, false, 0xFFFF}, {0x00, true, 0xFFFF},  {0x80, true, 0xFFFF},
    };
    for (const Case& c : cases) {
        answers_.enhancedAnswer = c.enhancedAnswer;
        answers_.realModeAnswers = c.realModeAnswers;
        inProgram([&] {
            EXPECT_EQ(call(layout::windowsRunning()), c.running)
                << int(c.enhancedAnswer) << (c.realModeAnswers ? " with 4680h" : "");
        });
    }
}

TEST_F(CopyClient, VersionDiffersUnlessTheTextsAreEqual) {
    answers_.copyUnder = 0xC9;
    inProgram([&] {
        setCopyId(0xC9);
        setResidentSegment(segment_);
        const std::string own(
            reinterpret_cast<const char*>(at(blockFieldOffset(offsetof(ResidentBlock, versionText)))));
        ASSERT_FALSE(own.empty());
        const std::pair<std::string, uint16_t> cases[] = {
            {own, 0x0000}, {own + "1", 0xFFFF},           {own.substr(0, own.size() - 1), 0xFFFF},
            {"", 0xFFFF},  {"X" + own.substr(1), 0xFFFF}, {own + std::string(200, '9'), 0xFFFF},
        };
        for (const auto& [theirs, differs] : cases) {
            answers_.versionText = answers_.texts;
            std::memcpy(machine().at(answers_.texts), theirs.c_str(), theirs.size() + 1);
            EXPECT_EQ(call(layout::versionDiffers()), differs) << theirs;
        }
    });
}

// A fixture hook table over free user vectors 60h-65h, laid out as the copy's, the copy's segment that of the
// program.
TEST_F(CopyClient, CanReleaseOnlyWhileEveryHookedVectorStillPointsIntoTheCopy) {
    struct Case {
        std::vector<uint8_t> group1, group2;
        uint8_t savedMask;
        std::vector<uint8_t> foreign; // vectors pointing elsewhere
        uint16_t refused;
    };
    const Case cases[] = {
        {{0x60, 0x61}, {0x62, 0x63, 0x64, 0x65}, 0x00, {}, 0x0000},
        {{0x60, 0x61}, {0x62, 0x63, 0x64, 0x65}, 0x00, {0x61}, 0xFFFF},
        {{0x60, 0x61}, {0x62, 0x63, 0x64, 0x65}, 0xFF, {0x65}, 0xFFFF},
        {{0x60, 0x61}, {0x62, 0x63, 0x64, 0x65}, 0xFF, {}, 0x0000},
        {{}, {}, 0x00, {0x60}, 0x0000},
        {{0x60}, {0x62}, 0x00, {0x61, 0x63}, 0x0000}, // only the entries listed count
    };
    const uint16_t vectorTable = 0;
    std::vector<uint8_t> savedSlots(6 * 4);
    std::memcpy(savedSlots.data(), machine().at(FarPtr{0, 0x60 * 4}), savedSlots.size());
    for (const Case& c : cases) {
        inProgram([&] {
            setCopyId(0xCA);
            answers_.copyUnder = 0xCA;
            answers_.hookTable = answers_.texts;
            std::vector<uint8_t> table;
            auto group = [&](const std::vector<uint8_t>& numbers) {
                for (uint8_t n : numbers)
                    table.insert(table.end(), {n, 0, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33});
                table.push_back(hookTableMark);
            };
            group(c.group1);
            table.push_back(c.savedMask);
            group(c.group2);
            table.insert(table.end(), {0x61, 0, 0, 0, 0, 0, 0, 0, hookTableMark}); // beyond the end
            std::memcpy(machine().at(answers_.hookTable), table.data(), table.size());
            for (uint16_t n = 0x60; n <= 0x65; ++n) {
                const bool foreign = std::find(c.foreign.begin(), c.foreign.end(), n) != c.foreign.end();
                const uint16_t segment = foreign ? static_cast<uint16_t>(segment_ + 1) : segment_;
                std::memcpy(machine().at(FarPtr{vectorTable, static_cast<uint16_t>(n * 4 + 2)}), &segment, 2);
            }
            EXPECT_EQ(call(layout::canRelease()), c.refused)
                << c.group1.size() << " + " << c.group2.size() << " entries";
        });
    }
    std::memcpy(machine().at(FarPtr{0, 0x60 * 4}), savedSlots.data(), savedSlots.size());
}

} // namespace
