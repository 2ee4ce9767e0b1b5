// The file and path helpers: environment variables, the search for a data file, reading text lines.
#include <cstring>
#include <optional>

#include "holidays/machine.h"

using namespace holidaytest;

namespace {

// The real getEnv, which takes the name from a copy in the program's segment above the heap's first
// blocks.
char* getEnvOf(HolidayMachine& m, const char* name) {
    const uint16_t copy = m.call(layout::getEnv(), {m.area().placeText(name)});
    return copy == 0 ? nullptr : reinterpret_cast<char*>(m.machine().at(FarPtr{m.image(), copy}));
}

std::optional<std::string> valueOf(HolidayMachine& m, const char* name) {
    const char* value = getEnvOf(m, name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

TEST(GetEnv, MatchesTheWholeNameWithItsCase) {
    HolidayMachine m;
    m.setVariable("CALNDTBLX", "longer");
    m.setVariable("calndtbl", "lower");
    m.setVariable("CALNDTBL", "A:\\ONE; A:\\TWO");
    m.setVariable("EMPTY=", "x"); // a name that holds "=" itself
    m.run([&] {
        EXPECT_EQ(valueOf(m, "CALNDTBL"), "A:\\ONE; A:\\TWO");
        EXPECT_EQ(valueOf(m, "calndtbl"), "lower");
        EXPECT_EQ(valueOf(m, "CALNDTB"), std::nullopt);
        EXPECT_EQ(valueOf(m, "Calndtbl"), std::nullopt);
        EXPECT_EQ(valueOf(m, "TOKIPOP"), std::nullopt);
        EXPECT_EQ(valueOf(m, "EMPTY="), "x");
        // A copy in the near heap, not the environment itself.
        char* value = getEnvOf(m, "CALNDTBL");
        value[0] = 'Z';
        EXPECT_EQ(valueOf(m, "CALNDTBL"), "A:\\ONE; A:\\TWO");
    });
}

TEST(GetEnv, EndsTheProgramWhenTheHeapHasNoRoomForTheValue) {
    HolidayMachine m;
    m.setVariable("CALNDTBL", "A:\\DATA");
    sim::RunResult result = m.run([&] {
        for (uint16_t size : {4096, 256, 16, 1})
            while (m.call(layout::heapAlloc(), {size}) != 0) {
            }
        getEnvOf(m, "CALNDTBL");
        ADD_FAILURE() << "getEnv came back";
    });
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "Tokipop Runtime Library 1.30\r\nTOKIPOP: Error: No space for environment.\r\n");
}

// The real findFileOnPath, which takes its texts and a copy of out (outBytes bytes, of which it is told
// outSize) in the program's segment above the heap's first blocks; the copy comes back into out.
int16_t findFileOnPathOf(HolidayMachine& m, const char* fileName, const char* variable, char* out,
                         uint16_t outBytes, uint16_t outSize) {
    SegmentArea area = m.area();
    const uint16_t name = area.placeText(fileName);
    const uint16_t list = variable == nullptr ? 0 : area.placeText(variable);
    const uint16_t at = area.place(out, outBytes);
    const auto result = static_cast<int16_t>(m.call(layout::findFileOnPath(), {name, list, at, outSize}));
    area.read(at, out, outBytes);
    return result;
}

// The program runs from A:\BIN with A:\ as the current directory.
TEST(FindFileOnPath, CurrentDirectoryProgramDirectoryThenTheList) {
    struct Case {
        const char* what;
        std::vector<std::string> files; // folders of drive A: that hold holiday.tbl ("" the root)
        std::optional<std::string> calndtbl;
        int16_t result;
        std::string path;
    };
    const std::string sjisDir = "\x83\x5C"; // a double-byte character whose second byte is 5Ch
    const std::vector<Case> cases = {
        {"current directory first", {"", "BIN", "DATA"}, "A:\\DATA", 0, "holiday.tbl"},
        {"then the program's directory", {"BIN", "DATA"}, "A:\\DATA", 0, "A:\\BIN\\holiday.tbl"},
        {"blanks and empty entries between the separators",
         {"DATA", "LAST"},
         " ; ;A:\\EMPTY ;  A:\\DATA;A:\\LAST",
         0,
         "A:\\DATA\\holiday.tbl"},
        {"a name ending in a backslash", {"DATA"}, "A:\\DATA\\", 0, "A:\\DATA\\holiday.tbl"},
        {"a name ending in a double-byte character",
         {sjisDir},
         "A:\\" + sjisDir,
         0,
         "A:\\" + sjisDir + "\\holiday.tbl"},
        {"blanks only", {"DATA"}, "   ", -1, "A:\\BIN\\holiday.tbl"},
        {"not set", {"DATA"}, std::nullopt, -1, "A:\\BIN\\holiday.tbl"},
        {"found nowhere: the last candidate stays", {"DATA"}, "A:\\ONE;A:\\TWO", -1, "A:\\TWO\\holiday.tbl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HolidayMachine m;
        m.writeProgram("BIN/TOKIPOP.EXE");
        for (const std::string& dir : c.files)
            m.write(dir.empty() ? "HOLIDAY.TBL" : dir + "/HOLIDAY.TBL", "1\n");
        if (c.calndtbl) m.setVariable("CALNDTBL", *c.calndtbl);
        m.setVariable("calndtbl", "A:\\DATA"); // another variable: case counts
        m.run(
            [&] {
                char out[144] = {};
                EXPECT_EQ(findFileOnPathOf(m, "holiday.tbl", "CALNDTBL", out, sizeof out, sizeof out),
                          c.result);
                EXPECT_EQ(std::string(out), c.path);
            },
            "A:\\BIN\\TOKIPOP.EXE");
    }
}

TEST(FindFileOnPath, PassesOverACandidateLongerThanTheBuffer) {
    HolidayMachine m;
    m.writeProgram("BIN/TOKIPOP.EXE");
    m.write("BIN/HOLIDAY.TBL", "1\n");
    m.write("D/HOLIDAY.TBL", "1\n");
    m.setVariable("CALNDTBL", "A:\\D");
    m.run(
        [&] {
            char out[24];
            std::memset(out, '#', sizeof out);
            // "A:\BIN\holiday.tbl" needs 19 bytes, "A:\D\holiday.tbl" 17.
            EXPECT_EQ(findFileOnPathOf(m, "holiday.tbl", "CALNDTBL", out, sizeof out, 18), 0);
            EXPECT_STREQ(out, "A:\\D\\holiday.tbl");
            EXPECT_EQ(std::string(out + 18, 6), "######");
            EXPECT_EQ(findFileOnPathOf(m, "holiday.tbl", "CALNDTBL", out, sizeof out, 19), 0);
            EXPECT_STREQ(out, "A:\\BIN\\holiday.tbl");
        },
        "A:\\BIN\\TOKIPOP.EXE");
}

TEST(FindFileOnPath, ALongListEntryNeverRunsPastTheBuffer) {
    HolidayMachine m;
    m.writeProgram("BIN/TOKIPOP.EXE");
    m.write("D/HOLIDAY.TBL", "1\n");
    m.setVariable("CALNDTBL", "A:\\" + std::string(200, 'X') + ";A:\\" + std::string(6, 'Y') + ";A:\\D");
    m.run(
        [&] {
            char out[40];
            std::memset(out, '#', sizeof out);
            // The 200-byte entry is passed over; "A:\YYYYYY\holiday.tbl" (22 bytes with its NUL) is tried
            // on the way to "A:\D\holiday.tbl" (17).
            EXPECT_EQ(findFileOnPathOf(m, "holiday.tbl", "CALNDTBL", out, sizeof out, 24), 0);
            EXPECT_STREQ(out, "A:\\D\\holiday.tbl");
            EXPECT_EQ(std::string(out + 24, 16), std::string(16, '#'));
            std::memset(out, '#', sizeof out);
            EXPECT_EQ(findFileOnPathOf(m, "holiday.tbl", "CALNDTBL", out, sizeof out, 16), -1);
            EXPECT_STREQ(out, "holiday.tbl") << "no candidate but the bare name fits 16 bytes";
            EXPECT_EQ(std::string(out + 16, 24), std::string(24, '#'));
        },
        "A:\\BIN\\TOKIPOP.EXE");
}

TEST(FindFileOnPath, NoVariableEndsTheSearchAtTheProgramsDirectory) {
    HolidayMachine m;
    m.writeProgram("BIN/TOKIPOP.EXE");
    m.write("DATA/HOLIDAY.TBL", "1\n");
    m.setVariable("CALNDTBL", "A:\\DATA");
    m.run(
        [&] {
            char out[144] = {};
            EXPECT_EQ(findFileOnPathOf(m, "holiday.tbl", nullptr, out, sizeof out, sizeof out), -1);
            EXPECT_STREQ(out, "A:\\BIN\\holiday.tbl");
            m.write("BIN/HOLIDAY.TBL", "1\n");
            EXPECT_EQ(findFileOnPathOf(m, "holiday.tbl", nullptr, out, sizeof out, sizeof out), 0);
            EXPECT_STREQ(out, "A:\\BIN\\holiday.tbl");
        },
        "A:\\BIN\\TOKIPOP.EXE");
}

// The real readLine, which reads into a copy of buffer in the program's segment above the heap's first
// blocks, of which size + 1 bytes come back into buffer.
uint16_t readLineOf(HolidayMachine& m, char* buffer, uint16_t size, uint16_t handle) {
    SegmentArea area = m.area();
    const uint16_t at = area.place(buffer, static_cast<uint16_t>(size + 1));
    const uint16_t n = m.call(layout::readLine(), {at, size, handle});
    area.read(at, buffer, static_cast<uint16_t>(size + 1));
    return n;
}

// Every piece that readLine returns for a file, until it returns 0.
std::vector<std::string> piecesOf(const std::string& bytes, uint16_t size) {
    HolidayMachine m;
    m.write("LINES.TXT", bytes);
    std::vector<std::string> pieces;
    m.run([&] {
        const uint16_t handle = openForReading(m, "LINES.TXT");
        std::vector<char> buffer(size + 1, '#');
        for (int i = 0; i < 1000; ++i) {
            const uint16_t n = readLineOf(m, buffer.data(), size, handle);
            if (n == 0) break;
            EXPECT_EQ(buffer[n], 0) << "the NUL behind the piece";
            EXPECT_EQ(buffer[size], '#') << "nothing past the buffer";
            pieces.emplace_back(buffer.data(), n);
        }
        closeHandle(m, handle);
    });
    return pieces;
}

TEST(ReadLine, LineEndsBecomeOneLfWhereverTheChunksFall) {
    const std::string a127(127, 'a'), b254(254, 'b');
    struct Case {
        const char* what;
        std::string bytes;
        uint16_t size;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        {"LF", "12 3\n\n4\n", 256, {"12 3\n", "\n", "4\n"}},
        {"CR LF, the LF in the next chunk",
         a127 + "\r\n" + b254 + "\r\nc\r\n",
         256,
         {a127 + "\n", b254 + "\n", "c\n"}},
        {"lone CR, one at a chunk's end",
         a127 + "\r" + b254 + "\rc\r",
         256,
         {a127 + "\n", b254 + "\n", "c\n"}},
        {"CR CR is two line ends", "1\r\r2\r\n", 256, {"1\n", "\n", "2\n"}},
        {"a last line without a line end", "1\n2", 256, {"1\n", "2"}},
        {"1Ah is a byte like any other", "1\x1A 2\n\x1A", 256, {"1\x1A 2\n", "\x1A"}},
        {"a line longer than the buffer goes on in the next call",
         std::string(300, 'z') + "\n",
         256,
         {std::string(255, 'z'), std::string(45, 'z') + "\n"}},
        {"the LF of a CR LF is taken with a full buffer", "abc\r\nd", 5, {"abc\n", "d"}},
        {"the CR after a full buffer begins the next piece", "abc\r\nd", 4, {"abc", "\n", "d"}},
        {"a buffer of one byte takes nothing", "abc\n", 1, {}},
        {"an empty file", "", 256, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(piecesOf(c.bytes, c.size), c.pieces);
    }
}

TEST(ReadLine, SizeZeroLeavesTheBufferAndTheFileAlone) {
    HolidayMachine m;
    m.write("LINES.TXT", "1\n2\n");
    m.run([&] {
        const uint16_t handle = openForReading(m, "LINES.TXT");
        char buffer[8] = "#######";
        EXPECT_EQ(readLineOf(m, buffer, 0, handle), 0);
        EXPECT_STREQ(buffer, "#######");
        EXPECT_EQ(readLineOf(m, buffer, sizeof buffer, handle), 2);
        EXPECT_STREQ(buffer, "1\n");
    });
}

} // namespace
