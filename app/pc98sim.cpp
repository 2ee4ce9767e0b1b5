// pc98sim: boots the PC-98 (or loads it from a state file), carries out the steps given as arguments, and
// saves the machine again.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "sim/render/png.h"
#include "sim/script/session.h"
#include "sim/script/steps.h"
#include "sim/system.h"

namespace {

using namespace sim::script;

std::string usage() {
    return std::string(
               "usage: pc98sim [--state FILE] [--drive DIR] [--raw] [boot options] STEP...\n"
               "options:\n"
               "  --raw               program output as the bytes written; by default it is shown as the\n"
               "                      PC-98 shows it: Shift-JIS as UTF-8, the colour sequences as the\n"
               "                      terminal's, the console's cursor and screen sequences left out\n") +
           optionsUsage +
           "steps, each one argument, in order:\n"
           "  \"exec CMDLINE\"      run CMDLINE at the prompt (after a line begun there by typing); its\n"
           "                      standard output and error go to ours\n"
           "  \"time YYYY-MM-DDTHH:MM:SS\"  set the machine's clock\n"
           "  \"press KEYS\"        press keys named and joined by +, e.g. CTRL+GRPH+Q; \"release KEYS\"\n"
           "  \"type TEXT\"         type TEXT at the keyboard; \\r (or \\n) types RETURN, \\\\ a backslash\n"
           "  \"wait DURATION\"     let virtual time pass at the prompt: 250ms, 2s; the prompt reads the\n"
           "                      keys typed and runs a line at RETURN ('type dir\\r' 'wait 1s' runs DIR);\n"
           "                      keys typed just before an exec are the program's\n"
           "  screen              print the text screen\n"
           "  attrs               print the attribute of every cell in hexadecimal\n"
           "  \"png FILE\"          write the screen as it is shown to FILE, a 640 x 400 PNG\n"
           "  \"windows start\"     Windows' start broadcast; \"windows end\" its end broadcast\n"
           "  \"after DURATION STEP\"  carry out a press, release, type, time, screen, attrs or png step\n"
           "                      DURATION after it is given, whatever runs then; the steps before an exec\n"
           "                      take no time, so there it counts from the start of the exec:\n"
           "                      'after 1s press CTRL+GRPH+Q' 'after 1s screen' 'after 3s release\n"
           "                      CTRL+GRPH+Q' 'exec DIR' pops the clock up over DIR's run; the steps end\n"
           "                      only after the last such step\n"
           "screen, attrs and png right after press, release or type first let the keys take effect\n"
           "(100 ms of virtual time, and 3 ms a key typed): 'release CTRL+GRPH+Q' screen shows the window\n"
           "closed\n"
           "with --state the machine is saved after the last step, also inside a pop-up still open (its\n"
           "hotkey held); the next run goes on there. An exec waits until a pop-up has closed; one given\n"
           "while keys hold it open is refused (status 75), and the steps end there unsaved\n"
           "a program stopped at its limit keeps what it printed; the steps not run are named\n"
           "exit status: that of the last exec; 64 usage (also boot options other than those the state\n"
           "file's machine was booted with), 65 bad input, 66 drive folder or state file unreadable, 69\n"
           "fonts missing, 73 screenshot not written, 74 state not saved, 75 an exec refused while keys\n"
           "hold a pop-up open, 124 an exec ran past its limit (also one that waits for keys none are\n"
           "typed for), 125 machine fault\n";
}

std::string seconds(uint64_t duration) {
    char buf[32];
    if (duration % sim::second == 0)
        std::snprintf(buf, sizeof buf, "%llu s", static_cast<unsigned long long>(duration / sim::second));
    else
        std::snprintf(buf, sizeof buf, "%.3f s", double(duration) / double(sim::second));
    return buf;
}

// The steps a run ended early left undone: those the runner had taken and not carried out, then those it
// never came to, as a sentence to end the front end's message with.
std::string notRun(const Runner& runner, const Options& options, size_t next) {
    std::vector<std::string> steps = runner.stepsNotRun();
    for (size_t i = next; i < options.steps.size(); ++i) steps.push_back(options.steps[i].source);
    if (steps.empty()) return "";
    std::string text = "; not run: ";
    for (size_t i = 0; i < steps.size(); ++i) text += (i ? ", \"" : "\"") + steps[i] + "\"";
    return text;
}

// A program stopped at its limit while it waited for keys: none were to come, and how to give them.
std::string waitedForKeys(sim::System& system) {
    if (!system.waitsForKeys()) return "";
    return "; it waits for keys and none were given: type them with a step \"type ...\" before the exec, or "
           "\"after DURATION type ...\" to type them while it runs (\\r types RETURN)";
}

int runSteps(sim::System& system, const Options& options) {
    Runner runner(system, options.execLimit, options.raw, options.stateFile.has_value());
    size_t next = 0;
    const Runner::NextStep steps = [&]() -> std::optional<Step> {
        if (next == options.steps.size()) return std::nullopt;
        return options.steps[next++];
    };
    try {
        runner.runAll(steps, std::cout, std::cerr);
    } catch (const ExecRefused& e) {
        throw Stop{exitCode::refused, e.explained("the step \"release " + keyNames(e.keys) + "\"") +
                                          notRun(runner, options, next) +
                                          (options.stateFile ? "; the state file is left as it was" : "")};
    } catch (const sim::TimeLimitReached&) {
        throw Stop{exitCode::timeLimit, runner.activity() + " was stopped: it ran past its limit of " +
                                            seconds(options.execLimit) + " of virtual time" +
                                            waitedForKeys(system) + notRun(runner, options, next)};
    } catch (const sim::render::FontError& e) {
        throw Stop{exitCode::unavailable, e.what()};
    } catch (const sim::render::PngError& e) {
        throw Stop{exitCode::cannotCreate, e.what()};
    } catch (const sim::MachineFault& e) {
        throw Stop{exitCode::machineFault,
                   std::string("machine fault: ") + e.what() + " (in " + runner.activity() + ")"};
    }
    return runner.lastExitCode();
}

} // namespace

int main(int argc, char** argv) {
    return runFrontEnd("pc98sim", argc, argv, true, usage(), runSteps);
}
