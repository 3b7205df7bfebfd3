#include "common/fortran_format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <unordered_map>

#include "common/text.h"

namespace vesk::ff {

namespace {

std::string stars(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 1), '*'); }

// s right-adjusted in w columns (s is ASCII here); asterisks when it does not fit.
std::string right(std::string s, int w) {
    if (w <= 0) return s;
    if (static_cast<int>(s.size()) > w) return stars(w);
    s.insert(0, static_cast<std::size_t>(w) - s.size(), ' ');
    return s;
}

// The C library rounds correctly on the exact binary value, ties to even,
// which is what gfortran's formatted output gives (it prints through it too):
// 0.125 in F5.2 is 0.12, 2.5 in F3.0 is 2., 0.25 in E10.1 is 0.2E+00.
std::string c_print(const char* fmt, int prec, double a) {
    char small[128];
    int n = std::snprintf(small, sizeof small, fmt, prec, a);
    if (n >= 0 && n < static_cast<int>(sizeof small)) return std::string(small, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), fmt, prec, a);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

// The n >= 1 significant digits of a finite a > 0, rounded; x is set so that
// the rounded value is 0.DIGITS x 10^x (a carry such as 0.9996 -> 0.100E+01
// is already in x).
std::string sig_digits(double a, int n, int& x) {
    std::string s = c_print("%.*e", n - 1, a);
    std::size_t epos = s.find('e');
    x = std::atoi(s.c_str() + epos + 1) + 1;
    std::string d;
    d.reserve(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < epos; ++i)
        if (s[i] != '.') d.push_back(s[i]);
    return d;
}

// round(a x 10^q) for a finite a >= 0, as a digit string without leading
// zeros ("0" for zero).
std::string scaled_integer(double a, int q) {
    if (a == 0.0) return "0";
    std::string n;
    if (q >= 0) {
        n = c_print("%.*f", q, a);
        n.erase(std::remove(n.begin(), n.end(), '.'), n.end());
    } else {
        // Rounding to a position left of the units (a negative scale factor
        // larger than the decimals): work on the exact digits.
        std::string s = c_print("%.*e", 800, a);
        std::size_t epos = s.find('e');
        int x = std::atoi(s.c_str() + epos + 1) + 1;
        std::string digs;
        for (std::size_t i = 0; i < epos; ++i)
            if (s[i] != '.') digs.push_back(s[i]);
        while (digs.size() > 1 && digs.back() == '0') digs.pop_back();
        int keep = x + q;  // digits of the integer result
        if (keep < 0) return "0";
        n = digs.substr(0, static_cast<std::size_t>(std::min<int>(keep, static_cast<int>(digs.size()))));
        n.append(static_cast<std::size_t>(std::max<int>(0, keep - static_cast<int>(digs.size()))), '0');
        if (keep < static_cast<int>(digs.size())) {
            char next = digs[static_cast<std::size_t>(keep)];
            bool rest = digs.find_first_not_of('0', static_cast<std::size_t>(keep) + 1) != std::string::npos;
            bool odd = !n.empty() && ((n.back() - '0') % 2 == 1);
            if (next > '5' || (next == '5' && (rest || odd))) {
                int i = static_cast<int>(n.size()) - 1;
                while (i >= 0 && n[static_cast<std::size_t>(i)] == '9') n[static_cast<std::size_t>(i--)] = '0';
                if (i >= 0) ++n[static_cast<std::size_t>(i)];
                else n.insert(n.begin(), '1');
            }
        }
    }
    std::size_t p = n.find_first_not_of('0');
    return p == std::string::npos ? "0" : n.substr(p);
}

std::string nonfinite(double v, int w) {
    std::string s;
    if (std::isnan(v)) {
        s = "NaN";
    } else {
        bool neg = v < 0;
        if (w >= 8 + (neg ? 1 : 0)) s = neg ? "-Infinity" : "Infinity";
        else s = neg ? "-Inf" : "Inf";
    }
    return right(s, w);
}

std::string exponent_text(int expo, int e, char letter, bool& fits) {
    fits = true;
    int ae = std::abs(expo);
    char sg = expo < 0 ? '-' : '+';
    char b[16];
    if (e == 0) {
        if (ae <= 99) std::snprintf(b, sizeof b, "%c%c%02d", letter, sg, ae);
        else if (ae <= 999) std::snprintf(b, sizeof b, "%c%03d", sg, ae);
        else fits = false;
        return fits ? std::string(b) : std::string();
    }
    std::string digs = std::to_string(ae);
    if (static_cast<int>(digs.size()) > e) {
        fits = false;
        return {};
    }
    return std::string(1, letter) + sg + std::string(static_cast<std::size_t>(e) - digs.size(), '0') + digs;
}

