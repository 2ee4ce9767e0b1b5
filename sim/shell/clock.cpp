// DATE and TIME: the machine's clock shown as MS-DOS shows it and set from an argument or a line typed at
// their prompt (an empty line keeps it). The clock they set is the one INT 21h 2Ah and 2Ch read.
#include <charconv>
#include <stdexcept>

#include "sim/dos/kernel.h"
#include "sim/shell/shell.h"
#include "sim/shell/text.h"
#include "sim/system.h"

namespace sim {

using namespace shelltext;

namespace {

// The numbers of a date or time as typed, between the separators given; nothing when anything else stands
// there or a number is missing.
std::optional<std::vector<int>> numbers(std::string_view text, std::string_view separators, size_t most) {
    std::vector<int> values;
    for (size_t i = 0; i <= text.size();) {
        int v = 0;
        const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v);
        if (ec != std::errc() || values.size() == most) return std::nullopt;
        values.push_back(v);
        i = static_cast<size_t>(end - text.data());
        if (i == text.size()) break;
        if (separators.find(text[i]) == std::string_view::npos) return std::nullopt;
        ++i;
    }
    return values;
}

} // namespace

// Asks for a new value until one is taken or the line is empty; set is tried on each line typed and says
// whether it was valid.
int Shell::askClock(std::string_view question, std::string_view invalid,
                    bool (Shell::*set)(std::string_view)) {
    for (;;) {
        print(question);
        const std::optional<std::string> line = readLine();
        if (!line) return 1;
        const std::string_view text = trimmed(*line);
        if (text.empty() || (this->*set)(text)) return 0;
        print(std::string(invalid) + "\r\n");
    }
}

// mm-dd-yy or mm-dd-yyyy, with "-", "/" or "." between; a two-digit year 80-99 is 19xx, 00-79 20xx.
bool Shell::setDate(std::string_view text) {
    const auto v = numbers(text, "-/.", 3);
    if (!v || v->size() != 3) return false;
    int year = (*v)[2];
    if (year < 100) year += year >= 80 ? 1900 : 2000;
    dos::Kernel& kernel = system_.kernel();
    const dos::Kernel::DateTime t = kernel.now();
    try {
        kernel.setClock(year, (*v)[0], (*v)[1], t.hour, t.minute, t.second);
    } catch (const std::invalid_argument&) {
        return false;
    }
    return true;
}

// hh[:mm[:ss[.xx]]] with ":" or "." between, and an "a" or "p" after it for the 12-hour clock.
bool Shell::setTime(std::string_view text) {
    std::optional<bool> afternoon; // given with "a" or "p": 12a is midnight, 12p noon
    if (!text.empty() && std::string_view("aApP").find(text.back()) != std::string_view::npos) {
        afternoon = text.back() == 'p' || text.back() == 'P';
        text.remove_suffix(1);
    }
    const auto v = numbers(text, ":.", 4);
    if (!v) return false;
    int hour = (*v)[0];
    if (afternoon) {
        if (hour < 1 || hour > 12) return false;
        hour = hour % 12 + (*afternoon ? 12 : 0);
    }
    const int minute = v->size() > 1 ? (*v)[1] : 0;
    const int second = v->size() > 2 ? (*v)[2] : 0;
    if (v->size() > 3 && ((*v)[3] < 0 || (*v)[3] > 99)) return false;
    dos::Kernel& kernel = system_.kernel();
    const dos::Kernel::DateTime t = kernel.now();
    try {
        kernel.setClock(t.year, t.month, t.day, hour, minute, second);
    } catch (const std::invalid_argument&) {
        return false;
    }
    return true;
}

std::string Shell::dateText() const {
    const dos::Kernel::DateTime t = system_.kernel().now();
    return formatted("%02d-%02d-%04d", t.month, t.day, t.year);
}

std::string Shell::timeText() const {
    const dos::Kernel::DateTime t = system_.kernel().now();
    return formatted("%2d:%02d:%02d.%02d", t.hour, t.minute, t.second, t.hundredths);
}

int Shell::date(std::string_view arguments) {
    static constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    constexpr std::string_view question = "Enter new date (mm-dd-yy): ";
    if (!arguments.empty()) {
        if (setDate(arguments)) return 0;
        print("Invalid date\r\n");
    } else {
        const char* weekday = weekdays[system_.kernel().now().weekday % 7];
        print(std::string("Current date is ") + weekday + " " + dateText() + "\r\n");
    }
    return askClock(question, "Invalid date", &Shell::setDate);
}

int Shell::time(std::string_view arguments) {
    if (!arguments.empty()) {
        if (setTime(arguments)) return 0;
        print("Invalid time\r\n");
    } else {
        print("Current time is " + timeText() + "\r\n");
    }
    return askClock("Enter new time: ", "Invalid time", &Shell::setTime);
}

} // namespace sim
