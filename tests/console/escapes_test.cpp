// The console's reading of its byte stream, which the console's drawing and the host terminal's view share:
// where a character, a control byte and a sequence begin and end, at the edges of what each may hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "sim/dos/console.h"
#include "sim/dos/escapes.h"
#include "sim/dos/sjis.h"

namespace {

using sim::dos::EscapeReader;

std::string hex(uint8_t b) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

// What each byte completes, one word each: a character's bytes in hex, "^" and a control byte's, "ESC" and
// the byte after it, a sequence as "[" (or "[>") its numbers and its final byte.
std::string itemsRead(const std::string& bytes) {
    EscapeReader reader;
    std::string words;
    for (char c : bytes) {
        const EscapeReader::Item item = reader.read(static_cast<uint8_t>(c));
        std::string word;
        switch (item.kind) {
        case EscapeReader::Kind::inside:
            continue;
        case EscapeReader::Kind::character:
            word = (item.lead != 0 ? hex(item.lead) : "") + hex(item.byte);
            break;
        case EscapeReader::Kind::control:
            word = "^" + hex(item.byte);
            break;
        case EscapeReader::Kind::escape:
            word = "ESC " + hex(item.byte);
            break;
        case EscapeReader::Kind::sequence: {
            const sim::dos::ControlSequence& sequence = reader.sequence();
            word = sequence.extended ? "[>" : "[";
            for (size_t i = 0; i < sequence.parameters().size(); ++i)
                word += (i == 0 ? "" : ";") + std::to_string(sequence.parameters()[i]);
            word += static_cast<char>(sequence.final);
            break;
        }
        }
        words += (words.empty() ? "" : " ") + word;
    }
    return words;
}

TEST(EscapeReader, WhereEachCharacterAndSequenceEnds) {
    struct Case {
        std::string bytes;
        std::string items;
    };
    const std::string longest(sim::dos::ControlSequence::longest, ';');
    std::string zeros = "0";
    for (size_t i = 0; i < longest.size(); ++i) zeros += ";0";
    const Case cases[] = {
        {"\x07\x08\t\n\r", "^07 ^08 ^09 ^0A ^0D"},
        {std::string("\x00\x01\x0B\x0C\x1A\x7F\x80\xA0\xFD\xFF", 10), "00 01 0B 0C 1A 7F 80 A0 FD FF"},
        {"\x81\x40\x9F\xFC\xE0\x7E\xFC\x80\x93\xFF", "8140 9FFC E07E FC80 93FF"}, // trail bytes 40h-FFh
        {"\x93\x7F\x93\x3F", "7F 3F"},                   // not a trail byte: the lead byte is dropped
        {"\x93\r\x93\x1b[m", "^0D [0m"},                 // a control byte or an escape after a lead byte
        {"\x93\x81\x40", "9381 40"},                     // a lead byte taken as the trail of the one before
        {"\x1b[m\x1b[;m\x1b[;;1H", "[0m [0;0m [0;0;1H"}, // no number is 0
        {"\x1b[123456;07H", "[9999;7H"},                 // numbers stop at 9999
        {"\x1b[?7;=2z\x1b[5>h", "[7;2z [5h"},            // other parameter bytes passed over
        {"\x1b[>5l\x1b[>1;h", "[>5l [>1;0h"},            // the PC-98's own
        {"\x1bM\x1b"
         "E\x1b*\x1bZ",
         "ESC 4D ESC 45 ESC 2A ESC 5A"},
        {"\x1b\x1b[2J", "ESC 1B 5B 32 4A"},           // ESC ESC: the second is the letter
        {"\x1b[" + longest + "m", "[" + zeros + "m"}, // the longest sequence
        {"\x1b[" + longest + ";m", "6D"},             // one byte more: dropped with it
        {"\x1b[1\x01x\x1b[2\x80y", "78 79"},          // broken off: dropped with the byte
        {"\x1b[1\x93\xFAx", "FA78"},                  // a lead byte that breaks it goes too
    };
    for (const Case& c : cases) EXPECT_EQ(itemsRead(c.bytes), c.items) << testing::PrintToString(c.bytes);
}

// A console whose state was saved with a character or a sequence half read goes on from it once loaded, at
// every point of the stream.
TEST(EscapeReader, AConsoleStateKeepsWhatIsHalfRead) {
    const std::string bytes = "a\x1b[31;4mb" + sim::sjis::fromUtf8("日本") +
                              "\x1b[2;3Hc\x1b"
                              "Ed\x1b[>5l\x1b[1K";
    // The screen's text and attribute planes and the cursor after the bytes, the console saved after cut
    // of them and loaded again for the rest.
    auto screenAfter = [&](size_t cut) {
        sim::Machine machine{sim::BootConfig{}};
        sim::dos::Console first(machine);
        first.reset();
        first.write(reinterpret_cast<const uint8_t*>(bytes.data()), cut);
        sim::Serializer save;
        first.serialize(save);
        sim::dos::Console loaded(machine);
        sim::Serializer load(save.bytes());
        loaded.serialize(load);
        loaded.write(reinterpret_cast<const uint8_t*>(bytes.data()) + cut, bytes.size() - cut);
        std::vector<uint8_t> shown;
        for (sim::FarPtr plane : {sim::FarPtr{sim::textSegment, 0}, sim::FarPtr{sim::attrSegment, 0}})
            shown.insert(shown.end(), machine.at(plane), machine.at(plane) + 80 * 25 * 2);
        shown.push_back(uint8_t(machine.gdc.cursorAddress));
        shown.push_back(uint8_t(machine.gdc.cursorAddress >> 8));
        shown.push_back(machine.readByte(sim::bda::displayAttribute));
        return shown;
    };
    const std::vector<uint8_t> whole = screenAfter(bytes.size());
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_EQ(screenAfter(cut), whole) << "saved after byte " << cut;
}

// The reader's state: a lead byte, where it stands (0 text, 1 after ESC, 2 in a sequence), the parameter
// bytes.
TEST(EscapeReader, AStateInsideNoSequenceItCanReadIsRefused) {
    struct Case {
        uint8_t place;
        uint8_t length;
        bool refused;
    };
    const Case cases[] = {{2, 32, false}, {2, 33, true}, {3, 0, true}};
    for (const Case& c : cases) {
        std::vector<uint8_t> state{0x93, c.place, c.length, 0, 0, 0};
        state.resize(state.size() + c.length, ';');
        EscapeReader reader;
        sim::Serializer load(state);
        if (c.refused)
            EXPECT_THROW(reader.serialize(load), sim::StateError) << int(c.place) << " " << int(c.length);
        else
            EXPECT_NO_THROW(reader.serialize(load)) << int(c.place) << " " << int(c.length);
    }
}

} // namespace
