// The population and star-formation-history panels of the result page: the
// light fractions against the base ages, the mass fractions on a
// logarithmic scale, the strip of base-age marks and the metallicity legend.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/run_state.h"
#include "run/page.h"
#include "run/page_text.h"
#include "run/page_util.h"

namespace vesk {

using page::f;
using page::floats;

namespace {

// Tolerance in log age, so that a base age equal to a distinct age up to rounding still falls into
// its bin.
constexpr double kBinEps = 1.0e-6;

// The metallicity of block m: that of the block's last element.
double block_metallicity(int m) {
    // Blocks lie one after another in the base, so the running sum of their sizes is the index of
    // the last element: with sizes 15 and 15, block 2 reads met_base(30). An index outside
    // met_base gives 0.
    int k = 0;
    for (int b = 1; b <= m; ++b) k += mv.numbages(b);
    return k >= 1 && k <= mv.met_base.size() ? mv.met_base(k) : 0.0;
}

// The largest of n values, those that are not finite left out (they would
// make a panel without a window); 0 when none is finite.
double largest_finite(const double* v, std::size_t n) {
    bool any = false;
    double big = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        if (!std::isfinite(v[k])) continue;
        // The first finite value is taken as it is, so a set of negative values keeps its own
        // maximum instead of the starting 0.
        big = any ? std::max(big, v[k]) : v[k];
        any = true;
    }
    return big;
}

void bar(draw::Canvas& c, int i, double y1, double y2) {
    const double t = mv.distinct_log_ages(i);
    const double h = bar_half_width(mv.distinct_log_ages, mv.distinct_age_count, i);
    // An age that is not positive collapses to a rectangle of zero width at 0 instead of being
    // skipped.
    const double a = t <= 0.0 ? 0.0 : t - h, b = t <= 0.0 ? 0.0 : t + h;
    c.rect(f(a), f(b), f(y1), f(y2));
}

// The smoothed history of the best solution: filled, then outlined.
void smoothed_history(draw::Canvas& c, const Vec1<double>& history) {
    // Cut to the shortest vector, so x and y have the same length and neither is read past its
    // end. The fill goes first because it would cover the outline.
    const int npts = std::min({mv.smoothing_points + 2, mv.smoothing_log_ages.size(), history.size()});
    const std::vector<float> x = floats(mv.smoothing_log_ages, 1, npts), y = floats(history, 1, npts);
    c.slw(1);
    c.sci(104);
    c.sfs(1);
    c.poly(x, y);
    c.sci(23);
    c.line(x, y);
}

// The 3-sigma error bars of the light fractions of the best solution
// (stopping at 0).
void light_error_bars(draw::Canvas& c) {
    const int n = mv.distinct_age_count;
    std::vector<float> lo, hi;
    for (int i = 1; i <= n; ++i) {
        // A fraction of 4 with deviation 2 gives a bar from 0 to 10, not from -2.
        lo.push_back(f(std::max(mv.best_light_history(i) - 3.0 * mv.light_history_deviation(i), 0.0)));
        hi.push_back(f(mv.best_light_history(i) + 3.0 * mv.light_history_deviation(i)));
    }
    c.erry(floats(mv.distinct_log_ages, 1, n), lo, hi, 1.0f);
}

// A dot at each light fraction of the best solution.
void light_dots(draw::Canvas& c) {
    c.pt(floats(mv.distinct_log_ages, 1, mv.distinct_age_count),
         floats(mv.best_light_history, 1, mv.distinct_age_count), -1);
}

// The bars of the best solution stacked by metallicity block: `weight` is
// the light (exploded(j + 1)) or mass (msingvec(j)) of base element j.
template <class Weight, class Edges>
void stacked_bars(draw::Canvas& c, bool light, Weight weight, Edges edges) {
    // low and upp are running totals per age that last over all blocks, so each block starts where
    // the one before it ended: weights 3 and then 2 give segments 0 .. 3 and 3 .. 5. They stay in
    // the units of `weight`; `edges` turns them into panel coordinates, which lets the light and
    // mass panels share the loop.
    const int n = mv.distinct_age_count;
    Vec1<double> low(static_cast<std::size_t>(n), 0.0), upp(static_cast<std::size_t>(n), 0.0);
    for (int m = 1; m <= mv.num_mets; ++m) {
        for (int i = 1; i <= n; ++i) {
            double lo = 0.0, hi = 0.0;
            age_bin(i, light, lo, hi);
            double sum = 0.0;
            for (int j = 1; j <= mv.stellar_count; ++j)
                if (in_metallicity_block(j, m) && mv.log_base_ages(j) >= lo && mv.log_base_ages(j) <= hi)
                    sum += weight(j);
            // low must take the old total before the sum is added.
            low(i) = upp(i);
            upp(i) += sum;
            c.sci(block_colour(m));
            double y1 = 0.0, y2 = 0.0;
            edges(low(i), upp(i), y1, y2);
            bar(c, i, y1, y2);
        }
    }
}

}  // namespace

