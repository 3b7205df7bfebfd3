/*
 * Evaluates dust-extinction curves, normalised to the V band, from closed formulas and from
 * interpolated tables. The LawOPT functions first check that the wavelength lies in their range
 * and hand a failure to law_fails, which logs it, lowers the flag and supplies the 0 they return.
 * The five hz curves instead run on as straight lines beyond their data, so they have no range
 * failure of their own. hznrredspec applies them to fluxes, and hznr_lawopt gets a single law
 * value by sending a unit flux through it. The flag is lowered here but not raised, so a caller
 * has to set it beforehand.
 */
#include "nebular/extinction_laws.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/text.h"

namespace vesk {
namespace {

// 2.659/4.05: the starburst curve k = 2.659·P(x) + 4.05 divided by R_V = 4.05.
constexpr double kCalScale = 0.6565432098765432;

// Close to 1 at V, as the normalisation requires: at 5500 Å x = 1.818, the bracket is -0.0008 and
// the result 0.9995.
double cal_ultraviolet(double x) { return 1.0 + kCalScale * (-2.156 + 1.509 * x - 0.198 * x * x + 0.011 * x * x * x); }
// Does not meet the ultraviolet polynomial exactly at 6300 Å (0.8646 here, 0.8584 there), so it
// matters which branch a caller gives that wavelength to.
double cal_infrared(double x) { return 1.0 + kCalScale * (-1.857 + 1.04 * x); }

// A failing law: its block in the log, flag 0, value 0.
double law_fails(const std::string& logfile, int& flag, const std::vector<std::string>& lines) {
    log_problem(logfile, Banner::FIT, lines);
    flag = 0;
    return 0.0;
}

// Straight line through (xa, ya) and (xb, yb), evaluated at x.
double line_through(double x, double xa, double ya, double xb, double yb) {
    // x may lie outside xa .. xb, which the curves use to continue a table's end segment. xa and
    // xb must differ.
    return ya + (yb - ya) * (x - xa) / (xb - xa);
}

// Linear interpolation in a table of increasing nodes, x between the first
// and the last node. A value on a node takes the node's value.
double in_table(double x, std::span<const double> xs, std::span<const double> ys) {
    const std::size_t n = xs.size();
    std::size_t k = static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), x) - xs.begin());
    // upper_bound gives the first node above x, so the interval starts one before it. On the last
    // node it gives n, which the clamp turns into the last interval: with 29 nodes and x = 8.375,
    // 29 becomes 28 and k = 27. At least two nodes are needed.
    k = std::clamp<std::size_t>(k, 1, n - 1) - 1;  // interval k .. k+1 (zero-based)
    return line_through(x, xs[k], ys[k], xs[k + 1], ys[k + 1]);
}

// ---- Tables of gdnr_lawopt (A(λ)/A(V) on a common grid in x, μm^-1) ---------
constexpr std::array<double, 29> x_gordon = {0.455, 0.606, 0.8,   1.235, 1.538, 1.818, 2.273, 2.703, 3.375, 3.625,
                                             3.875, 4.125, 4.375, 4.625, 4.875, 5.125, 5.375, 5.625, 5.875, 6.125,
                                             6.375, 6.625, 6.875, 7.125, 7.375, 7.625, 7.875, 8.125, 8.375};
// Values pair by position with x_gordon, so the lengths must agree. The 1.0 in sixth place belongs
// to x = 1.818, about 5500 Å. The curve is not monotonic (0.169, then 0.131), so it cannot be
// inverted by a simple search.
constexpr std::array<double, 29> q_smcbar = {0.016, 0.169, 0.131, 0.567, 0.801, 1.0,   1.374, 1.672, 2.0,   2.22,
                                             2.428, 2.661, 2.947, 3.161, 3.293, 3.489, 3.637, 3.866, 4.013, 4.243,
                                             4.472, 4.776, 5.0,   5.272, 5.575, 5.795, 6.074, 6.297, 6.436};
