#include "common/fortran_format.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "common/text.h"

namespace vesk::ff {

namespace {

std::string stars(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 1), '*'); }

std::string right(const std::string& s, int w) {
    if (w <= 0) return s;
    if (static_cast<int>(s.size()) > w) return stars(w);
    return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

// Exact decimal digits of a finite a >= 0: a = 0.D1D2D3... x 10^exp10.
// Digits are plenty for rounding half away from zero on the exact value.
struct Digits {
    std::string d;  // significant digits, first non-zero unless a == 0
    int exp10 = 0;
    bool zero = true;
};

Digits digits_of(double a) {
    Digits r;
    if (a == 0.0) { r.d = "0"; r.exp10 = 0; r.zero = true; return r; }
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.110e", a);
    std::string s(buf);
    std::size_t epos = s.find('e');
    int ex = std::atoi(s.c_str() + epos + 1);
    std::string m = s.substr(0, epos);
    std::string d;
    for (char c : m)
        if (c != '.') d.push_back(c);
    r.d = d;
    r.exp10 = ex + 1;
    r.zero = false;
    return r;
}

// Keeps the first k digits of ds (k may exceed the count: zeros follow),
// rounded half away from zero. Returns the digits; carry sets `carried`
// (the result then has k + 1 digits, a leading 1).
std::string round_digits(const std::string& ds, int k, bool& carried) {
    carried = false;
    if (k < 0) return "";
    std::string out;
    out.reserve(static_cast<std::size_t>(k) + 1);
    for (int i = 0; i < k; ++i) out.push_back(i < static_cast<int>(ds.size()) ? ds[static_cast<std::size_t>(i)] : '0');
    bool up = k < static_cast<int>(ds.size()) && ds[static_cast<std::size_t>(k)] >= '5';
    if (up) {
        int i = k - 1;
        while (i >= 0 && out[static_cast<std::size_t>(i)] == '9') { out[static_cast<std::size_t>(i)] = '0'; --i; }
        if (i >= 0) {
            ++out[static_cast<std::size_t>(i)];
        } else {
            out.insert(out.begin(), '1');
            carried = true;
        }
    }
    return out;
}

// Integer N = round(a * 10^d) as a decimal string without leading zeros.
std::string fixed_scaled(double a, int d) {
    Digits g = digits_of(a);
    if (g.zero) return "0";
    int k = g.exp10 + d;  // number of digits of the integer part of a*10^d
    std::string n;
    if (k < 0) {
        n = "0";
    } else if (k == 0) {
        n = (g.d[0] >= '5') ? "1" : "0";
    } else {
        bool c = false;
        n = round_digits(g.d, k, c);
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
        if (w == 0 || w >= 8 + (neg ? 1 : 0)) s = neg ? "-Infinity" : "Infinity";
        else s = neg ? "-Inf" : "Inf";
    }
    if (w > 0 && static_cast<int>(s.size()) > w) return stars(w);
    return right(s, w);
}

}  // namespace

std::string I(long long v, int w, int m) {
    unsigned long long a = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    std::string ds = std::to_string(a);
    if (m == 0 && v == 0) ds.clear();
    if (m > 0 && static_cast<int>(ds.size()) < m) ds = std::string(static_cast<std::size_t>(m) - ds.size(), '0') + ds;
    if (v < 0) ds = "-" + ds;
    if (w == 0) return ds;
    return right(ds, w);
}

std::string F(double v, int w, int d, int k) {
    if (!std::isfinite(v)) return nonfinite(v, w);
    bool neg = std::signbit(v);
    double a = std::fabs(v) * std::pow(10.0, k);
    std::string n = fixed_scaled(a, d);
    if (static_cast<int>(n.size()) <= d) n = std::string(static_cast<std::size_t>(d) + 1 - n.size(), '0') + n;
    std::string ip = n.substr(0, n.size() - static_cast<std::size_t>(d));
    std::string fp = n.substr(n.size() - static_cast<std::size_t>(d));
    std::string s = (neg ? "-" : "") + ip + "." + fp;
    if (w == 0) return s;
    if (static_cast<int>(s.size()) > w && ip == "0") s = (neg ? "-" : "") + std::string(".") + fp;
    return right(s, w);
}

