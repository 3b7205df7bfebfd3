#include "run/fit_inputs.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/run_state.h"
#include "common/span2.h"
#include "common/text.h"
#include "input/base_library.h"
#include "input/mask_file.h"
#include "lines/fit_elines.h"
#include "nebular/extinction_select.h"
#include "nebular/nebular_continuum.h"
#include "numeric/rebinning.h"
#include "numeric/text_files.h"
#include "numeric/timers.h"
#include "numeric/stats_renorm.h"
#include "synthesis/kmeans.h"

namespace vesk {

namespace {

std::string tag() { return trim(mv.fcomment); }

// The spectrum cannot go on for a reason no called routine reports: the
// block goes to the terminal and the spectrum's log.
void drop_with(const std::vector<std::string>& lines) {
    problem(Banner::FIT, lines, mv.arq_logs, true);
    mv.iskeepon = 0;
}

// At least n elements, the present ones kept.
template <class T>
void hold_at_least(Vec1<T>& a, int n) {
    if (a.size() < n) a.resize(static_cast<std::size_t>(n), T());
}

// At least `rows` rows and `cols` columns, the present values kept in place.
void hold_at_least(Mat1<double>& m, int rows, int cols) {
    if (m.rows() >= rows && m.cols() >= cols) return;
    Mat1<double> bigger(static_cast<std::size_t>(std::max(rows, m.rows())),
                        static_cast<std::size_t>(std::max(cols, m.cols())), 0.0);
    for (int j = 1; j <= m.cols(); ++j) std::copy(m.col(j), m.col(j) + m.rows(), bigger.col(j));
    m = std::move(bigger);
}

// Element j added after the listed base spectra: every per-element array
// reaches it, holding there what the reader gives an element no spectrum
// filled.
void add_element(int j) {
    auto set = [j](auto& a, auto value) {
        hold_at_least(a, j);
        a(j) = value;
    };
    for (Vec1<double>* a : {&mv.age_base, &mv.qhc_base, &mv.qhe1base, &mv.qhe2base}) set(*a, -999.0);
    for (Vec1<double>* a : {&mv.met_base, &mv.mst_base, &mv.ind_exav, &mv.alphbase, &mv.fluxnorm}) set(*a, 0.0);
    for (Vec1<std::string>* a : {&mv.filebase, &mv.cod_base}) set(*a, std::string("NONE"));
    for (Vec1<double>* a : {&mv.basepopx, &mv.basechi2, &mv.baseadev, &mv.basegext}) hold_at_least(*a, j);
}

// Counts of the columns the steps add to the listed base spectra.
int added_columns() { return (mv.isnebcon == 1 ? 1 : 0) + (mv.isnebcpl == 1 ? 1 : 0); }

// The first n rows of column j.
Span1<double> column_head(Mat1<double>& m, int j, int n) { return m.column(j).head(static_cast<std::size_t>(n)); }

}  // namespace

bool read_due(const std::string& name, const std::string& held) {
    return trim(name) != trim(held) && !is_none(name);
}

// ---- Step d ----------------------------------------------------------------------

void line_fit_step() {
    if (mv.iskeepon != 1) return;
    const int ng = mv.nglambda;
    Vec1<double> gauxilia(static_cast<std::size_t>(ng), 0.0);
    for (int i = 1; i <= ng; ++i) {
        mv.glweight(i) = mv.g1errors(i) > 0.0 && mv.grfluxes(i) > 0.0 ? std::pow(1.0 / mv.g1errors(i), 2) : 0.0;
        if (mv.grsmooth(i) > 0.0 && mv.grfluxes(i) > 0.0) gauxilia(i) = mv.grfluxes(i) - mv.grsmooth(i);
    }
    mv.telectro = mv.t_origin;
    mv.delectro = mv.d_origin;
    mv.type_fit = 1;
    mv.isuccess = 1;
    mv.underlin = 0;
    DE_FitELines(mv.grlambda, gauxilia, mv.glweight, mv.grsmooth, ng, mv.em_lines, mv.paramfit, mv.paramerr,
                 mv.n2halpha, mv.log_n2ha, mv.e___n2ha, mv.elogn2ha, mv.o3_hbeta, mv.log_o3hb, mv.e___o3hb,
                 mv.elogo3hb, mv.prob_psf, mv.prob__sf, mv.prob_com, mv.prob_kew, mv.prob_lin, mv.prob_sey,
                 mv.resolved, mv.physical, kLineRows, kLineValues, mv.condicao, mv.telectro, mv.delectro, mv.type_fit,
                 mv.icorrect, mv.underlin, mv.isuccess, mv.rsorfwhm, mv.flag_bpt, mv.prolixof, mv.iskeepon,
                 mv.verbose2, mv.arq_logs);
    if (mv.iskeepon != 1) return;
    if (mv.verbose1 == 1) {
        SystemClock(mv.strltr_d, mv.endltr_d, mv.rteltr_d, mv.prolixon);
        say4("d) Eval baseline spectrum & fit emission-lines");
    }
}

// ---- Step e ----------------------------------------------------------------------

void mask_file_step() {
    SystemClock(mv.strltr_e, mv.endltr_e, mv.rteltr_e, mv.prolixof);
    if (mv.iskeepon != 1) return;
    if (read_due(mv.arq_mask, mv.arq_aux3)) {
        // The reader names "NONE" after a failure; the run keeps the user's
        // name, so that later spectra and the table headers still know it.
        std::string name = mv.arq_mask;
        Read_MASpec(mv.llowmask, mv.luppmask, mv.mask_wei, mv.num_mask, mv.mask_dir, name, mv.arqglogs, mv.iskeepon,
                    mv.verbose1);
        if (mv.iskeepon != 1) {
            mv.num_mask = 0;  // nothing half read is applied to a later spectrum
            drop_reason("the mask file " + trim(mv.arq_mask) +
                        " could not be read (see the run log): mend it, then remove the placeholders of the "
                        "spectra it dropped");
        }
    }
    for (int k = 1; k <= mv.num_mask; ++k) {
        for (int i = 1; i <= mv.nglambda; ++i) {
            if (mv.llowmask(k) <= mv.grlambda(i) && mv.grlambda(i) <= mv.luppmask(k)) {
                mv.grmasked(i) = 8.0;
                mv.grerrors(i) = 0.0;
            }
        }
    }
    if (mv.iskeepon != 1) return;
    if (mv.verbose1 == 1 && mv.ismaskon == 1) {
        SystemClock(mv.strltr_e, mv.endltr_e, mv.rteltr_e, mv.prolixon);
        say4("e) Read mask spectrum");
    }
}

// ---- Step f ----------------------------------------------------------------------

namespace {

// Every base spectrum rebinned from the library's own grid onto the model
// grid, into a new block with room for the columns the later steps add.
// The first base spectrum that could not be rebinned, 0 when all were.
int rebin_library() {
    const int ng = mv.nglambda, nb = mv.num_base;
    mv.nblambda = static_cast<int>(std::count_if(mv.s_lambda.begin(), mv.s_lambda.end(), [](double l) { return l > 0.0; }));
    Vec1<double> g_lambda(static_cast<std::size_t>(mv.nblambda)), g_fluxes(static_cast<std::size_t>(mv.nblambda));
    for (int k = 1; k <= mv.nblambda; ++k) g_lambda(k) = mv.s_lambda(k);
    Mat1<double> on_grid(static_cast<std::size_t>(ng), static_cast<std::size_t>(nb + added_columns()), 0.0);
    int failed = 0;
    double bar = 1.92;
    for (int j = 1; j <= nb; ++j) {
        say_raw("    ... Rebinning spectra ==> " + std::to_string(j));
        for (int k = 1; k <= mv.nblambda; ++k) g_fluxes(k) = mv.s_fluxes(k, j);
        int keep = 1;
        ReBin1_Spec(g_lambda, g_fluxes, mv.grlambda, column_head(on_grid, j, ng), mv.per_bins, mv.slow_int,
                    mv.arq_logs, keep, mv.prolixof);
        if (keep != 1 && failed == 0) failed = j;
        ProgressBar(nb, j, bar);
    }
    mv.s_fluxes = std::move(on_grid);
    return failed;
}

}  // namespace

bool base_library_step() {
    SystemClock(mv.strltr_f, mv.endltr_f, mv.rteltr_f, mv.prolixof);
    if (mv.iskeepon != 1 || mv.baseread == 1) return false;
    if (is_none(mv.arq_base) || trim(mv.arq_base) == trim(mv.arq_aux2)) {
        mv.arq_aux2 = "NONE";
        mv.baseread = 0;
        drop_with({msg38(tag() + " No base library named "), "... arq_base: " + trim(mv.arq_base)});
        drop_reason("no base library is named: give -b");
        return false;
    }
    // The reader names "NONE" after a failure; it is given a copy.
    std::string list = trim(mv.base_dir) + trim(mv.basefile);
    int photons = 1;  // the ionising photon numbers are integrated
    Read_BASpec(mv, mv.olmodini, mv.olmodfin, list, mv.base_dir, mv.arqglogs, photons, mv.iskeepon, mv.verbose1);
    mv.isbasdiv = 0;  // the columns of a library just read are not divided by their fluxnorm yet
    if (mv.iskeepon != 1) {
        mv.baseread = 0;
        return false;
    }
    if (photons == 0) {
        // Spectra that start above 100 Å carry no ionising photon numbers;
        // the reader marks them -999. The fit, the statistics and the
        // products weigh the nebular continuum and the Balmer lines by these
        // numbers, where a marker counts as a large negative photon rate and
        // wrecks the fit. Such a library gives no ionising photons: 0.
        for (Vec1<double>* a : {&mv.qhc_base, &mv.qhe1base, &mv.qhe2base})
            for (int j = 1; j <= mv.num_base; ++j) (*a)(j) = 0.0;
        say4("... QHc_base: 0 (base spectra start above 100 Å)");
    }
    mv.numbages.fill(0);
    for (int m = 1; m <= std::min(mv.num_mets, mv.numbages.size()); ++m) mv.numbages(m) = mv.num_ages;
    if (const int failed = rebin_library(); failed != 0) {
        // No broken library stays loaded: the next spectrum reads it afresh.
        // The rebinning said what was wrong, not with which base spectrum.
        mv.s_fluxes = Mat1<double>();
        mv.baseread = 0;
        drop_with({msg38(tag() + " Base not rebinned "), "... filebase: " + trim(mv.filebase(failed))});
        drop_reason("the base spectrum " + trim(mv.filebase(failed)) + " could not be rebinned onto the model grid");
        return false;
    }
    mv.baseread = 1;
    if (mv.verbose1 == 1) {
        SystemClock(mv.strltr_f, mv.endltr_f, mv.rteltr_f, mv.prolixon);
        say4("f) Read & rebin base spectra");
    }
    return true;
}

// ---- Step h ----------------------------------------------------------------------

int cluster_count(int ai_learn, int n_cnodes, int num_base) {
    int n = ai_learn != 0 ? n_cnodes : num_base;
    if (3 * static_cast<long long>(n_cnodes) >= num_base || num_base < 500) n = num_base;
    return n;
}

void clustering_step(bool base_new) {
    if (!base_new) return;
    SystemClock(mv.strltr_h, mv.endltr_h, mv.rteltr_h, mv.prolixof);
    if (mv.iskeepon != 1) return;
    mv.ncluster = cluster_count(mv.ai_learn, mv.n_cnodes, mv.num_base);
    // The library serves every later spectrum: it is normalised at the
    // configured wavelength, not where the spectrum that loads it had to
    // move its own normalisation (only a wavelength off the model grid
    // leaves the spectrum's).
    const int ng = mv.nglambda;
    const double at = ng >= 1 && mv.grlambda(1) <= mv.lbdonorm && mv.lbdonorm <= mv.grlambda(ng) ? mv.lbdonorm
                                                                                                  : mv.lbd_norm;
    Kmeans(mv.grlambda, mv.s_fluxes, mv.scluster, mv.fluxnorm, mv.age_base, mv.met_base, mv.mst_base, mv.qhc_base,
           mv.alphbase, mv.fcluster, mv.ageclust, mv.metclust, mv.mstclust, mv.qhcclust, mv.alpclust, mv.n_metals,
           mv.ncl_ages, mv.indexbas, mv.indclust, at, mv.del_mean, mv.nglambda, mv.num_base, mv.ncluster,
           mv.seed_org, mv.arqglogs, mv.iskeepon, mv.verbose2);
    if (mv.iskeepon != 1) return;
    if (mv.verbose2 == 1) {
        SystemClock(mv.strltr_h, mv.endltr_h, mv.rteltr_h, mv.prolixon);
        say4("h) Processing learning strategy");
    }
}

// ---- Step j ----------------------------------------------------------------------

void nebular_step(bool base_new) {
    if (mv.isnebcon == 1) SystemClock(mv.strltr_j, mv.endltr_j, mv.rteltr_j, mv.prolixof);
    if (mv.iskeepon != 1) return;
    const int ng = mv.nglambda;
    // The listed base spectra and their clusters, before the added columns.
    const int listed = base_new ? mv.num_base : mv.num_base - added_columns();
    const int clusters = base_new ? mv.ncluster : mv.ncluster - added_columns();
    const Vec1<double> qhc_aux1{1.0};
    Mat1<double> purely_s;
    Span2<double> a_fluxes;
    if (mv.isnebcon == 1) {
        a_fluxes = Span2<double>::columns(mv.s_fluxes, listed + 1, 1, static_cast<std::size_t>(ng));
    } else {
        purely_s.resize(static_cast<std::size_t>(ng), 1, 0.0);
        a_fluxes = Span2<double>(purely_s);
    }
    NebEmission(mv.grlambda, a_fluxes, qhc_aux1, mv.oel_nebl, mv.oel_nebf, mv.telectro, mv.delectro, mv.z_metals,
                mv.arqglogs, mv.iskeepon, mv.verbose2);
    if (mv.iskeepon != 1) return;

    // The law at the nebular lines: the selector gives -0.4 (q - q(lbd_norm)).
    mv.qlbdline.assign(static_cast<std::size_t>(kNebLineSlots), 0.0);
    EvalRedTerm(mv.oel_nebl, mv.qlbdline, mv.lbd_norm, mv.qlbdnorm, mv.r_lawopt, mv.arqglogs, mv.iskeepon,
                mv.verbose2);
    mv.nlbdline = static_cast<int>(std::count_if(mv.oel_nebl.begin(), mv.oel_nebl.end(), [](double l) { return l > 0.0; }));
    for (int k = 1; k <= mv.nlbdline; ++k) mv.qlbdline(k) = mv.qlbdnorm - 2.5 * mv.qlbdline(k);
    if (mv.iskeepon != 1) return;

    if (mv.isnebcon == 1) {
        const int jneb = listed + 1, cneb = clusters + 1;
        if (base_new) {
            mv.num_base = jneb;
            mv.ncluster = cneb;
            add_element(jneb);
        }
        Span1<double> column = a_fluxes.column(1);
        StatsReNorm(mv.grlambda, column, mv.lbd_norm, mv.g_renorm, ng, mv.iskeepon, mv.verbose5);
        if (mv.iskeepon != 1 || !(mv.g_renorm > 0.0)) {
            drop_with({msg38(tag() + " Nebular flux at lbd_norm "), "... g_renorm: " + ff::tES(mv.g_renorm, 15, 5),
                       "... lbd_norm: " + ff::tF(mv.lbd_norm, 15, 3)});
            drop_reason("the nebular continuum has no positive flux at the normalisation wavelength " +
                        trim(ff::tF(mv.lbd_norm, 15, 1)) + " \u00c5");
            return;
        }
        hold_at_least(mv.fluxnorm, jneb);
        hold_at_least(mv.fcluster, cneb);
        mv.fluxnorm(jneb) = mv.fcluster(cneb) = mv.g_renorm;
        // Held divided by its flux at lbd_norm, like every column the fit reads.
        for (int i = 1; i <= ng; ++i) column(i) /= mv.g_renorm;
        hold_at_least(mv.scluster, ng, cneb);
        std::copy(column.begin(), column.end(), mv.scluster.col(cneb));
        if (base_new && mv.verbose2 == 1) {
            SystemClock(mv.strltr_j, mv.endltr_j, mv.rteltr_j, mv.prolixon);
            say4("j) Processing nebular continuum");
        }
    }
}

// ---- Step l ----------------------------------------------------------------------

void power_law_step(bool base_new) {
    if (mv.isnebcpl != 1 || mv.iskeepon != 1) return;
    SystemClock(mv.strltr_l, mv.endltr_l, mv.rteltr_l, mv.prolixof);
    if (base_new) {
        ++mv.num_base;
        ++mv.ncluster;
        add_element(mv.num_base);
    }
    // Empty until the fit of this spectrum gives its exponent.
    hold_at_least(mv.scluster, mv.nglambda, mv.ncluster);
    std::fill(mv.s_fluxes.col(mv.num_base), mv.s_fluxes.col(mv.num_base) + mv.s_fluxes.rows(), 0.0);
    std::fill(mv.scluster.col(mv.ncluster), mv.scluster.col(mv.ncluster) + mv.scluster.rows(), 0.0);
    if (mv.verbose2 == 1) {
        SystemClock(mv.strltr_l, mv.endltr_l, mv.rteltr_l, mv.prolixon);
        say4("l) Processing featureless continuum");
    }
}

}  // namespace vesk