constexpr std::array<double, 29> q_g_lmc2 = {0.101, 0.097, 0.299, 0.5004, 0.76,  1.0,   1.349, 1.665, 1.899, 2.067,
                                             2.249, 2.447, 2.777, 2.922,  2.921, 2.812, 2.805, 2.863, 2.932, 3.06,
                                             3.11,  3.299, 3.408, 3.515,  3.67,  3.862, 3.937, 4.055, 3.969};
constexpr std::array<double, 29> q_lmcave = {0.03,  0.186, 0.257, 0.4705, 0.7457, 1.0,   1.293, 1.518, 1.786, 1.969,
                                             2.149, 2.391, 2.771, 2.967,  2.846,  2.646, 2.565, 2.566, 2.598, 2.607,
                                             2.668, 2.787, 2.874, 2.983,  3.118,  3.231, 3.374, 3.366, 3.467};

// ---- Tables of hznrredspec --------------------------------------------------
// T1: A(λ)/A(V) at 20 nodes (Å).
constexpr std::array<double, 20> t1_lambda = {1000., 1110., 1250., 1430., 1670., 2000., 2220., 2500.,  2850.,  3330.,
                                              3650., 4000., 4400., 5000., 5530., 6700., 9000., 10000., 20000., 100000.};
constexpr std::array<double, 20> t1_q = {4.20, 3.70, 3.30, 3.00, 2.70, 2.80, 2.90, 2.30, 1.97, 1.69,
                                         1.58, 1.45, 1.32, 1.13, 1.00, 0.74, 0.46, 0.38, 0.11, 0.00};
// The curve of HZ3 above its ultraviolet part: its own node at 3330 Å, then
// T1 from 3650 Å to 20000 Å.
constexpr std::array<double, 10> hz3_lambda = {3330., 3650., 4000., 4400., 5000., 5530., 6700., 9000., 10000., 20000.};
// The first value sits near the end of the ultraviolet part, which gives about 1.686 at 3330 Å, so
// the step between the two is small.
constexpr std::array<double, 10> hz3_q = {1.682, 1.58, 1.45, 1.32, 1.13, 1.00, 0.74, 0.46, 0.38, 0.11};
// T4: colour excess E(λ-V)/E(B-V) at 30 nodes (Å).
constexpr std::array<double, 30> t4_lambda = {1275., 1330., 1385., 1435., 1490., 1545., 1595., 1647.,  1700.,  1755.,
                                              1810., 1860., 1910., 2000., 2115., 2220., 2335., 2445.,  2550.,  2665.,
                                              2778., 2890., 2995., 3105., 3704., 4255., 5291., 12500., 16500., 22000.};
// The excess is 0 at 5291 Å, which makes the law value 1 there, and 1 at 4255 Å. Negative entries
// in the infrared mean less extinction than at V.
constexpr std::array<double, 30> t4_e = {13.54, 12.52, 11.51, 10.80, 9.84, 9.28, 9.06, 8.49,  8.01,  7.71,
                                         7.17,  6.90,  6.76,  6.38,  5.85, 5.30, 4.53, 4.24,  3.91,  3.49,
                                         3.15,  3.00,  2.65,  2.29,  1.81, 1.00, 0.00, -2.02, -2.36, -2.47};

// The parameterised ultraviolet colour excess, with x0² and γ² given.
double uv_excess(double lambda, double x0sq, double gammasq, double c1, double c2, double c3, double c4) {
    const double x = 1.0 / (1.0e-4 * lambda);
    // d vanishes at x = x0, where the bump term peaks at c3/γ². With the constants of hz2_curve
    // that is x = 4.595 (about 2176 Å) and a height of 3.96/1.104601 = 3.585.
    const double d = x - x0sq / x;
    double f = 0.0;
    if (x >= 5.9) {
        const double z = x - 5.9;
        // The far-ultraviolet rise starts with value and slope 0 at x = 5.9 (about 1695 Å), so the
        // curve has no kink there.
        f = 0.539 * z * z + 0.0564 * z * z * z;
    }
    return c1 + c2 * x + c3 / (d * d + gammasq) + c4 * f;
}

