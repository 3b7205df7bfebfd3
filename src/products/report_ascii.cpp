/*
 * Builds the whole report of one fit as a single string and writes it in one step. report_inputs
 * gathers views and settings from the run state, ExportASCII passes them to report_text, and the
 * disk is touched when the text is finished. Within report_text the order matters: the pixel
 * weights feed the window figures, the mean deviation and the objective, and the effective number
 * of points scales the chi-squares. The best vector is read first, because its kinematics then
 * broaden the base on which the solutions are evaluated again. Views and matrices are indexed from
 * 1, the vectors from 0.
 */
#include "products/report_ascii.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/run_state.h"
#include "common/text.h"
#include "numeric/smoothing.h"
#include "numeric/vector_stats.h"
#include "products/header_text.h"
#include "products/report_figures.h"
#include "stats/statistics.h"
#include "synthesis/de_synthesis.h"
#include "synthesis/objective.h"

namespace vesk {

namespace {

// The formats of that section repeat their value field 20 times, so this number and those formats
// must change together.
constexpr int kChainValues = 20;  // values per line of the chains section

// 83 is the length of kBanner, so the rules above and below it end flush with it.
const std::string kRule(83, '#');
const std::string kBanner = "## ~~~ OUTPUT from VESK - population spectral synthesis of a galaxy spectrum ~~~ ##";
const std::string kTableHead =
    "#   j         x_j(%)      Mini_j(%)     Mcor_j(%)"
    "     age_j(yr)     Z_j      (L/M)_j  YAV?  Mstars"
    "       component_j      a/Fe..."
    "     SSP_chi2r SSP_adev(%)   SSP_AV   SSP_x(%)";
// One row takes 15 items, in the order of the columns of kTableHead. The scale factor 1p stays in
// force until 0p ends it, and an f field under it would show ten times its value, 0.02 as 0.20;
// hence the 0p between an e field and the next f field.
constexpr const char* kTableRow =
    "( i5,2x,f12.8,3x,1p,e12.4,2x,e12.4,4x,e12.6,2x,0p,f7.5,2x,1p,"
    "e9.3,3x,0p,i2,3x,f6.4,3x,a15,4x,f9.4,4x,1p,e11.4,0p,3x,f8.4,2x,f7.4,2x,f9.4 )";

// No NaN or infinity reaches the report.
double fin(double v) { return std::isfinite(v) ? v : kReportMissing; }

// Element i of a view, or `missing` where the view does not reach.
template <class T>
T at(Span1<const T> a, int i, T missing) {
    // Views count from 1, so index 0 and an empty view both give `missing`.
    return i >= 1 && i <= a.size() ? a(i) : missing;
}
// A slot that is absent and one that holds NaN or infinity both read as -999, so callers need not
// tell them apart.
double at(Span1<const double> a, int i) { return fin(at<double>(a, i, kReportMissing)); }

// Collects the report in one string. take moves that string out, so it has to be the last call on
// the object.
class Lines {
public:
    void add(std::string_view line) {
        text_.append(line);
        text_.push_back('\n');
    }
    void fmt(std::string_view f, const std::vector<ff::Item>& items) { add(ff::format(f, items)); }
    void blank() { text_.push_back('\n'); }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// Chi-square of a model over the points with positive flux, model and error.
double chi2_of(int n, Span1<const double> f, Span1<const double> model, Span1<const double> e) {
    // Comparisons with NaN are false, so such a point is left out as well. The mask plays no part:
    // a masked point with a positive error counts, as it does in effective_points. A flux of 1.2,
    // a model of 1.0 and an error of 0.1 add (0.2 / 0.1)^2 = 4. A model of zeros gives 0, since
    // none of its points qualifies.
    double chi2 = 0.0;
    for (int k = 1; k <= n; ++k)
        if (f(k) > 0.0 && model(k) > 0.0 && e(k) > 0.0) chi2 += ((f(k) - model(k)) / e(k)) * ((f(k) - model(k)) / e(k));
    return chi2;
}

// The N base columns smoothed as the optimiser smooths its working base,
// with shift v and dispersion sigma (km/s), on the first n grid points.
Mat1<double> broadened_base(const Mat1<double>& base, Span1<const double> lambda, int n, int N, double v,
                            double sigma) {
    Mat1<double> out(static_cast<std::size_t>(base.rows()), static_cast<std::size_t>(N), 0.0);
    // Pointers to whole columns: the smoothing reads the base in place and writes straight into
    // `out`, which must therefore not be resized before the call.
    std::vector<const double*> from;
    std::vector<double*> to;
    for (int j = 1; j <= N; ++j) {
        from.push_back(base.col(j));
        to.push_back(out.col(j));
    }
    // The same wavelengths serve as input and output grid, so the smoothed columns still match the
    // fluxes point by point.
    const Span1<const double> lam = lambda.head(static_cast<std::size_t>(n));
    LOSVDSmoothColumns(lam, from, lam, to, v, sigma, kWorkingBaseKernel, n, n, 1);
    return out;
}

// A row of the chains section: the label items first, then the values.
std::vector<ff::Item> chain_items(std::vector<ff::Item> head, const std::vector<double>& values) {
    for (double v : values) head.emplace_back(fin(v));
    return head;
}

}  // namespace

std::string report_text(const ReportInputs& in) {
    // The shortest view sets n, so the loops over 1 .. n stay inside each of them. One view left
    // empty gives n = 0: the window figures then stay -999, no solution is evaluated and no
    // spectrum line is written.
    const int n = std::min({in.nglambda, in.grlambda.size(), in.grfluxes.size(), in.grerrors.size(), in.grmasked.size(),
                            in.synthesy.size(), in.red_term.size(), in.best_ssp.size()});
    const int N = in.num_base, p = in.isnebcpl;
    const int Ns = N - in.isnebcon - in.isnebcpl;
    const int K = in.nindivid;
    const auto x = [&](int k) { return at(in.exploded, k); };

    // Weights, signal-to-noise figures, effective number of points.
    std::vector<double> o_weight(static_cast<std::size_t>(std::max(n, 0)), 0.0);
    report_weights(in.grerrors, in.grmasked, n, o_weight);
    const WindowFigures sn_win = window_figures(WindowKind::SignalToNoise, n, in.grlambda, in.grfluxes, in.grerrors,
                                                o_weight, in.llow_s_n, in.lupp_s_n);
    const WindowFigures norm_win = window_figures(WindowKind::Normalisation, n, in.grlambda, in.grfluxes, in.grerrors,
                                                  o_weight, in.llownorm, in.luppnorm);
    const int nl_eff = effective_points(in.grerrors, n, in.numparam);
    // At least 1, so the divisions by nl further down need no check.
    const double nl = static_cast<double>(nl_eff);

    Lines out;
    out.add(kRule);
    out.add(kBanner);
    out.add(kRule);
    out.blank();
    out.add("## Some input information used in the FITs");
    // Value and blanks together fill 40 columns in the lines of settings, whatever the format (5 +
    // 35, 8 + 32, 12 + 28), so the labels start in one column. A changed field width needs the
    // opposite change in the blanks.
    out.add(text_field(in.arq_gals, 40) + " [arq_gals]");
    out.add(text_field(in.arq_base, 40) + " [arq_base]");
    out.add(text_field(in.arq_mask, 40) + " [arq_mask]");
    out.add(text_field(in.arq_conf, 40) + " [arq_conf]");
    out.fmt("(i5,35x,a,2(i5))", {Ns, std::string(" [Num_base]"), at(in.numbages, 1, 0), in.num_mets});
    out.fmt("(i5,35x,a)", {in.numparam, std::string(" [Dimparam] ==> Total number of parameters")});
    out.fmt("(i5,2x,i5,28x,a)",
            {in.isnebcon, in.isnebcpl, std::string(" [IsNEBcON (1/0 = Yes/No)] AND [IsNEBcPL (1/0 = Yes/No)]")});
    out.fmt("(f5.2,35x,a)", {fin(in.power_law_exponent), std::string(" [alpha Power-Law]")});
    out.fmt("(a3,37x,a)", {text_field(in.r_lawopt, 3), std::string(" [reddening law option]")});
    out.fmt("(f9.6,31x,a)", {fin(in.qlbdnorm), std::string(" [q_norm = A(l_norm)/A(V)]")});
    out.blank();
    out.add("## (Re)Sampling Parameters");
    out.fmt("(f8.2,32x,a)", {fin(in.olsynini), std::string(" [l_ini (A)]")});
    out.fmt("(f8.2,32x,a)", {fin(in.olsynfin), std::string(" [l_fin (A)]")});
    out.fmt("(f8.2,32x,a,f8.2,a)", {fin(in.olsyndel), std::string(" [dl    (A)]     (OBS: dl_cushion = "),
                                    fin(in.dcushion), std::string(" A)")});
    out.blank();
    out.add("## Normalization info");
    out.fmt("(f8.2,32x,a)", {fin(in.lbd_norm), std::string(" [l_norm (A) - for base]")});
    out.fmt("(f8.2,32x,a)", {fin(in.llownorm), std::string(" [llow_norm (A) - window for f_obs]")});
    out.fmt("(f8.2,32x,a)", {fin(in.luppnorm), std::string(" [lupp_norm (A) - window for f_obs]")});
    out.fmt("(1p,e12.6,28x,a)", {fin(in.galsnorm), std::string(" [fobs_norm (in input units)]")});
    out.blank();
    out.add("## S/N");
    out.fmt("(f8.2,32x,a)", {fin(in.llow_s_n), std::string(" [llow_SN (A) - window for S/N]")});
    out.fmt("(f8.2,32x,a)", {fin(in.lupp_s_n), std::string(" [lupp_SN (A) - window for S/N]")});
    out.fmt("(f8.3,32x,a)", {fin(sn_win.sn), std::string(" [S/N in S/N window]")});
    out.fmt("(f8.3,32x,a)", {fin(norm_win.sn), std::string(" [S/N in norm. window]")});
    out.fmt("(f8.3,32x,a)", {fin(sn_win.err), std::string(" [S/N_err in S/N window]")});
    out.fmt("(f8.3,32x,a)", {fin(norm_win.err), std::string(" [S/N_err in norm. window]")});
    // A constant, as are the clipping entries, NEX0s_base, the three warning flags and YAV_min
    // further down: they say nothing about the fit at hand.
    out.fmt("(f8.4,32x,a)", {1.0, std::string(" [fscale_chi2]")});
    out.blank();
    out.add("## etc...");
    out.fmt("(i12,28x,a)", {in.seed_pop, std::string(" [idum_orig]")});
    out.fmt("(i6,34x,a)", {n, std::string(" [NOl_eff]")});
    out.fmt("(i6,34x,a)", {nl_eff, std::string(" [Nl_eff]")});
    out.fmt("(i6,4x,i6,24x,a)", {-999, -999, std::string(" [Ntot_cliped & clip_method]")});
    out.fmt("(i9,31x,a)", {in.ncompute, std::string(" [Nglobal_steps]")});
    out.fmt("(i4,36x,a)", {in.nindivid, std::string(" [N_chains]")});
    out.fmt("(i4,36x,a)", {-999, std::string(" [NEX0s_base = N_base in EX0s-fits]")});
    out.fmt("(i4,i4,i4,28x,a)", {1, 1, 1, std::string(" [Clip-Bug, RC-Crash & Burn-In warning-flags]")});
    const double t1 = at(in.partempo, 1), t2 = at(in.partempo, 2);
    // The three times are the difference of the two processor-time readings and then the readings
    // themselves: a start of 2.5 and an end of 14.0 give 11.5, 2.5 and 14.0.
    out.fmt("(i6,3(3x,f8.3),1x,a)", {in.tendless, fin(t2 - t1), t1, t2,
                                     std::string(" [idt_all, wdt_TotTime, wdt_UsrTime & wdt_SysTime (sec)]")});
    out.blank();
    out.add("## Synthesis Results - Best model ##");
    out.blank();

    // The best model: fit figures, sum of fractions, light to mass.
    const double chi2 = chi2_of(n, in.grfluxes, in.synthesy, in.grerrors);
    const double adev = ave_abs_dev(in.grfluxes, in.synthesy, o_weight, n, nl_eff);
    const int nfrac = std::max(N, 0);
    std::vector<double> popmuini(static_cast<std::size_t>(nfrac), 0.0), popmucor(popmuini);
    // Long enough for slot N + p + 8, the last one read below, even when the stored vector is
    // shorter; slots it lacks become -999. With N = 45, p = 1 and numparam = 53 the length is
    // max(54, 53, 1) = 54.
    std::vector<double> best(static_cast<std::size_t>(std::max({N + p + 8, in.numparam, 1})), 0.0);
    for (int k = 1; k <= static_cast<int>(best.size()); ++k) best[static_cast<std::size_t>(k - 1)] = x(k);
    double flux_tot = 0.0, mini_tot = 0.0, mcor_tot = 0.0;
    // With self_con 1 or 2 the model takes the nebular strength from the
    // stellar photons and never reads the nebular slot, which the optimiser
    // leaves anywhere within its bounds: the total takes the strength the
    // model used.
    std::vector<double> used(best);
    if (in.isnebcon == 1 && in.self_con != 0 && Ns >= 0 && Ns + 2 <= static_cast<int>(used.size())) {
        const auto slot = [&](int k) { return best[static_cast<std::size_t>(k - 1)]; };
        // The nebular component is number Ns + 1, its slot Ns + 2 and its index in the vector Ns +
        // 1: with Ns = 43, component 44 has slot 45 at index 44. The photon sum reads `best`, so
        // the replacement touches nothing but the copy.
        used[static_cast<std::size_t>(Ns + 1)] = in.fluxnorm(Ns + 1) * stellar_photon_sum(slot, Ns, in.fluxnorm, in.qhc_base);
    }
    convert_ltom(N, used, x(N + p + 2), in.qlbdnorm, in.galsnorm, in.fluxnorm, in.isnebcon, in.isnebcpl, in.mst_base,
                 flux_tot, mini_tot, mcor_tot, popmuini, popmucor);
    // Stellar fractions only, times the flux scale in slot 1: a scale of 1.0 with fractions 0.60
    // and 0.38 gives 98. The nebular continuum and the power law are not part of the sum.
    const double sum_of_x = 100.0 * x(1) * sumationpop(best, Ns);

    // Two reduced figures stand side by side, the chi-square formed above and the optimiser's
    // best_val, both over nl; bestfval follows undivided.
    out.fmt("(1p,e12.5,28x,a,2(e12.5))",
            {fin(chi2 / nl), std::string(" [chi2/Nl_eff]"), fin(in.best_val / nl), fin(in.bestfval)});
    out.fmt("(f12.5,28x,a)", {fin(adev), std::string(" [adev (%)]")});
    out.blank();
    out.fmt("(f12.5,28x,a)", {fin(sum_of_x), std::string(" [sum-of-x (%)]")});
    out.fmt("(1p,e12.5,28x,a)", {fin(flux_tot), std::string(" [Flux_tot (units of input spectrum!)]")});
    // The backslashes break up the question marks, because two of them before a closing
    // parenthesis form a trigraph that older language modes turn into a square bracket.
    out.fmt("(1p,e12.5,28x,a)", {fin(mini_tot), std::string(" [Mini_tot (?\?\?)]")});
    out.fmt("(1p,e12.5,28x,a)", {fin(mcor_tot), std::string(" [Mcor_tot (?\?\?)]")});
    out.blank();
    // The slots behind the light fractions are counted from here: +2 and +3 hold the two
    // extinctions, +4 and +5 velocity shift and dispersion, +6 and +7 the same for the nebular
    // part, +8 the filling factor. With N = 45 and p = 1, k0 is 46 and the first extinction stands
    // in slot 48.
    const int k0 = N + p;
    out.fmt("( f7.2,34x,a,1(2x,f7.2,10x,a),i5 )",
            {x(k0 + 4), std::string("[v0_min  (km/s)]"), x(k0 + 6), std::string("[v0_neb  (km/s)]"), in.ni_gauss});
    out.fmt("(f7.2,34x,a,1(2x,f7.2,10x,a))",
            {x(k0 + 5), std::string("[vd_min  (km/s)]"), x(k0 + 7), std::string("[vd_neb  (km/s)]")});
    // Without leakage the vector has no filling factor: the nebular light is taken whole.
    const double filling = in.isleakon == 1 ? x(k0 + 8) : 1.0;
    out.fmt("(f7.4,34x,a,2(3x,f7.2,10x,a))",
            {x(k0 + 2), std::string("[AV_min  (mag)]"), x(k0 + 3), std::string("[AV_neb  (mag)]"), filling,
             std::string("[Filling Factor]")});
    out.fmt("(f7.4,34x,a)", {-9.9, std::string("[YAV_min (mag)]")});
    out.blank();

    // The base components.
    out.add(kTableHead);
    // Only the stellar components get a row; the nebular continuum and the power law stand after
    // them in the base and are left out.
    for (int j = 1; j <= Ns; ++j) {
        const auto frac = [&](const std::vector<double>& v) { return fin(100.0 * v[static_cast<std::size_t>(j - 1)]); };
        // The 0 under YAV is a constant. basechi2 is divided by nl so that each single-component
        // fit compares with the chi2/Nl_eff of the best model.
        out.fmt(kTableRow, {j, fin(100.0 * x(j + 1)), frac(popmuini), frac(popmucor), at(in.age_base, j),
                            at(in.met_base, j), at(in.fluxnorm, j), 0, at(in.mst_base, j),
                            text_field(at<std::string>(in.cod_base, j, std::string()), 15), at(in.alphbase, j),
                            fin(at(in.basechi2, j) / nl), at(in.baseadev, j), at(in.basegext, j),
                            fin(100.0 * at(in.basepopx, j))});
    }
    out.blank();
    out.blank();
    out.add("## Synthesis Results - Average & Chains ##");
    out.blank();

    // Every solution re-evaluated through the objective on a copy of its vector.
    std::vector<double> o2weight(o_weight.size());
    double chi2_0 = 0.0;
    for (int k = 1; k <= n; ++k) {
        const std::size_t i = static_cast<std::size_t>(k - 1);
        // The objective takes the weights squared. chi2_0 becomes the chi-square of a model that
        // is zero everywhere: a flux of 1.0 with an error of 0.1 adds 100, a masked point adds
        // nothing.
        o2weight[i] = o_weight[i] * o_weight[i];
        chi2_0 += in.grfluxes(k) * in.grfluxes(k) * o2weight[i];
    }
    // Stands in for a matrix that was not handed over. It has no rows, so xi then gives -999 and
    // can_evaluate is false. It is a named local because `pop` and `base` may refer to it until
    // the end of the function.
    const Mat1<double> empty;
    const Mat1<double>& pop = in.popx_now != nullptr ? *in.popx_now : empty;
    const Mat1<double>& base = in.s_fluxes != nullptr ? *in.s_fluxes : empty;
    const auto xi = [&](int i, int k) { return i <= pop.rows() && k <= pop.cols() ? fin(pop(i, k)) : kReportMissing; };
    const int D = std::max({N + p + 8, in.numparam, 1});
    std::vector<double> popx_vec(static_cast<std::size_t>(D)), sintesis(static_cast<std::size_t>(std::max(n, 0)));
    std::vector<double> chi2_aux(static_cast<std::size_t>(std::max(K, 0))), mcor_aux(chi2_aux);
    Mat1<double> auxmucor(static_cast<std::size_t>(std::max(K, 0)), static_cast<std::size_t>(nfrac));
    std::vector<double> mini_frac(static_cast<std::size_t>(nfrac)), mcor_frac(mini_frac);
    // When this is false the model spectra stay zero, and the chi-square of each solution comes
    // out as 0.
    const bool can_evaluate = n >= 1 && Ns >= 1 && base.rows() >= n && base.cols() >= N;
    // The objective never reads the kinematic slots: the fit scored every
    // solution, and made the best model, on the base broadened with the
    // reference kinematics that the best vector carries. On the bare base a
    // solution's chi-square would be that of a model without its line
    // broadening, the more above the best model's the broader the lines.
    const Mat1<double> broadened = can_evaluate ? broadened_base(base, in.grlambda, n, N, x(k0 + 4), x(k0 + 5)) : empty;
    for (int i = 1; i <= K; ++i) {
        const std::size_t ii = static_cast<std::size_t>(i - 1);
        // Cleared on each pass so that no slot is carried over from the solution before. A
        // solution beyond the rows of popx_now keeps these zeros, while the tables show it as -999
        // through xi.
        std::fill(popx_vec.begin(), popx_vec.end(), 0.0);
        for (int k = 1; k <= std::min(in.numparam, pop.cols()); ++k)
            if (i <= pop.rows()) popx_vec[static_cast<std::size_t>(k - 1)] = pop(i, k);
        // Taken before the objective is called, so the mass conversion uses the stored extinction
        // whatever the call does to the vector.
        const double av = popx_vec[static_cast<std::size_t>(k0 + 1)];
        std::fill(sintesis.begin(), sintesis.end(), 0.0);
        if (can_evaluate) {
            double chi2_obj = 0.0, penalty = 0.0, adev_obj = 0.0;
            int feasible = 1;
            // Only the model spectrum left in `sintesis` is used afterwards. The chi-square,
            // penalty, deviation and feasibility that come back are dropped, and chi2_of measures
            // the spectrum instead.
            obj_func(broadened, in.grlambda, in.grfluxes, o2weight, in.red_term, sintesis, chi2_0, popx_vec,
                     in.fluxnorm, in.qhc_base, in.oel_nebf, in.qlbdline, in.paramfit, in.paramerr, in.physical, n, N,
                     in.flag_bpt, in.n_lines, in.n_values, chi2_obj, penalty, adev_obj, in.lbd_norm, in.qlbdnorm,
                     nl_eff, in.isnebcon, in.isnebcpl, in.isleakon, in.self_con, feasible);
        }
        chi2_aux[ii] = chi2_of(n, in.grfluxes, sintesis, in.grerrors) / nl;
        double f_tot = 0.0, m_ini = 0.0, m_cor = 0.0;
        // Of the totals only the present mass is kept. Masses come from stellar components alone,
        // so the nebular slot needs no replacement here, unlike in the flux total of the best
        // model.
        convert_ltom(N, popx_vec, av, in.qlbdnorm, in.galsnorm, in.fluxnorm, in.isnebcon, in.isnebcpl, in.mst_base,
                     f_tot, m_ini, m_cor, mini_frac, mcor_frac);
        mcor_aux[ii] = m_cor;
        // Copied out because the next pass overwrites mcor_frac.
        for (int j = 1; j <= N; ++j) auxmucor(i, j) = mcor_frac[static_cast<std::size_t>(j - 1)];
    }

    // Calls `value` with 1 .. K and returns the results as one row. This turns the data round:
    // they are stored by solution, but printed with one row per component and one column per
    // solution.
    const auto per_solution = [&](auto value) {
        std::vector<double> v(static_cast<std::size_t>(std::max(K, 0)));
        for (int i = 1; i <= K; ++i) v[static_cast<std::size_t>(i - 1)] = value(i);
        return v;
    };
    out.fmt("(a,i3,a)",
            {std::string("#   j      x_j: min, <> & last-chain-values for 1 ..."), K, std::string(" chains")});
    // Component j has its light fraction in slot j + 1, because slot 1 is the flux scale; the mass
    // fractions further down are stored by component and need no such step.
    for (int j = 1; j <= Ns; ++j)
        out.fmt("(i5,20(2x,f10.4))", chain_items({j}, per_solution([&](int i) { return 100.0 * xi(i, j + 1); })));
    out.blank();
    out.fmt("(a,i3,a)",
            {std::string("#   j      m_j: min, <> & last-chain-values for 1 ..."), K, std::string(" chains")});
    for (int j = 1; j <= Ns; ++j)
        out.fmt("(i5,1p,20(2x,e10.4))", chain_items({j}, per_solution([&](int i) { return 100.0 * auxmucor(i, j); })));
    out.blank();
    out.fmt("(a,i3,a)", {std::string("# AV, chi2 & Mass for <> & i_chain = 1 ..."), K, std::string(" solutions")});
    out.fmt("(a5,20(f10.4,2x))",
            chain_items({std::string("AV   ")}, per_solution([&](int i) { return xi(i, k0 + 2); })));
    out.fmt("(a5,1p,20(e10.4,2x))", chain_items({std::string("chi2 ")}, chi2_aux));
    out.fmt("(a5,1p,20(e10.4,2x))", chain_items({std::string("Mass ")}, mcor_aux));
    // The unlabelled rows go on in lines of 20 values, as the labelled ones.
    for (int slot : {k0 + 3, k0 + 4}) {
        const std::vector<double> v = per_solution([&](int i) { return xi(i, slot); });
        // Each line gets at most 20 values, since a 21st would meet the text field at the end of
        // the format. 45 solutions give lines of 20, 20 and 5, and 40 give two lines with no empty
        // third. The test stands at the end, so a line is written even without solutions.
        std::size_t first = 0;
        do {
            std::vector<ff::Item> items;
            for (std::size_t k = first; k < std::min(v.size(), first + kChainValues); ++k) items.emplace_back(v[k]);
            out.fmt("(20(f15.2),34x,a)", items);
            first += kChainValues;
        } while (first < v.size());
    }
    out.blank();
    out.blank();

    // The spectrum over the synthesis range.
    out.add("## Synthetic spectrum (Best Model) ##l_obs f_obs f_syn wei bestOne RedTerm");
    // n counts the whole grid, including points that the range test below leaves out.
    out.fmt("(i5,4x,a,2(f25.5))", {n, std::string("[Nl_obs]"), fin(in.threshoff), fin(in.tnowloop)});
    for (int k = 1; k <= n; ++k) {
        const double l = in.grlambda(k);
        // Both ends of the range are included. A wavelength that is NaN passes the test and is
        // printed as -999.
        if (l < in.olsynini || l > in.olsynfin) continue;
        const double mask = in.grmasked(k);
        // The sign tells masked points from usable ones whatever the sign of the mask: an error of
        // 0.05 with mask 0 gives 20, a mask of 2 gives -2. An unmasked point whose error is not
        // positive shows 0.
        const double wei = mask == 0.0 ? o_weight[static_cast<std::size_t>(k - 1)] : -std::fabs(mask);
        out.fmt("(f8.2,1x,f10.5,1x,f9.5,1x,f8.3,1x,f9.5,1x,f10.5)",
                {fin(l), fin(in.grfluxes(k)), fin(in.synthesy(k)), fin(wei), fin(in.best_ssp(k)), fin(in.red_term(k))});
    }
    return out.take();
}

// The arrays are passed as views or addresses, so the state must outlive the result and later
// changes to their elements show in the report; numbers and strings are copied here and do not
// follow. A field added to ReportInputs needs its line here too, or its default goes into the
// report unnoticed.
ReportInputs report_inputs(const modvariabletype& s) {
    ReportInputs in;
    in.grlambda = s.grlambda;
    in.s_fluxes = &s.s_fluxes;
    in.grfluxes = s.grfluxes;
    in.synthesy = s.synthesy;
    in.grerrors = s.grerrors;
    in.grmasked = s.grmasked;
    in.red_term = s.red_term;
    in.age_base = s.age_base;
    in.met_base = s.met_base;
    in.mst_base = s.mst_base;
    in.fluxnorm = s.fluxnorm;
    in.qhc_base = s.qhc_base;
    in.alphbase = s.alphbase;
    in.exploded = s.exploded;
    in.basepopx = s.basepopx;
    in.basechi2 = s.basechi2;
    in.baseadev = s.baseadev;
    in.basegext = s.basegext;
    in.best_ssp = s.best_ssp;
    in.popx_now = &s.popx_now;
    in.oel_nebf = s.oel_nebf;
    in.qlbdline = s.qlbdline;
    in.paramfit = s.paramfit;
    in.paramerr = s.paramerr;
    in.physical = s.physical;
    in.partempo = s.partempo;
    in.olsynini = s.olsynini;
    in.olsynfin = s.olsynfin;
    in.olsyndel = s.olsyndel;
    in.qlbdnorm = s.qlbdnorm;
    in.galsnorm = s.galsnorm;
    in.dcushion = s.dcushion;
    in.power_law_exponent = s.power_law_exponent;
    in.lbd_norm = s.lbd_norm;
    in.llownorm = s.llownorm;
    in.luppnorm = s.luppnorm;
    in.llow_s_n = s.llow_s_n;
    in.lupp_s_n = s.lupp_s_n;
    in.best_val = s.best_val;
    in.bestfval = s.bestfval;
    in.tnowloop = s.tnowloop;
    in.threshoff = s.threshoff;
    in.numbages = s.numbages;
    in.num_mets = s.num_mets;
    in.nglambda = s.nglambda;
    in.num_base = s.num_base;
    in.flag_bpt = s.flag_bpt;
    // The dimensions of the line table are constants of the program, not values of the state.
    in.n_lines = kLineRows;
    in.n_values = kLineValues;
    in.numparam = s.numparam;
    in.ni_gauss = s.ni_gauss;
    in.nindivid = s.nindivid;
    in.ncompute = s.ncompute;
    in.tendless = s.tendless;
    in.isnebcon = s.isnebcon;
    in.isnebcpl = s.isnebcpl;
    in.isleakon = s.isleakon;
    in.self_con = s.self_con;
    in.seed_pop = s.seed_pop;
    in.cod_base = s.cod_base;
    in.arq_gals = s.arq_gals;
    in.arq_base = s.arq_base;
    in.arq_mask = s.arq_mask;
    in.arq_conf = s.arq_conf;
    in.r_lawopt = s.r_lawopt;
    in.output_file = s.output_file;
    in.spectrum_log = s.arq_logs;
    return in;
}

bool ExportASCII(const ReportInputs& in) {
    const std::string name = trim(in.output_file);
    const std::string text = report_text(in);
    // Cleared after the text is built and just before the write, so an error number left by
    // earlier work is not taken for the reason of this failure.
    errno = 0;
    if (platform::write_atomic(name, text)) return true;
    // Saved at once, before the calls that compose the message can change errno. A write that
    // failed without setting it is reported as an input/output error.
    const int err = errno != 0 ? errno : EIO;
    const std::vector<std::string> lines = {msg38("[ExportASCII] report not written"), "... file_out: " + name,
                                            "... reason: " + platform::error_text(err)};
    problem(Banner::FIT, lines, in.spectrum_log, true);
    return false;
}

}  // namespace vesk
