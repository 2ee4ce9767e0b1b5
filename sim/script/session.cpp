#include "sim/script/session.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <system_error>
#include <utility>

#include "sim/script/steps.h"
#include "sim/system.h"

namespace sim::script {

const char* const optionsUsage =
    "  --state FILE        load the machine from FILE (a new one is booted when FILE does not exist)\n"
    "                      and save it back after the last step; a machine loaded so keeps the boot\n"
    "                      options it was booted with: one given that differs is refused (status 64)\n"
    "  --drive DIR         host folder mounted as drive A: (default: drive-a beside this program, which\n"
    "                      the build lays out: TOKIPOP.EXE, HOLIDAY.TBL and the manual TOKIPOP.DOC)\n"
    "  --limit SECONDS     virtual time one command may run (default 60)\n"
    "a new machine boots as a PC-98 with MS-DOS does: a 386, 25 text rows, the function-key line\n"
    "shown, DOS 5.00, only the keyboard interrupt unmasked (timer and vsync stay masked until a\n"
    "program unmasks them), no upper memory; boot options change that:\n"
    "  --cpu 8086|v30|286|386\n"
    "                      the processor (default 386); an older one stops the machine at the first\n"
    "                      instruction it does not have, and answers as it does where a program tells\n"
    "                      the processors apart\n"
    "  --dos X.YY          DOS version (default 5.00)\n"
    "  --umb               upper memory C800h-DFFFh for DOS\n"
    "  --hires             high-resolution mode\n"
    "  --8mhz              an 8 MHz-family machine: the interval timer counts 1,996,800 times a second\n"
    "                      (by default 2,457,600, as on 5 and 10 MHz machines)\n"
    "  --rows 20|25        text rows (default 25)\n"
    "  --no-fkey-line      hide the function-key line (shown by default, as DOS boots)\n"
    "  --windows           Windows answers its checks as running\n"
    "  --no-repeat         held keys do not repeat (by default the key pressed last repeats after 500 ms,\n"
    "                      every 33 ms)\n"
    "  --no-interrupt-check\n"
    "                      let hardware interrupts hand back other registers or flags than they found\n"
    "                      (by default that stops the machine with a report naming the vector, the\n"
    "                      handlers and each changed register: a fault a PC-98 shows only by chance);\n"
    "                      for a program known to do it on purpose\n";

namespace {

uint16_t parseDosVersion(const std::string& text) {
    const size_t point = text.find('.');
    const std::string major = text.substr(0, point);
    const std::string minor = point == std::string::npos ? "" : text.substr(point + 1);
    auto digits = [](const std::string& s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(major) || !digits(minor) || major.size() > 1 || minor.size() > 2 || major[0] < '2')
        throw InputError("bad DOS version \"" + text + "\" (write it as X.YY, for example 3.30)");
    const unsigned hundredths =
        minor.size() == 1 ? unsigned(minor[0] - '0') * 10 : unsigned(std::stoi(minor));
    return static_cast<uint16_t>(((major[0] - '0') << 8) | hundredths);
}

// The processors as --cpu names them.
constexpr std::pair<const char*, CpuModel> cpuOptionNames[] = {
    {"8086", CpuModel::i8086}, {"v30", CpuModel::v30}, {"286", CpuModel::i286}, {"386", CpuModel::i386}};

CpuModel parseCpuModel(const std::string& text) {
    for (const auto& [name, model] : cpuOptionNames)
        if (text == name) return model;
    throw InputError("no processor \"" + text + "\" (8086, v30, 286 or 386)");
}

std::string cpuOptionName(CpuModel cpu) {
    for (const auto& [name, model] : cpuOptionNames)
        if (cpu == model) return name;
    return "";
}

std::string dosVersionText(uint16_t version) {
    char text[8];
    std::snprintf(text, sizeof text, "%u.%02u", unsigned(version >> 8), unsigned(version & 0xFF));
    return text;
}

std::string flag(bool set, const char* name) {
    return set ? name : "";
}

// Each boot option as the command line writes it for a machine booted so, "" for a flag not given: a machine
// kept in a state file is compared with the options given by these.
struct BootOption {
    const char* name;
    std::string (*written)(const BootConfig&);
};
constexpr BootOption bootOptions[] = {
    {"--cpu", [](const BootConfig& c) { return "--cpu " + cpuOptionName(c.cpu); }},
    {"--dos", [](const BootConfig& c) { return "--dos " + dosVersionText(c.dosVersion); }},
    {"--umb", [](const BootConfig& c) { return flag(c.upperMemory, "--umb"); }},
    {"--hires", [](const BootConfig& c) { return flag(c.hiresMode, "--hires"); }},
    {"--8mhz", [](const BootConfig& c) { return flag(c.eightMhzClock, "--8mhz"); }},
    {"--rows", [](const BootConfig& c) { return "--rows " + std::to_string(c.rows); }},
    {"--no-fkey-line", [](const BootConfig& c) { return flag(!c.fkeyLine, "--no-fkey-line"); }},
    {"--windows", [](const BootConfig& c) { return flag(c.windows, "--windows"); }},
    {"--no-repeat", [](const BootConfig& c) { return flag(!c.keyRepeat, "--no-repeat"); }},
    {"--no-interrupt-check",
     [](const BootConfig& c) { return flag(!c.interruptCheck, "--no-interrupt-check"); }},
};

const BootOption* bootOptionNamed(const std::string& name) {
    for (const auto& option : bootOptions)
        if (name == option.name) return &option;
    return nullptr;
}

// Drive A: unless --drive says otherwise: the folder the build lays out from the release, a PC-98 user's
// folder with the program, its manual and the sample holiday table.
std::filesystem::path defaultDrive() {
    return executableFolder() / "drive-a";
}

} // namespace

Options parseOptions(const std::vector<std::string>& arguments, bool takesSteps) {
    Options options;
    options.driveA = defaultDrive();
    bool noRepeat = false, noFkeyLine = false, noInterruptCheck = false;
    const std::pair<const char*, bool*> flags[] = {
        {"--raw", &options.raw},
        {"--umb", &options.boot.upperMemory},
        {"--hires", &options.boot.hiresMode},
        {"--8mhz", &options.boot.eightMhzClock},
        {"--no-fkey-line", &noFkeyLine},
        {"--windows", &options.boot.windows},
        {"--no-repeat", &noRepeat},
        {"--no-interrupt-check", &noInterruptCheck},
    };
    auto flagOf = [&](const std::string& name) -> bool* {
        for (const auto& [flagName, target] : flags)
            if (name == flagName) return target;
        return nullptr;
    };
    size_t i = 0;
    for (; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        if (!name.starts_with("--")) break;
        std::optional<std::string> inlineValue;
        if (const size_t equals = name.find('='); equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name.resize(equals);
        }
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= arguments.size()) throw UsageError("option " + name + " needs a value");
            return arguments[++i];
        };
        if (bootOptionNamed(name)) options.bootOptionsGiven.push_back(name);
        if (bool* flag = flagOf(name)) {
            if (inlineValue) throw UsageError("option " + name + " takes no value");
            *flag = true;
        } else if (name == "--state") {
            options.stateFile = value();
        } else if (name == "--drive") {
            options.driveA = value();
        } else if (name == "--limit") {
            const std::string seconds = value();
            try {
                options.execLimit = parseDuration(seconds + "s");
            } catch (const InputError&) {
                options.execLimit = 0;
            }
            if (options.execLimit == 0)
                throw InputError("bad limit \"" + seconds + "\" (seconds, more than 0)");
        } else if (name == "--cpu") {
            options.boot.cpu = parseCpuModel(value());
        } else if (name == "--dos") {
            options.boot.dosVersion = parseDosVersion(value());
        } else if (name == "--rows") {
            const std::string rows = value();
            if (rows != "20" && rows != "25")
                throw InputError("the screen has 20 or 25 rows, not \"" + rows + "\"");
            options.boot.rows = static_cast<uint8_t>(std::stoi(rows));
        } else {
            throw UsageError("unknown option " + name);
        }
    }
    options.boot.keyRepeat = !noRepeat;
    options.boot.interruptCheck = !noInterruptCheck;
    options.boot.fkeyLine = !noFkeyLine;
    if (i < arguments.size() && !takesSteps) throw UsageError("unexpected argument \"" + arguments[i] + "\"");
    for (; i < arguments.size(); ++i) options.steps.push_back(parseStep(arguments[i]));
    return options;
}

