/*
 * Turns fitted fluxes into two line ratios per block and these into a class, all carried in the
 * LineFitCall. The ratio functions fill c.ratios, and classify reads the logarithms and their
 * errors back, so both must have run before it. With a usable point in every block it averages the
 * region probabilities of the three blocks, picks a class from them and lets the mean point
 * override it. When Hbeta or [OIII] 5007 is not physical, [NII]/Halpha alone may give the class.
 */
#include "lines/line_diagnostics.h"

#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "lines/line_results.h"

namespace vesk {

namespace {

using namespace row;

constexpr double kLog10e = 0.43429448;  // log10(e), eight decimals

bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }

// One ratio of two fitted fluxes per block: value, logarithm and errors.
// A block whose fluxes are not both positive keeps its entry values; an
// error formed from a flux error that was not measured stays -999.
void ratio_of_lines(LineFitCall& c, int num, int den, Span1<double> r, Span1<double> lg, Span1<double> er,
                    Span1<double> elg) {
    for (int b = 1; b <= 3; ++b) {
        const double fn = c.fit(num, b, off::flux), fd = c.fit(den, b, off::flux);
        // The negated form also skips a flux that is not a number.
        if (!(fn > 0.0 && fd > 0.0)) continue;
        const double v = fn / fd;
        r(b) = v;
        if (v > 0.0) lg(b) = std::log10(v);
        const double en = c.err(num, b, off::flux), ed = c.err(den, b, off::flux);
        if (en == -999.0 || ed == -999.0) {
            er(b) = elg(b) = -999.0;
            continue;
        }
        // Relative errors add in quadrature: 100 +- 3 over 50 +- 2 gives 2 +- 0.1, and an error of
        // 0.0217 in the logarithm.
        er(b) = v * std::sqrt((en / fn) * (en / fn) + (ed / fd) * (ed / fd));
        elg(b) = kLog10e * er(b) / v;
    }
}

// "    N2Halpha                    -> Not corrected for extinction" and a
// line per block: value +/- error ==> relative error %.
void echo_ratio(const char* label, Span1<const double> v, Span1<const double> e, bool logarithm) {
    say4(std::string(label) + std::string(20, ' ') + "-> Not corrected for extinction");
    for (int b = 1; b <= 3; ++b) {
        const bool plus = logarithm ? v(b) > 0.0 : true;
        const double rel = 100.0 * e(b) / (logarithm ? std::fabs(v(b)) : v(b));
        say4((plus ? "+" : "") + ff::tF(v(b), 15, 5) + "  +/-  " + ff::tF(e(b), 15, 5) + " ==> " + "  " +
             ff::tF(rel, 15, 5) + " %");
    }
}

// The ratio of two lines with its echo when verbose.
void ratio_step(LineFitCall& c, int num, int den, Span1<double> r, Span1<double> lg, Span1<double> er,
                Span1<double> elg, const char* label, const char* log_label) {
    ratio_of_lines(c, num, den, r, lg, er, elg);
    if (!c.verbose) return;
    echo_ratio(label, r, er, false);
    echo_ratio(log_label, lg, elg, true);
}

}  // namespace

double calcgr(double x) {
    const double e = std::exp(11.4818 * x);
    return (-30.787 + 1.1358 * x + 0.27297 * x * x) * (e - 1.0) / (e + 1.0) - 31.093;
}
// A hyperbola with its pole at x = 0.05 (calcke: 0.47). Only the branch left of the pole is a
// boundary, so callers must not evaluate it further right.
double calcka(double x) { return 0.61 / (x - 0.05) + 1.3; }
double calcke(double x) { return 0.61 / (x - 0.47) + 1.19; }
double calcsc(double x) { return 1.05 * x + 0.45; }