double hz1_curve(double lambda) {
    // Carries the slope of the first two nodes on: at 912 Å the result is 4.20 + 0.50 · 88/110 =
    // 4.60.
    if (lambda <= 1000.0) return line_through(lambda, t1_lambda[0], t1_q[0], t1_lambda[1], t1_q[1]);
    if (lambda < 20000.0) return in_table(lambda, t1_lambda, t1_q);
    // The straight line through the last two nodes of T1, 0.11 at 20000 Å and 0 at 100000 Å. It
    // turns negative beyond that, which hznrredspec floors at 0.
    return 0.11 * (100000.0 - lambda) / 80000.0;
}

double hz2_curve(double lambda) {
    // This line passes through the ultraviolet formula's own values at 1100 and 1200 Å (8.3350 and
    // 6.9417), so the two parts meet at 1200 Å. A change to the constants of the next branch needs
    // a new intercept and slope here.
    if (lambda < 1200.0) return (8.33499791017333 - 0.013932794281801338 * (lambda - 1100.0)) / 3.1 + 1.0;
    if (lambda <= 3650.0) return uv_excess(lambda, 21.114025, 1.104601, -0.38, 0.74, 3.96, 0.26) / 3.1 + 1.0;
    // The subspan holds the nine nodes from 3650 to 20000 Å. At 3650 Å the ultraviolet branch
    // gives 1.581, against 1.58 in the table.
    if (lambda < 20000.0) return in_table(lambda, std::span(t1_lambda).subspan(10, 9), std::span(t1_q).subspan(10, 9));
    return hz1_curve(lambda);
}

double hz3_curve(double lambda) {
    // Built like the short-wavelength line of hz2_curve, from this curve's values at 1100 and 1200
    // Å (11.1158 and 8.8027), and tied to the constants below in the same way.
    if (lambda < 1200.0) return (11.115832388647693 - 0.023131157657513786 * (lambda - 1100.0)) / 3.1 + 1.0;
    if (lambda <= 3330.0) return uv_excess(lambda, 21.233664, 0.988036, -0.69, 0.89, 2.55, 0.50) / 3.1 + 1.0;
    if (lambda < 20000.0) return in_table(lambda, hz3_lambda, hz3_q);
    return hz1_curve(lambda);
}

double hz4_curve(double lambda) {
    double e;
    if (lambda <= 1275.0) {
        e = line_through(lambda, t4_lambda[0], t4_e[0], t4_lambda[1], t4_e[1]);
    } else if (lambda < 22000.0) {
        e = in_table(lambda, t4_lambda, t4_e);
    } else {
        // Falls by 2e-5 per Å, so the returned law value reaches 0 at 34500 Å and is negative
        // beyond.
        e = line_through(lambda, t4_lambda[28], t4_e[28], t4_lambda[29], t4_e[29]);
    }
    return e / 2.72 + 1.0;
}

// The branches are chosen on λ: 1200 Å and 6300 Å are w = 0.12 μm and 0.63 μm
// exactly, which 10^-4·λ need not be in floating point.
double hz5_curve(double lambda) {
    const double w = 1.0e-4 * lambda;
    const double x = 1.0 / w;
    double k;
    if (lambda < 1200.0) {
        // The chord of the next branch between 1100 and 1200 Å; both give k = 12.1194 at 1200 Å.
        k = 13.25813897520661 - 0.0113876334557699 * (lambda - 1100.0);
    } else if (lambda < 6300.0) {
        k = 2.659 * (-2.156 + 1.509 * x - 0.198 * x * x + 0.011 * x * x * x) + 4.05;
    } else if (lambda <= 22000.0) {
        k = 2.659 * (-1.857 + 1.04 * x) + 4.05;
    } else {
        // The chord of the infrared branch between 21900 and 22000 Å, where both give 0.3692. It
        // crosses 0 near 28433 Å.
        k = 0.37495846118721454 - 5.7396430053962e-05 * (lambda - 21900.0);
    }
    return k / 4.05;
}