namespace {

std::string quoted(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}

} // namespace

void checkBootOptions(const Options& options, const BootConfig& booted) {
    std::string differences;
    const auto& given = options.bootOptionsGiven;
    for (const BootOption& option : bootOptions) {
        if (std::find(given.begin(), given.end(), option.name) == given.end()) continue;
        const std::string wanted = option.written(options.boot), had = option.written(booted);
        if (wanted == had) continue;
        differences += differences.empty() ? "" : " and ";
        differences += had.empty() ? "without " + wanted : "with " + had + ", not " + wanted;
    }
    if (differences.empty()) return;
    const std::string file = quoted(options.stateFile.value_or(""));
    throw BootOptionsDiffer("the machine in " + file + " was booted earlier " + differences +
                            ", and boot options take effect only when a machine boots: leave them out to go "
                            "on with this machine, or delete " +
                            file + " (or give another state file) to boot a new one with them");
}

namespace {

void checkDrive(const std::filesystem::path& drive) {
    std::error_code ec;
    if (!std::filesystem::exists(drive, ec))
        throw NoInputError("the drive folder " + quoted(drive) + " does not exist");
    if (!std::filesystem::is_directory(drive, ec))
        throw NoInputError("the drive folder " + quoted(drive) + " is a file, not a folder");
}

// The state is saved as a new file in the state file's folder, then renamed over it: the folder must be there
// and writable, and the state file itself no folder.
void checkStateFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec))
        throw NoInputError("the state file " + quoted(file) + " is a folder");
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    if (!std::filesystem::is_directory(folder, ec))
        throw NotSavedError("the state file " + quoted(file) + " cannot be saved: the folder " +
                            quoted(folder) + " does not exist");
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        throw NotSavedError("the state file " + quoted(file) + " cannot be saved: the folder " +
                            quoted(folder) + " is not writable");
}

} // namespace

