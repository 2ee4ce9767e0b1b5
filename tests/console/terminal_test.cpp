// The host terminal's view of a program's console output: the text and colours the PC-98 shows, none of its
// cursor and screen sequences, whatever way the bytes are split into writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "sim/dos/console.h"
#include "sim/dos/sjis.h"
#include "sim/script/terminal.h"

namespace {

using sim::script::TerminalView;

std::string viewed(const std::vector<std::string>& writes) {
    TerminalView view;
    std::string out;
    for (const std::string& w : writes) out += view.take(w);
    return out;
}

TEST(Terminal, ScreenSequencesAreLeftOutAndColoursTranslated) {
    struct Case {
        std::vector<std::string> writes;
        std::string shown;
    };
    const Case cases[] = {
        {{"\x1b[>5lA>\x1b[>5h\x1b[>1h\x1b[>1l"}, "A>"},   // cursor and function-key line switches
        {{"\x1b[2Jx\x1b[5;10Hy\x1b[3;4fz\x1b[H"}, "xyz"}, // CLS, cursor placed
        {{"\x1b[s\x1b[u\x1b[K\x1b[1K\x1b[2A\x1b[B\x1b[3C\x1b[D"}, ""}, // saved, erased, moved
        {{"a\x1bMb\x1b*c"}, "abc"},                                    // reverse line feed, clear
        {{"a\x1b", "Eb\x1b", "Dc"}, "a\r\nb\nc"},                      // new lines, ESC split from its letter
        {{"\x1b[47mR\x1b[0m"}, "\x1b[37;7mR\x1b[0m"},                  // the PC-98's 47 is reverse video
        {{"\x1b[31;1;44m"}, "\x1b[31;34;7m"},                          // 1: nothing on the PC-98
        {{"\x1b[m\x1b[4;5;7m\x1b[36m"}, "\x1b[0m\x1b[4;5;7m\x1b[36m"},
        {{"\x1b[", "3", "2m", "g"}, "\x1b[32mg"}, // a sequence in pieces
        {{"\x93", "\xFA\x96", "{"}, "日本"},      // a double-byte character in pieces
        {{"\x93\x1b[33m"}, "\x1b[33m"},           // a lead byte without its trail
        {{"\xFE\x80\xA0\xFD\xFF|"}, "     |"},    // bytes that draw nothing
        {{"\xB1\x07\x08\t\r\n"}, "ｱ\x08\t\r\n"},  // BEL shows nothing
        {{"\x1b[1;2x\x1b[9zq"}, "q"},             // sequences the console passes over
        {{"\x1b[>5m\x1b[3\x01w"}, "w"},           // no colour; a broken sequence dropped
    };
    for (const Case& c : cases) {
        std::string written;
        for (const auto& w : c.writes) written += w;
        EXPECT_EQ(viewed(c.writes), c.shown) << testing::PrintToString(written);
    }
}

// The view's text is the row the console draws from the same bytes, byte for byte however they are split.
TEST(Terminal, TextIsWhatTheConsoleDraws) {
    const std::string bytes =
        "A" + sim::sjis::fromUtf8("日本語ｶﾅ") + "\x1b[31m\xFE\x01\x1f\x80x\x1b[>5l\x1b[0m" + "\x93\x41z\x7F.";
    sim::Machine machine{sim::BootConfig{}};
    sim::dos::Console console(machine);
    console.reset();
    console.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    std::vector<uint16_t> row;
    for (unsigned c = 0; c < 80; ++c)
        row.push_back(machine.readWord(sim::FarPtr{sim::textSegment, uint16_t(c * 2)}));
    const std::string drawn = sim::sjis::rowToUtf8(row.data(), row.size());
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        std::string text = viewed({bytes.substr(0, cut), bytes.substr(cut)});
        for (size_t at; (at = text.find("\x1b[")) != std::string::npos;)
            text.erase(at, text.find('m', at) + 1 - at);
        EXPECT_EQ(text, drawn) << "cut at " << cut;
    }
}

TEST(Terminal, FinishGivesTheTerminalItsColoursBack) {
    TerminalView coloured;
    coloured.take("\x1b[41mred");
    EXPECT_EQ(coloured.finish(), "\x1b[0m");
    EXPECT_EQ(coloured.finish(), "");
    TerminalView reset;
    reset.take("\x1b[41mred\x1b[0m plain \x1b[");
    EXPECT_EQ(reset.finish(), "");
    EXPECT_EQ(reset.take("31m"), "31m") << "a sequence cut off at the end is over";
}

} // namespace
