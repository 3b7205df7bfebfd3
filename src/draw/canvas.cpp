#include "draw/canvas.h"

#include <cctype>

namespace vesk::draw {

std::string escape_markup(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '_' || c == '^' || c == '{' || c == '}' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

namespace {

// The bytes of the character beyond ASCII that starts at text[i]: a UTF-8
// lead byte with the continuation bytes that follow it (at most three), or
// a byte on its own.
std::size_t non_ascii_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    const std::size_t want = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    std::size_t n = 1;
    while (n <= want && i + n < text.size() && (byte(i + n) & 0xC0) == 0x80) ++n;
    return n;
}

}  // namespace

std::string giza_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 4);
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            out += '?';
            i += non_ascii_length(text, i);
            continue;
        }
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i++];
            continue;
        }
        if (text[i + 1] == '\\') {  // a backslash standing for itself
            out += "\\\\";
            i += 2;
            continue;
        }
        if (text[i + 1] == '(') {
            std::size_t j = i + 2;
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            const std::size_t digits = j - (i + 2);
            if (digits >= 1 && digits <= 3 && j < text.size() && text[j] == ')') {
                out += "\\(";
                out.append(4 - digits, '0');
                out.append(text.substr(i + 2, digits));
                out += ')';
                i = j + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

}  // namespace vesk::draw