std::unique_ptr<System> openSystem(const Options& options) {
    std::error_code ec;
    checkDrive(options.driveA);
    if (options.stateFile) checkStateFile(*options.stateFile);
    if (options.stateFile && std::filesystem::exists(*options.stateFile, ec)) {
        const auto& file = *options.stateFile;
        if (!std::ifstream(file, std::ios::binary))
            throw NoInputError("cannot read the state file \"" + file.string() + "\"");
        std::unique_ptr<System> system;
        try {
            system = System::load(file, options.driveA);
        } catch (const StateError& e) {
            throw InputError("the state file \"" + file.string() + "\" cannot be loaded: " + e.what());
        } catch (const MachineFault&) {
            throw;
        } catch (const std::exception& e) {
            throw NoInputError("cannot read the state file \"" + file.string() + "\": " + e.what());
        }
        checkBootOptions(options, system->machine().config());
        return system;
    }
    return std::make_unique<System>(options.boot, options.driveA);
}

namespace {

int frontEnd(const char* name, const std::vector<std::string>& arguments, bool takesSteps,
             const std::string& usage, const std::function<int(System&, const Options&)>& body) {
    auto fail = [name](int code, const std::string& message) {
        std::cerr << name << ": " << message << "\n";
        return code;
    };
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::cout << usage;
        return 0;
    }
    Options options;
    try {
        if (arguments.empty() && takesSteps) throw UsageError("nothing to do");
        options = parseOptions(arguments, takesSteps);
    } catch (const UsageError& e) {
        std::cerr << name << ": " << e.what() << "\n" << usage;
        return exitCode::usage;
    } catch (const InputError& e) {
        return fail(exitCode::badInput, e.what());
    }
    std::unique_ptr<System> system;
    try {
        system = openSystem(options);
    } catch (const NoInputError& e) {
        return fail(exitCode::noInput, e.what());
    } catch (const NotSavedError& e) {
        return fail(exitCode::notSaved, e.what());
    } catch (const InputError& e) {
        return fail(exitCode::badInput, e.what());
    } catch (const BootOptionsDiffer& e) {
        return fail(exitCode::usage, e.what());
    }
    int code = 0;
    try {
        code = body(*system, options);
    } catch (const Stop& stop) {
        return fail(stop.code, stop.message);
    } catch (const TimeLimitReached&) {
        return fail(exitCode::timeLimit,
                    "a command ran past its limit of virtual time; the machine is stopped");
    } catch (const MachineFault& e) {
        return fail(exitCode::machineFault, std::string("machine fault: ") + e.what());
    }
    if (options.stateFile) {
        try {
            system->save(*options.stateFile);
        } catch (const std::exception& e) {
            return fail(exitCode::notSaved, "the state file \"" + options.stateFile->string() +
                                                "\" could not be written: " + e.what());
        }
    }
    return code;
}

} // namespace

int runFrontEnd(const char* name, int argc, char** argv, bool takesSteps, const std::string& usage,
                const std::function<int(System&, const Options&)>& body) {
    try {
        return frontEnd(name, std::vector<std::string>(argv + 1, argv + argc), takesSteps, usage, body);
    } catch (const MachineFault& e) {
        std::cerr << name << ": machine fault: " << e.what() << "\n";
        return exitCode::machineFault;
    } catch (const std::exception& e) {
        std::cerr << name << ": internal error: " << e.what() << "\n";
        return exitCode::internal;
    }
}

std::filesystem::path executableFolder() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : self.parent_path();
}

} // namespace sim::script
