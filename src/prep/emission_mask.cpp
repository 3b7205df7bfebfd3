#include "prep/emission_mask.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "prep/grid_index.h"

namespace vesk {

namespace {

// The line list of the emission-line mask: wavelength (Å) and class
// (1 Balmer, 2 Paschen, 3 line pairs, 0 none), in list order.
struct ListRow {
    double lambda;
    int cls;
};
constexpr int kRows = 64;
constexpr std::array<ListRow, kRows> kList = {{
    {3692.0, 1},   {3698.0, 1},   {3704.0, 1},    {3713.0, 1},    {3723.0, 1},   {3728.0, 0},   {3735.0, 1},
    {3750.0, 1},   {3770.0, 1},   {3797.91, 1},   {3835.4, 1},    {3869.06, 0},  {3889.049, 1}, {3970.0, 1},
    {4026.199, 0}, {4071.3, 0},   {4076.35, 0},   {4101.735, 1},  {4340.0, 1},   {4363.21, 0},  {4471.0, 0},
    {4686.0, 0},   {4711.0, 0},   {4740.0, 0},    {4861.32, 1},   {4959.92, 0},  {4921.93, 0},  {4988.56, 0},
    {5006.85, 0},  {5015.678, 0}, {5078.5, 0},    {5199.2, 0},    {5755.0, 0},   {5875.68, 0},  {6300.32, 0},
    {6312.0, 0},   {6363.78, 0},  {6548.5, 3},    {6563.0, 1},    {6584.0, 3},   {6678.15, 0},  {6717.0, 3},
    {6731.0, 3},   {7065.0, 0},   {7135.8, 0},    {7262.7, 0},    {7281.351, 0}, {7319.455, 0}, {7327.5, 0},
    {7751.1, 0},   {8438.1, 2},   {8502.63, 2},   {8545.55, 2},   {8598.55, 2},  {8665.15, 2},  {8750.65, 2},
    {8862.92, 2},  {8617.0, 0},   {9009.28, 3},   {9068.6, 3},    {10286.73, 0}, {10320.49, 0}, {10336.41, 0},
    {3425.5, 0},
}};

double row_lambda(int row) { return kList[static_cast<std::size_t>(row - 1)].lambda; }

bool within(double lam, double centre, double w) { return centre - w <= lam && lam <= centre + w; }

// Marking, wing extension and window masking on one state.
class LineMarker {
public:
    explicit LineMarker(modvariabletype& s)
        : s_(s),
          n_(std::min({s.nglambda, s.grlambda.size(), s.grfluxes.size(), s.grsmooth.size(), s.g1errors.size(),
                       s.grmasked.size(), s.grerrors.size()})),
          up_seen_(static_cast<std::size_t>(std::max(n_, 0)) + 2, false),
          down_seen_(static_cast<std::size_t>(std::max(n_, 0)) + 2, false) {}

    int n() const { return n_; }
    double lam(int j) const { return s_.grlambda(j); }
    double r(int j) const { return s_.grfluxes(j) - s_.grsmooth(j); }
    double sigma(int j) const { return s_.g1errors(j); }

    void mark(int j) {
        s_.grmasked(j) = 5.0;
        s_.grerrors(j) = 0.0;
    }

    // Marks j and its wings. A walk depends on the residuals alone, so a
    // step that an earlier walk has taken continues as it did then: the
    // walk stops there, having nothing new to mark.
    void detect(int j) {
        mark(j);
        for (int m = j + 1; m <= n_; ++m) {
            if (up_seen_[static_cast<std::size_t>(m)]) break;
            up_seen_[static_cast<std::size_t>(m)] = true;
            if (r(m) < r(m - 1)) {
                mark(m);
                continue;
            }
            if (m != n_) mark(m);
            break;
        }
        for (int m = j - 1; m >= 1; --m) {
            if (down_seen_[static_cast<std::size_t>(m)]) break;
            down_seen_[static_cast<std::size_t>(m)] = true;
            if (r(m) < r(m + 1)) {
                mark(m);
                continue;
            }
            if (m != 1) mark(m);
            break;
        }
    }