// Ew.dEe with scale factor k and exponent letter (E or D).
std::string e_edit(double v, int w, int d, int e, int k, char letter) {
    if (!std::isfinite(v)) return nonfinite(v, w);
    // gfortran refuses other scale factors; a field of asterisks says so here.
    if (d < 0 || (k <= 0 && d + k <= 0) || (k > 0 && k >= d + 2)) return stars(w);
    bool neg = std::signbit(v);
    double a = std::fabs(v);
    int nsig = k > 0 ? d + 1 : d + k;
    std::string ds;
    int expo = 0;
    if (a == 0.0) {
        ds.assign(static_cast<std::size_t>(nsig), '0');
    } else {
        int x = 0;
        ds = sig_digits(a, nsig, x);
        expo = x - k;
    }
    std::string s;
    if (neg) s.push_back('-');
    bool lead_zero = false;
    if (k > 0) {
        s.append(ds, 0, static_cast<std::size_t>(k));
        s.push_back('.');
        s.append(ds, static_cast<std::size_t>(k), std::string::npos);
    } else {
        lead_zero = true;
        s.append("0.");
        s.append(static_cast<std::size_t>(-k), '0');
        s.append(ds);
    }
    bool fits = true;
    s += exponent_text(expo, e, letter, fits);
    if (!fits) return stars(w);
    if (w == 0) return s;
    // The zero before the point is optional: it goes when the field is narrow.
    if (static_cast<int>(s.size()) > w && lead_zero) s.erase(neg ? 1 : 0, 1);
    return right(std::move(s), w);
}

std::string g_edit(double v, int w, int d, int e, int k) {
    if (!std::isfinite(v)) return nonfinite(v, w);
    int n = e > 0 ? e + 2 : 4;
    double a = std::fabs(v);
    int mag;  // exponent of the value rounded to d significant digits
    if (a == 0.0) {
        mag = 1;
    } else if (d > 0) {
        sig_digits(a, d, mag);
    } else {
        return e_edit(v, w, d, e, k, 'E');
    }
    if (mag < 0 || mag > d) return e_edit(v, w, d, e, k, 'E');
    std::string f = F(v, w - n, d - mag);
    if (!f.empty() && f[0] == '*') return stars(w);
    return f + std::string(static_cast<std::size_t>(n), ' ');
}

}  // namespace

std::string I(long long v, int w, int m) {
    unsigned long long a = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    std::string ds = std::to_string(a);
    if (m == 0 && v == 0) ds.clear();
    if (m > 0 && static_cast<int>(ds.size()) < m) ds.insert(0, static_cast<std::size_t>(m) - ds.size(), '0');
    if (v < 0) ds.insert(0, 1, '-');
    if (w == 0) return ds;
    return right(std::move(ds), w);
}

std::string F(double v, int w, int d, int k) {
    if (!std::isfinite(v)) return nonfinite(v, w);
    if (d < 0) d = 0;
    bool neg = std::signbit(v);
    double a = std::fabs(v);
    std::string n;
    if (k == 0 && a != 0.0) {
        // Early out before printing hundreds of digits that cannot fit.
        if (w > 0 && std::log10(a) > w + 1) return stars(w);
        n = c_print("%.*f", d, a);
        n.erase(std::remove(n.begin(), n.end(), '.'), n.end());
    } else {
        n = scaled_integer(a, d + k);
    }
    if (static_cast<int>(n.size()) <= d) n.insert(0, static_cast<std::size_t>(d) + 1 - n.size(), '0');
    std::size_t ilen = n.size() - static_cast<std::size_t>(d);
    std::string s;
    if (neg) s.push_back('-');
    s.append(n, 0, ilen);
    s.push_back('.');
    s.append(n, ilen, std::string::npos);
    // The zero before the point is optional: it goes when the field is
    // narrow, and always in the shortest form (F0.d).
    if ((w == 0 || static_cast<int>(s.size()) > w) && ilen == 1 && n[0] == '0' && d > 0) s.erase(neg ? 1 : 0, 1);
    if (w == 0) return s;
    return right(std::move(s), w);
}

std::string E(double v, int w, int d, int e, int k) { return e_edit(v, w, d, e, k, 'E'); }

std::string ES(double v, int w, int d, int e) { return e_edit(v, w, d, e, 1, 'E'); }

std::string G(double v, int w, int d, int e) { return g_edit(v, w, d, e, 0); }

std::string L(bool v, int w) { return right(v ? "T" : "F", w < 1 ? 1 : w); }