double bar_half_width(Span1<const double> aux, int n, int i) {
    const double t = aux(i);
    if (t <= 0.0) return 0.0;
    double h = 0.0;
    if (n >= 2) {
        double left = 0.0, right = 0.0;
        // The first and last age have one neighbour only, whose distance then stands for both
        // sides.
        if (i == 1) {
            left = right = aux(2) - t;
        } else if (i == n) {
            left = right = t - aux(i - 1);
        } else {
            right = aux(i + 1) - t;
            left = t - aux(i - 1);
        }
        // Half the distance to the nearer neighbour keeps adjacent bars from overlapping. For ages
        // 8.00, 8.03, 8.10 the middle bar gets 0.015.
        h = 0.5 * std::min(std::fabs(left), std::fabs(right));
    }
    // 0.025 is the cap, and also the width for a single age or for two equal ages, where h is
    // still 0. In the example above the last age would get 0.035 and is cut to 0.025.
    if (h > 0.025 || h <= 0.0) h = 0.025;
    return h;
}

bool in_metallicity_block(int j, int m) {
    // Both values are divided by 0.02 and may differ by 0.01 after that, which is 0.0002 in
    // met_base itself. An element within reach of two blocks would be counted in both.
    const double z = block_metallicity(m) / 0.02;
    const double zj = mv.met_base(j) / 0.02;
    return z - 0.01 <= zj && zj <= z + 0.01;
}

void age_bin(int i, bool light, double& lo, double& hi) {
    const int n = mv.distinct_age_count;
    lo = mv.distinct_log_ages(i) - kBinEps;
    hi = mv.distinct_log_ages(i) + kBinEps;
    // The mass bins keep the narrow width. In the light panel the first and last bin reach 1.0
    // further out, so base ages beyond the distinct ones still add to a bar: a first age of 6.0
    // with the same first base age gives 5.0 .. 6.000001. With a single age both ends widen.
    if (!light) return;
    if (i == 1)
        lo = std::min(mv.stellar_count >= 1 ? mv.log_base_ages(1) : mv.distinct_log_ages(1), mv.distinct_log_ages(1)) -
             1.0;
    if (i == n)
        hi = std::max(mv.distinct_log_ages(n),
                      mv.stellar_count >= 1 ? mv.log_base_ages(mv.stellar_count) : mv.distinct_log_ages(n)) +
             1.0;
}

