/*
 * Takes one spectrum from its fit to its products, handing nearly everything on through the run
 * state mv instead of through arguments. step_m prepares what the next call reads: the extinction
 * bounds, kinematics, point count and power-law column have to be in mv before the
 * single-component fits start. The skip flag mv.iskeepon is tested between stages, and a value
 * other than 1 ends the step there. The helpers above step_m hold the arithmetic.
 */
#include "run/step_m.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/run_state.h"
#include "common/text.h"
#include "numeric/timers.h"
#include "products/line_ratios.h"
#include "run/page.h"
#include "run/run_tables.h"
#include "run/step_m_fits.h"
#include "stats/statistics.h"
#include "synthesis/fit_component.h"
#include "synthesis/fit_driver.h"
#include "synthesis/fit_driver_steps.h"

namespace vesk {

namespace {

// The statistics of a spectrum, once made, are released on every way out.
class HeldStatistics {
public:
    // Keeps a reference, not a copy: the function has to outlive this object. step_m passes a
    // member of calls, which lasts as long as the step.
    explicit HeldStatistics(const std::function<void()>& release) : release_(release) {}
    ~HeldStatistics() { release_(); }
    HeldStatistics(const HeldStatistics&) = delete;
    HeldStatistics& operator=(const HeldStatistics&) = delete;

private:
    const std::function<void()>& release_;
};

}  // namespace

bool at_a_bound(double value, double low, double upp) {
    // Bounds 0 and 500 give a margin of 5, so 5 and below or 495 and above count. Equal bounds
    // give a margin of 0, and a value held there counts too.
    const double margin = kBoundMargin * (upp - low);
    return value <= low + margin || value >= upp - margin;
}

void say_if_kinematics_at_a_bound(double v0, double sigma) {
    if (!at_a_bound(v0, mv.paramlow(4), mv.paramupp(4)) && !at_a_bound(sigma, mv.paramlow(5), mv.paramupp(5)))
        return;
    const std::string line = "kinematics at a bound: " + trim(mv.arq_gals) + " " + ff::tF(v0, 15, 1) + " " +
                             ff::tF(sigma, 15, 1);
    log_block(mv.arq_logs, {line});
    log_block(mv.arqglogs, {line});
}

void single_fit_extinction_bounds(double low, double upp, double& gext_low, double& gext_upp) {
    gext_low = low;
    gext_upp = upp;
    // The negated test also catches equal bounds and a NaN: 2 and 2 become -1 and 6.
    if (!(low < upp)) {
        gext_low = -1.0;
        gext_upp = 6.0;
    }
}

int effective_point_count(Span1<const double> fluxes, Span1<const double> errors) {
    const std::size_t n = std::min(fluxes.size(), errors.size());
    int count = 0;
    for (std::size_t i = 1; i <= n; ++i)
        if (fluxes(static_cast<std::ptrdiff_t>(i)) > 0.0 && errors(static_cast<std::ptrdiff_t>(i)) > 0.0) ++count;
    // 1500 usable points give 1496; 3 would give -1 and are raised to 1.
    return std::max(count - 4, 1);
}

void power_law_fill(Span1<const double> lambda, double lbd_norm, double alpha, Span1<double> column) {
    const std::size_t n = std::min(lambda.size(), column.size());
    for (std::size_t i = 1; i <= n; ++i) {
        const auto k = static_cast<std::ptrdiff_t>(i);
        column(k) = std::pow(lambda(k) / lbd_norm, alpha);
    }
}

StepMCalls program_step_m_calls() {
    StepMCalls c;
    c.fit = [] { VESKFitting(); };
    c.single_components = [](const Vec1<double>& g_weight) {
        // mv is read when the call is made, not when the StepMCalls is built, so the values step_m
        // has just set are the ones used.
        FitComponent(mv.grlambda, mv.s_fluxes, mv.grfluxes, g_weight, mv.red_term, mv.best_ssp, mv.basepopx,
                     mv.basechi2, mv.baseadev, mv.basegext, mv.vc0_gals, mv.vd0_gals, mv.gext_low, mv.gext_upp,
                     mv.nglambda, mv.nleffect, mv.num_base, mv.ni_gauss, mv.iskeepon, mv.verbose5);
    };
    c.open_statistics = [] { OpenVESKstatistics(); };
    c.page = [] { PlotVESKv02(); };
    c.fits_products = [] { step_m_fits_products(); };
    c.tables_and_report = [](const std::function<void()>& images) { tables_and_report(images); };
    c.close_statistics = [] { closeveskstatistics(); };
    return c;
}

void step_m(const StepMCalls& calls) {
    if (mv.iskeepon != 1) return;
    if (mv.verbose3 == 1) SystemClock(mv.strltr_m, mv.endltr_m, mv.rteltr_m, mv.prolixof);
    calls.fit();
    if (mv.iskeepon != 1) return;

    const int ng = mv.nglambda;
    mv.ni_gauss = 301;
    // A point without a positive error keeps weight 0, which also avoids the division; an error of
    // 0.5 gives weight 2.
    Vec1<double> g_weight(static_cast<std::size_t>(ng), 0.0);
    for (int i = 1; i <= ng; ++i)
        if (mv.grerrors(i) > 0.0) g_weight(i) = 1.0 / mv.grerrors(i);
    single_fit_extinction_bounds(mv.paramlow(3), mv.paramupp(3), mv.gext_low, mv.gext_upp);
    // A slot past the end of exploded reads as 0. The power law adds one slot ahead of the
    // kinematics: with num_base 45 the velocity is in slot 49 without it and 50 with it.
    auto slot = [](int k) { return k <= mv.exploded.size() ? mv.exploded(k) : 0.0; };
    mv.vc0_gals = slot(mv.num_base + mv.isnebcpl + 4);
    mv.vd0_gals = slot(mv.num_base + mv.isnebcpl + 5);
    say_if_kinematics_at_a_bound(mv.vc0_gals, mv.vd0_gals);
    mv.nleffect = effective_point_count(Span1<const double>(mv.grfluxes).head(static_cast<std::size_t>(ng)),
                                        Span1<const double>(mv.grerrors).head(static_cast<std::size_t>(ng)));
    if (mv.isnebcpl == 1) {
        // The slot holds the exponent plus 2, so a stored 0.5 means -1.5. The power law is the
        // last base column, rewritten here before the single-component fits read s_fluxes.
        mv.power_law_exponent = slot(mv.num_base + 2) - 2.0;
        power_law_fill(mv.grlambda, mv.lbd_norm, mv.power_law_exponent,
                       mv.s_fluxes.column(mv.num_base).head(static_cast<std::size_t>(ng)));
    }
    calls.single_components(g_weight);
    if (mv.iskeepon != 1) return;
    // Has to come before the products: step_m_fits_products computes tendless from endltr_m.
    SystemClock(mv.strltr_m, mv.endltr_m, mv.rteltr_m, mv.verbose5 == 1 ? mv.prolixon : 2);

    // Made before the statistics are opened, so that arrays are released even when opening them is
    // cut short by an exception.
    HeldStatistics held(calls.close_statistics);
    calls.open_statistics();
    mv.diagram_point = line_ratio_summary(mv.physical, mv.log_n2ha, mv.elogn2ha, mv.log_o3hb, mv.elogo3hb);
    if (mv.isploton == 1 && mv.iskeepon == 1) {
        const int keep = mv.iskeepon;
        calls.page();
        mv.iskeepon = keep;  // the page reports its problems; the products are written all the same
    }
    if (mv.iskeepon != 1) return;
    // With the FITS images alone, the first image is what marks the
    // spectrum done: in list mode it follows the table rows.
    const bool images_mark_done = mv.isoutput == 1 && mv.isliston == 1;
    // Called whatever isoutput is, since it also sets the elapsed and processor times. With
    // isoutput 3 in list mode the images still go first, because the report is the mark.
    if (!images_mark_done) calls.fits_products();
    calls.tables_and_report(images_mark_done ? calls.fits_products : std::function<void()>());
    if (mv.verbose1 == 1) {
        echo_kv("seed_org", ff::tI(mv.seed_org));
        echo_kv("seed_pop", ff::tI(mv.seed_pop));
    }
}

}  // namespace vesk
