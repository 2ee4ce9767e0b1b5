// The hotkey held for ten virtual seconds: the keyboard repeats it (a break code, then the make code 1 ms
// later, every 33 ms), the window stays open and its time goes on, the screen comes back when the keys go up,
// and the pop-up's frames stay inside the copy's private stack.
#include "install/session.h"

using namespace installtest;

namespace {

// How deep the copy's private stack has been used: the kept image holds it zeroed, and only the pop-up and
// what interrupts it write there.
uint16_t privateStackUsed(Session& s, const CopyFound& copy) {
    const uint8_t* stack = s.machine().at(blockField(copy.segment, offsetof(ResidentBlock, privateStack)));
    uint16_t untouched = 0;
    while (untouched < privateStackSize && stack[untouched] == 0) ++untouched;
    return static_cast<uint16_t>(privateStackSize - untouched);
}

TEST(HeldHotkey, TenSecondsThroughTheKeyRepeat) {
    Session s;
    s.system().setClock(2024, 5, 6, 10, 20, 30);
    ASSERT_TRUE(s.tokipop().stayedResident);
    const std::optional<CopyFound> copy = s.copy();
    ASSERT_TRUE(copy);
    const Screen before = Screen::read(s.machine());

    sim::Machine& m = s.machine();
    // The screen read every 100 ms while the keys are down, the repeats' breaks and makes in between; the
    // keys go up after the last reading (inside the pop-up, which holds the machine until then).
    std::vector<Screen> readings;
    std::function<void()> read = [&] {
        readings.push_back(Screen::read(m));
        if (readings.size() < 100) {
            m.setAlarm(m.now() + 100 * sim::ms, read);
            return;
        }
        m.releaseKey(0x10);
        m.releaseKey(sim::scan::grph);
        m.releaseKey(sim::scan::ctrl);
    };
    m.pressKey(sim::scan::ctrl);
    m.pressKey(sim::scan::grph);
    m.pressKey(0x10); // Q: the key pressed last, which the keyboard repeats
    m.setAlarm(m.now() + 100 * sim::ms, read);
    s.system().wait(10 * sim::second + 300 * sim::ms);
    ASSERT_EQ(readings.size(), 100u);
    std::string lastTime;
    for (size_t i = 0; i < readings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(readings[i].row(19).find("╭"), std::string::npos) << "the window is not open";
        const std::string time = readings[i].row(21);
        EXPECT_NE(time.find("10:20:"), std::string::npos) << time;
        if (i % 10 == 9) {
            EXPECT_NE(time, lastTime) << "the clock stood still";
            lastTime = time;
        }
    }
    EXPECT_EQ(Screen::read(m), before);

    const uint16_t used = privateStackUsed(s, *copy);
    EXPECT_GT(used, 0u);
    EXPECT_LT(used, privateStackSize);
    std::printf("private stack used: %u of %u bytes\n", used, static_cast<unsigned>(privateStackSize));
}

} // namespace