std::string A(std::string_view s, int w) {
    if (w <= 0) return std::string(s);
    std::size_t n = char_count(s);
    if (static_cast<int>(n) >= w) {
        // the leftmost w characters
        std::size_t bytes = 0;
        int taken = 0;
        while (bytes < s.size() && taken < w) {
            ++bytes;
            while (bytes < s.size() && (static_cast<unsigned char>(s[bytes]) & 0xC0) == 0x80) ++bytes;
            ++taken;
        }
        return std::string(s.substr(0, bytes));
    }
    return pad_left(s, static_cast<std::size_t>(w));
}

std::string X(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), ' '); }

std::string tI(long long v, int w) { return trim(I(v, w)); }
std::string tF(double v, int w, int d) { return trim(F(v, w, d)); }
std::string tE(double v, int w, int d) { return trim(E(v, w, d)); }
std::string tES(double v, int w, int d) { return trim(ES(v, w, d)); }

// ---------------------------------------------------------------------------
// Format interpreter

namespace {

struct Desc {
    enum Kind { Data, Lit, Skip, Slash, Colon, Scale, Group } kind = Lit;
    char code = 0;      // I F E D G L A, 'S' for ES
    int w = -1, d = -1, e = 0, m = -1;
    int n = 1;          // X count, scale factor, repeat of a group or a slash
    std::string text;   // literal
    std::vector<Desc> sub;
};

[[noreturn]] void bad_format(std::string_view f, const char* why) {
    throw std::invalid_argument("format " + std::string(f) + ": " + why);
}

// Blanks are not significant in a format outside its quoted literals.
std::string strip_blanks(std::string_view f) {
    std::string out;
    out.reserve(f.size());
    char q = 0;
    for (char c : f) {
        if (q) {
            out.push_back(c);
            if (c == q) q = 0;  // a doubled quote reopens at once
        } else if (c == '\'' || c == '"') {
            q = c;
            out.push_back(c);
        } else if (c != ' ' && c != '\t') {
            out.push_back(c);
        }
    }
    return out;
}

class Parser {
public:
    explicit Parser(std::string_view f) : orig_(f), s_(strip_blanks(f)) {}
    std::vector<Desc> parse() {
        if (s_.empty() || s_[0] != '(') bad_format(orig_, "does not begin with (");
        p_ = 1;
        std::vector<Desc> v = list();
        if (p_ != s_.size()) bad_format(orig_, "text after the closing )");
        return v;
    }

private:
    std::string_view orig_;
    std::string s_;
    std::size_t p_ = 0;

    bool digit() const { return p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_])); }
    char up() const { return p_ < s_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s_[p_]))) : '\0'; }
    int number(int dflt) {
        if (!digit()) return dflt;
        int v = 0;
        while (digit()) {
            v = v * 10 + (s_[p_++] - '0');
            if (v > 100000) bad_format(orig_, "number too large");
        }
        return v;
    }
    // Parses up to and including the closing parenthesis of the current list.
    std::vector<Desc> list() {
        std::vector<Desc> out;
        for (;;) {
            if (p_ >= s_.size()) bad_format(orig_, "missing )");
            char c = s_[p_];
            if (c == ',') { ++p_; continue; }
            if (c == ')') { ++p_; return out; }
            if (c == '/') { ++p_; Desc d; d.kind = Desc::Slash; out.push_back(d); continue; }
            if (c == ':') { ++p_; Desc d; d.kind = Desc::Colon; out.push_back(d); continue; }
            if (c == '\'' || c == '"') {
                char q = c;
                ++p_;
                std::string t;
                for (;;) {
                    if (p_ >= s_.size()) bad_format(orig_, "unterminated literal");
                    if (s_[p_] == q) {
                        if (p_ + 1 < s_.size() && s_[p_ + 1] == q) { t.push_back(q); p_ += 2; continue; }
                        ++p_;
                        break;
                    }
                    t.push_back(s_[p_++]);
                }
                Desc d; d.kind = Desc::Lit; d.text = std::move(t); out.push_back(d);
                continue;
            }
            bool negative = false;
            if (c == '-' || c == '+') { negative = c == '-'; ++p_; if (!digit()) bad_format(orig_, "sign without a scale factor"); }
            int rep = number(-1);
            c = up();
            if (c == '(') {
                ++p_;
                Desc g; g.kind = Desc::Group; g.n = rep < 0 ? 1 : rep; g.sub = list();
                out.push_back(std::move(g));
                continue;
            }
            if (c == 'P') {
                if (rep < 0) bad_format(orig_, "P without a scale factor");
                ++p_;
                Desc d; d.kind = Desc::Scale; d.n = negative ? -rep : rep; out.push_back(d);
                continue;  // a descriptor may follow at once, as in 1PE12.5
            }
            if (negative) bad_format(orig_, "sign without P");
            if (c == 'X') { ++p_; Desc d; d.kind = Desc::Skip; d.n = rep < 0 ? 1 : rep; out.push_back(d); continue; }
            if (c == '/') { ++p_; Desc d; d.kind = Desc::Slash; for (int i = 0; i < (rep < 0 ? 1 : rep); ++i) out.push_back(d); continue; }
            Desc d; d.kind = Desc::Data; d.code = c;
            switch (c) {
            case 'I': case 'F': case 'E': case 'D': case 'G': case 'L': case 'A': break;
            default: bad_format(orig_, "unknown edit descriptor");
            }
            ++p_;
            if (c == 'E' && up() == 'S') { d.code = 'S'; ++p_; }
            else if (c == 'E' && (up() == 'N')) bad_format(orig_, "EN editing is not supported");
            d.w = number(-1);
            if (d.code != 'A' && d.w < 0) bad_format(orig_, "width required");
            if (p_ < s_.size() && s_[p_] == '.') {
                ++p_;
                if (!digit()) bad_format(orig_, "digits required after .");
                int x = number(0);
                if (c == 'I') d.m = x;
                else if (c == 'L' || c == 'A') bad_format(orig_, "no .d for L or A");
                else d.d = x;
            } else if (c == 'F' || c == 'E' || c == 'D' || c == 'G') {
                bad_format(orig_, "Fw.d, Ew.d, Dw.d, ESw.d and Gw.d need their d");
            }
            if (up() == 'E' && (d.code == 'E' || d.code == 'S' || d.code == 'G')) {
                ++p_;
                if (!digit()) bad_format(orig_, "exponent digits required");
                d.e = number(0);
            }
            int times = rep < 0 ? 1 : rep;
            for (int i = 0; i < times; ++i) out.push_back(d);
        }
    }
};

