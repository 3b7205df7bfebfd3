/*
 * Carries out the steps of a population fit on the shared run state: naming the plot, bounding the
 * parameter vector, masking points, turning line fits into extinction and kinematic bounds, and
 * moving solutions between the clustered, whole and reduced libraries. The slot layout ties the
 * steps together, so the S or N passed in must belong to the library being fitted. fit_bounds lays
 * out the bounds first, and the emission lines then narrow them. For a reduced fit,
 * select_components, reduce_library and expand_solution run in that order, because numfinal,
 * indexnew and num_ssps carry the mapping between them.
 */
#include "synthesis/fit_driver_steps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

#include "common/constants.h"
#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/span2.h"
#include "common/text.h"
#include "lines/fit_elines.h"
#include "lines/group_fit.h"
#include "nebular/nebular_continuum.h"
#include "numeric/clearing.h"
#include "numeric/threshold.h"
#include "numeric/stats_renorm.h"

namespace vesk {

namespace {

constexpr int kHalpha = 41, kHbeta = 24;                      // rows of the line table
constexpr double kHalphaRest = 6562.8, kHbetaRest = 4861.32;  // Å
constexpr double kNebularWeightMax = 1.0e8;                   // bound of a nebular weight that follows the photons

// Value `value` (1..7) of block b (1..3) of line `row` in paramfit.
double line_value(const modvariabletype& s, int row, int b, int value) {
    // Rows, blocks and values all count from 1: row 41, block 2, value 6 lies at 40 kLineValues +
    // 13.
    return s.paramfit((row - 1) * kLineValues + 7 * (b - 1) + value);
}

// The first n characters of a text field (blank padded), "" for n <= 0.
std::string field_head(const std::string& text, int n) {
    if (n <= 0) return "";
    std::string r = text.substr(0, static_cast<std::size_t>(n));
    // Padding makes the result exactly n characters long even when the text is shorter, so a
    // caller asking for at least one character can use back() on it.
    r.resize(static_cast<std::size_t>(n), ' ');
    return r;
}

bool is_none_text(const std::string& t) { return rtrim(t) == "NONE"; }

}  // namespace

// Length up to the first blank, not the trimmed length: "ab cd" gives 2, and a text that starts
// with a blank gives 0.
int field_length(const std::string& text) {
    const std::size_t blank = text.find(' ');
    return static_cast<int>(blank == std::string::npos ? text.size() : blank);
}

// In list mode the name is directory + stem + suffix, with one separator between the last two:
// stem "spec_" and suffix "fit." give "spec.fit". Otherwise it is the directory followed by
// arq_peps, or by arq_outs when arq_peps is empty or NONE.
void plot_file_name(modvariabletype& s) {
    std::string name;
    if (s.isliston == 1) {
        const int lo = std::max(1, field_length(s.arq_outs));
        const int ls = std::max(1, field_length(s.arqpsuff));
        // The suffix is worked on a copy: every spectrum of the run gets the same rule.
        std::string suff = s.arqpsuff;
        if (!is_none_text(suff) && !trim(suff).empty()) {
            const char last =
                static_cast<std::size_t>(ls) <= suff.size() ? suff[static_cast<std::size_t>(ls - 1)] : ' ';
            // A separator at the end of the suffix is dropped; a suffix that is nothing but the
            // separator becomes NONE, so that no suffix is added at all.
            if (last == '_' || last == '.') suff = ls == 1 ? std::string("NONE") : field_head(suff, ls - 1);
            if (!is_none_text(suff) && suff[0] != '_' && suff[0] != '.') suff = "." + ltrim(suff);
        }
        std::string stem = field_head(s.arq_outs, lo);
        if (stem.back() == '_' || stem.back() == '.') stem.pop_back();
        name = trim(s.plot_dir) + ltrim(stem);
        if (!is_none_text(suff)) name = trim(name) + ltrim(suff);
    } else {
        const std::string dir = field_head(s.plot_dir, field_length(s.plot_dir));
        const std::string peps = trim(s.arq_peps);
        if (peps.empty() || peps == "NONE") {
            const std::string outs = field_head(s.arq_outs, field_length(s.arq_outs));
            name = dir + outs;
            s.arq_peps = rtrim(outs);
        } else {
            name = dir + field_head(s.arq_peps, field_length(s.arq_peps));
        }
    }
    s.fileplot = rtrim(name);
    // This only warns; the name is kept at its full length.
    if (field_length(s.fileplot) > 80) say4("... WARNING number of characters exceeded in fileplot");
}

// Writes the configured bounds for N components and returns the vector length D = S + 7 +
// isleakon. N counts the nebular and power-law columns too. It overwrites bounds narrowed earlier
// from the lines, so those have to be applied again after each call. The counts nextinct and
// nkinpars set here are what select_components later uses to rebuild numparam.
int fit_bounds(modvariabletype& s, int N) {
    const int P = s.isnebcpl, S = N + P;
    const int D = N + 1 + P + 6 + s.isleakon;
    // Both arrays are cleared over their whole length because D changes between the libraries;
    // bounds of a longer vector would otherwise stay behind the new one.
    CleanAClear(s.plow_pop);
    CleanAClear(s.pupp_pop);
    Vec1<double>& lo = s.plow_pop;
    Vec1<double>& up = s.pupp_pop;
    lo(1) = s.paramlow(1);
    up(1) = s.paramupp(1);
    for (int k = 2; k <= N + 1; ++k) {
        lo(k) = 0.0;
        up(k) = 1.0;
    }
    // The nebular continuum is component N - P, so its weight sits one slot higher, at N + 1 - P:
    // with N = 10 and P = 1 that is slot 10, followed by the power-law weight in 11 and its index
    // in 12. With self_con on, this weight is not limited to 1 like the others.
    if (s.self_con >= 1 && s.isnebcon == 1) {
        lo(N + 1 - P) = 0.0;
        up(N + 1 - P) = kNebularWeightMax;
    }
    if (P == 1) {
        lo(N + 2) = s.paramlow(7);
        up(N + 2) = s.paramupp(7);
    }
    for (int k : {S + 2, S + 3}) {
        lo(k) = s.paramlow(3);
        up(k) = s.paramupp(3);
    }
    s.nextinct = 2;
    configured_kinematics(s, S);
    s.nkinpars = 4;
    if (s.isleakon == 1) {
        lo(S + 8) = s.paramlow(6);
        up(S + 8) = s.paramupp(6);
    }
    return D;
}

// Marks the scale, the weights, the power-law index and both extinctions with 1; the kinematic
// slots and the filling factor get 0. The whole array is rewritten, so no mark from a longer
// vector survives.
void comparison_slots(modvariabletype& s, int S) {
    for (int k = 1; k <= s.indexcom.size(); ++k) s.indexcom(k) = k <= S + 3 ? 1 : 0;
}

// Slots S+4 and S+6 take the velocity range, S+5 and S+7 the dispersion range. The first phase
// calls this before kinematics_from_lines in every loop, since that method leaves the bounds alone
// when no line is detected and the previous loop's narrowing would persist.
void configured_kinematics(modvariabletype& s, int S) {
    for (int k : {S + 4, S + 6}) {
        s.plow_pop(k) = s.paramlow(4);
        s.pupp_pop(k) = s.paramupp(4);
    }
    for (int k : {S + 5, S + 7}) {
        s.plow_pop(k) = s.paramlow(5);
        s.pupp_pop(k) = s.paramupp(5);
    }
}

// Masks in two stages: points outside the configured range lose flux and error and get mask 1,
// then the ends of what is still usable lose their error and get mask 5. Usable points from 3700
// to 6900 with resolved = 3 leave those strictly between 3706 and 6894.
void fit_range(modvariabletype& s) {
    const int n = s.nglambda;
    // With no usable point these starting values survive, so lamb_min lies above every wavelength
    // and the next loop masks all points still at 0. rebuild_errors then finds nothing usable and
    // drops the spectrum.
    double lmin = std::numeric_limits<double>::max(), lmax = -std::numeric_limits<double>::max();
    for (int k = 1; k <= n; ++k) {
        if (s.grlambda(k) < s.olsynini || s.grlambda(k) > s.olsynfin) {
            s.grfluxes(k) = 0.0;
            s.grerrors(k) = 0.0;
            s.grmasked(k) = 1.0;
        }
    }
    for (int k = 1; k <= n; ++k) {
        if (s.grfluxes(k) > 0.0 && s.grmasked(k) == 0.0 && s.grerrors(k) > 0.0) {
            lmin = std::min(lmin, s.grlambda(k));
            lmax = std::max(lmax, s.grlambda(k));
        }
    }
    s.lamb_min = lmin + 2.0 * s.resolved;
    s.lamb_max = lmax - 2.0 * s.resolved;
    for (int k = 1; k <= n; ++k) {
        // Only points with mask 0 are touched, so a mask set for another reason keeps its value.
        if (s.grlambda(k) <= s.lamb_min && s.grmasked(k) == 0.0) {
            s.grerrors(k) = 0.0;
            s.grmasked(k) = 5.0;
        }
    }
    for (int k = 1; k <= n; ++k) {
        if (s.grlambda(k) >= s.lamb_max && s.grmasked(k) == 0.0) {
            s.grerrors(k) = 0.0;
            s.grmasked(k) = 5.0;
        }
    }
}

// Copies the errors of the points that may be fitted and leaves 0 for the rest, which tells the
// optimiser to ignore them. The count returned decides in rebuild_errors whether the spectrum can
// be fitted.
int usable_errors(const modvariabletype& s, Vec1<double>& g_errors, bool warn) {
    const int n = s.nglambda;
    g_errors.assign(static_cast<std::size_t>(n), 0.0);
    int n_left = 0, n_before = 0;
    for (int k = 1; k <= n; ++k) {
        if (s.grfluxes(k) > 0.0 && s.grerrors(k) > 0.0 && s.grmasked(k) == 0.0) {
            g_errors(k) = s.grerrors(k);
            ++n_left;
        }
    }
    if (!warn) return n_left;
    const int m = std::min(n, s.goerrors.size());
    for (int k = 1; k <= m; ++k)
        if (s.goerrors(k) > 0.0) ++n_before;
    // The share is taken against the points with a positive goerrors value, not against all n;
    // without any there is no share to form. A share of exactly 0.4, such as 400 of 1000, warns as
    // well.
    if (n_before > 0) {
        const double left = static_cast<double>(n_left) / static_cast<double>(n_before);
        if (left <= 0.4) {
            say_blank();
            say4("??????????????????????????????????");
            say4("WARNING: Less than 40% points left");
            say4("... fraction of points left: " + ff::tF(left, 15, 5));
            say4("??????????????????????????????????");
        }
    }
    return n_left;
}

// Estimates the nebular extinction from the mean Hα/Hβ flux ratio of the three blocks and centres
// the bounds of slot S+3 on it, h to either side. On false nothing is changed: avnebula and the
// bounds of an earlier estimate stay in force.
bool nebular_extinction(modvariabletype& s, double h, Span1<double> V, int S) {
    if (!(s.physical(kHalpha) == 1 && s.physical(kHbeta) == 1 && s.flag_bpt >= 0 && s.flag_bpt <= 2)) return false;
    double ratio = 0.0;
    for (int b = 1; b <= 3; ++b) {
        const double fa = line_value(s, kHalpha, b, 6), fb = line_value(s, kHbeta, b, 6);
        // The decrement divides by each flux: every one must be measured.
        if (!(fa > 0.0 && fb > 0.0)) return false;
        ratio += fa / fb;
    }
    s.ratioobs = ratio / 3.0;
    s.ratiopre = s.oel_nebf(4) / s.oel_nebf(3);
    // Solves observed = predicted 10^(-0.4 A (q4 - q3)) for A. With an observed ratio of 3.5, a
    // predicted one of 2.86 and q4 - q3 = -0.35, A = -2.5 * 0.0877 / -0.35 = 0.63; h = 0.2 then
    // gives bounds of about 0.43 to 0.83.
    s.avnebula = -2.5 * std::log10(s.ratioobs / s.ratiopre) / (s.qlbdline(4) - s.qlbdline(3));
    const int k = S + 3;
    // A ratio below the predicted one gives a negative extinction; it is taken as 0, with a little
    // room down to -0.05 so that the optimum need not lie on the bound.
    if (s.avnebula < 0.0) {
        s.avnebula = 0.0;
        s.plow_pop(k) = -0.05;
        s.pupp_pop(k) = h;
    } else {
        const double low = s.avnebula - h;
        s.plow_pop(k) = low >= -0.05 ? low : -0.05;  // also when it is not a number
        s.pupp_pop(k) = s.avnebula + h;
    }
    // The starting vector must lie within the new bounds; a value outside is moved to the
    // estimate, not to the nearer bound.
    if (V(k) < s.plow_pop(k)) V(k) = s.avnebula;
    if (V(k) > s.pupp_pop(k)) V(k) = s.avnebula;
    say_blank();
    say4("[Nebular extinction estimation]");
    say4("... AVnebula: " + ff::tF(s.avnebula, 15, 5));
    say4("... RatioPRE: " + ff::tF(s.oel_nebf(4) / s.oel_nebf(3), 15, 5));
    say4("... Flag_BPT: " + ff::tI(s.flag_bpt, 15));
    say4("[Nebular extinction estimation]");
    return true;
}

// A line counts only if all three blocks are good: flux at least 3 times its error (9 with error 3
// passes, 8.9 does not) and a width clear of both fit limits, since a width resting on a limit was
// set by the limit and not by the data.
bool line_detected(const modvariabletype& s, int row) {
    if (s.physical(row) != 1) return false;
    const double step = s.nglambda >= 2 ? s.grlambda(2) - s.grlambda(1) : s.olsyndel;
    const double smallest = kLineSigmaMinSteps * step, margin = kBoundMargin * (kLineSigmaMax - smallest);
    for (int b = 1; b <= 3; ++b) {
        const int at = (row - 1) * kLineValues + 7 * (b - 1);
        const double flux = s.paramfit(at + 6), error = s.paramerr(at + 6), sigma = s.paramfit(at + 3);
        // Written as negated comparisons so that an error or flux that is not a number also fails.
        if (error == -999.0 || !(error > 0.0) || !(flux >= 3.0 * error)) return false;
        if (!(sigma > smallest + margin && sigma < kLineSigmaMax - margin)) return false;
    }
    return true;
}

// Narrows the bounds of both velocity slots and both dispersion slots around the values of one
// detected line, Hα before Hβ. Without a detected line it returns with the bounds as they were.
void kinematics_from_lines(modvariabletype& s, int S) {
    int row = 0;
    double rest = 0.0;
    std::string name, greek;
    if (line_detected(s, kHalpha)) {
        row = kHalpha;
        rest = kHalphaRest;
        name = "Halpha";
        greek = "Hα";
    } else if (line_detected(s, kHbeta)) {
        row = kHbeta;
        rest = kHbetaRest;
        name = "H_beta";
        greek = "Hβ";
    } else {
        return;
    }
    // The upper bounds serve as accumulators for the sums over the three blocks, so they have to
    // start at 0; the real bounds replace them further down.
    for (int k = S + 4; k <= S + 7; ++k) CleanRClear(s.pupp_pop(k));
    say_blank();
    say4("[Kinematics from lines]");
    say4("... Changing parameter for Kinematics");
    const auto v2 = [](double v) { return ff::tF(v, 15, 2); };
    for (int b = 1; b <= 3; ++b) {
        const double lam = line_value(s, row, b, 1), sig = line_value(s, row, b, 3), vel = line_value(s, row, b, 4);
        const double shift = kSpeedOfLight * (lam - rest) / rest;
        // The widths are summed relative to their wavelength, and the speed of light is applied to
        // the mean later: 2.2 Å at 6565 Å in all three blocks gives about 100 km/s.
        s.pupp_pop(S + 5) += sig / lam;
        // The velocity is the shift of the line centre from its rest wavelength plus the velocity
        // fitted in the block; a centre at 6565 Å alone gives about 100 km/s for Hα.
        s.pupp_pop(S + 4) += shift + vel;
        say4("... V_" + name + ": " + v2(vel) + " [Km/s]");
        say4("... L_" + name + ": " + v2(lam) + " [A]");
        say4("... D_" + name + ": " + v2(shift) + " [Km/s]");
    }
    // The bounds the line gives, within the configured ones; a parameter
    // whose two ranges do not meet keeps the configured range.
    auto within = [](double low, double upp, double cfg_low, double cfg_upp, double& out_low, double& out_upp) {
        // For example, 30 to 170 within a configured -100 to 100 gives 30 to 100, while within -20
        // to 20 the ranges do not meet and -20 to 20 is kept.
        const double lo = std::max(low, cfg_low), hi = std::min(upp, cfg_upp);
        out_low = lo <= hi ? lo : cfg_low;
        out_upp = lo <= hi ? hi : cfg_upp;
    };
    const double sigma = kSpeedOfLight * s.pupp_pop(S + 5) / 3.0;
    say4("... Mean σ" + greek + ": " + v2(sigma) + " [Km/s]");
    double low = 0.0, upp = 0.0;
    within(0.0, 1.3 * sigma, s.paramlow(5), s.paramupp(5), low, upp);
    s.plow_pop(S + 5) = s.plow_pop(S + 7) = low;
    s.pupp_pop(S + 5) = s.pupp_pop(S + 7) = upp;
    say4("... Min  σ" + greek + ": " + v2(s.plow_pop(S + 7)) + " [Km/s]");
    say4("... Max  σ" + greek + ": " + v2(s.pupp_pop(S + 7)) + " [Km/s]");
    const double velocity = s.pupp_pop(S + 4) / 3.0;
    say4("... Mean V" + greek + ": " + v2(velocity) + " [Km/s]");
    within(velocity - 70.0, velocity + 70.0, s.paramlow(4), s.paramupp(4), low, upp);
    s.plow_pop(S + 4) = s.plow_pop(S + 6) = low;
    s.pupp_pop(S + 4) = s.pupp_pop(S + 6) = upp;
    say4("... Min  V" + greek + ": " + v2(s.plow_pop(S + 6)) + " [Km/s]");
    say4("... Max  V" + greek + ": " + v2(s.pupp_pop(S + 6)) + " [Km/s]");
    say4("[Kinematics from lines]");
}

// Runs from 0 in the first loop to 1 in the last, so 3 loops give 0, 0.5 and 1. It needs loops >=
// 2, which first_phase ensures, because the divisor is loops - 1.
float loop_exponent(int loop, int loops) { return static_cast<float>(loop - 1) / static_cast<float>(loops - 1); }

// Moves tnowloop and converge geometrically from their start values at x = 0 to their end values
// at x = 1: from 1e-2 to 1e-4, x = 0.5 gives 1e-3. The start values must not be 0, and each must
// share the sign of its end value.
void loop_schedule(modvariabletype& s, float x) {
    s.exp_fact = x;
    s.tnowloop = s.tinitial * std::pow(s.t_ending / s.tinitial, static_cast<double>(x));
    s.converge = s.popconvi * std::pow(s.popconvf / s.popconvi, static_cast<double>(x));
}

// Over the clipping loops x = 0, 0.5 and 1 the threshold falls 12, 6, 3 for emission 0 and 9, 5.2,
// 3 for emission 1. Any other value of emission leaves sig_clip unchanged.
void clipping_threshold(modvariabletype& s, float x) {
    if (s.emission == 0) s.sig_clip = 12.0 * std::pow(0.25, static_cast<double>(x));
    if (s.emission == 1) s.sig_clip = 9.0 * std::pow(1.0 / 3.0, static_cast<double>(x));
}

// Fits the emission lines in the observed spectrum minus synthesy, so synthesy must already hold
// the model of the current solution. The results feed the extinction, the kinematic bounds and
// refresh_nebular.
void fit_residual_lines(modvariabletype& s) {
    const int n = s.nglambda;
    s.type_fit = 1;
    s.isuccess = 1;
    s.underlin = 0;
    for (int k = 1; k <= n; ++k) {
        s.residual(k) = s.grfluxes(k) > 0.0 ? s.grfluxes(k) - s.synthesy(k) : 0.0;
        // The weights come from g1errors rather than grerrors, so points whose grerrors fit_range
        // has set to 0 can still take part in the line fit.
        const double w = s.g1errors(k) > 0.0 && s.grfluxes(k) > 0.0 ? 1.0 / s.g1errors(k) : 0.0;
        s.glweight(k) = w * w;
    }
    // Every line fit starts from the original temperature and density, not from those an earlier
    // fit left in the state.
    s.telectro = s.t_origin;
    s.delectro = s.d_origin;
    DE_FitELines(s.grlambda, s.residual, s.glweight, s.synthesy, n, s.em_lines, s.paramfit, s.paramerr, s.n2halpha,
                 s.log_n2ha, s.e___n2ha, s.elogn2ha, s.o3_hbeta, s.log_o3hb, s.e___o3hb, s.elogo3hb, s.prob_psf,
                 s.prob__sf, s.prob_com, s.prob_kew, s.prob_lin, s.prob_sey, s.resolved, s.physical, kLineRows,
                 kLineValues, s.condicao, s.telectro, s.delectro, s.type_fit, s.icorrect, s.underlin, s.isuccess,
                 s.rsorfwhm, s.flag_bpt, s.prolixof, s.iskeepon, s.verbose5, s.arq_logs);
}

// Computes the nebular continuum for the current telectro and delectro into one column, then
// divides it by its own norm at lbd_norm. The norm goes back to the caller, who must store it
// beside the column. A norm that is not positive clears iskeepon and leaves the column undivided.
void refresh_nebular(modvariabletype& s, Span1<double> column, double& norm) {
    const int n = s.nglambda;
    s.qhc_aux1 = 1.0;
    const Vec1<double> qhc{s.qhc_aux1};
    NebEmission(s.grlambda, Span2<double>(column.data(), static_cast<std::size_t>(n), 1), qhc, s.oel_nebl, s.oel_nebf,
                s.telectro, s.delectro, s.z_metals, s.arqglogs, s.iskeepon, s.verbose2);
    if (s.iskeepon == 1) {
        StatsReNorm(s.grlambda, column, s.lbd_norm, s.g_renorm, n, s.iskeepon, s.verbose5);
        norm = s.g_renorm;
    }
    if (s.iskeepon == 1 && s.g_renorm > 0.0) {
        for (int k = 1; k <= n; ++k) column(k) /= s.g_renorm;
    } else {
        s.iskeepon = 0;
    }
}

// Brings the stellar columns to unit norm once; isbasdiv guards against a second division by the
// same norms, in this spectrum or a later one. The nebular column is left out because
// refresh_nebular divides it already.
void divide_base(modvariabletype& s) {
    if (s.isbasdiv == 1) return;
    const int stellar = s.num_base - s.isnebcon - s.isnebcpl;
    for (int j = 1; j <= stellar; ++j) {
        const double f = s.fluxnorm(j);
        if (!(f > 0.0)) continue;  // the clustering refuses such a library before
        double* c = s.s_fluxes.col(j);
        for (int k = 0; k < s.nglambda; ++k) c[k] /= f;
    }
    s.isbasdiv = 1;
}

// Translates a vector from the cluster layout to the whole-library layout; first_phase uses it for
// the best solution and for each row of the population. The weight of a cluster is split evenly
// over its members, 0.6 over three giving 0.2 each, so the sum over them is preserved.
void clusters_to_base(const modvariabletype& s, Span1<const double> v, Span1<double> out) {
    const int P = s.isnebcpl, N = s.ncluster;
    const int clusters = N - s.isnebcon - P, stellar = s.num_base - s.isnebcon - P;
    std::fill(out.begin(), out.end(), 0.0);
    out(1) = v(1);
    // The members of each cluster label, in base order.
    std::unordered_map<int, std::vector<int>> members;
    for (int b = 1; b <= stellar; ++b) members[s.indexbas(b)].push_back(b);
    for (int c = 1; c <= clusters; ++c) {
        // Clusters with a negative label or without members are passed over, and their weight is
        // not handed to any other spectrum.
        if (s.indclust(c) < 0) continue;
        const auto it = members.find(s.indclust(c));
        if (it == members.end()) continue;
        const double share = v(c + 1) / static_cast<double>(it->second.size());
        for (int b : it->second) out(b + 1) = share;
    }
    if (s.isnebcon == 1) out(s.num_base - P + 1) = v(N - P + 1);
    if (P == 1) {
        out(s.num_base + 1) = v(N + 1);
        out(s.num_base + 2) = v(N + 2);
    }
    // The extinctions, the kinematics and the filling factor do not depend on the library; only
    // their offset changes, from N + P to num_base + P.
    for (int k = 2; k <= 7 + s.isleakon; ++k) out(s.num_base + P + k) = v(N + P + k);
}

// Chooses the stellar spectra for the next reduced library, leaving their base indices in indexnew
// and their number in numfinal. It also sets numparam to the whole-library length, replacing the
// cluster length left by the set-up.
void select_components(modvariabletype& s, std::vector<int>& previous) {
    const int P = s.isnebcpl;
    s.numparam = s.num_base + 1 + P + s.nkinpars + s.nextinct + s.isleakon;
    s.num_ssps = s.num_base - s.isnebcon - P;
    Vec1<double> scratch(static_cast<std::size_t>(s.numparam), 0.0);
    s.gextinct = s.exploded(s.num_base + P + 2);
    Threshold_c(s.exploded, scratch, s.age_base, s.fluxnorm, s.mst_base, s.indexori, s.indexnew, s.threshold,
                s.ave_lage, s.ave_mage, s.gextinct, s.qlbdnorm, s.galsnorm, s.numparam, s.num_ssps, s.num_mets,
                s.numfinal, s.prolixon);
    if (s.numfinal < 1) {
        problem(Banner::FIT,
                {msg38("[VESKFitting] no component selected @@"), msg38("[VESKFitting] previous selection kept@")},
                s.arq_logs);
        // An empty selection would leave a library without stars, so the last valid one is put
        // back; previous starts as every stellar spectrum and is therefore never empty.
        CleanLClear(s.indexnew);
        s.numfinal = static_cast<int>(previous.size());
        for (int j = 1; j <= s.numfinal; ++j) s.indexnew(j) = previous[static_cast<std::size_t>(j - 1)];
    }
    previous.assign(s.indexnew.data(), s.indexnew.data() + s.numfinal);
}

// Builds the small library together with its starting vector and population. The caller must have
// set dimparam from the stellar-only numfinal before, because numfinal grows here to include the
// nebular and power-law columns.
void reduce_library(modvariabletype& s, ReducedLibrary& r) {
    const int n = s.nglambda, P = s.isnebcpl, kept = s.numfinal;
    const int columns = kept + s.isnebcon + P;
    const auto nc = static_cast<std::size_t>(columns);
    r.s_fl_aux.resize(static_cast<std::size_t>(n), nc, 0.0);
    r.fluxbaux.assign(nc, 0.0);
    for (Vec1<double>* v : {&r.ageb_aux, &r.metb_aux, &r.mstb_aux, &r.qhcb_aux}) v->assign(nc, 0.0);
    r.popx_aux.assign(static_cast<std::size_t>(s.dimparam), 0.0);
    CleanMClear(s.popxmaux);
    const int NP = s.nindivid;

    r.popx_aux(1) = s.exploded(1);
    for (int i = 1; i <= NP; ++i) s.popxmaux(i, 1) = s.popx_now(i, 1);
    for (int j = 1; j <= kept; ++j) {
        const int m = s.indexnew(j);
        r.popx_aux(j + 1) = s.exploded(m + 1);
        for (int i = 1; i <= NP; ++i) s.popxmaux(i, j + 1) = s.popx_now(i, m + 1);
        std::copy_n(s.s_fluxes.col(m), n, r.s_fl_aux.col(j));
        r.ageb_aux(j) = s.age_base(m);
        r.metb_aux(j) = s.met_base(m);
        r.mstb_aux(j) = s.mst_base(m);
        r.qhcb_aux(j) = s.qhc_base(m);
        r.fluxbaux(j) = s.fluxnorm(m);
        say4(ff::I(j, 5) + ff::I(m, 5) + ff::F(s.age_base(m), 25, 5) + ff::F(s.met_base(m), 25, 5));
    }
    // The slots after the stellar weights move along.
    for (int k = s.num_ssps + 2; k <= s.numparam; ++k) {
        // The first slot after the stellar weights, num_ssps + 2, lands on kept + 2: with 50
        // stellar spectra and 8 kept, slot 52 moves to 10, and with both extra columns and no
        // filling factor the last slot 60 moves to 18, which is dimparam.
        const int t = k - s.num_ssps + kept;
        r.popx_aux(t) = s.exploded(k);
        for (int i = 1; i <= NP; ++i) s.popxmaux(i, t) = s.popx_now(i, k);
    }
    // Nebular continuum first, power law second: the columns have to follow the order of the
    // weights moved above.
    if (s.isnebcon == 1) {
        ++s.numfinal;
        std::copy_n(s.s_fluxes.col(s.num_base - P), n, r.s_fl_aux.col(s.numfinal));
        r.fluxbaux(s.numfinal) = s.fluxnorm(s.num_base - P);
    }
    if (P == 1) {
        ++s.numfinal;
        std::copy_n(s.s_fluxes.col(s.num_base), n, r.s_fl_aux.col(s.numfinal));
        r.fluxbaux(s.numfinal) = s.fluxnorm(s.num_base);
    }
}

// Undoes the mapping of reduce_library after the clipping loops, so numfinal, indexnew, dimparam
// and num_ssps must still be those it worked with. Spectra that were not kept get weight 0 in the
// solution and in every row of the population.
void expand_solution(modvariabletype& s, const ReducedLibrary& r) {
    CleanAClear(s.exploded);
    CleanMClear(s.popx_now);
    const int NP = s.nindivid, kept = s.numfinal - s.isnebcon - s.isnebcpl;
    s.exploded(1) = r.popx_aux(1);
    for (int i = 1; i <= NP; ++i) s.popx_now(i, 1) = s.popxmaux(i, 1);
    for (int j = 1; j <= kept; ++j) {
        const int m = s.indexnew(j);
        s.exploded(m + 1) = r.popx_aux(j + 1);
        for (int i = 1; i <= NP; ++i) s.popx_now(i, m + 1) = s.popxmaux(i, j + 1);
    }
    for (int k = kept + 2; k <= s.dimparam; ++k) {
        // The shift of reduce_library reversed: with 50 stellar spectra and 8 kept, slot 10 goes
        // back to 52.
        const int t = k - kept + s.num_ssps;
        s.exploded(t) = r.popx_aux(k);
        for (int i = 1; i <= NP; ++i) s.popx_now(i, t) = s.popxmaux(i, k);
    }
}

}  // namespace vesk
