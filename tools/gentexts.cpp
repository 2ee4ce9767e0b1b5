// Turns a texts file (UTF-8, one text a line) into a header of Shift-JIS byte strings for the program.
//
// A line "name: text" defines the text verbatim up to the end of the line, converted to CP932. The only
// escape is \x{HH}, a byte given in hexadecimal, for control bytes and trailing blanks; "\n" and "\t" stay
// the two characters they are, since the program's formatter expands them. Blank lines and lines starting
// with '#' are skipped.
//
//   gentexts INPUT.texts OUTPUT.h NAMESPACE [OUTPUT.inc]
//
// The assembler's include, when asked for, gives every text as a macro NAMEText that lays its bytes down
// and its length NAMELength, so that assembly code keeps only the texts it uses.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string toShiftJis(const std::string& utf8, const std::string& where) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no CP932");
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = out.data();
    size_t outLeft = out.size();
    size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) throw std::runtime_error(where + ": text has no Shift-JIS form");
    out.resize(out.size() - outLeft);
    return out;
}

// Splits the text into runs of ordinary characters (converted) and \x{HH} bytes (kept).
std::string convertLine(const std::string& text, const std::string& where) {
    std::string result, run;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 3, "\\x{") == 0) {
            size_t close = text.find('}', i + 3);
            if (close == std::string::npos || close == i + 3 || close > i + 5)
                throw std::runtime_error(where + ": bad \\x{HH} escape");
            result += toShiftJis(run, where);
            run.clear();
            result += static_cast<char>(std::stoi(text.substr(i + 3, close - i - 3), nullptr, 16));
            i = close + 1;
            continue;
        }
        run += text[i++];
    }
    return result + toShiftJis(run, where);
}

std::string asmBytes(const std::string& bytes) {
    std::ostringstream s;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned char>(bytes[i]));
        s << (i % 16 == 0 ? (i == 0 ? "    .byte " : "\n    .byte ") : ", ") << buf;
    }
    return s.str();
}

bool writeFile(const char* path, const std::string& text) {
    std::ofstream o(path);
    o << text;
    return static_cast<bool>(o);
}

std::string cLiteral(const std::string& bytes) {
    std::ostringstream s;
    s << '"';
    for (unsigned char c : bytes) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", c);
        s << buf;
    }
    s << '"';
    return s.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::cerr << "usage: gentexts INPUT.texts OUTPUT.h NAMESPACE [OUTPUT.inc]\n";
        return 64;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "gentexts: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream out;
    out << "// Generated from " << argv[1] << " by gentexts; edit that file instead.\n#pragma once\n\n"
        << "namespace " << argv[3] << " {\n";
    std::ostringstream inc;
    inc << "# Generated from " << argv[1] << " by gentexts; edit that file instead.\n";
    std::string line;
    int number = 0;
    try {
        while (std::getline(in, line)) {
            ++number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            std::string where = std::string(argv[1]) + ":" + std::to_string(number);
            size_t colon = line.find(": ");
            if (colon == std::string::npos || colon == 0)
                throw std::runtime_error(where + ": expected 'name: text'");
            std::string name = line.substr(0, colon);
            std::string bytes = convertLine(line.substr(colon + 2), where);
            std::string shown = line.substr(colon + 2);
            if (!shown.empty() && shown.back() == '\\') shown += '.'; // no line splice in the comment
            out << "// " << shown << "\n"
                << "inline constexpr char " << name << "[] = " << cLiteral(bytes) << ";\n";
            inc << "# " << shown << "\n"
                << "    .set " << name << "Length, " << bytes.size() << "\n"
                << "    .macro " << name << "Text\n"
                << asmBytes(bytes) << "\n"
                << "    .endm\n";
        }
    } catch (const std::exception& e) {
        std::cerr << "gentexts: " << e.what() << "\n";
        return 1;
    }
    out << "} // namespace " << argv[3] << "\n";
    if (!writeFile(argv[2], out.str())) return 1;
    return argc == 5 && !writeFile(argv[4], inc.str()) ? 1 : 0;
}
