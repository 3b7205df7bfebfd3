#include "numeric/text_files.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/text.h"

namespace vesk {

void strip(std::string& text, std::string_view set) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (set.find(c) == std::string_view::npos) out += c;
    text = std::move(out);
}

void substitute(std::string& text, std::string_view search, std::string_view replacement) {
    // The two sets behave as blank-padded texts of equal length: a position
    // beyond the end of one of them holds a blank.
    const std::size_t len = std::max(search.size(), replacement.size());
    auto at = [](std::string_view s, std::size_t j) { return j < s.size() ? s[j] : ' '; };
    for (char& c : text) {
        char r = c;
        for (std::size_t j = 0; j < len; ++j)
            if (r == at(search, j)) r = at(replacement, j);  // later positions see the new character
        c = r;
    }
}

bool Ver_Dir_Arc(const std::string& name, int verbose) {
    const std::string file = rtrim(name);
    const bool found = platform::exists(file);
    if (verbose == 1) {
        say_blank();
        echo_tag("[Ver_Dir_Arc]");
        echo_kv("filename", trim(name));
        echo_kv("filexist", ff::L(found, 2));
        echo_tag("[Ver_Dir_Arc]");
    }
    return found;
}

void Remove_File(const std::string& name, int verbose) {
    const std::string file = rtrim(name);
    const bool found = platform::exists(file);
    // A directory is not a file to delete; remove_file leaves it alone.
    if (found && !platform::is_directory(file)) platform::remove_file(file);
    if (verbose == 1) {
        echo_tag("[Remove_File]");
        echo_kv("filename", trim(name));
        echo_kv("filexist", ff::L(found, 2));
        echo_tag("[Remove_File]");
    }
}

bool CompareFile(const std::string& first, const std::string& second, int verbose) {
    if (verbose == 1) echo_tag("[CompareFile]");
    std::string a, b;
    // A file that cannot be read is not equal to anything.
    const bool readable = platform::read_file(rtrim(first), a) && platform::read_file(rtrim(second), b);
    // Byte by byte: a byte that differs, or one file ending before the
    // other, makes them different.
    const bool equal = readable && a == b;
    if (!equal && verbose == 1) {
        say4("... Not passed");
        say4("... equality :F");
        echo_tag("[CompareFile]");
    }
    if (verbose == 1) {
        say4("... Passed");
        say4(std::string("... equality :") + (equal ? "T" : "F"));
        echo_tag("[CompareFile]");
    }
    return equal;
}

void CopyToFiles(const std::string& source, const std::string& target, int verbose) {
    std::string bytes;
    const bool readable = platform::read_file(rtrim(source), bytes);
    if (verbose == 1) echo_tag("[CopyToFiles]");
    // An unreadable source leaves the target as it was.
    if (readable) {
        if (verbose == 1)
            for (char c : bytes) say(std::string_view(&c, 1));
        // Written under a temporary name and renamed: a reader of the target
        // sees the old file or the whole copy, never part of it.
        platform::write_atomic(rtrim(target), bytes);
    }
    if (verbose == 1) echo_tag("[CopyToFiles]");
}

std::string Convert2P10(double value, int& digits, int verbose) {
    if (digits < 1 || digits > 24) digits = 5;
    const std::string text = ltrim(ff::E(std::fabs(value), 30, digits));
    const std::size_t letter = text.find_last_of("DE");

    std::string label;
    if (letter == std::string::npos || letter < 2) {
        // Not finite, or a three-digit exponent written without its letter.
        label = text;
    } else {
        const int x = std::atoi(text.c_str() + letter + 1);
        const int n = (x == 0) ? 0 : x - 1;
        const char d1 = text[2];                         // text reads 0.d1rrrrE+xx
        const std::string r = text.substr(3, letter - 3);
        if (n != 0)
            label = std::string(1, d1) + "." + r + "x10\\u" + std::to_string(n) + "\\d";
        else if (x == 0)
            label = "0." + std::string(1, d1) + r;
        else
            label = std::string(1, d1) + "." + r;
    }
    if (value < 0.0) label = "-" + label;
    if (label.size() > 300) label.resize(300);

    if (verbose == 1) {
        echo_tag("[Convert2P10]");
        echo_kv("a", ff::tE(value, 30, digits));
        echo_kv("b", label);
        echo_kv("p", ff::tI(digits, 15));
        echo_tag("[Convert2P10]");
    }
    return label;
}

void ProgressBar(int total, int current, double& step) {
    if (step <= 0.0) step = 2.0;
    const float ratio = static_cast<float>(current) / static_cast<float>(total);
    const double p = static_cast<double>(ratio) * 100.0;
    const double q = p / step;
    int stars = 0;
    if (q >= 100.0)
        stars = 100;
    else if (q >= 1.0)
        stars = static_cast<int>(q);
    std::string line(kIndent);
    line.append(static_cast<std::size_t>(stars), '*');
    line += ff::F(p, 7, 2);
    line += " %\r";
    say_raw(line);
}

}  // namespace vesk
