// The interactive PC-98 console: shows the 80-column text screen and carries out what is typed on standard
// input, a line at a time. A DOS command line is typed at the machine's prompt and run; a line beginning
// with ":" is a command of the console itself; while a command waits for keys (DATE asking for the date, a
// PAUSE), a line is typed into it, with RETURN. Ends at the end of input or with :quit.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/render/screen.h"
#include "sim/script/session.h"
#include "sim/script/steps.h"
#include "sim/system.h"

namespace {

using namespace sim::script;

constexpr uint64_t typeAheadTime = 100 * sim::ms; // the prompt reads the keys a command left unread

const char* const usageText =
    "usage: console [--state FILE] [--drive DIR] [boot options]\n"
    "exit status: 0 at :quit or the end of input (the machine saved with --state), 64 usage, 65 bad\n"
    "input, 66 drive folder or state file unreadable, 74 state not saved; unsaved: 76 the input ended\n"
    "while a command waited for keys, 124 a command ran past its limit, 125 machine fault\n"
    "options:\n";

const char* const helpText =
    "Type a DOS command line to run it at the A> prompt (TOKIPOP.EXE is on drive A:), or:\n"
    "  :press KEYS        press keys, e.g. :press CTRL+GRPH+Q (names joined by +)\n"
    "  :release KEYS      release them again\n"
    "  :type TEXT         type TEXT at the keyboard\n"
    "  :wait DURATION     let virtual time pass, e.g. :wait 2s or :wait 250ms\n"
    "  :time YYYY-MM-DDTHH:MM:SS   set the machine's clock\n"
    "  :windows start     Windows' start broadcast (:windows end for its end)\n"
    "  :screen            show the screen again      :attrs   show the attributes\n"
    "  :png FILE          write the screen as it is shown to FILE (a PNG picture)\n"
    "  :after DURATION STEP  carry out :press, :release, :type, :time, :screen, :attrs or :png\n"
    "                     DURATION from now, whatever runs then: ':after 1s :press CTRL+GRPH+Q',\n"
    "                     ':after 2s :screen' and ':after 3s :release CTRL+GRPH+Q', then a command, pop\n"
    "                     the clock up over it and show it (the step's colon may be left out)\n"
    "  :help              this text                  :quit    leave (also the end of input)\n"
    "Keys take effect as virtual time passes: after :press, :release and :type the console lets a short\n"
    "moment pass. Keys typed reach the A> prompt as on a PC-98: ':type dir' shows A>dir, and the next DOS\n"
    "command line goes on from it (an empty line is RETURN). A DOS command waits until a pop-up has\n"
    "closed; one typed while keys hold it open is refused, with the keys to release. While a command waits\n"
    "for keys (DATE, TIME, PAUSE, DEL *.*, COPY CON, a program reading keys) a line is typed into it and\n"
    "ended with RETURN ('DATE', then '05-16-27'); the commands with a colon work there too.\n";

// The lines of standard input as steps for the runner; it asks for the next one when the last has been
// carried out, at the prompt or inside a routine (a pop-up that is open), and while a command waits for keys:
// then a line is the keys typed for it.
class Session {
  public:
    explicit Session(sim::System& system) : system_(system), interactive_(isatty(0) && isatty(1)) {}

    void greet() {
        show();
        if (interactive_) std::cout << "Type a DOS command, or :help.\n";
    }

    // A step the runner carries out: a look given with :after shows the screen as it is at that moment, below
    // what is shown already, and the screen shown next does not clear it away.
    void look(const Step& step) {
        looked_ = true;
        if (step.kind == Step::Kind::attrs)
            std::cout << attributeText(system_.machine()) << std::flush;
        else
            show(false);
    }

    void show(bool clear = true) {
        const std::string ruler(80, '-');
        if (interactive_ && clear) std::cout << "\x1b[H\x1b[2J";
        const std::string screen =
            interactive_ ? colouredScreenText(system_.machine()) : screenText(system_.machine());
        std::cout << ruler << "\n" << screen << ruler << "\n";
        char status[64];
        std::snprintf(status, sizeof status, "virtual time %.3f s\n",
                      double(system_.machine().now()) / double(sim::second));
        std::cout << status << std::flush;
    }

    // Nothing ran: the screen shown stays, with the message below it.
    void refused(const ExecRefused& refusal) {
        shown_ = false;
        std::cout << "console: " << refusal.explained(":release " + keyNames(refusal.keys)) << "\n";
    }

    std::optional<Step> next() {
        // Keys typed for a command that it left unread (the RETURN after the key a PAUSE took, still on the
        // keyboard's line when the command ended) are read at the prompt first, as typed ahead.
        if (std::exchange(typedForCommand_, false)) return waitStep(typeAheadTime, "the keys typed ahead");
        return step(false);
    }
    std::optional<Step> keys() {
        typedForCommand_ = true;
        return step(true);
    }

