// The real hook program beside TOKIPOP.EXE, the real program, on one machine: installed in either order, the
// hotkey pops the clock up through the real keyboard hook, and the release is refused while the real hook
// sits on top of the copy's vector.
#include <filesystem>

#include "install/session.h"
#include "sim/script/steps.h"

using namespace installtest;

namespace {

constexpr uint16_t rhookCalls = 0x108; // RHOOK's count of calls, from its PSP

uint16_t rhookPsp(Session& s) {
    for (const auto& b : s.blocks())
        if (b.name == "RHOOK") return static_cast<uint16_t>(b.mcb + 1);
    return 0;
}

} // namespace

TEST(RealHookBesideTokipop, PopsUpInEitherOrderAndIsReleasedOnlyFromOnTop) {
    for (const bool realHookFirst : {true, false}) {
        SCOPED_TRACE(realHookFirst ? "RHOOK 09 installed first" : "TOKIPOP installed first");
        Session s;
        std::filesystem::copy_file(std::filesystem::path(TOKIPOP_BUILD_DIR) / "programs" / "RHOOK.COM",
                                   s.drive().path() / "RHOOK.COM");
        if (!realHookFirst) {
            ASSERT_TRUE(s.tokipop().stayedResident);
        }
        ASSERT_TRUE(s.exec("RHOOK 09").stayedResident);
        if (realHookFirst) {
            ASSERT_TRUE(s.tokipop().stayedResident);
        }
        const uint16_t hook = rhookPsp(s);
        ASSERT_NE(hook, 0);
        const FarPtr keyboard = s.machine().vector(0x09);

        const Screen before = Screen::read(s.machine());
        EXPECT_NE(s.holdHotkey(), before) << "the window was up while the hotkey was held";
        EXPECT_EQ(Screen::read(s.machine()), before);
        const uint16_t calls = s.machine().readWord(FarPtr{hook, rhookCalls});
        EXPECT_GE(calls, 6) << "three makes and three breaks went through the real hook";

        const sim::RunResult release = s.tokipop(" -R");
        EXPECT_EQ(release.exitCode, realHookFirst ? 0 : 1) << release.err;
        EXPECT_EQ(s.copy().has_value(), !realHookFirst);
        // Released from on top, the real hook's vector is back; refused, the vector stays as it was.
        EXPECT_EQ(s.machine().vector(0x09).seg, realHookFirst ? hook : keyboard.seg);

        // Keys still reach the BIOS through the real hook.
        s.machine().pressKey(0x1D);
        s.machine().releaseKey(0x1D);
        s.system().wait(10 * sim::ms);
        EXPECT_EQ(s.machine().readWord(FarPtr{hook, rhookCalls}), calls + 2);
        EXPECT_NE(sim::script::screenText(s.machine()).find("A>a\n"), std::string::npos)
            << "the key reached the prompt";
    }
}
