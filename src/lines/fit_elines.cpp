/*
 * Fits the table's emission lines one group at a time, in ascending group number, and stores
 * values, errors and a flag per line. DE_FitELines clears the outputs, gives unusable pixels
 * weight 0 and derives the wavelength range. Then select_group_rows picks a group's rows,
 * fit_group fits them, calculastats fills their results, and checks decide which group comes next.
 * These steps share their state through one LineFitCall, whose scalar results are copied out at
 * the end. Later rules read flags set by earlier groups, so the group order matters.
 */
#include "lines/fit_elines.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/text.h"
#include "lines/group_fit.h"
#include "lines/line_call.h"
#include "lines/line_checks.h"
#include "lines/line_listing.h"
#include "lines/line_physics.h"
#include "lines/line_optimizer.h"
#include "lines/line_results.h"
#include "numeric/clearing.h"

namespace vesk {

namespace {

// Checks the extents the caller handed over; false (with a problem block)
// when the arrays cannot hold the table's results.
bool extents_ok(Span1<const double> wavelength, Span1<const double> spectrum, Span1<const double> weight,
                Span1<const double> continuum, int nglambda, Span1<std::string> em_lines, Span1<double> paramfit,
                Span1<double> paramerr, const RatioViews& r, Span1<int> physical, int num_lines, int num_values) {
    // The two counts must match the table exactly, while the arrays may be larger than needed. A
    // spectrum of zero points passes.
    const int rows = kLineRows, vals = kLineValues;
    bool ok = num_lines == rows && num_values == vals && em_lines.size() >= rows && physical.size() >= rows &&
              paramfit.size() >= rows * vals && paramerr.size() >= rows * vals && nglambda >= 0 &&
              wavelength.size() >= nglambda && spectrum.size() >= nglambda && weight.size() >= nglambda &&
              continuum.size() >= nglambda;
    for (Span1<double> a : {r.n2halpha, r.log_n2ha, r.e___n2ha, r.elogn2ha, r.o3_hbeta, r.log_o3hb, r.e___o3hb,
                            r.elogo3hb})
        ok = ok && a.size() >= 3;
    if (!ok) problem_terminal(Banner::FIT, {msg38("[DE_FitELines] array extents differ")});
    return ok;
}

}  // namespace

void line_fit_range(Span1<const double> wavelength, Span1<const double> weight, int nglambda, double& lmin,
                    double& lmax) {
    // Opposite infinities let the first weighted pixel set both ends. With no such pixel they stay
    // infinite through the scaling below, so no wavelength passes the range test and no group gets
    // a row.
    lmin = std::numeric_limits<double>::infinity();
    lmax = -std::numeric_limits<double>::infinity();
    for (int i = 1; i <= nglambda; ++i) {
        if (weight(i) > 0.0) {
            lmin = std::min(lmin, wavelength(i));
            lmax = std::max(lmax, wavelength(i));
        }
    }
    lmin *= kWiden600;
    lmax *= kShrink600;
}

// The three lists grow together, so position j means the same line in each. The returned count
// ignores the range: a group of three rows with one outside returns 3 and leaves 2 in ranktofit,
// which is how the caller detects partial coverage.
int select_group_rows(const LineTable& table, int ig, double lmin, double lmax, GroupFit& g, Vec1<int>& ranktofit) {
    g.ig = ig;
    g.partofit.clear();
    g.flag2fit.clear();
    ranktofit.clear();
    int in_group = 0;
    for (int k = 1; k <= table.hierarchy.size(); ++k) {
        if (table.hierarchy(k) != ig) continue;
        ++in_group;
        const double l0 = table.paramlbd(k);
        if (l0 >= lmin && l0 <= lmax) {
            g.partofit.vec().push_back(l0);
            g.flag2fit.vec().push_back(table.par_flag(k));
            ranktofit.vec().push_back(k);
        }
    }
    return in_group;
}

void DE_FitELines(Span1<const double> wavelength, Span1<const double> spectrum, Span1<const double> weight,
                  Span1<const double> continuum, int nglambda, Span1<std::string> em_lines, Span1<double> paramfit,
                  Span1<double> paramerr, Span1<double> n2halpha, Span1<double> log_n2ha, Span1<double> e___n2ha,
                  Span1<double> elogn2ha, Span1<double> o3_hbeta, Span1<double> log_o3hb, Span1<double> e___o3hb,
                  Span1<double> elogo3hb, double& prob_psf, double& prob__sf, double& prob_com, double& prob_kew,
                  double& prob_lin, double& prob_sey, double resolved, Span1<int> physical, int num_lines,
                  int num_values, int condicao, double& telectro, double& delectro, int type_fit, int icorrect,
                  int underlin, int& isuccess, int rsorfwhm, int& flag_bpt, int prolixof, int& iskeepon, int verbose,
                  const std::string& logfile) {
    (void)type_fit, (void)icorrect, (void)prolixof;
    LineFitCall c;
    c.verbose = verbose == 1;
    c.ratios = {n2halpha, log_n2ha, e___n2ha, elogn2ha, o3_hbeta, log_o3hb, e___o3hb, elogo3hb};
    if (!extents_ok(wavelength, spectrum, weight, continuum, nglambda, em_lines, paramfit, paramerr, c.ratios,
                    physical, num_lines, num_values)) {
        // Nothing has been cleared yet: apart from iskeepon, the outputs keep the values they came
        // in with.
        iskeepon = 0;
        return;
    }
    c.paramfit = paramfit.head(kLineRows * kLineValues);
    c.paramerr = paramerr.head(kLineRows * kLineValues);
    c.physical = physical.head(kLineRows);

    // Entry: every output starts unmeasured.
    if (c.verbose) {
        say_blank();
        say4("[DE_FitElines]");
    }
    c.flag_bpt = -999;
    iskeepon = 1;
    CleanLClear(c.physical, 1);
    CleanAClear(c.paramfit, 1);
    CleanAClear(c.paramerr, 1);
    for (Span1<double> a : {n2halpha, log_n2ha, e___n2ha, elogn2ha, o3_hbeta, log_o3hb, e___o3hb, elogo3hb})
        CleanAClear(a.head(3), 1);

    // Built anew for each call, so dropping the hydrogen marks below affects this spectrum only.
    c.table = build_line_table();
    for (int k = 1; k <= kLineRows; ++k) em_lines(k) = c.table.names(k);
    if (underlin == 0)
        for (int k = 1; k <= kLineRows; ++k)
            if (c.table.par_flag(k) == kMarkHydrogen) c.table.par_flag(k) = 0;

    // A pixel whose value or weight is not a finite number cannot be
    // fitted: it counts as a pixel of weight 0 (the fit, its range and the
    // errors alike).
    Vec1<double> usable(static_cast<std::size_t>(nglambda));
    for (int i = 1; i <= nglambda; ++i)
        usable(i) = std::isfinite(spectrum(i)) && std::isfinite(weight(i)) ? weight(i) : 0.0;

    double lmin = 0.0, lmax = 0.0;
    // Uses the corrected weights, so an unusable pixel at the edge cannot stretch the range over
    // lines without data.
    line_fit_range(wavelength, usable, nglambda, lmin, lmax);

    const LineSpectrum s{wavelength, spectrum, usable, continuum, nglambda};
    ReadHeader& rh = read_header();
    Vec1<int> ranktofit;
    int ig = 0;
    // Every jump set below leads to a higher group number, so the loop ends.
    while (ig <= kLastLineGroup) {
        if (c.verbose) say4("... STARTING ======> " + ff::I(ig, 5));
        // Reset for each group: a failure does not carry over, and the caller gets the state of
        // the last group visited.
        c.isuccess = 1;
        int next = ig + 1;

        GroupFit g;
        const int in_group = select_group_rows(c.table, ig, lmin, lmax, g, ranktofit);
        const int selected = ranktofit.size();
        if (selected > 0) {
            fit_group(g, wavelength, spectrum, usable, nglambda, rh, c.isuccess);
            if (c.isuccess == 1) {
                for (int j = 1; j <= selected; ++j) {
                    const int k = ranktofit(j);
                    // Row k starts at 21 (k - 1) + 1, so row 3 takes values 43 to 63 of both
                    // arrays.
                    calculastats(rh, g, j, s, resolved, rsorfwhm, iskeepon, c.paramfit.sub(21 * (k - 1) + 1, 21),
                                 c.paramerr.sub(21 * (k - 1) + 1, 21));
                    c.physical(k) = 1;
                }
                if (ig == 0) red_lines(c);
                if (ig == 1) bluelines(c);
                hbetaline(c, ig);
                sulfurred(c, ig);
                // A true result skips the rest of this span: at ig = 6, groups 7 to 12 are passed
                // over.
                if (ig >= 5 && ig <= 12 && hydrogenl(c, ig)) next = 13;
                if (ig == 17) o_te_4363(c);
            }
        }

        // The rules of the loop, whether or not the group was fitted.
        const bool whole = selected > 0 && selected == in_group;
        if (ig == 0) c.group0ok = whole ? 1 : 0;
        if (ig == 1) {
            c.group1ok = whole ? 1 : 0;
            // With neither group fully covered, the missing lines may just lie out of range, so
            // the loop goes on. The break skips the remaining groups but not the steps after the
            // loop.
            int good = 0;
            for (int k : {row::OIII4959, row::OIII5007, row::NII6548, row::Halpha, row::NII6584})
                good += c.physical(k) == 1;
            // Neither [OIII] nor [NII] and Halpha where they were fully
            // covered: nothing else is fitted.
            if (good == 0 && (c.group0ok == 1 || c.group1ok == 1)) break;
        }
        // Group 3 is skipped only after full coverage of group 1; otherwise a missing [OIII] line
        // may be a matter of range.
        if (ig == 2 && c.group1ok == 1 && (c.physical(row::OIII4959) == 0 || c.physical(row::OIII5007) == 0))
            next = 4;
        // Without both [NII] lines group 14 is skipped, and with it the NII5755 check that takes
        // them as references.
        if (ig == 13 && (c.physical(row::NII6548) <= 0 || c.physical(row::NII6584) <= 0)) next = 15;
        if (ig == 14 && c.physical(row::NII5755) == 1)
            weak_line_check(c, row::NII5755, {row::NII6548, row::NII6584}, 120.0);
        // SII4069 is normally checked after group 16. If SII6716 or SII6731 is missing, group 16
        // is skipped, so the check has to be made here. With both present, SII4076 is checked now,
        // before it serves as a reference for SII4069.
        if (ig == 15) {
            if (c.physical(row::SII6716) < 1 || c.physical(row::SII6731) < 1) {
                next = 17;
                if (c.physical(row::SII4069) == 1)
                    weak_line_check(c, row::SII4069, {row::SII4076, row::SII6716, row::SII6731}, 120.0);
            } else if (c.physical(row::SII4076) == 1) {
                weak_line_check(c, row::SII4076, {row::SII6716, row::SII6731}, 120.0);
            }
        }
        if (ig == 16 && c.physical(row::SII4069) == 1)
            weak_line_check(c, row::SII4069, {row::SII4076, row::SII6716, row::SII6731}, 120.0);
        ig = next;
    }

    // [OIII] 4363 sets the temperature: a fit of it that its check never
    // saw (HeI 6678 out of range or rejected) is checked now.
    if (!c.o4363_checked && c.physical(row::OIII4363) == 1) o_te_4363(c);

    if (c.verbose) say4("Flag_BPT: " + ff::tI(c.flag_bpt));
    // Any other condicao leaves telectro and delectro as they came in.
    if (condicao == 1) estimate_te_ne(c, telectro, delectro, logfile);
    if (c.verbose) {
        result_table(c, em_lines);
        say4("[DE_FitElines]");
    }

    isuccess = c.isuccess;
    flag_bpt = c.flag_bpt;
    prob_psf = c.prob.psf;
    prob__sf = c.prob.sf;
    prob_com = c.prob.com;
    prob_kew = c.prob.kew;
    prob_lin = c.prob.lin;
    prob_sey = c.prob.sey;
}

}  // namespace vesk