std::string E(double v, int w, int d, int e, int k) {
    if (!std::isfinite(v)) return nonfinite(v, w);
    bool neg = std::signbit(v);
    double a = std::fabs(v);
    int nsig = k > 0 ? d + 1 : d + k;
    if (nsig <= 0) return stars(w);
    Digits g = digits_of(a);
    std::string ds;
    int ex;  // a = 0.ds x 10^ex
    if (g.zero) {
        ds = std::string(static_cast<std::size_t>(nsig), '0');
        ex = 0;
    } else {
        bool c = false;
        ds = round_digits(g.d, nsig, c);
        ex = g.exp10;
        if (c) { ds.pop_back(); ++ex; }
    }
    int expo = g.zero ? 0 : ex - k;
    std::string mant;
    if (k > 0) {
        mant = ds.substr(0, static_cast<std::size_t>(k)) + "." + ds.substr(static_cast<std::size_t>(k));
    } else {
        mant = "0." + std::string(static_cast<std::size_t>(-k), '0') + ds;
    }
    std::string es;
    int ae = std::abs(expo);
    char sg = expo < 0 ? '-' : '+';
    if (e == 0) {
        if (ae <= 99) {
            char b[8]; std::snprintf(b, sizeof b, "E%c%02d", sg, ae); es = b;
        } else if (ae <= 999) {
            char b[8]; std::snprintf(b, sizeof b, "%c%03d", sg, ae); es = b;
        } else {
            return stars(w);
        }
    } else {
        std::string digs = std::to_string(ae);
        if (static_cast<int>(digs.size()) > e) return stars(w);
        es = std::string("E") + sg + std::string(static_cast<std::size_t>(e) - digs.size(), '0') + digs;
    }
    std::string s = (neg ? "-" : "") + mant + es;
    if (w == 0) return s;
    if (static_cast<int>(s.size()) > w && k <= 0) s = (neg ? "-" : "") + mant.substr(1) + es;
    return right(s, w);
}

std::string ES(double v, int w, int d, int e) { return E(v, w, d, e, 1); }

std::string G(double v, int w, int d, int e) {
    if (!std::isfinite(v)) return nonfinite(v, w);
    int n = e > 0 ? e + 2 : 4;
    double a = std::fabs(v);
    if (a == 0.0) {
        return F(v, w - n, d > 0 ? d - 1 : 0) + std::string(static_cast<std::size_t>(n), ' ');
    }
    Digits g = digits_of(a);
    bool c = false;
    round_digits(g.d, d, c);
    int mag = g.exp10 + (c ? 1 : 0);
    if (mag >= 0 && mag <= d) return F(v, w - n, d - mag) + std::string(static_cast<std::size_t>(n), ' ');
    return E(v, w, d, e);
}

std::string L(bool v, int w) { return right(v ? "T" : "F", w < 1 ? 1 : w); }