double hz_curve(int law, double lambda) {
    switch (law) {
        case 1:
            return hz1_curve(lambda);
        case 2:
            return hz2_curve(lambda);
        case 3:
            return hz3_curve(lambda);
        case 4:
            return hz4_curve(lambda);
        // Stands for law 5: hznrredspec has refused numbers outside 1 .. 5 before it calls this.
        default:
            return hz5_curve(lambda);
    }
}

}  // namespace

double CALR_LawOPT(double lambda, const std::string& logfile, int& flag) {
    const double x = 1.0e4 / lambda;
    if (lambda >= 1200.0 && lambda <= 6300.0) return cal_ultraviolet(x);
    if (lambda > 6300.0 && lambda <= 22000.0) return cal_infrared(x);
    return law_fails(logfile, flag,
                     {"[EvalRedTerm] FUNCTION --- CALR_LawOPT", "[EvalRedTerm] l < 1200 Å & l > 22000 Å",
                      "[EvalRedTerm] q = ZERO @@@@@@@@@@@@@@@"});
}

double CCJR_LawOPT(double lambda, const std::string& logfile, int& flag) {
    const double x = 1.0e4 / lambda;
    // Meets the starburst polynomial at 1846 Å, where both give 2.2847.
    if (lambda >= 912.0 && lambda <= 1846.0) return (5.472 + 0.671 * x - 0.009218 * x * x + 0.00262 * x * x * x) / 4.05;
    if (lambda > 1846.0 && lambda <= 6300.0) return cal_ultraviolet(x);
    // The upper limit is about where this line runs out: at 31149 Å x = 0.32104 and q is about
    // 5e-6, so a longer range would return negative values.
    if (lambda > 6300.0 && lambda <= 31149.0) return cal_infrared(x);
    return law_fails(logfile, flag,
                     {"[EvalRedTerm] FUNCTION --- CCJR_LawOPT", "[EvalRedTerm] l < 0912 Å & l > 31149 Å",
                      "[EvalRedTerm] q = ZERO @@@@@@@@@@@@@@@"});
}

double CCMR_LawOPT(double lambda, double r_v, const std::string& logfile, int& flag) {
    const double x = 1.0e4 / lambda;
    double a, b;
    // The ranges share their end points, so the order of the tests decides: x = 8 is taken here
    // and x = 3.3 in the next branch.
    if (x >= 8.0 && x <= 10.0) {
        const double y = x - 8.0;
        a = -1.073 - 0.628 * y + 0.137 * y * y - 0.070 * y * y * y;
        b = 13.670 + 4.257 * y - 0.420 * y * y + 0.374 * y * y * y;
    } else if (x >= 3.3 && x <= 8.0) {
        double fa = 0.0, fb = 0.0;
        if (x >= 5.9) {
            const double z = x - 5.9;
            fa = -0.04473 * z * z - 0.009779 * z * z * z;
            fb = 0.2130 * z * z + 0.1207 * z * z * z;
        }
        a = 1.752 - 0.316 * x - 0.104 / ((x - 4.67) * (x - 4.67) + 0.341) + fa;
        b = -3.090 + 1.825 * x + 1.206 / ((x - 4.62) * (x - 4.62) + 0.263) + fb;
    } else if (x >= 1.1 && x <= 3.3) {
        // At x = 1.82 (about 5495 Å) y is 0, so a = 1, b = 0 and q = 1 whatever r_v is.
        const double y = x - 1.82;
        a = 1.0 + y * (0.17699 +
                       y * (-0.50447 + y * (-0.02427 + y * (0.72085 + y * (0.01979 + y * (-0.77530 + y * 0.32999))))));
        b = y *
            (1.41338 + y * (2.28305 + y * (1.07233 + y * (-5.38434 + y * (-0.62251 + y * (5.30260 + y * -2.09002))))));
    } else if (x >= 0.3 && x <= 1.1) {
        // a and b share one power of x, so r_v changes the height of the infrared curve and not
        // its shape: with 3.1, q = 0.404 at x = 1.
        const double p = std::pow(x, 1.61);
        a = 0.574 * p;
        b = -0.527 * p;
    } else {
        return law_fails(logfile, flag,
                         {"[EvalRedTerm] FUNCTION --- CCMR_LawOPT", "[EvalRedTerm] l < 1000 Å & l > 33333 Å",
                          "[EvalRedTerm] q = ZERO @@@@@@@@@@@@@@@"});
    }
    return a + b / r_v;
}

