// pc98sim: boots the PC-98 (or loads it from a state file), carries out the steps given as arguments, and
// saves the machine again.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/binding/binding.h"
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
               "  --raw               program output as the bytes written (default: Shift-JIS as UTF-8)\n") +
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
           "hotkey held); the next run goes on there, and an exec waits until the pop-up has closed\n"
           "exit status: that of the last exec; 64 usage, 65 bad input, 66 drive folder or state file\n"
           "unreadable, 69 fonts missing, 73 screenshot not written, 74 state not saved, 124 an exec ran\n"
           "past its limit, 125 machine fault\n";
}

std::string seconds(uint64_t duration) {
    char buf[32];
    if (duration % sim::second == 0)
        std::snprintf(buf, sizeof buf, "%llu s", static_cast<unsigned long long>(duration / sim::second));
    else
        std::snprintf(buf, sizeof buf, "%.3f s", double(duration) / double(sim::second));
    return buf;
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
    } catch (const sim::TimeLimitReached&) {
        throw Stop{exitCode::timeLimit, runner.activity() + " was stopped: it ran past its limit of " +
                                            seconds(options.execLimit) + " of virtual time"};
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
    tokipop::bindToMachine();
    return runFrontEnd("pc98sim", argc, argv, true, usage(), runSteps);
}