std::string A(std::string_view s, int w) {
    if (w <= 0) return std::string(s);
    std::size_t n = char_count(s);
    if (static_cast<int>(n) >= w) {
        // leftmost w characters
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
    enum Kind { Data, Lit, Skip, Slash, Scale, Group } kind = Lit;
    char code = 0;      // I F E D G L A  (data); 'S' for ES
    int w = -1, d = -1, e = 0, m = -1;
    int n = 1;          // X count, scale factor, repeat of a group
    std::string text;   // literal
    std::vector<Desc> sub;
};

class Parser {
public:
    explicit Parser(std::string_view f) : s_(f) {}
    std::vector<Desc> parse() {
        skipws();
        if (p_ < s_.size() && s_[p_] == '(') { ++p_; auto v = list(); return v; }
        return list();
    }

private:
    std::string_view s_;
    std::size_t p_ = 0;
    void skipws() { while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == ',')) ++p_; }
    int number(int dflt) {
        if (p_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[p_]))) return dflt;
        int v = 0;
        while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) v = v * 10 + (s_[p_++] - '0');
        return v;
    }
    std::vector<Desc> list() {
        std::vector<Desc> out;
        for (;;) {
            skipws();
            if (p_ >= s_.size()) return out;
            char c = s_[p_];
            if (c == ')') { ++p_; return out; }
            if (c == '/') { ++p_; Desc d; d.kind = Desc::Slash; out.push_back(d); continue; }
            if (c == '\'' || c == '"') {
                char q = c; ++p_;
                std::string t;
                while (p_ < s_.size()) {
                    if (s_[p_] == q) {
                        if (p_ + 1 < s_.size() && s_[p_ + 1] == q) { t.push_back(q); p_ += 2; continue; }
                        ++p_; break;
                    }
                    t.push_back(s_[p_++]);
                }
                Desc d; d.kind = Desc::Lit; d.text = t; out.push_back(d);
                continue;
            }
            bool negative = false;
            if (c == '-') { negative = true; ++p_; }
            int rep = number(-1);
            skipws();
            if (p_ >= s_.size()) return out;
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(s_[p_])));
            if (c == '(') {
                ++p_;
                Desc g; g.kind = Desc::Group; g.n = rep < 0 ? 1 : rep; g.sub = list();
                out.push_back(g);
                continue;
            }
            if (c == 'P') { ++p_; Desc d; d.kind = Desc::Scale; d.n = (negative ? -1 : 1) * (rep < 0 ? 0 : rep); out.push_back(d); continue; }
            if (c == 'X') { ++p_; Desc d; d.kind = Desc::Skip; d.n = rep < 0 ? 1 : rep; out.push_back(d); continue; }
            ++p_;
            Desc d; d.kind = Desc::Data; d.code = c;
            if (c == 'E' && p_ < s_.size() && std::toupper(static_cast<unsigned char>(s_[p_])) == 'S') { d.code = 'S'; ++p_; }
            else if (c == 'E' && p_ < s_.size() && std::toupper(static_cast<unsigned char>(s_[p_])) == 'N') { d.code = 'S'; ++p_; }
            d.w = number(-1);
            if (p_ < s_.size() && s_[p_] == '.') { ++p_; int x = number(0); if (c == 'I') d.m = x; else d.d = x; }
            if (p_ < s_.size() && std::toupper(static_cast<unsigned char>(s_[p_])) == 'E' && (d.code == 'E' || d.code == 'S' || d.code == 'G' || d.code == 'D')) {
                ++p_; d.e = number(0);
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
    return static_cast<long long>(as_real(it));
}

std::string as_text(const Item& it) {
    if (auto p = std::get_if<std::string>(&it)) return *p;
    return listed({it}).substr(1);
}