// Sums columns in x over +-6 sx; within a column the Gaussian's integral over y is exact, by erf.
// Both errors must be positive, since they are divisors. Below sx = 0.1 the step is a tenth of sx,
// about 120 steps in all.
ClassProbabilities probabilities(double x0, double sx, double y0, double sy, int* columns) {
    ClassProbabilities p;
    const double A = 1.0 / (2.0 * M_PI * sx * sy);
    // The step of 0.01 would sum 1200 columns per unit of sx: an error of
    // 10^4 takes a second per block and larger ones hang the spectrum. Past
    // two million columns the step widens instead; the Gaussian is then so
    // broad that each column still samples it finely, and every error below
    // about 1667 keeps its step of 0.01.
    constexpr double kMaxSumColumns = 2.0e6;
    const double dx = std::max(std::min(0.1 * sx, 0.01), 12.0 * sx / kMaxSumColumns);
    const long N = static_cast<long>(((x0 + 6.0 * sx) - (x0 - 6.0 * sx)) / dx);
    // sqrt(pi/2) sy: the part of a column below a curve k is C (1 - erf((y0 - k) B)), the part
    // above it C (1 + erf((y0 - k) B)).
    const double C = 1.25331 * sy;
    const double B = 1.0 / (std::sqrt(2.0) * sy);
    if (columns) *columns = N < 0 ? 0 : static_cast<int>(N + 1);
    // Right of their branches the curves are held at these values, about -120.7 and -120.8, so low
    // that practically the whole column counts as above them.
    const double ka045 = calcka(0.045), ke465 = calcke(0.465);
    for (long i = 0; i <= N; ++i) {
        const double x = x0 - 6.0 * sx + dx * static_cast<double>(i);
        const double u = (x - x0) / sx;
        const double w = std::exp(-0.5 * u * u) * dx;
        if (x < 0.045) p.sf += w * C * (1.0 - std::erf((y0 - calcka(x)) * B));
        if (x < 0.535) p.psf += w * C * (1.0 - std::erf((y0 - calcgr(x)) * B));
        double ke, E1;
        if (x < 0.465) {
            const double ka = x < 0.045 ? calcka(x) : ka045;
            ke = calcke(x);
            E1 = std::erf((y0 - ke) * B);
            // The terms of sf, com and kew add up to 2 C in a column, so their total is close to
            // 100 percent; psf is counted separately.
            p.com += w * C * (std::erf((y0 - ka) * B) - E1);
            p.kew += w * C * (1.0 + E1);
        } else {
            ke = ke465;
            E1 = std::erf((y0 - ke) * B);
            p.kew += w * C * (1.0 + E1);
        }
        const double sc = calcsc(x);
        // The curves ke and sc cross near x = -0.18, where they are 0.25 and 0.26. Left of it all
        // above ke is Seyfert; right of it sc divides that part, so lin and sey together make up
        // kew.
        if (x <= -0.18) {
            p.sey += w * C * (1.0 + E1);
        } else if (ke <= sc) {
            const double E2 = std::erf((y0 - sc) * B);
            p.lin += w * C * (E1 - E2);
            p.sey += w * C * (1.0 + E2);
        }
    }
    for (double* v : {&p.psf, &p.sf, &p.com, &p.kew, &p.lin, &p.sey}) *v *= 100.0 * A;
    return p;
}

int class_from_probabilities(const ClassProbabilities& p) {
    const double P[5] = {p.sf, p.com, p.lin, p.sey, p.sf + p.com};
    int m = 0;
    // Ties keep the earlier entry. The last one, sf + com, wins over either of its parts once both
    // count: 30 and 25 make 55, beat a lin of 45 and give class 0, as com is not above sf.
    for (int i = 1; i < 5; ++i)
        if (P[i] > P[m]) m = i;
    switch (m + 1) {
        case 5: return p.com <= p.sf ? 0 : 1;
        case 4: return 4;
        case 3: return 3;
        case 2: return 2;
        default: return p.sf - p.psf < 50.0 ? 0 : 1;
    }
}

// The tests run in order and a later one overrides an earlier: at (-0.5, -0.1) the flag becomes 1
// and then 0. Where none holds, as at (0.2, -1.5), the class passed in stays.
int class_from_mean_point(int flag, double xm, double ym) {
    const double gr = calcgr(xm);
    const double ka = xm < 0.05 ? calcka(xm) : calcka(0.049);
    // Held near -608.8 from x = 0.47 on, so that a point there lies above the line instead of
    // meeting the hyperbola's other branch.
    const double ke = xm < 0.47 ? calcke(xm) : calcke(0.469);
    const double sc = calcsc(xm);
    if (ym > ke) flag = ym < sc ? 3 : 4;
    if (ym <= ka && xm < 0.05) flag = 1;
    if (ym <= gr) flag = 0;
    if (ym > ka && ym <= ke && xm < 0.05) flag = 2;
    return flag;
}

