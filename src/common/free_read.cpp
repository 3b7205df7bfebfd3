#include "common/free_read.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "common/platform.h"

namespace vesk::lr {

std::vector<std::string> items(std::string_view line) {
    std::vector<std::string> out;
    std::size_t i = 0, n = line.size();
    auto sep = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; };
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= n) break;
        if (line[i] == ',') { ++i; continue; }
        if (line[i] == '\'' || line[i] == '"') {
            char q = line[i++];
            std::string t;
            while (i < n) {
                if (line[i] == q) {
                    if (i + 1 < n && line[i + 1] == q) { t.push_back(q); i += 2; continue; }
                    ++i;
                    break;
                }
                t.push_back(line[i++]);
            }
            out.push_back(t);
            continue;
        }
        std::size_t s = i;
        while (i < n && !sep(line[i])) ++i;
        out.emplace_back(line.substr(s, i - s));
    }
    return out;
}

bool to_int(std::string_view item, int& v) {
    if (item.empty()) return false;
    std::size_t i = 0;
    if (item[0] == '+' || item[0] == '-') i = 1;
    if (i >= item.size()) return false;
    for (std::size_t k = i; k < item.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(item[k]))) return false;
    errno = 0;
    long long x = std::strtoll(std::string(item).c_str(), nullptr, 10);
    if (errno != 0 || x < -2147483648LL || x > 2147483647LL) return false;
    v = static_cast<int>(x);
    return true;
}

bool to_real(std::string_view item, double& v) {
    if (item.empty()) return false;
    std::string s(item);
    // Fortran writes exponents with d or D as well.
    for (char& c : s)
        if (c == 'd' || c == 'D') c = 'e';
    std::size_t i = 0;
    if (s[i] == '+' || s[i] == '-') ++i;
    bool digits = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) { ++i; digits = true; }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) { ++i; digits = true; }
    }
    if (!digits) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        bool ed = false;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) { ++i; ed = true; }
        if (!ed) return false;
    }
    if (i != s.size()) return false;
    errno = 0;
    v = std::strtod(s.c_str(), nullptr);
    return true;
}

LineSource::LineSource(std::string text) : text_(std::move(text)) {}

std::optional<LineSource> LineSource::open(const std::string& path) {
    std::string t;
    if (!platform::read_file(path, t)) return std::nullopt;
    return LineSource(std::move(t));
}

bool LineSource::next_line(std::string& line) {
    if (pos_ >= text_.size()) return false;
    std::size_t e = text_.find('\n', pos_);
    if (e == std::string::npos) e = text_.size();
    line = text_.substr(pos_, e - pos_);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos_ = e + 1;
    ++line_no_;
    return true;
}

bool LineSource::next_items(std::vector<std::string>& out) {
    std::string line;
    while (next_line(line)) {
        out = items(line);
        if (!out.empty()) return true;
    }
    return false;
}

}  // namespace vesk::lr