  private:
    // typing: a line that is no console command is typed, with RETURN, rather than run at the prompt.
    std::optional<Step> step(bool typing) {
        if (settle_ != 0) return waitStep(std::exchange(settle_, 0), "the moment after the keys");
        if (shown_) show(!std::exchange(looked_, false));
        shown_ = false;
        for (std::string line;;) {
            if (interactive_) std::cout << "> " << std::flush;
            if (!std::getline(std::cin, line)) return std::nullopt;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line == ":quit" || line == ":q") return std::nullopt;
            if (line == ":help" || line == ":?") {
                std::cout << helpText;
            } else if (line == ":attrs") {
                std::cout << attributeText(system_.machine());
            } else if (line == ":screen") {
                show();
            } else if (auto step = parsed(line, typing);
                       step && step->kind == Step::Kind::png && !step->delay) {
                screenshot(step->text);
            } else if (step) {
                shown_ = !step->delay; // a step given with :after changes nothing yet
                if (!step->delay) settle_ = settleTimeOf(*step);
                return step;
            }
        }
    }

    // A console command is a step with a colon before it; the step of :after may be written with its own
    // colon, as :help writes the commands (:after 1s :press CTRL+GRPH+Q).
    static std::string stepOf(const std::string& line) {
        if (!line.starts_with(":")) return "exec " + line;
        std::string step = line.substr(1);
        if (step.starts_with("after ")) {
            const size_t inner = step.find(' ', 6) + 1; // the step after the duration (0: none)
            if (inner != 0 && step.compare(inner, 1, ":") == 0) step.erase(inner, 1);
        }
        return step;
    }

    static std::optional<Step> parsed(const std::string& line, bool typing) {
        try {
            return typing && !line.starts_with(":") ? typedLine(line) : parseStep(stepOf(line));
        } catch (const std::runtime_error& e) { // UsageError, InputError: say so and go on
            std::cout << "console: " << e.what() << " (:help lists the commands)\n";
            return std::nullopt;
        }
    }

    static Step waitStep(uint64_t duration, const char* source) {
        Step wait;
        wait.kind = Step::Kind::wait;
        wait.duration = duration;
        wait.source = source;
        return wait;
    }

    // The keys of a line typed for a command that waits for them: its characters, then RETURN.
    static Step typedLine(const std::string& line) {
        Step step;
        step.kind = Step::Kind::type;
        step.text = line + "\r";
        step.source = line;
        for (char c : step.text) keystrokeOf(c);
        return step;
    }

    // A screenshot that cannot be made (no fonts, a folder that does not exist) is reported; the console
    // goes on.
    void screenshot(const std::string& file) {
        try {
            sim::render::saveScreenshot(system_.machine(), file);
            std::cout << "console: the screen is in " << file << "\n";
        } catch (const std::runtime_error& e) {
            std::cout << "console: " << e.what() << "\n";
        }
    }

    sim::System& system_;
    bool interactive_;
    bool shown_ = false;           // a step ran since the screen was last shown
    bool looked_ = false;          // a look given with :after was shown meanwhile
    uint64_t settle_ = 0;          // a moment to let pass after keys, before the next line
    bool typedForCommand_ = false; // lines were typed for the command that ran last
};

// What the runner was doing, a command line named as it was typed ("DATE", not "exec DATE").
std::string asTyped(const std::string& activity) {
    return activity.starts_with("\"exec ") ? "\"" + activity.substr(6) : activity;
}

int runConsole(sim::System& system, const Options& options) {
    Session session(system);
    session.greet();
    Runner runner(system, options.execLimit, false, options.stateFile.has_value());
    runner.setHooks({[&](const Step& step) { session.look(step); },
                     [&](const ExecRefused& refusal) { session.refused(refusal); },
                     [&] { return session.keys(); }});
    std::ostream discarded(nullptr); // the programs' output is on the screen already
    try {
        runner.runAll([&] { return session.next(); }, discarded, discarded);
    } catch (const sim::TimeLimitReached&) {
        session.show(false); // what the program printed until it was stopped
        throw Stop{exitCode::timeLimit, asTyped(runner.activity()) +
                                            " ran past its limit of virtual time; the machine is stopped"};
    } catch (const InputEnded&) {
        session.show(false); // the program as it waits
        throw Stop{exitCode::inputEnded,
                   asTyped(runner.activity()) +
                       " waits for keys, and the input has ended; the machine is stopped " +
                       (options.stateFile ? "unsaved " : "") +
                       "(give the keys it waits for on the lines after the command)"};
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return runFrontEnd("console", argc, argv, false, std::string(usageText) + optionsUsage + "\n" + helpText,
                       runConsole);
}