int class_from_nii(double xm) {
    if (xm <= -0.4) return 1;
    if (xm <= -0.2) return 2;
    return 6;
}

void nii_halpha_ratios(LineFitCall& c) {
    RatioViews& r = c.ratios;
    ratio_step(c, NII6584, Halpha, r.n2halpha, r.log_n2ha, r.e___n2ha, r.elogn2ha, "N2Halpha", "log_N2Ha");
}

void oiii_hbeta_ratios(LineFitCall& c) {
    RatioViews& r = c.ratios;
    ratio_step(c, OIII5007, Hbeta, r.o3_hbeta, r.log_o3hb, r.e___o3hb, r.elogo3hb, "O3_Hbeta", "log_O3Hb");
}

void classify(LineFitCall& c) {
    const RatioViews& r = c.ratios;
    const auto& ph = c.physical;
    bool nii_in_range = true, diagram = true;
    for (int b = 1; b <= 3; ++b) {
        // A single block out of range, or with a logarithm that is not a number, rules out both
        // ways to a class.
        nii_in_range = nii_in_range && within(r.log_n2ha(b), -3.0, 0.6);
        diagram = diagram && within(r.log_o3hb(b), -2.0, 2.0);
        // Errors that are not positive numbers give no distribution.
        for (double e : {r.elogn2ha(b), r.elogo3hb(b)}) diagram = diagram && std::isfinite(e) && e > 0.0;
    }
    diagram = diagram && nii_in_range && ph(Hbeta) == 1 && ph(OIII5007) == 1 && ph(Halpha) == 1 &&
              ph(NII6584) == 1;
    if (diagram) {
        ClassProbabilities sum;
        for (int b = 1; b <= 3; ++b) {
            const ClassProbabilities p = probabilities(r.log_n2ha(b), r.elogn2ha(b), r.log_o3hb(b), r.elogo3hb(b));
            sum.psf += p.psf;
            sum.sf += p.sf;
            sum.com += p.com;
            sum.kew += p.kew;
            sum.lin += p.lin;
            sum.sey += p.sey;
        }
        ClassProbabilities& p = c.prob;
        p = {sum.psf / 3, sum.sf / 3, sum.com / 3, sum.kew / 3, sum.lin / 3, sum.sey / 3};
        say_blank();
        auto row8 = [](const char* label, double v) { say4(std::string(label) + ff::F(v, 8, 3)); };
        row8("Prob_PSF:          ", p.psf);
        row8("Prob__SF:          ", p.sf);
        row8("Prob_COM:          ", p.com);
        row8("Prob_Kew:          ", p.kew);
        row8("Prob_Lin:          ", p.lin);
        row8("Prob_Sey:          ", p.sey);
        row8("Prob_Lin+Prob_Sey: ", p.lin + p.sey);
        row8("Total Probability: ", p.sf + p.com + p.kew);
        const double xm = (r.log_n2ha(1) + r.log_n2ha(2) + r.log_n2ha(3)) / 3.0;
        const double ym = (r.log_o3hb(1) + r.log_o3hb(2) + r.log_o3hb(3)) / 3.0;
        c.flag_bpt = class_from_mean_point(class_from_probabilities(p), xm, ym);
    }
    // Excludes the diagram's case, which needs both lines physical. If they are but the diagram
    // failed on its range or errors, there is no fallback and flag_bpt stays as it was.
    if (nii_in_range && !(ph(Hbeta) == 1 && ph(OIII5007) == 1) && ph(Halpha) == 1 && ph(NII6584) == 1)
        c.flag_bpt = class_from_nii((r.log_n2ha(1) + r.log_n2ha(2) + r.log_n2ha(3)) / 3.0);
}

}  // namespace vesk