double as_real(const Item& it) {
    if (auto p = std::get_if<double>(&it)) return *p;
    if (auto p = std::get_if<Real4>(&it)) return p->v;
    if (auto p = std::get_if<int>(&it)) return *p;
    if (auto p = std::get_if<long long>(&it)) return static_cast<double>(*p);
    if (auto p = std::get_if<bool>(&it)) return *p ? 1.0 : 0.0;
    return 0.0;
}

long long as_int(const Item& it) {
    if (auto p = std::get_if<int>(&it)) return *p;
    if (auto p = std::get_if<long long>(&it)) return *p;
    if (auto p = std::get_if<bool>(&it)) return *p ? 1 : 0;
    double r = as_real(it);
    if (!(std::fabs(r) < 9.2e18)) return 0;  // NaN or beyond a long long
    return static_cast<long long>(r);
}

std::string as_text(const Item& it) {
    if (auto p = std::get_if<std::string>(&it)) return *p;
    return trim(listed({it}));
}

class Writer {
public:
    explicit Writer(const std::vector<Item>& items) : items_(items) {}
    // Runs the descriptors once; false when the items ran out at a data
    // descriptor or a colon (the write ends there).
    bool run(const std::vector<Desc>& ds) {
        for (const Desc& d : ds) {
            switch (d.kind) {
            case Desc::Lit: flush(); line_ += d.text; break;
            case Desc::Skip: pending_ += d.n; break;
            case Desc::Slash: newline(); break;
            case Desc::Colon: if (!more()) return false; break;
            case Desc::Scale: scale_ = d.n; break;
            case Desc::Group:
                for (int r = 0; r < d.n; ++r)
                    if (!run(d.sub)) return false;
                break;
            case Desc::Data:
                if (!more()) return false;
                flush();
                line_ += edit(d, items_[next_++]);
                break;
            }
        }
        return true;
    }
    bool more() const { return next_ < items_.size(); }
    std::size_t used() const { return next_; }
    // Blanks of X that end a record are not written.
    void newline() { out_ += line_; out_ += '\n'; line_.clear(); pending_ = 0; }
    std::string result() { return out_ + line_; }

private:
    const std::vector<Item>& items_;
    std::size_t next_ = 0;
    std::string out_, line_;
    int pending_ = 0;
    int scale_ = 0;
    void flush() { line_.append(static_cast<std::size_t>(pending_), ' '); pending_ = 0; }
    std::string edit(const Desc& d, const Item& it) {
        switch (d.code) {
        case 'I': return I(as_int(it), d.w, d.m);
        case 'F': return F(as_real(it), d.w, d.d, scale_);
        case 'E': return e_edit(as_real(it), d.w, d.d, d.e, scale_, 'E');
        case 'D': return e_edit(as_real(it), d.w, d.d, d.e, scale_, 'D');
        case 'S': return ES(as_real(it), d.w, d.d, d.e);
        case 'G': {
            if (std::holds_alternative<std::string>(it)) return A(std::get<std::string>(it), d.w);
            if (std::holds_alternative<int>(it) || std::holds_alternative<long long>(it)) return I(as_int(it), d.w);
            if (std::holds_alternative<bool>(it)) return L(std::get<bool>(it), d.w);
            return g_edit(as_real(it), d.w, d.d, d.e, scale_);
        }
        case 'L': {
            bool b = std::holds_alternative<bool>(it) ? std::get<bool>(it) : as_int(it) != 0;
            return L(b, d.w);
        }
        default: return A(as_text(it), d.w < 0 ? 0 : d.w);
        }
    }
};

