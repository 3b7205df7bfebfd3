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

constexpr double kSameAge = 1.0;      // years: ages this close are one age
constexpr double kLogAgeStep = 0.01;  // step of the log-age grid
constexpr double kHalfMass = 0.5;     // mass fraction of the half-mass age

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
    s.distinct_log_ages.assign(static_cast<std::size_t>(nst), kStatsMissing);
    RemoveDuplo(s.age_base.span().first(static_cast<std::size_t>(nst)), s.distinct_log_ages.span(),
                s.distinct_age_count, kSameAge, s.prolixon);
    const int na = s.distinct_age_count;
    const auto una = static_cast<std::size_t>(na);

    // Light and mass histories: the best solution over [a - 1, a + 1), each
    // solution over [a - 1, a + 1]. A history whose normaliser is not
    // positive stays 0.
    for (Vec1<double>* v :
         {&s.best_light_history, &s.best_mass_history, &s.light_history_deviation, &s.mass_history_deviation})
        v->assign(una, 0.0);
    s.solutions.light_history.resize(static_cast<std::size_t>(N), una, 0.0);
    s.solutions.mass_history.resize(static_cast<std::size_t>(N), una, 0.0);
    std::vector<Solution> sols;
    sols.reserve(static_cast<std::size_t>(N));
    for (int i = 1; i <= N; ++i) sols.emplace_back(s, i);
    for (int j = 1; j <= na; ++j) {
        const double a = s.distinct_log_ages(j);
        double l = 0.0, m = 0.0;
        for (int e = 1; e <= nst; ++e)
            if (s.age_base(e) >= a - kSameAge && s.age_base(e) < a + kSameAge) {
                l += x(e + 1);
                m += s.best_element_mass_present(e);
            }
        s.best_light_history(j) = s.best_weight_sum > 0.0 ? 100.0 * l / s.best_weight_sum : 0.0;
        s.best_mass_history(j) = s.best_mass_sum > 0.0 ? 100.0 * m / s.best_mass_sum : 0.0;
        for (int i = 1; i <= N; ++i) {
            double li = 0.0, mi = 0.0;
            for (int e = 1; e <= nst; ++e)
                if (s.age_base(e) >= a - kSameAge && s.age_base(e) <= a + kSameAge) {
                    li += sols[static_cast<std::size_t>(i - 1)](e + 1);
                    mi += s.solutions.element_mass_present(i, e);
                }
            s.solutions.light_history(i, j) =
                s.solutions.weight_sum(i) > 0.0 ? 100.0 * li / s.solutions.weight_sum(i) : 0.0;
            s.solutions.mass_history(i, j) = s.solutions.mass_sum(i) > 0.0 ? 100.0 * mi / s.solutions.mass_sum(i) : 0.0;
        }
        // Deviations of the histories over the solutions (divided by N).
        const auto all = [](int) { return true; };
        s.light_history_deviation(j) = ave_dev(
                                           N, [&](int i) { return s.solutions.light_history(i, j); }, all)
                                           .dev;
        s.mass_history_deviation(j) = ave_dev(
                                          N, [&](int i) { return s.solutions.mass_history(i, j); }, all)
                                          .dev;
    }

    // Ages to log10 (a non-positive age takes the smallest positive one).
    for (int j = 1; j <= na; ++j)
        s.distinct_log_ages(j) =
            s.distinct_log_ages(j) > 0.0 ? std::log10(s.distinct_log_ages(j)) : std::log10(s.youngest_age);

    // Sort every history by age. The key sort is a quicksort whose exchanges
    // depend on the keys only, so it is done once on the positions and the
    // same permutation is applied to every series.
    if (na >= 1) {
        std::vector<double> key(s.distinct_log_ages.begin(), s.distinct_log_ages.begin() + na), pos(una);
        for (int k = 1; k <= na; ++k) pos[static_cast<std::size_t>(k - 1)] = k;
        QuickNSort2(key, pos, 0);
        std::vector<int> perm(una);
        for (std::size_t k = 0; k < una; ++k) perm[k] = static_cast<int>(pos[k]);
        for (Mat1<double>* mat : {&s.solutions.light_history, &s.solutions.mass_history})
            for (int i = 1; i <= N; ++i)
                permute(
                    na, perm, [&](int k) { return (*mat)(i, k); }, [&](int k, double v) { (*mat)(i, k) = v; });
        for (Vec1<double>* v : {&s.best_light_history, &s.best_mass_history, &s.light_history_deviation,
                                &s.mass_history_deviation, &s.distinct_log_ages})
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
        if (s.log_base_ages(j) > 0.0) {
            lo = any ? std::min(lo, s.log_base_ages(j)) : s.log_base_ages(j);
            hi = any ? std::max(hi, s.log_base_ages(j)) : s.log_base_ages(j);
            any = true;
        }
    const double L = lo - 0.5, H = hi + 0.5;
    s.smoothing_points = any ? static_cast<int>(std::round((H - L) / kLogAgeStep)) + 1 : 0;
    const int nz = s.smoothing_points, np = nz + 2;
    const auto unp = static_cast<std::size_t>(np);
    s.solutions.smoothed_light_history.resize(static_cast<std::size_t>(N), unp, 0.0);
    s.solutions.smoothed_log_mass_history.resize(static_cast<std::size_t>(N), unp, 0.0);
    for (Vec1<double>* v : {&s.best_smoothed_light_history, &s.best_smoothed_log_mass_history, &s.smoothing_log_ages,
                            &s.smoothing_widths})
        v->assign(unp, 0.0);
    for (int k = 1; k <= nz; ++k)
        s.smoothing_log_ages(k) = L + kLogAgeStep * static_cast<double>(static_cast<float>(k - 1));
    for (int k = 1; k <= np; ++k) s.smoothing_widths(k) = 0.2;

    const Span1<const double> ages(s.distinct_log_ages.data(), una), grid(s.smoothing_log_ages.data(), unp),
        fw(s.smoothing_widths.data(), unp);
    std::vector<double> hist(una), out(unp);
    auto smooth_row = [&](Mat1<double>& from, Mat1<double>& to) {
        for (int i = 1; i <= N; ++i) {
            hist = row_of(from, i);
            smooth_sfhs(Span1<const double>(hist.data(), una), ages, Span1<double>(out.data(), unp), grid, fw, na, nz);
            set_row(to, i, out);
        }
    };
    if (nz >= 1) {
        smooth_sfhs(s.best_light_history, ages, s.best_smoothed_light_history, grid, fw, na, nz);
        smooth_row(s.solutions.light_history, s.solutions.smoothed_light_history);
        smooth_sfhs(s.best_mass_history, ages, s.best_smoothed_log_mass_history, grid, fw, na, nz);
        smooth_row(s.solutions.mass_history, s.solutions.smoothed_log_mass_history);

        // One point more at each end, 0 in every series.
        auto shift = [np](auto get, auto set) {
            for (int k = np; k >= 2; --k) set(k, get(k - 1));
            set(1, 0.0);
        };
        for (Vec1<double>* v :
             {&s.best_smoothed_light_history, &s.best_smoothed_log_mass_history, &s.smoothing_log_ages})
            shift([&](int k) { return (*v)(k); }, [&](int k, double val) { (*v)(k) = val; });
        for (Mat1<double>* mat : {&s.solutions.smoothed_light_history, &s.solutions.smoothed_log_mass_history})
            for (int i = 1; i <= N; ++i)
                shift([&](int k) { return (*mat)(i, k); }, [&](int k, double val) { (*mat)(i, k) = val; });
        s.smoothing_log_ages(1) = L - kLogAgeStep;
        s.smoothing_log_ages(np) = s.smoothing_log_ages(np - 1) + kLogAgeStep;
    }

    // Cumulative mass assembly from the oldest age down, normalised to its
    // total (a row whose total is 0 stays 0), and the half-mass age.
    s.best_mass_assembly.assign(unp, 0.0);
    s.solutions.mass_assembly.resize(static_cast<std::size_t>(N), unp, 0.0);
    std::vector<double> age_help(unp, 0.0);
    auto assemble = [&](auto series, auto put) {
        // Points from the oldest grid age down; the grid ascends, so the sum
        // over logsages >= t_p is a running sum from the top.
        double run = 0.0;
        int top = np;
        for (int p = 1; p <= np; ++p) {
            const double t = s.smoothing_log_ages(np + 1 - p);
            while (top >= 1 && s.smoothing_log_ages(top) >= t) run += series(top--);
            put(p, run);
        }
    };
    if (nz >= 1) {
        for (int i = 1; i <= N; ++i) {
            assemble([&](int k) { return s.solutions.smoothed_log_mass_history(i, k); },
                     [&](int p, double v) { s.solutions.mass_assembly(i, p) = v; });
            const double total = s.solutions.mass_assembly(i, np);
            if (total != 0.0)
                for (int p = 1; p <= np; ++p) s.solutions.mass_assembly(i, p) /= total;
        }
        assemble([&](int k) { return s.best_smoothed_log_mass_history(k); },
                 [&](int p, double v) { s.best_mass_assembly(p) = v; });
        for (int p = 1; p <= np; ++p)
            age_help[static_cast<std::size_t>(p - 1)] = s.smoothing_log_ages(np) - s.smoothing_log_ages(np + 1 - p);
    }
    const double total = s.best_mass_assembly(np);
    if (nz >= 1 && total != 0.0) {
        for (int p = 1; p <= np; ++p) s.best_mass_assembly(p) /= total;
        // The interpolation takes the index of the last point of its tables.
        s.log_half_mass_age = SPLINE1_Deg(np - 1, s.best_mass_assembly.span(), age_help, kHalfMass, 0);
        s.log_half_mass_age = s.smoothing_log_ages(np) - s.log_half_mass_age;
    } else {
        s.log_half_mass_age = kStatsMissing;
    }

    // Smoothed mass histories to log10; the ends and every non-positive value -1000.
    auto to_log = [](double v) { return v > 0.0 ? std::log10(v) : kStatsNoLogMass; };
    for (int i = 1; i <= N; ++i) {
        s.solutions.smoothed_log_mass_history(i, 1) = kStatsNoLogMass;
        s.solutions.smoothed_log_mass_history(i, np) = kStatsNoLogMass;
        for (int k = 1; k <= np; ++k)
            s.solutions.smoothed_log_mass_history(i, k) = to_log(s.solutions.smoothed_log_mass_history(i, k));
    }
    s.best_smoothed_log_mass_history(1) = kStatsNoLogMass;
    s.best_smoothed_log_mass_history(np) = kStatsNoLogMass;
    for (int k = 1; k <= np; ++k) s.best_smoothed_log_mass_history(k) = to_log(s.best_smoothed_log_mass_history(k));
}

}  // namespace vesk::stats
