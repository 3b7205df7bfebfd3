// Star-formation histories: light and mass shares per distinct base age for
// the best solution and every solution, sorted by age, smoothed onto a
// regular log-age grid, the cumulative mass assembly and the half-mass age.

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/messages.h"
#include "numeric/clearing.h"
#include "numeric/interpolation.h"
#include "numeric/sorting.h"
#include "stats/sfh_smoothing.h"
#include "stats/stats_stages.h"

namespace vesk::stats {

namespace {

// Row i of a solutions x points matrix as a contiguous copy, and back.
std::vector<double> row_of(const Mat1<double>& m, int i) {
    std::vector<double> r(static_cast<std::size_t>(m.cols()));
    for (int k = 1; k <= m.cols(); ++k) r[static_cast<std::size_t>(k - 1)] = m(i, k);
    return r;
}
void set_row(Mat1<double>& m, int i, const std::vector<double>& r) {
    for (int k = 1; k <= m.cols(); ++k) m(i, k) = r[static_cast<std::size_t>(k - 1)];
}

// Reorders v(1..n) by the permutation perm (new position k holds old perm[k-1]).
template <class Get, class Set>
void permute(int n, const std::vector<int>& perm, Get get, Set set) {
    std::vector<double> old(static_cast<std::size_t>(n));
    for (int k = 1; k <= n; ++k) old[static_cast<std::size_t>(k - 1)] = get(k);
    for (int k = 1; k <= n; ++k) set(k, old[static_cast<std::size_t>(perm[static_cast<std::size_t>(k - 1)] - 1)]);
}

}  // namespace

void histories(modvariabletype& s) {
    const int N = std::max(s.nindivid, 0), nst = stellar_count(s);
    const Solution x(s, 0);

    // Distinct ages, in the order they come; the report prints at every call.
    s.auxiliar.assign(static_cast<std::size_t>(nst), kStatsMissing);
    s.epsvalue = 1.0;
    RemoveDuplo(s.age_base.span().first(static_cast<std::size_t>(nst)), s.auxiliar.span(), s.nremages, s.epsvalue,
                s.prolixon);
    s.dy1separ = 0.0;
    s.del_logt = 0.01;
    s.dy2separ = 0.0;
    const int na = s.nremages;
    const auto una = static_cast<std::size_t>(na);

    // Light and mass histories: the best solution over [a - 1, a + 1), each
    // solution over [a - 1, a + 1]. A history whose normaliser is not
    // positive stays 0.
    for (Vec1<double>* v : {&s.sfhlbage, &s.sfhmbage, &s.sfhl_dev, &s.sfhm_dev}) v->assign(una, 0.0);
    s.sfhlages.resize(static_cast<std::size_t>(N), una, 0.0);
    s.sfhmages.resize(static_cast<std::size_t>(N), una, 0.0);
    std::vector<Solution> sols;
    sols.reserve(static_cast<std::size_t>(N));
    for (int i = 1; i <= N; ++i) sols.emplace_back(s, i);
    for (int j = 1; j <= na; ++j) {
        const double a = s.auxiliar(j);
        double l = 0.0, m = 0.0;
        for (int e = 1; e <= nst; ++e)
            if (s.age_base(e) >= a - s.epsvalue && s.age_base(e) < a + s.epsvalue) {
                l += x(e + 1);
                m += s.msingvec(e);
            }
        s.sfhlbage(j) = s.sumbpopx > 0.0 ? 100.0 * l / s.sumbpopx : 0.0;
        s.sfhmbage(j) = s.sumbpopm > 0.0 ? 100.0 * m / s.sumbpopm : 0.0;
        for (int i = 1; i <= N; ++i) {
            double li = 0.0, mi = 0.0;
            for (int e = 1; e <= nst; ++e)
                if (s.age_base(e) >= a - s.epsvalue && s.age_base(e) <= a + s.epsvalue) {
                    li += sols[static_cast<std::size_t>(i - 1)](e + 1);
                    mi += s.mcor_vec(i, e);
                }
            s.sfhlages(i, j) = s.sum_popx(i) > 0.0 ? 100.0 * li / s.sum_popx(i) : 0.0;
            s.sfhmages(i, j) = s.sum_popm(i) > 0.0 ? 100.0 * mi / s.sum_popm(i) : 0.0;
        }
        // Deviations of the histories over the solutions (divided by N).
        const auto all = [](int) { return true; };
        s.sfhl_dev(j) = ave_dev(
                            N, [&](int i) { return s.sfhlages(i, j); }, all)
                            .dev;
        s.sfhm_dev(j) = ave_dev(
                            N, [&](int i) { return s.sfhmages(i, j); }, all)
                            .dev;
    }

    // Ages to log10 (a non-positive age takes the smallest positive one).
    for (int j = 1; j <= na; ++j)
        s.auxiliar(j) = s.auxiliar(j) > 0.0 ? std::log10(s.auxiliar(j)) : std::log10(s.ageb_min);

    // Sort every history by age. The key sort is a quicksort whose exchanges
    // depend on the keys only, so it is done once on the positions and the
    // same permutation is applied to every series.
    if (na >= 1) {
        std::vector<double> key(s.auxiliar.begin(), s.auxiliar.begin() + na), pos(una);
        for (int k = 1; k <= na; ++k) pos[static_cast<std::size_t>(k - 1)] = k;
        QuickNSort2(key, pos, 0);
        std::vector<int> perm(una);
        for (std::size_t k = 0; k < una; ++k) perm[k] = static_cast<int>(pos[k]);
        for (Mat1<double>* mat : {&s.sfhlages, &s.sfhmages})
            for (int i = 1; i <= N; ++i)
                permute(
                    na, perm, [&](int k) { return (*mat)(i, k); }, [&](int k, double v) { (*mat)(i, k) = v; });
        for (Vec1<double>* v : {&s.sfhlbage, &s.sfhmbage, &s.sfhl_dev, &s.sfhm_dev, &s.auxiliar})
            permute(
                na, perm, [&](int k) { return (*v)(k); }, [&](int k, double val) { (*v)(k) = val; });
    }
    // Smoothing grid: 0.01 dex from half a dex below the youngest positive
    // log age to half a dex above the oldest. Without one (no base age
    // above 1 year, or no stellar element) there is no grid and no
    // smoothing: two points, all 0.
    bool any = false;
    double lo = 0.0, hi = 0.0;
    for (int j = 1; j <= nst; ++j)
        if (s.log_ages(j) > 0.0) {
            lo = any ? std::min(lo, s.log_ages(j)) : s.log_ages(j);
            hi = any ? std::max(hi, s.log_ages(j)) : s.log_ages(j);
            any = true;
        }
    const double L = lo - 0.5, H = hi + 0.5;
    s.nz = any ? static_cast<int>(std::round((H - L) / s.del_logt)) + 1 : 0;
    const int nz = s.nz, np = nz + 2;
    const auto unp = static_cast<std::size_t>(np);
    s.sfhsages.resize(static_cast<std::size_t>(N), unp, 0.0);
    s.sfhnages.resize(static_cast<std::size_t>(N), unp, 0.0);
    for (Vec1<double>* v : {&s.sfhsbage, &s.sfhnbage, &s.logsages, &s.fwhmlogt}) v->assign(unp, 0.0);
    for (int k = 1; k <= nz; ++k) s.logsages(k) = L + s.del_logt * static_cast<double>(static_cast<float>(k - 1));
    for (int k = 1; k <= np; ++k) s.fwhmlogt(k) = 0.2;

    const Span1<const double> ages(s.auxiliar.data(), una), grid(s.logsages.data(), unp), fw(s.fwhmlogt.data(), unp);
    std::vector<double> hist(una), out(unp);
    auto smooth_row = [&](Mat1<double>& from, Mat1<double>& to) {
        for (int i = 1; i <= N; ++i) {
            hist = row_of(from, i);
            smooth_sfhs(Span1<const double>(hist.data(), una), ages, Span1<double>(out.data(), unp), grid, fw, na, nz);
            set_row(to, i, out);
        }
    };
    if (nz >= 1) {
        smooth_sfhs(s.sfhlbage, ages, s.sfhsbage, grid, fw, na, nz);
        smooth_row(s.sfhlages, s.sfhsages);
        smooth_sfhs(s.sfhmbage, ages, s.sfhnbage, grid, fw, na, nz);
        smooth_row(s.sfhmages, s.sfhnages);

        // One point more at each end, 0 in every series.
        auto shift = [np](auto get, auto set) {
            for (int k = np; k >= 2; --k) set(k, get(k - 1));
            set(1, 0.0);
        };
        for (Vec1<double>* v : {&s.sfhsbage, &s.sfhnbage, &s.logsages})
            shift([&](int k) { return (*v)(k); }, [&](int k, double val) { (*v)(k) = val; });
        for (Mat1<double>* mat : {&s.sfhsages, &s.sfhnages})
            for (int i = 1; i <= N; ++i)
                shift([&](int k) { return (*mat)(i, k); }, [&](int k, double val) { (*mat)(i, k) = val; });
        s.logsages(1) = L - s.del_logt;
        s.logsages(np) = s.logsages(np - 1) + s.del_logt;
    }

    // Cumulative mass assembly from the oldest age down, normalised to its
    // total (a row whose total is 0 stays 0), and the half-mass age.
    s.massbest.assign(unp, 0.0);
    s.mass_ass.resize(static_cast<std::size_t>(N), unp, 0.0);
    std::vector<double> age_help(unp, 0.0);
    auto assemble = [&](auto series, auto put) {
        // Points from the oldest grid age down; the grid ascends, so the sum
        // over logsages >= t_p is a running sum from the top.
        double run = 0.0;
        int top = np;
        for (int p = 1; p <= np; ++p) {
            const double t = s.logsages(np + 1 - p);
            while (top >= 1 && s.logsages(top) >= t) run += series(top--);
            put(p, run);
        }
    };
    if (nz >= 1) {
        for (int i = 1; i <= N; ++i) {
            assemble([&](int k) { return s.sfhnages(i, k); }, [&](int p, double v) { s.mass_ass(i, p) = v; });
            const double total = s.mass_ass(i, np);
            if (total != 0.0)
                for (int p = 1; p <= np; ++p) s.mass_ass(i, p) /= total;
        }
        assemble([&](int k) { return s.sfhnbage(k); }, [&](int p, double v) { s.massbest(p) = v; });
        for (int p = 1; p <= np; ++p)
            age_help[static_cast<std::size_t>(p - 1)] = s.logsages(np) - s.logsages(np + 1 - p);
    }
    s.monehalf = 0.5;
    const double total = s.massbest(np);
    if (nz >= 1 && total != 0.0) {
        for (int p = 1; p <= np; ++p) s.massbest(p) /= total;
        // The interpolation takes the index of the last point of its tables.
        s.tonehalf = SPLINE1_Deg(np - 1, s.massbest.span(), age_help, s.monehalf, 0);
        s.tonehalf = s.logsages(np) - s.tonehalf;
    } else {
        s.tonehalf = kStatsMissing;
    }

    // Smoothed mass histories to log10; the ends and every non-positive value -1000.
    auto to_log = [](double v) { return v > 0.0 ? std::log10(v) : kStatsNoLogMass; };
    for (int i = 1; i <= N; ++i) {
        s.sfhnages(i, 1) = kStatsNoLogMass;
        s.sfhnages(i, np) = kStatsNoLogMass;
        for (int k = 1; k <= np; ++k) s.sfhnages(i, k) = to_log(s.sfhnages(i, k));
    }
    s.sfhnbage(1) = kStatsNoLogMass;
    s.sfhnbage(np) = kStatsNoLogMass;
    for (int k = 1; k <= np; ++k) s.sfhnbage(k) = to_log(s.sfhnbage(k));
}

}  // namespace vesk::stats