    // Every pixel within w of the centre, without wings.
    void mask_window(double centre, double w) {
        const grid::Range win = grid::closed(Span1<const double>(s_.grlambda).head(static_cast<std::size_t>(n_)),
                                             centre - w, centre + w);
        for (int j = win.lo; j <= win.hi; ++j) mark(j);
    }

private:
    modvariabletype& s_;
    int n_;
    std::vector<bool> up_seen_, down_seen_;
};

// The rows of one class in list order: their positions, wavelengths and
// worked flags as they stand when the scan starts.
struct Selection {
    std::vector<int> indexius;
    std::vector<double> cutlines;
    std::vector<int> gref_cut;
    int size() const { return static_cast<int>(indexius.size()); }
    int index(int p) const { return indexius[static_cast<std::size_t>(p - 1)]; }
    double cut(int p) const { return cutlines[static_cast<std::size_t>(p - 1)]; }
    int gref(int p) const { return gref_cut[static_cast<std::size_t>(p - 1)]; }
};

Selection select_class(int cls, const std::array<int, kRows + 1>& worked) {
    Selection sel;
    for (int row = 1; row <= kRows; ++row) {
        if (kList[static_cast<std::size_t>(row - 1)].cls != cls) continue;
        sel.indexius.push_back(row);
        sel.cutlines.push_back(row_lambda(row));
        sel.gref_cut.push_back(worked[static_cast<std::size_t>(row)]);
    }
    return sel;
}

void scan_echo(bool verbose, double warning, double clipping) {
    if (!verbose) return;
    say4("WARNING  ==>" + ff::F(warning, 25, 5));
    say4("Clipping ==>" + ff::F(clipping, 25, 5));
}

}  // namespace

void mask_emission_lines(modvariabletype& s, int verbose) {
    LineMarker mk(s);
    const bool echo = verbose == 1;
    const double h = s.emission == 1 ? 15.0 : 10.0;
    std::array<int, kRows + 1> worked{};  // one flag per row, element 0 unused
    auto set_worked = [&](int row) { worked[static_cast<std::size_t>(row)] = 1; };
    auto is_worked = [&](int row) { return worked[static_cast<std::size_t>(row)] == 1; };

    // Detection.
    for (int j = 1; j <= mk.n(); ++j) {
        const double lam = mk.lam(j), r = mk.r(j), sig = mk.sigma(j);
        if (s.emission == 1) {
            const bool calcium = (8493.0 <= lam && lam <= 8503.0) || (8537.0 <= lam && lam <= 8547.0) ||
                                 (8657.0 <= lam && lam <= 8667.0);
            if (r > 6.0 * sig && s.grfluxes(j) > 0.0 && s.grsmooth(j) > 0.0 && !calcium) mk.detect(j);
            const bool fixed = (3641.0 <= lam && lam <= 3651.0) || (8192.0 <= lam && lam <= 8222.0);
            for (int k = 1; k <= kRows; ++k) {
                const bool near_row = within(lam, row_lambda(k), h);
                if ((r > 3.0 * sig && near_row) || fixed) {
                    mk.detect(j);
                    if (near_row) set_worked(k);
                }
            }
            // Hepsilon, Hdelta and Hbeta, whatever their residual.
            if (within(lam, row_lambda(14), 5.0) || within(lam, row_lambda(18), 5.0) ||
                within(lam, row_lambda(25), 10.0))
                mk.detect(j);
        } else if (s.emission == 0) {
            const bool fixed = (3641.0 <= lam && lam <= 3651.0) || (8197.0 <= lam && lam <= 8217.0);
            for (int k = 1; k <= kRows; ++k) {
                const bool near_row = within(lam, row_lambda(k), h);
                if (r > 5.0 * sig && (near_row || fixed)) {
                    mk.detect(j);
                    if (near_row) set_worked(k);
                }
            }
        }
    }

    // The scans walk down a class from its last entry. At an entry that was
    // found, the entry below it becomes worked; when that one was not found
    // itself, its window (+- w) is masked and the scan ends. `then` goes on
    // from there and returns the next position, or 0 to end the scan.
    auto scan = [&](int cls, double w, auto then) {
        const Selection sel = select_class(cls, worked);
        int p = sel.size();
        while (p >= 2) {
            if (sel.gref(p) != 1) {
                --p;
                continue;
            }
            scan_echo(echo, sel.cut(p), sel.cut(p - 1));
            set_worked(sel.index(p - 1));
            if (sel.gref(p - 1) == 0) {
                mk.mask_window(sel.cut(p - 1), w);
                break;
            }
            p = then(sel, p);
        }
    };
    // Another entry that ends the scan with its window masked unless found.
    auto other = [&](const Selection& sel, int q) {
        scan_echo(echo, sel.cut(q), sel.cut(q));
        if (sel.gref(q) != 0) return false;
        mk.mask_window(sel.cut(q), h);
        return true;
    };
    // Balmer series: a found line brings the next two lines below it.
    scan(1, h, [&](const Selection& sel, int p) {
        if (p - 2 <= 1) return 0;
        set_worked(sel.index(p - 2));
        return other(sel, p - 2) ? 0 : p - 3;
    });
    // Line pairs: a found line brings its partner below it, and the entry
    // above it when that one is not the last.
    scan(3, h, [&](const Selection& sel, int p) {
        if (p + 1 < sel.size() && other(sel, p + 1)) return 0;
        return p - 2;
    });
    // Paschen series, in windows of 5 Å.
    scan(2, 5.0, [](const Selection&, int p) { return p - 2; });

    // Groups: Hbeta, [O III], [N II], Halpha and [S II] go together, and
    // bring the upper Paschen lines.
    const std::initializer_list<int> group = {25, 26, 29, 38, 39, 40, 42, 43};
    if (std::any_of(group.begin(), group.end(), is_worked)) {
        for (int row : group) {
            mk.mask_window(row_lambda(row), h);
            set_worked(row);
        }
    }
    const std::initializer_list<int> trigger = {18, 19, 25, 39};
    if (std::any_of(trigger.begin(), trigger.end(), is_worked)) {
        for (int row : {55, 56, 57}) {
            mk.mask_window(row_lambda(row), h);
            set_worked(row);
        }
    }
}

void mask_emission_peaks(modvariabletype& s) {
    LineMarker mk(s);
    if (s.emission != 0 && s.emission != 1) return;
    const double t = s.emission == 1 ? 3.0 : 6.0;
    for (int j = 1; j <= mk.n(); ++j) {
        const double lam = mk.lam(j);
        if (mk.r(j) > t * mk.sigma(j) || (3644.0 <= lam && lam <= 3648.0) || (8205.0 <= lam && lam <= 8209.0))
            mk.detect(j);
    }
}

void mask_fitted_lines(modvariabletype& s) {
    LineMarker mk(s);
    const int lines = std::min({kLineRows, s.physical.size(), s.paramfit.size() / kLineValues});
    for (int j = 1; j <= mk.n(); ++j) {
        for (int i = 1; i <= lines; ++i) {
            if (s.physical(i) != 1) continue;
            const double c = s.paramfit(kLineValues * (i - 1) + 1), w = s.paramfit(kLineValues * (i - 1) + 3);
            if (j == 1) say(ff::listed({i, s.physical(i), c, w}));
            if (c - 5.0 * w <= mk.lam(j) && mk.lam(j) <= c + 5.0 * w) mk.detect(j);
        }
    }
}

}  // namespace vesk
