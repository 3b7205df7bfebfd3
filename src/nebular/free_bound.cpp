/*
 * Computes free-bound continuum emission on a wavelength grid from a table of coefficients against
 * energy and temperature. FreeBoundEM writes the species' table file if it is absent, reads it
 * back and has read_table reduce it to one column at the requested temperature; a file that cannot
 * be used is reported and replaced by the built-in text. Every grid point inside the table's
 * energies is then interpolated and scaled by temperature and by its distance from the nearest
 * edge below. The parser's checks on order are what make the later searches and divisions valid.
 */
#include "nebular/free_bound.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>
#include <vector>

#include "common/messages.h"
#include "common/platform.h"

namespace vesk {
namespace {

#include "nebular/free_bound_tables.inc"

constexpr double kBoltzmannRyd = 15.7887;                  // Ry / (k 1e4 K)
// Turns a frequency into Rydbergs: 3646 Å is 8.2225e14 Hz, hence 0.24994 Ry.
constexpr double kPlanckOverRyd = 3.0396835669194703e-16;  // h / Ry, s
constexpr int kMaxTemperatures = 1000;
// Two rows are the least that make an interval. The upper limits keep a damaged header from sizing
// huge vectors.
constexpr int kMinRows = 2, kMaxRows = 100000;
constexpr double kMaxValue = 1e30;

// A species other than 2 or 3 counts as the first one, hydrogen.
int species_index(int species) { return species == 2 ? 1 : species == 3 ? 2 : 0; }

// Ends each line with a newline, so the built-in text can be parsed by read_table and written to
// disk as it stands.
template <std::size_t N>
std::string join(const char* const (&lines)[N]) {
    std::string text;
    for (const char* l : lines) {
        text += l;
        text += '\n';
    }
    return text;
}

// What a call needs of a table: per row the edge flag, the energy and the
// value at the requested temperature.
struct Rows {
    std::vector<double> energy, value;
    // Rising, because rows are read in order; the edge search in FreeBoundEM depends on it.
    std::vector<int> edges;  // indices (from 0) of the flagged rows
    bool outside = false;    // the temperature lies outside the table's
};

// The carriage return counts as a blank so that files with CRLF line ends parse too.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits a line at blanks.
void split(std::string_view line, std::vector<std::string_view>& items) {
    // The items are views into the text of the line, so they must not outlive it.
    items.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i])) ++i;
        std::size_t j = i;
        while (j < line.size() && !is_blank(line[j])) ++j;
        if (j > i) items.push_back(line.substr(i, j - i));
        i = j;
    }
}

// Looks at characters alone and is applied to whole rows, so a word in a column that is not
// converted still rejects the table. Text such as "1e" passes here and is caught only if its
// column is converted.
bool number_like(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E')) return false;
    return !s.empty();
}

