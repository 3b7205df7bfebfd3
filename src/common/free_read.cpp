#include "common/free_read.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "common/platform.h"

namespace vesk::lr {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool ends_item(char c) { return blank(c) || c == ','; }
// The decimal digits are these ten in every locale.
bool digit(char c) { return c >= '0' && c <= '9'; }

// Repeat counts beyond this are taken as plain (unreadable) items rather
// than as a request for millions of copies.
constexpr long kMaxRepeat = 100000;

// Appends the items of one line. `want_value` carries the state across the
// lines of one read: true at the start of a read and after a comma, when a
// further comma makes a null value; a comma that ends a line therefore makes
// a null only if the next line opens with another comma.
void scan(std::string_view line, std::vector<std::string>& out, bool& want_value) {
    std::size_t i = 0, n = line.size();
    while (i < n) {
        while (i < n && blank(line[i])) ++i;
        if (i >= n) break;
        if (line[i] == ',') {
            if (want_value) out.emplace_back();
            want_value = true;
            ++i;
            continue;
        }
        // r*c: a positive repeat count, then the value or nothing (r nulls).
        long repeat = 1;
        std::size_t j = i;
        while (j < n && digit(line[j])) ++j;
        if (j > i && j < n && line[j] == '*') {
            long r = std::strtol(std::string(line.substr(i, j - i)).c_str(), nullptr, 10);
            if (r >= 1 && r <= kMaxRepeat) {
                repeat = r;
                i = j + 1;
            }
        }
        std::string value;
        if (i < n && (line[i] == '\'' || line[i] == '"')) {
            char q = line[i++];
            while (i < n) {
                if (line[i] == q) {
                    if (i + 1 < n && line[i + 1] == q) {
                        value.push_back(q);
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value.push_back(line[i++]);
            }
        } else {
            std::size_t s = i;
            while (i < n && !ends_item(line[i])) ++i;
            value.assign(line.substr(s, i - s));
        }
        for (long r = 0; r < repeat; ++r) out.push_back(value);
        want_value = false;
        // The comma (with blanks around it) that ends this value is its
        // separator, not the start of a null.
        while (i < n && blank(line[i])) ++i;
        if (i < n && line[i] == ',') {
            want_value = true;
            ++i;
        }
    }
}

// Checks the form of a number: sign, digits with at most one point, and an
// optional exponent (a letter e, E, d, D with an optional sign, or a sign
// alone) with digits. Returns the text with the exponent letter made 'e'.
bool number_text(std::string_view item, std::string& out) {
    std::size_t i = 0, n = item.size();
    out.clear();
    out.reserve(n + 1);
    if (i < n && (item[i] == '+' || item[i] == '-')) out.push_back(item[i++]);
    bool mant = false;
    while (i < n && digit(item[i])) { out.push_back(item[i++]); mant = true; }
    if (i < n && item[i] == '.') {
        out.push_back(item[i++]);
        while (i < n && digit(item[i])) { out.push_back(item[i++]); mant = true; }
    }
    if (!mant) return false;
    if (i == n) return true;
    char c = item[i];
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D') {
        ++i;
        out.push_back('e');
        if (i < n && (item[i] == '+' || item[i] == '-')) out.push_back(item[i++]);
    } else if (c == '+' || c == '-') {
        out.push_back('e');
        out.push_back(item[i++]);
    } else {
        return false;
    }
    bool exp = false;
    while (i < n && digit(item[i])) { out.push_back(item[i++]); exp = true; }
    return exp && i == n;
}

bool nonfinite_text(std::string_view item, double& v) {
    std::string s;
    std::size_t i = 0;
    bool neg = false;
    if (!item.empty() && (item[0] == '+' || item[0] == '-')) { neg = item[0] == '-'; i = 1; }
    for (; i < item.size(); ++i) s.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(item[i]))));
    if (s == "nan") { v = std::nan(""); return true; }
    if (s == "inf" || s == "infinity") { v = neg ? -HUGE_VAL : HUGE_VAL; return true; }
    return false;
}

// A number in the form the library's conversion reads as it stands: sign,
// digits with at most one point, an optional exponent with e or E. Other
// forms are Other. A plain number whose digits, as an integer, and power of
// ten are both exact in double precision is Exact, v set: one
// multiplication or division of two exact values, correctly rounded as
// every conversion rounds.
enum class Plain { Other, Exact, Inexact };

