// The DOS console: output drawn into text VRAM as the PC-98 console does, keyboard input through the CRT
// BIOS, and the INT 21h console functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/core/machine.h"
#include "sim/dos/escapes.h"

namespace sim::dos {

class Kernel;

// The longest line DOS's line input takes, without its CR (bytes of Shift-JIS): the prompt's command line, a
// read of CON. Keys past it are not taken.
inline constexpr size_t longestLine = 127;

class Console {
  public:
    explicit Console(Machine& machine);

    // Boot: clears the screen, sets the DOS work bytes 0060:0110h-011Dh from the configuration. Later the
    // console keeps the cursor's row and column and the attribute in them as it draws.
    void reset();
    // Draws bytes written to CON: Shift-JIS as double-width cells, control characters, escape sequences
    // (ESC "[>5l"/"[>5h" through INT 18h by the vector table, so a hook sees them), scrolling; keeps the GDC
    // cursor current.
    void write(const uint8_t* bytes, size_t count);

    // The INT 21h console functions 01h, 02h, 06h, 07h, 08h, 09h, 0Ah, 0Bh and 0Ch, with DOS's registers.
    // A function that has to wait for a key ends without effect and asks for a wait (takeKeyWait).
    void function(Regs& r, Kernel& kernel);
    // Reads one line of console input for a read from the CON device (handle 0), up to count bytes; until
    // the line is typed it reads nothing and asks for a wait.
    size_t readLine(uint8_t* into, size_t count);
    // After a console call: 0, or the function to make the call again as, once DOS's wait loop (keyWaitLoop:
    // INT 28h at a steady rate with InDOS up, interruptible as real code) has seen a key. The registers are
    // those the call was made with.
    uint8_t takeKeyWait();
    static FarPtr keyWaitLoop();
    // The wait loop's native step: CF set once a key waits (see waitStep).
    void keyWaitStep(Regs& r);
    // Whether the CPU stands in that loop with no key buffered: a console call waits for the next key typed.
    bool waitsForKey() const;

    // DOS waiting at its prompt, in real code: a loop in DOS's segment that calls INT 28h, then a native step
    // that either ends the wait or sleeps up to a millisecond, and round again. The system enters it as a
    // call that a stop may cut short and pick up again (Machine::startCall, resume), also after the state
    // was saved and loaded.
    enum class PromptWork : uint8_t {
        none, // the loop does not run
        wait, // virtual time passes until the given time; the keys typed meanwhile go into the prompt's line
              // (echoed, edited), and RETURN ends the wait early (takeTypedLine)
    };
    static FarPtr promptLoop();
    // What the loop waits for from now on.
    void setPromptWork(PromptWork work, uint64_t until = 0);
    PromptWork promptWork() const { return promptWork_; }
    // Whether the CPU stands in the loop itself: no routine runs above the prompt.
    bool inPromptLoop() const;
    // The loop's native step: CF set when the work is done (see waitStep).
    void promptStep(Regs& r);
    // The line ended by RETURN at the prompt, without its CR; nothing while none is.
    std::optional<std::string> takeTypedLine();
    // The line begun at the prompt and not yet ended (already on the screen), which a command line given to
    // the prompt as a whole goes on from.
    std::string takeLineBegun();

    void serialize(Serializer& s);

  private:
    // Drawing
    void put(uint8_t b);
    void drawCharacter(const EscapeReader::Item& item);
    void control(uint8_t b);
    void drawCell(uint16_t cell);
    void escape(uint8_t b);
    void controlSequence(const ControlSequence& sequence);
    void selectGraphics(unsigned parameter);
    void lineFeed();
    void reverseLineFeed();
    void scroll(bool up);
    void clearCells(unsigned from, unsigned to); // cell indices, [from, to)
    void moveCursor(int row, int column);
    void setAttribute(uint8_t attribute);
    void switchCursor(bool on);
    void drawFunctionKeyLine();
    uint8_t lastRow() const;
    // Input: keys through INT 18h, INT 28h while waiting
    bool keyWaiting();
    uint8_t readCharacter(bool echo);
    void waitForKey(uint8_t function);
    void waitStep(Regs& r, bool (Console::*done)(), uint64_t until);
    bool editKeys(std::string& line, size_t maximum);
    void echoKey(uint8_t c);
    bool finishLine(std::string& line);
    bool promptDone();
    bool promptLineEnded() const;
    void flushKeys();
    void output(Kernel& kernel, const uint8_t* bytes, size_t count);

    Machine& machine_;
    uint8_t row_ = 0, column_ = 0;
    uint8_t savedRow_ = 0, savedColumn_ = 0;
    uint8_t attribute_ = 0xE1;
    EscapeReader reader_;         // what the bytes written say, across writes
    std::string pendingLine_;     // the rest of a console line not yet taken by a read of CON
    uint8_t pendingScanCode_ = 0; // the second byte of a key without a character, or 0
    PromptWork promptWork_ = PromptWork::none;
    uint64_t promptUntil_ = 0;    // the end of the prompt's wait
    uint64_t sleepUntil_ = 0;     // the end of a wait loop's current millisecond of sleep
    std::string promptLine_;      // the line typed at the prompt; a CR at its end once RETURN ended it
    std::string inputLine_;       // the line being typed for a program's read
    uint8_t keyWaitFunction_ = 0; // a console call that has to wait for a key, as takeKeyWait gives it
};

} // namespace sim::dos