bool to_double(std::string_view s, double& v) {
    // from_chars does not accept a leading plus sign. The end-pointer test below refuses trailing
    // characters, as in "1.5x".
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

bool to_int(std::string_view s, int& v) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Reads a table for the temperature T. On failure `why` says where.
bool read_table(std::string_view text, double T, Rows& out, std::string& why) {
    std::size_t pos = 0;
    int line_no = 0;
    auto next_line = [&](std::string_view& line) {
        if (pos >= text.size()) return false;
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        line = text.substr(pos, end - pos);
        pos = end + 1;
        // Counted on success alone, so a message about a table that ends early names the last line
        // read.
        ++line_no;
        return true;
    };
    auto bad = [&](const std::string& what) {
        why = "line " + std::to_string(line_no) + ": " + what;
        // Returning false lets a caller set the message and leave in one statement.
        return false;
    };
    std::vector<std::string_view> items;
    std::string_view line;

    int nT = 0, N = 0;
    if (!next_line(line)) return bad("no header");
    split(line, items);
    // The counts are the third and sixth items of the header. The size test comes first so that
    // those positions exist.
    if (items.size() < 6 || !to_int(items[2], nT) || !to_int(items[5], N)) return bad("header unreadable");
    if (nT < 1 || nT > kMaxTemperatures) return bad("temperature count " + std::to_string(nT) + " outside 1 ... 1000");
    if (N < kMinRows || N > kMaxRows) return bad("row count " + std::to_string(N) + " outside 2 ... 100000");

    std::vector<double> logt(static_cast<std::size_t>(nT));
    if (!next_line(line)) return bad("no temperatures");
    split(line, items);
    if (static_cast<int>(items.size()) < nT) return bad("fewer than " + std::to_string(nT) + " temperatures");
    for (int j = 0; j < nT; ++j) {
        double v = 0.0;
        if (!to_double(items[static_cast<std::size_t>(j)], v) || v < 0.0 || v > 10.0)
            return bad("temperature " + std::to_string(j + 1) + " unreadable");
        // Strictly increasing nodes keep T_b - T_a away from 0.
        if (j > 0 && !(v > logt[static_cast<std::size_t>(j - 1)])) return bad("temperatures not increasing");
        logt[static_cast<std::size_t>(j)] = v;
    }

    // The columns: the nearest node (the first of two equally near) and the
    // next one, the last two for the last interval, one end column outside.
    const double lt = std::log10(T);
    int a = 0, b = -1;  // columns from 0; b < 0: column a alone
    if (lt > logt.back()) {
        a = nT - 1;
        out.outside = true;
    } else if (lt < logt.front()) {
        a = 0;
        out.outside = true;
    } else {
        for (int j = 1; j < nT; ++j)
            if (std::fabs(logt[static_cast<std::size_t>(j)] - lt) < std::fabs(logt[static_cast<std::size_t>(a)] - lt))
                a = j;
        // On a node one column is enough. A table with a single temperature gets no further than
        // this, so the step back below has a column to go to.
        if (logt[static_cast<std::size_t>(a)] != lt) {
            if (a == nT - 1) --a;
            b = a + 1;
        }
    }
    double slope_scale = 0.0;  // (T - T_a) / (T_b - T_a)
    if (b >= 0) {
        const double Ta = std::pow(10.0, logt[static_cast<std::size_t>(a)]);
        const double Tb = std::pow(10.0, logt[static_cast<std::size_t>(b)]);
        // Linear in T, though the nodes are logarithms. The nearest node may lie above T, which
        // makes this negative: with nodes 4.0, 4.1 and 4.2 and lt = 4.06, columns 4.1 and 4.2 are
        // used and the scale is about -0.34.
        slope_scale = (T - Ta) / (Tb - Ta);
    }

    out.energy.assign(static_cast<std::size_t>(N), 0.0);
    out.value.assign(static_cast<std::size_t>(N), 0.0);
    out.edges.clear();
    for (int r = 0; r < N; ++r) {
        if (!next_line(line))
            return bad("the table ends after " + std::to_string(r) + " of " + std::to_string(N) + " rows");
        split(line, items);
        // A row holds the edge flag, the energy and nT values. Extra items are tolerated if they
        // look like numbers.
        if (static_cast<int>(items.size()) < nT + 2)
            return bad(std::to_string(items.size()) + " items, " + std::to_string(nT + 2) + " expected");
        for (std::string_view it : items)
            if (!number_like(it)) return bad("an item that is not a number");
        double flag = 0.0, e = 0.0, va = 0.0, vb = 0.0;
        if (!to_double(items[0], flag) || !to_double(items[1], e) ||
            !to_double(items[static_cast<std::size_t>(2 + a)], va) ||
            (b >= 0 && !to_double(items[static_cast<std::size_t>(2 + b)], vb)))
            return bad("an item that is not a number");
        if (std::fabs(va) > kMaxValue || std::fabs(vb) > kMaxValue) return bad("a value beyond 1e30");
        // The bisection in FreeBoundEM needs sorted energies, and its division needs distinct
        // ones.
        if (r > 0 && !(e > out.energy[static_cast<std::size_t>(r - 1)])) return bad("energies not increasing");
        out.energy[static_cast<std::size_t>(r)] = e;
        out.value[static_cast<std::size_t>(r)] = b >= 0 ? (vb - va) * slope_scale + va : va;
        if (flag == 1.0) out.edges.push_back(r);
    }
    return true;
}

// The table file could not be read: said once per run and per file.
void report_bad_file(const std::string& path, const std::string& why, const std::string& logfile) {
    static std::set<std::string> reported;
    std::error_code ec;
    // The absolute path makes two spellings that differ in the working directory's prefix count as
    // one file; if it cannot be formed, the path as given serves.
    std::string key = std::filesystem::absolute(path, ec).string();
    if (ec) key = path;
    if (!reported.insert(key).second) return;
    problem(Banner::FIT,
            {"[FreeBoundEM] File contain ERROR in fb", "[FreeBoundEM] " + path + ", " + why,
             "[FreeBoundEM] built-in table used @@@@"},
            logfile);
}

void ensure_file(int species, const std::string& path) {
    // An existing file is left alone even if it is damaged; the reader then falls back to the
    // built-in table.
    if (platform::exists(path)) return;
    if (platform::publish_new(path, FreeBoundTable(species)) == platform::NewFile::Failed) {
        // Saved at once, since building the message could change errno.
        const int err = errno;
        io_error(path + ": cannot be written (" + std::strerror(err) + ")");
    }
}

}  // namespace