Plain plain_number(std::string_view item, double& v) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    std::size_t i = 0;
    const std::size_t n = item.size();
    bool neg = false;
    if (i < n && (item[i] == '+' || item[i] == '-')) neg = item[i++] == '-';
    std::uint64_t m = 0;
    int digits = 0, scale = 0;  // significant digits read; digits after the point
    bool mant = false;
    auto take = [&](char c) {
        mant = true;
        if (digits == 0 && c == '0') return;  // leading zeros carry nothing
        m = m * 10 + static_cast<std::uint64_t>(c - '0');  // wraps harmlessly beyond 19 digits
        ++digits;
    };
    while (i < n && digit(item[i])) take(item[i++]);
    if (i < n && item[i] == '.') {
        ++i;
        for (; i < n && digit(item[i]); ++i, ++scale) take(item[i]);
    }
    if (!mant) return Plain::Other;
    int exponent = 0;
    if (i < n) {
        if (item[i] != 'e' && item[i] != 'E') return Plain::Other;
        ++i;
        bool eneg = false;
        if (i < n && (item[i] == '+' || item[i] == '-')) eneg = item[i++] == '-';
        const std::size_t first = i;
        for (; i < n && digit(item[i]); ++i)
            if (exponent <= 1000) exponent = exponent * 10 + (item[i] - '0');
        if (i == first || i != n) return Plain::Other;
        // Beyond 1000 the exponent may have been cut short: left to the
        // library's conversion, which reads it whole.
        if (exponent > 1000) return Plain::Inexact;
        if (eneg) exponent = -exponent;
    }
    const int p = exponent - scale;
    if (digits > 15 || p < -22 || p > 22) return Plain::Inexact;  // 15 digits: below 2^53 for certain
    const double x = static_cast<double>(m);
    const double r = p < 0 ? x / kPow10[-p] : x * kPow10[p];
    v = neg ? -r : r;
    return Plain::Exact;
}

}  // namespace

std::vector<std::string> items(std::string_view line) {
    std::vector<std::string> out;
    bool want_value = true;
    scan(line, out, want_value);
    return out;
}

bool plain_items(std::string_view line, std::span<std::string_view> first, std::size_t& count) {
    count = 0;
    for (char c : line)
        if (c == '\'' || c == '"' || c == ',' || c == '*') return false;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (count < first.size()) {
        while (i < n && blank(line[i])) ++i;
        if (i >= n) break;
        const std::size_t s = i;
        while (i < n && !blank(line[i])) ++i;
        first[count++] = line.substr(s, i - s);
    }
    return true;
}

bool to_int(std::string_view item, int& v) {
    std::size_t i = 0;
    if (!item.empty() && (item[0] == '+' || item[0] == '-')) i = 1;
    if (i >= item.size()) return false;
    for (std::size_t k = i; k < item.size(); ++k)
        if (!digit(item[k])) return false;
    errno = 0;
    long long x = std::strtoll(std::string(item).c_str(), nullptr, 10);
    if (errno != 0 || x < -2147483648LL || x > 2147483647LL) return false;
    v = static_cast<int>(x);
    return true;
}

bool to_real(std::string_view item, double& v) {
    // The common form is read in place, without strtod's cost: by one exact
    // operation when it can be, else by the library's conversion, correctly
    // rounded as strtod is. Other forms (exponent letters d and D, signed
    // exponents without a letter) and values beyond the range go through
    // strtod.
    const Plain form = plain_number(item, v);
    if (form == Plain::Exact) return true;
    if (form == Plain::Inexact) {
        const char* begin = item.data() + (item[0] == '+' ? 1 : 0);
        const char* end = item.data() + item.size();
        double x = 0.0;
        const auto [stop, ec] = std::from_chars(begin, end, x);
        if (ec == std::errc() && stop == end) {
            v = x;
            return true;
        }
    }
    std::string s;
    if (!number_text(item, s)) return false;
    errno = 0;
    const double x = std::strtod(s.c_str(), nullptr);
    // Overflow is unreadable; underflow gives what the machine holds.
    if (errno == ERANGE && std::isinf(x)) return false;
    v = x;
    return true;
}

bool to_real_any(std::string_view item, double& v) { return to_real(item, v) || nonfinite_text(item, v); }

LineSource::LineSource(std::string text) : text_(std::move(text)) {}

void drop_byte_order_mark(std::string& text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
}

std::optional<LineSource> LineSource::open(const std::string& path) {
    std::string t;
    if (!platform::read_file(path, t)) return std::nullopt;
    drop_byte_order_mark(t);  // else it spoils a list's count, a mask's number of intervals
    return LineSource(std::move(t));
}

bool LineSource::next_line(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    std::size_t e = text_.find('\n', pos_);
    if (e == std::string::npos) e = text_.size();
    line = std::string_view(text_).substr(pos_, e - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = e + 1;
    ++line_no_;
    return true;
}

bool LineSource::next_line(std::string& line) {
    std::string_view view;
    if (!next_line(view)) return false;
    line.assign(view);
    return true;
}

bool LineSource::next_items(std::vector<std::string>& out) {
    std::string line;
    while (next_line(line)) {
        out = items(line);
        if (!out.empty()) return true;
    }
    out.clear();
    return false;
}

bool LineSource::read_items(std::size_t n, std::vector<std::string>& out) {
    out.clear();
    if (n == 0) return true;
    std::string line;
    bool want_value = true;
    while (out.size() < n && next_line(line)) scan(line, out, want_value);
    if (out.size() < n) return false;
    out.resize(n);
    return true;
}

}  // namespace vesk::lr