class Writer {
public:
    explicit Writer(const std::vector<Item>& items) : items_(items) {}
    // Runs the descriptors once; returns false when the items ran out at a data descriptor.
    bool run(const std::vector<Desc>& ds) {
        for (const Desc& d : ds) {
            switch (d.kind) {
            case Desc::Lit: flush(); line_ += d.text; break;
            case Desc::Skip: pending_ += d.n; break;
            case Desc::Slash: newline(); break;
            case Desc::Scale: scale_ = d.n; break;
            case Desc::Group:
                for (int r = 0; r < d.n; ++r)
                    if (!run(d.sub)) return false;
                break;
            case Desc::Data:
                if (next_ >= items_.size()) return false;
                flush();
                line_ += edit(d, items_[next_++]);
                break;
            }
        }
        return true;
    }
    bool more() const { return next_ < items_.size(); }
    std::size_t used() const { return next_; }
    void newline() { out_ += line_; out_ += '\n'; line_.clear(); pending_ = 0; }
    std::string result() { return out_ + line_; }

private:
    const std::vector<Item>& items_;
    std::size_t next_ = 0;
    std::string out_, line_;
    int pending_ = 0;
    int scale_ = 0;
    void flush() { line_ += std::string(static_cast<std::size_t>(pending_), ' '); pending_ = 0; }
    std::string edit(const Desc& d, const Item& it) {
        switch (d.code) {
        case 'I': return I(as_int(it), d.w < 0 ? 0 : d.w, d.m);
        case 'F': return F(as_real(it), d.w < 0 ? 0 : d.w, d.d < 0 ? 0 : d.d, scale_);
        case 'E': case 'D': return E(as_real(it), d.w < 0 ? 0 : d.w, d.d < 0 ? 0 : d.d, d.e, scale_);
        case 'S': return ES(as_real(it), d.w < 0 ? 0 : d.w, d.d < 0 ? 0 : d.d, d.e);
        case 'G': {
            if (std::holds_alternative<std::string>(it)) return A(std::get<std::string>(it), d.w);
            if (std::holds_alternative<int>(it) || std::holds_alternative<long long>(it)) return I(as_int(it), d.w < 0 ? 0 : d.w);
            return G(as_real(it), d.w < 0 ? 0 : d.w, d.d < 0 ? 0 : d.d, d.e);
        }
        case 'L': {
            bool b = std::holds_alternative<bool>(it) ? std::get<bool>(it) : as_int(it) != 0;
            return L(b, d.w < 0 ? 2 : d.w);
        }
        case 'A': return A(as_text(it), d.w < 0 ? 0 : d.w);
        default: throw std::invalid_argument("unknown edit descriptor");
        }
    }
};

}  // namespace

std::string format(std::string_view fmt, const std::vector<Item>& items) {
    Parser p(fmt);
    std::vector<Desc> ds = p.parse();
    Writer w(items);
    // Reversion restarts at the last top-level group (with its repeat), or at
    // the beginning of the format when there is none.
    std::size_t rev = 0;
    for (std::size_t i = 0; i < ds.size(); ++i)
        if (ds[i].kind == Desc::Group) rev = i;
    std::vector<Desc> tail(ds.begin() + static_cast<std::ptrdiff_t>(rev), ds.end());
    bool has_data = false;
    std::function<void(const std::vector<Desc>&)> scan = [&](const std::vector<Desc>& v) {
        for (const Desc& d : v) {
            if (d.kind == Desc::Data) has_data = true;
            if (d.kind == Desc::Group) scan(d.sub);
        }
    };
    scan(ds);
    if (!w.run(ds)) return w.result();
    while (has_data && w.more()) {
        w.newline();
        std::size_t before = w.used();
        if (!w.run(tail)) break;
        if (w.used() == before) break;
    }
    return w.result();
}

std::string listed(const std::vector<Item>& items) {
    std::string s;
    bool prev_text = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        if (auto p = std::get_if<std::string>(&it)) {
            if (i == 0) s += ' ';
            else if (!prev_text) s += ' ';
            s += *p;
            prev_text = true;
            continue;
        }
        if (i == 0) s += ' ';
        prev_text = false;
        if (auto p = std::get_if<int>(&it)) {
            s += I(*p, 11);
        } else if (auto p = std::get_if<long long>(&it)) {
            s += I(*p, 20);
        } else if (auto p = std::get_if<bool>(&it)) {
            s += *p ? " T" : " F";
        } else if (auto p = std::get_if<Real4>(&it)) {
            double v = p->v;
            double a = std::fabs(v);
            if (a == 0.0 || (a >= 0.1 && a < 1e8)) s += "  " + G(v, 15, 9, 0).substr(0, 15);
            else s += "  " + ES(v, 15, 8, 2);
        } else if (auto p = std::get_if<double>(&it)) {
            double v = *p;
            double a = std::fabs(v);
            if (a == 0.0 || (a >= 0.1 && a < 1e16)) s += "  " + G(v, 24, 17, 0).substr(0, 24);
            else s += "  " + ES(v, 24, 16, 3);
        }
    }
    return s;
}

}  // namespace vesk::ff