// Works by overdrawing: each panel sets its viewport and window, fills its background, then adds
// history, plain bars, stacked bars and the frame, so moving a step changes what stays visible.
void population_panels(draw::Canvas& c, const PageFrame& fr) {
    const PageSettings& s = fr.set;
    const int n = mv.distinct_age_count;
    const float a1 = f(fr.agepmin), a2 = f(fr.agepmax);
    auto vline = [&](double x, double y1, double y2) {
        c.line(std::vector<float>{f(x), f(x)}, std::vector<float>{f(y1), f(y2)});
    };

    // 1: the strip of base-age marks
    if (s.mp2_mode(2) == 1) {
        c.vport(0.74f, 0.995f, 0.68f, 0.70f);
        c.swin(a1, a2, 0.0f, 1.0f);
        c.sci(22);
        c.rect(a1, a2, 0.0f, 1.0f);
        c.sci(28);
        c.slw(2);
        for (int i = 1; i <= mv.stellar_count; ++i) vline(mv.log_base_ages(i), 0.0, 1.0);
        c.slw(1);
    }

    // 2: the light panel; a panel without light spans 0 .. 1
    const double big = largest_finite(mv.solutions.light_history.data(), mv.solutions.light_history.count());
    const double dev =
        largest_finite(mv.light_history_deviation.data(), static_cast<std::size_t>(mv.light_history_deviation.size()));
    // A largest fraction of 40 with a largest deviation of 5 gives lb = -4 and lt = (40 + 15) *
    // 1.05 = 57.75. When both are 0 the two limits coincide, and the window falls back to 0 .. 1.
    double lb = -0.1 * std::fabs(big), lt = (std::fabs(big) + 3.0 * std::fabs(dev)) * 1.05;
    if (!(lt > lb)) {
        lb = 0.0;
        lt = 1.0;
    }
    c.vport(0.74f, 0.995f, 0.70f, 0.95f);
    c.swin(a1, a2, f(lb), f(lt));
    c.sci(22);
    c.rect(a1, a2, f(lb), f(lt));
    if (s.mp2_mode(2) == 2) {
        c.sci(28);
        c.slw(1);
        for (int i = 1; i <= mv.stellar_count; ++i) vline(mv.log_base_ages(i), 0.0, lt);
        c.slw(1);
    }
    // 3: the smoothed light history
    if (s.isfhvesk == 1) smoothed_history(c, mv.best_smoothed_light_history);
    // 4: the bars
    c.slw(8);
    for (int i = 1; i <= n; ++i) {
        c.sci(26);
        // Modes 1 and 3 draw the best solution, mode 2 lays the bars of the individual solutions
        // over each other, and mode 3 adds error bars afterwards.
        if (s.mp2_mode(1) == 1 || s.mp2_mode(1) == 3) {
            bar(c, i, 0.0, mv.best_light_history(i));
        } else if (s.mp2_mode(1) == 2) {
            for (int j = 1; j <= std::min(mv.nindivid, mv.solutions.light_history.rows()); ++j)
                bar(c, i, 0.0, mv.solutions.light_history(j, i));
        }
    }
    // 5: error bars
    if (s.mp2_mode(1) == 3) {
        c.sci(106);
        light_error_bars(c);
        c.sci(100);
        light_dots(c);
    }
    c.slw(1);
    // 6: the bars stacked by metallicity
    if (s.icolourz == 1) {
        c.slw(8);
        c.sch(0.65f);
        // Guards the division below; without a positive sum the plain bars stay as they are.
        if (mv.best_weight_sum > 0.0) {
            stacked_bars(
                c, true, [](int j) { return mv.exploded(j + 1); },
                [](double lo, double up, double& y1, double& y2) {
                    y1 = 100.0 * lo / mv.best_weight_sum;
                    y2 = 100.0 * up / mv.best_weight_sum;
                });
        }
        if (s.mp2_mode(1) == 3) {  // dots and error bars again, over the stacked bars
            c.slw(2);
            c.sci(100);
            light_dots(c);
            c.slw(1);
            c.sci(106);
            light_error_bars(c);
            c.sci(100);
            c.slw(1);
        }
        c.slw(1);
    }
    // 7: frame of the light panel
    c.sci(100);
    c.sch(0.6f);
    c.scf(2);
    c.slw(1);
    // The labelled step is a tenth of the height rounded to a whole number, 6 for a window of -4
    // .. 57.75. For 0 .. 1 it rounds to 0, which leaves the step to the library.
    c.box("BCTS", 1.0f, 10, "BCTSNV", f(std::round((lt - lb) / 10.0)), 2);
    const long long lbd = static_cast<long long>(std::trunc(pagetext::shown(mv.lbd_norm)));
    c.label(" ", "L (%) @ " + pagetext::value_i(lbd) + " \\A", " ");

    // 8: the metallicity legend
    if (s.icolourz == 1) {
        c.vport(0.74f, 0.995f, 0.95f, 0.98f);
        c.swin(0.0f, 1.0f, 0.0f, 1.0f);
        c.slw(1);
        c.sch(0.45f);
        for (int m = 1; m <= mv.num_mets; ++m) {
            c.sci(block_colour(m));
            c.ptxt(f(0.12 * (m - 1)), 0.75f, 0.0f, 0.0f, pagetext::value(block_metallicity(m) / 0.02, 25, 3));
        }
        c.sch(0.65f);
        c.slw(1);
    }

    // 9: the mass panel; its top from the largest mass fraction, -2 .. 2 without mass
    const double mbig = largest_finite(mv.solutions.mass_history.data(), mv.solutions.mass_history.count());
    // The axis is in log10 of the percentage, with its floor at -2. A largest fraction of 100
    // gives 1.3 * 2 = 2.6; one of 0.02 gives about -2.2, below the floor, so top returns to 2.
    double top = mbig > 0.0 ? 1.3 * std::log10(mbig) : 2.0;
    if (top <= -2.0) top = 2.0;
    c.vport(0.74f, 0.995f, 0.43f, 0.68f);
    c.slw(1);
    c.swin(a1, a2, -2.0f, f(top));
    c.sci(22);
    c.rect(a1, a2, -2.0f, f(top));
    if (s.isfhvesk == 1) {
        smoothed_history(c, mv.best_smoothed_log_mass_history);
        c.slw(1);
    }
    // 10: the bars
    c.slw(8);
    for (int i = 1; i <= n; ++i) {
        // Grey when the coloured stack will be drawn over these bars, colour 33 when they are the
        // final ones.
        c.sci(s.icolourz == 1 ? 26 : 33);
        // -1000 stands for the logarithm of zero: far below the floor of -2, so the bar runs down
        // to the edge of the panel. Fractions that are not positive have no logarithm and get no
        // bar.
        if (mv.best_mass_history(i) > 0.0) bar(c, i, -1000.0, std::log10(mv.best_mass_history(i)));
        if (s.mp2_mode(1) == 2) {
            for (int j = 1; j <= std::min(mv.nindivid, mv.solutions.mass_history.rows()); ++j)
                if (mv.solutions.mass_history(j, i) > 0.0)
                    bar(c, i, -1000.0, std::log10(mv.solutions.mass_history(j, i)));
        }
    }
    // 11: the bars stacked by metallicity, with their error bars
    if (s.icolourz == 1) {
        if (mv.best_mass_sum > 0.0) {
            stacked_bars(
                c, false, [](int j) { return mv.best_element_mass_present(j); },
                [](double lo, double up, double& y1, double& y2) {
                    // Shares are added first and the logarithm taken afterwards, so segment
                    // heights are not proportional to mass: a block from 0 to 1 % spans -1000 ..
                    // 0, and the next one up to 10 % spans 0 .. 1.
                    const double a = 100.0 * lo / mv.best_mass_sum, b = 100.0 * up / mv.best_mass_sum;
                    y1 = a > 0.0 ? std::log10(a) : -1000.0;
                    y2 = b > 0.0 ? std::log10(b) : -1000.0;
                });
        }
        if (s.mp2_mode(1) == 3) {
            c.sci(100);
            c.slw(2);
            // Three deviations can exceed the fraction itself; the lower end then goes to -1000
            // and the error bar leaves through the bottom of the panel.
            auto lg = [](double v) { return v > 0.0 ? std::log10(v) : -1000.0; };
            std::vector<float> ave, lo, hi;
            for (int i = 1; i <= n; ++i) {
                ave.push_back(f(lg(mv.best_mass_history(i))));
                lo.push_back(f(lg(mv.best_mass_history(i) - 3.0 * mv.mass_history_deviation(i))));
                hi.push_back(f(lg(mv.best_mass_history(i) + 3.0 * mv.mass_history_deviation(i))));
            }
            const std::vector<float> x = floats(mv.distinct_log_ages, 1, n);
            c.slw(1);
            c.sci(106);
            c.erry(x, lo, hi, 1.0f);
            c.sci(100);
            c.pt(x, ave, -1);
            c.slw(1);
        }
    }
    // 12: the half-mass age
    c.slw(3);
    c.sci(100);
    // The arrow points down from near the top at the half-mass age; with top = 2.6 it runs from
    // 2.47 to 1.82.
    c.arro(f(mv.log_half_mass_age), f(0.95 * top), f(mv.log_half_mass_age), f(0.7 * top));
    c.slw(1);
    c.sci(100);
    // 13: frame of the mass panel
    c.box("BCTSN", 1.0f, 10, "BCTSLNV", 20.0f, 2);
    c.label("log (t [yr])", "M (%)", " ");
    // 14: the half-mass age in words
    c.sch(0.45f);
    // The text is placed in 0 .. 1 coordinates. This has to follow the frame and the arrow, which
    // need the log-age window.
    c.swin(0.0f, 1.0f, 0.0f, 1.0f);
    // From log age 8.0 on the text starts at the left, below that further right, so it tends to
    // stay clear of the arrow.
    c.ptxt(mv.log_half_mass_age >= 8.0 ? 0.1f : 0.6f, 0.9f, 0.0f, 0.0f,
           "log \\(2620)\\d1/2\\u \\(2726) " + pagetext::value(mv.log_half_mass_age, 10, 3));
    c.slw(1);
    c.sch(0.65f);
}

}  // namespace vesk