const std::string& FreeBoundFile(int species) {
    static const std::string names[] = {"./.HIfbound_em.ascii", "./.HeIfboundem.ascii", "./.HeII_fbound.ascii"};
    return names[species_index(species)];
}

const std::string& FreeBoundTable(int species) {
    // The three texts are joined on the first call and kept, so the returned reference stays
    // valid.
    static const std::string tables[] = {join(kFreeBoundHI), join(kFreeBoundHeI), join(kFreeBoundHeII)};
    return tables[species_index(species)];
}

void hifbound(const std::string& arq_fbem) { ensure_file(1, arq_fbem); }
void heifbound(const std::string& arq_fbem) { ensure_file(2, arq_fbem); }
void heiifbound(const std::string& arq_fbem) { ensure_file(3, arq_fbem); }

void FreeBoundEM(Span1<const double> wavelength, Span1<double> emission, double temperature, int n, int species,
                 const std::string& logfile, int& iskeepon, int /*verbose*/) {
    // The negated comparison also refuses a NaN temperature. On refusal emission is left
    // untouched.
    if (n < 1 || n > wavelength.size() || n > emission.size() || !(temperature >= 100.0)) {
        iskeepon = 0;
        return;
    }
    // Points outside the table's energies are skipped below and keep this 0.
    for (int i = 1; i <= n; ++i) emission(i) = 0.0;

    const std::string& arq_fbem = FreeBoundFile(species);
    switch (species_index(species)) {
        case 1:
            heifbound(arq_fbem);
            break;
        case 2:
            heiifbound(arq_fbem);
            break;
        default:
            hifbound(arq_fbem);
            break;
    }

    Rows rows;
    std::string content, why;
    const bool opened = platform::read_file(arq_fbem, content);
    if (!opened || !read_table(content, temperature, rows, why)) {
        report_bad_file(arq_fbem, opened ? why : "cannot be read", logfile);
        // A failed read may leave partial rows and a set outside mark, which read_table sets but
        // does not clear.
        rows = Rows{};
        if (!read_table(FreeBoundTable(species), temperature, rows, why)) return;  // the program's own always reads
    }
    if (rows.outside) say4("[FreeBoundEM] Temp range not permitted");

    const std::vector<double>& e = rows.energy;
    const std::vector<double>& v = rows.value;
    const double t = temperature / 10000.0;
    const double t_factor = std::pow(t, -1.5);
    for (int i = 1; i <= n; ++i) {
        const double E = 299792458.0 / wavelength(i) * 1e10 * kPlanckOverRyd;
        // A wavelength of 0 gives an infinite energy and is skipped here, as is a NaN.
        if (!(E >= e.front() && E <= e.back())) continue;
        // Linear interpolation in energy: the interval and the arithmetic of
        // LINEAR1_Deg, the interval found by bisection.
        const auto hi = std::lower_bound(e.begin(), e.end(), E);
        // E lies within the table, so hi points to a row. j is 0 only when E equals the first
        // energy, which the exact match handles, so j - 1 is valid in the other branch.
        const auto j = static_cast<std::size_t>(hi - e.begin());
        double gamma;
        if (*hi == E) {
            gamma = v[j];
        } else {
            const double f = (E - e[j - 1]) / (e[j] - e[j - 1]);
            gamma = (1.0 - f) * v[j - 1] + f * v[j];
        }
        // The edge: the highest flagged row at or below E, else the first row.
        const auto edge = std::upper_bound(rows.edges.begin(), rows.edges.end(), E,
                                           [&](double x, int r) { return x < e[static_cast<std::size_t>(r)]; });
        // With flagged rows at 0.11 and 0.25 Ry, E = 0.30 takes 0.25; at 10000 K the exponential
        // is then exp(-0.789) = 0.454.
        const double e_edge = edge == rows.edges.begin() ? e.front() : e[static_cast<std::size_t>(*(edge - 1))];
        // The table's value is scaled by t^-1.5 and by a decay that is 1 at the edge. As e_edge
        // does not exceed E, the exponential cannot grow above 1.
        emission(i) = t_factor * gamma * std::exp(-kBoltzmannRyd * (E - e_edge) / t);
    }
}

}  // namespace vesk