bool has_data(const std::vector<Desc>& v) {
    for (const Desc& d : v)
        if (d.kind == Desc::Data || (d.kind == Desc::Group && has_data(d.sub))) return true;
    return false;
}

struct Parsed {
    std::vector<Desc> all;
    std::vector<Desc> tail;  // where reversion restarts
    bool data = false;
};

// The program writes the same few formats over and over (a table row per
// spectrum, an echo line per value): keep them parsed.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

const Parsed& parsed(std::string_view fmt) {
    static std::unordered_map<std::string, Parsed, TextHash, std::equal_to<>> cache;
    auto it = cache.find(fmt);
    if (it != cache.end()) return it->second;
    Parsed p;
    p.all = Parser(fmt).parse();
    // Reversion restarts at the last top-level group (with its repeat), or
    // at the beginning of the format when there is none.
    std::size_t rev = 0;
    for (std::size_t i = 0; i < p.all.size(); ++i)
        if (p.all[i].kind == Desc::Group) rev = i;
    p.tail.assign(p.all.begin() + static_cast<std::ptrdiff_t>(rev), p.all.end());
    p.data = has_data(p.all);
    if (cache.size() > 512) cache.clear();
    return cache.emplace(std::string(fmt), std::move(p)).first->second;
}

// List-directed output of one real: the value with 17 (8-byte) or 9 (4-byte)
// significant digits, in fixed form when its rounded magnitude lies in
// [0.1, 10^digits) or it is zero, else in exponent form with one digit before
// the point; `width` columns, fixed forms followed by trailing blanks where
// the exponent would stand.
std::string listed_real(double v, int digits, int width, int expdigits) {
    if (!std::isfinite(v)) return right(std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : "Infinity"), width);
    double a = std::fabs(v);
    int tail = expdigits + 2;
    if (a == 0.0) return F(v, width - tail, digits - 1) + std::string(static_cast<std::size_t>(tail), ' ');
    int x = 0;
    sig_digits(a, digits, x);
    if (x >= 0 && x <= digits) return F(v, width - tail, digits - x) + std::string(static_cast<std::size_t>(tail), ' ');
    return e_edit(v, width, digits - 1, expdigits, 1, 'E');
}

}  // namespace

std::string format(std::string_view fmt, const std::vector<Item>& items) {
    const Parsed& p = parsed(fmt);
    Writer w(items);
    if (!w.run(p.all)) return w.result();
    while (p.data && w.more()) {
        w.newline();
        std::size_t before = w.used();
        if (!w.run(p.tail)) break;
        if (w.used() == before) break;
    }
    return w.result();
}

std::string listed(const std::vector<Item>& items) {
    std::string s;
    bool prev_text = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        // Every item but a text that follows a text is preceded by a blank;
        // a record begins with one.
        bool text = std::holds_alternative<std::string>(it);
        if (!(text && prev_text)) s += ' ';
        prev_text = text;
        if (auto p = std::get_if<std::string>(&it)) {
            s += *p;
        } else if (auto p = std::get_if<int>(&it)) {
            s += I(*p, 11);
        } else if (auto p = std::get_if<long long>(&it)) {
            // A count held in a long long was a 4-byte integer in Fortran.
            s += I(*p, *p >= -2147483648LL && *p <= 2147483647LL ? 11 : 20);
        } else if (auto p = std::get_if<bool>(&it)) {
            s += *p ? 'T' : 'F';
        } else if (auto p = std::get_if<Real4>(&it)) {
            s += listed_real(p->v, 9, 16, 2);
        } else if (auto p = std::get_if<double>(&it)) {
            s += listed_real(*p, 17, 25, 3);
        }
    }
    return s;
}

}  // namespace vesk::ff