double gdnr_lawopt(double lambda, std::string_view code, const std::string& logfile, int& flag) {
    const double x = 1.0e4 / lambda;
    std::span<const double> table;
    if (code == "GD1") {
        table = q_smcbar;
    } else if (code == "GD2") {
        table = q_g_lmc2;
    } else if (code == "GD3") {
        table = q_lmcave;
    } else {
        // Tested before the range, so in_table is not reached with an empty table.
        return law_fails(logfile, flag, {"[EvalRedTerm] ... q_Gordon: Bad extinction law ==> " + trim(code)});
    }
    // Written as a negation so that a NaN also fails. The nodes span about 1194 to 21978 Å.
    if (!(x >= x_gordon.front() && x <= x_gordon.back())) {
        return law_fails(logfile, flag,
                         {"[EvalRedTerm] ... q_Gordon: 0 @@@@@@@@", "[EvalRedTerm] lambda is out of Table 4"});
    }
    return in_table(x, x_gordon, table);
}

void hznrredspec(Span1<const double> wl, Span1<const double> fl, double a_v, Span1<double> yob, int direction, int n,
                 int law, const std::string& logfile, int& flag) {
    if (law < 1 || law > 5) {
        law_fails(logfile, flag, {"[EvalRedTerm] ... q_HZNR_r: Bad extinction law ==> " + ff::tI(law, 15)});
        return;
    }
    n = std::min({n, wl.size(), fl.size(), yob.size()});
    for (int i = 1; i <= n; ++i) {
        // The floor acts on the product, so a negative a_v with a positive curve also gives v = 0
        // and leaves the flux unchanged.
        const double v = std::max(a_v * hz_curve(law, wl(i)), 0.0);
        if (direction == 1) {
            yob(i) = fl(i) * std::pow(10.0, -0.4 * v);
        } else if (direction == 2) {
            yob(i) = fl(i) * std::pow(10.0, 0.4 * v);
        }
    }
}

double hznr_lawopt(double lambda, int law, const std::string& logfile, int& flag) {
    const double wl[1] = {lambda};
    const double fl[1] = {1.0};
    double yob[1] = {1.0};
    // A separate flag is needed because the caller's may already be 0, which would look like a
    // refused law number.
    int applied = 1;
    hznrredspec(Span1<const double>(wl, 1), Span1<const double>(fl, 1), 1.0, Span1<double>(yob, 1), 1, 1, law, logfile,
                applied);
    if (applied == 0) {  // bad law number, reported by hznrredspec
        flag = 0;
        return 0.0;
    }
    // A flux of exactly 1 means the floor in hznrredspec gave 0 magnitudes, as law 1 does at
    // 100000 Å. Otherwise the logarithm undoes the power: law 1 at 5000 Å leaves 0.3532 and
    // returns 1.13.
    if (yob[0] != 1.0) return -2.5 * std::log10(yob[0]);
    return law_fails(logfile, flag, {"[EvalRedTerm] ... q_HZNR_r: is ZERO @@"});
}

void red(double lambda, double x0, double gamma, double c1, double c2, double c3, double c4, double& e) {
    // Takes x0 and γ themselves and squares them, whereas the hz curves pass uv_excess ready-made
    // squares.
    e = uv_excess(lambda, x0 * x0, gamma * gamma, c1, c2, c3, c4);
}

}  // namespace vesk
