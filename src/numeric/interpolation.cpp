/*
 * Reads one value off a table at a given abscissa: twice by straight lines, once by an Akima
 * cubic, once by a Lagrange polynomial through a window of points. Each routine cuts the caller's
 * count to the table lengths, finds the interval around the abscissa and evaluates there, relying
 * on increasing abscissas. Refusals give 0, with a message only when verbose is 1. LINEAR1_Deg
 * alone keeps state between calls, the interval where its next search starts.
 */
#include "numeric/interpolation.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"

namespace vesk {

namespace {

// The interval of the last successful LINEAR1_Deg call, shared by every
// caller: it only shortens the next search, never changes a result.
int g_linear_kept = 1;

// A negative n passes through; the callers' minimum-count tests catch it.
int clamp_count(int n, int a, int b) { return std::min({n, a, b}); }

}  // namespace

int linear1_kept_index() { return g_linear_kept; }

// Searches outward from the kept interval, so a run of nearby abscissas costs a few comparisons
// each. A refused lookup does not store a new interval.
void LINEAR1_Deg(double nx_value, double& ny_value, Span1<const double> xold_vec, Span1<const double> yold_vec,
                 int n, int& ilastval, int verbose) {
    const Span1<const double> X = xold_vec, Y = yold_vec;
    const bool echo = verbose == 1;

    // An ilastval below 1 restarts at the table head; any other value means go on from the shared
    // interval, whatever its number. The caller gets back the interval kept before this search,
    // not the one found below.
    if (ilastval < 1) g_linear_kept = 1;
    ilastval = g_linear_kept;

    n = clamp_count(n, xold_vec.size(), yold_vec.size());
    if (n < 2) {
        // No interval to interpolate in.
        ny_value = 0.0;
        if (echo)
            problem_terminal(Banner::BAS,
                             {"[LINEAR1_Deg] Out of allowed range @@@", "[LINEAR1_Deg] LINEAR1_Deg set = 0.0 @@"});
        return;
    }
    // The kept interval may come from a longer table: with 9 kept and n = 5 it becomes 4, so X(k +
    // 1) exists.
    if (g_linear_kept >= n) g_linear_kept = n - 1;
    const int k = g_linear_kept;

    int L = 0;  // 0: below the table, -1: above it
    if (nx_value <= X(k + 1)) {
        if (nx_value == X(k + 1)) {
            // A hit on a tabulated point starts the interval there (f = 0). No interval starts at
            // the last point, so there L = n - 1 and f = 1.
            L = (k + 1 == n) ? n - 1 : k + 1;
        } else {
            for (int i = k; i >= 1; --i) {
                if (X(i) <= nx_value) {
                    L = i;
                    break;
                }
            }
        }
    } else {
        // Stays -1 above the table, and for a NaN, which fails every comparison.
        L = -1;
        for (int i = k + 2; i <= n; ++i) {
            if (nx_value <= X(i)) {
                L = i - 1;
                break;
            }
        }
    }

    if (L < 1) {
        ny_value = 0.0;
        if (echo) {
            std::string detail = L == 0 ? "[LINEAR1_Deg] " + ff::tE(nx_value, 25, 4) + " LT " + ff::tE(X(1), 25, 4)
                                        : "[LINEAR1_Deg] " + ff::tE(X(n), 25, 4) + " LT " + ff::tE(nx_value, 25, 4);
            problem_terminal(Banner::BAS, {"[LINEAR1_Deg] Out of allowed range @@@", detail,
                                           "[LINEAR1_Deg] LINEAR1_Deg set = 0.0 @@"});
        }
        return;
    }

    // Between (10, 2) and (14, 6), nx_value = 11 gives f = 0.25 and 0.75 * 2 + 0.25 * 6 = 3.
    const double f = (nx_value - X(L)) / (X(L + 1) - X(L));
    ny_value = (1.0 - f) * Y(L) + f * Y(L + 1);
    g_linear_kept = L;
    if (echo) {
        echo_tag("[LINEAR1_Deg]");
        say4("... nx_value: " + ff::tF(nx_value, 25, 4) + " ==> ny_value: " + ff::tF(ny_value, 25, 4));
        echo_kv("ilastnum", ff::tI(g_linear_kept));
        echo_kv("ilastval", ff::tI(ilastval));
        echo_tag("[LINEAR1_Deg]");
    }
}

// Linear interpolation despite the name, with entries numbered from 0. An abscissa above the table
// is refused; one below it is extrapolated from the first interval.
double SPLINE1_Deg(int n, std::span<const double> t, std::span<const double> y, double x, int verbose) {
    const bool echo = verbose == 1;
    // The table runs from index 0 to n: n + 1 points.
    const long long avail = static_cast<long long>(std::min(t.size(), y.size())) - 1;
    // avail is signed, so an empty table gives -1 and is refused below instead of wrapping to a
    // huge count.
    if (n > avail) n = static_cast<int>(avail);
    auto refuse = [&]() {
        if (echo)
            problem_terminal(Banner::BAS,
                             {"[SPLINE1_Deg] Out of allowed range @@@", "[SPLINE1_Deg] SPLINE1_Deg set = 0.0 @@"});
        return 0.0;
    };
    if (n < 1) return refuse();

    // No entry at or above x means x lies past the table or is NaN.
    int count = 0;
    for (int i = 0; i <= n; ++i)
        if (t[static_cast<std::size_t>(i)] >= x) ++count;
    if (count == 0) return refuse();

    int L = 0;
    // Starting at n - 1 keeps l + 1 inside the table even for x = t[n]; L stays 0 when no entry
    // from 1 up is at or below x.
    for (int i = n - 1; i >= 1; --i) {
        if (t[static_cast<std::size_t>(i)] <= x) {
            L = i;
            break;
        }
    }
    const auto l = static_cast<std::size_t>(L);
    const double result = y[l] + (y[l + 1] - y[l]) * (x - t[l]) / (t[l + 1] - t[l]);
    if (echo) {
        echo_tag("[SPLINE1_Deg]");
        say4("... x: " + ff::tE(x, 25, 8) + " ==> y: " + ff::tE(result, 25, 8));
        echo_tag("[SPLINE1_Deg]");
    }
    return result;
}

// Accepts X(1) <= New_xval < X(n), except an abscissa of exactly 0. status is 1 on success and 0
// on refusal, which tells a refusal from a genuine zero.
void AkimaInterp(int n, double New_xval, double& New_yval, Span1<const double> oxvector,
                 Span1<const double> oyvector, int& status, int verbose) {
    const bool echo = verbose == 1;
    n = clamp_count(n, oxvector.size(), oyvector.size());
    const Span1<const double> X = oxvector, Y = oyvector;

    status = 1;
    New_yval = 0.0;
    if (n < 3) {
        // The end slopes need at least two intervals.
        status = 0;
        if (echo)
            problem_terminal(Banner::BAS,
                             {"[AkimaInterp] New_yval = 0.0 @@@@@@@@@", "[AkimaInterp] AkimaInterp set = 0.0 @@"});
        return;
    }
    if (New_xval == 0.0) {
        status = 0;
        if (echo)
            problem_terminal(Banner::BAS,
                             {"[AkimaInterp] New_yval = 0.0 @@@@@@@@@", "[AkimaInterp] AkimaInterp set = 0.0 @@"});
        return;
    }
    if (New_xval < X(1)) {
        status = 0;
        if (echo)
            problem_terminal(Banner::BAS, {"[AkimaInterp] New_yval = 0.0 @@@@@@@@@", "[AkimaInterp] No Borders left @@@@@@@@",
                                           "... New_xval: " + ff::tF(New_xval, 25, 5),
                                           "... Oxvector: " + ff::tF(X(2), 25, 5)});
        return;
    }
    if (!(New_xval < X(n))) {  // also refuses a NaN abscissa
        status = 0;
        if (echo)
            problem_terminal(Banner::BAS, {"[AkimaInterp] New_yval = 0.0 @@@@@@@@@", "[AkimaInterp] No Borders right @@@@@@@",
                                           "... New_xval: " + ff::tF(New_xval, 25, 5),
                                           "... Oxvector: " + ff::tF(X(n - 2), 25, 5)});
        return;
    }

    // Interval slopes m(k) for k = 1 .. n-1, extended linearly by two places
    // at each end. Only the five slopes around the chosen interval are
    // needed, so they are formed on demand: a call costs O(log n).
    auto S = [&](int k) { return (Y(k + 1) - Y(k)) / (X(k + 1) - X(k)); };
    // deriv asks for k from -1 to n + 1. With S(1) = 1 and S(2) = 3 the extension gives M(0) = -1
    // and M(-1) = -3, continuing the step of 2.
    auto M = [&](int k) -> double {
        if (k >= 1 && k <= n - 1) return S(k);
        if (k == 0) return 2.0 * S(1) - S(2);
        if (k == -1) return 2.0 * (2.0 * S(1) - S(2)) - S(1);
        const double mn = 2.0 * S(n - 1) - S(n - 2);
        if (k == n) return mn;
        return 2.0 * mn - S(n - 1);  // k == n + 1
    };
    // Each side's slope is weighted by the slope change on the other side, so the straighter side
    // wins: slopes 1, 1, 4, 5 give a = 1, b = 0 and a derivative of 1. When both changes are 0 the
    // mean avoids 0 / 0.
    auto deriv = [&](int i) {
        const double a = std::fabs(M(i + 1) - M(i));
        const double b = std::fabs(M(i - 1) - M(i - 2));
        if (a + b > 0.0) return (a * M(i - 1) + b * M(i)) / (a + b);
        return (M(i - 1) + M(i)) / 2.0;
    };

    // L = 1 up to x(2); else the first i >= 3 with abscissa <= x(i), less one.
    int L = 1;
    if (New_xval > X(2)) {
        const auto first = oxvector.begin() + 2;
        const auto last = oxvector.begin() + n;
        const auto it = std::lower_bound(first, last, New_xval);
        L = static_cast<int>(it - oxvector.begin());  // (index of x(i)) = i - 1
        L = std::min(L, n - 1);                         // a table out of order
    }
    const double dL = deriv(L);
    const double dR = deriv(L + 1);
    const double h = New_xval - X(L);
    const double D = X(L + 1) - X(L);
    const double m = M(L);
    // The cubic meets Y(L) and Y(L + 1) with slopes dL and dR. Neighbouring intervals use the same
    // derivative at their shared point, so the curve joins without a kink.
    New_yval = Y(L) + dL * h + (3.0 * m - 2.0 * dL - dR) * h * h / D + (dL + dR - 2.0 * m) * h * h * h / (D * D);
}

// Np_order is the number of points used, so the degree is one less. The cap of 50 is written back
// to the caller, even if the abscissa is then refused.
double LagrangeInt(double x, Span1<const double> xv, Span1<const double> yv, int n, int& Np_order,
                   int verbose) {
    const bool echo = verbose == 1;
    const Span1<const double> X = xv, Y = yv;

    if (Np_order > 50) {
        if (echo)
            problem_terminal(Banner::BAS,
                             {"[LagrangeInt] Np_order is too high @@@", "[LagrangeInt] Np_order set = 50 @@@@@@"});
        Np_order = 50;
    }
    n = clamp_count(n, xv.size(), yv.size());
    auto refuse = [&]() {
        if (echo)
            problem_terminal(Banner::BAS,
                             {"[LagrangeInt] Out of allowed range @@@", "[LagrangeInt] LagrangeInt set = ZERO @"});
        return 0.0;
    };
    // A window needs Np_order points of the table.
    if (n < 2 || n < Np_order) return refuse();
    // Both end points are refused too, as is NaN. This gives the bisection its invariant X(lower)
    // <= x < X(upper).
    if (!(x > X(1) && x < X(n))) return refuse();
    if (Np_order <= 0) return 0.0;

    int lower = 1, upper = n;
    while (lower + 1 < upper) {
        const int middle = (lower + upper) / 2;
        if (X(middle) > x)
            upper = middle;
        else
            lower = middle;
    }
    // Centres the window on the interval: lower = 5 with 4 points gives 4 to 7. Near an end it is
    // shifted, not shortened: for n = 10 and lower = 9, 8 to 11 becomes 7 to 10. n >= Np_order
    // keeps first at 1 or more.
    int first = lower + 1 - Np_order / 2;
    if (first < 1) first = 1;
    int last = first + Np_order - 1;
    if (last > n) {
        first = n - Np_order + 1;
        last = n;
    }

    double result = 0.0;
    // Each term equals Y(i) at its own point and 0 at the window's other points, so tabulated
    // values are reproduced. Abscissas in the window must differ, or the division is by zero.
    for (int i = first; i <= last; ++i) {
        double term = Y(i);
        for (int k = first; k <= last; ++k) {
            if (k == i) continue;
            term = term * (x - X(k));
            term = term / (X(i) - X(k));
        }
        result += term;
    }
    return result;
}

}  // namespace vesk
