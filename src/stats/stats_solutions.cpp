// Per-solution figures: masses, mean ages and metallicities, ionising photon
// rates, the predicted Balmer lines with their equivalent widths, the Hα
// ratios and the luminosities of every solution of the final population.

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "prep/eval_cfluxes.h"
#include "prep/grid_index.h"
#include "numeric/stats_renorm.h"
#include "stats/stats_stages.h"

namespace vesk::stats {

// Finds the smallest positive base age, then takes logarithms with every age raised to at least
// that value, so an age of 0 never reaches log10. Ages 0, 1e6 and 1e9 give a youngest age of 1e6
// and logarithms 6, 6 and 9. It must run before solution_figures, which averages these logarithms.
void log_base_ages(modvariabletype& s) {
    const int nst = stellar_count(s);
    s.log_base_ages.assign(static_cast<std::size_t>(nst), kStatsMissing);
    s.youngest_age = 0.0;
    bool any = false;
    // youngest_age starts at 0, which no positive age is below, so the any flag is what lets the
    // first positive age in.
    for (int j = 1; j <= nst; ++j)
        if (s.age_base(j) > 0.0 && (!any || s.age_base(j) < s.youngest_age)) {
            s.youngest_age = s.age_base(j);
            any = true;
        }
    // With no positive age at all, the logarithms keep the missing marker and youngest_age ends as
    // 1.0, so it is positive whatever the base holds.
    if (any)
        for (int j = 1; j <= nst; ++j) s.log_base_ages(j) = std::log10(std::max(s.age_base(j), s.youngest_age));
    if (!(s.youngest_age > 0.0)) s.youngest_age = 1.0;
}

// Sizes the arrays that solution_figures writes by index without growing them, so it must run
// first and again whenever the number of solutions or stellar elements changes. The start values
// matter where a later step writes only under a condition.
void allocate_figures(modvariabletype& s) {
    const auto N = static_cast<std::size_t>(std::max(s.nindivid, 0));
    const auto nst = static_cast<std::size_t>(stellar_count(s));
    for (Mat1<double>* m :
         {&s.solutions.element_flux, &s.solutions.element_mass_formed, &s.solutions.element_mass_present})
        m->resize(N, nst, 0.0);
    for (Mat1<double>* m :
         {&s.solutions.balmer_flux, &s.solutions.balmer_width, &s.solutions.balmer_flux_post_agb,
          &s.solutions.balmer_width_side_windows, &s.solutions.side_window_continuum, &s.solutions.line_centre_flux})
        m->resize(N, 4, kStatsMissing);
    for (Vec1<double>* v : {&s.best_element_flux, &s.best_element_mass_formed, &s.best_element_mass_present})
        v->assign(nst, 0.0);
    for (Vec1<double>* v : {&s.solutions.total_flux,
                            &s.solutions.mass_formed,
                            &s.solutions.mass_present,
                            &s.solutions.mass_formed_post_agb,
                            &s.solutions.mass_present_post_agb,
                            &s.solutions.log_mass_formed,
                            &s.solutions.log_mass_present,
                            &s.solutions.log_mass_formed_post_agb,
                            &s.solutions.log_mass_present_post_agb,
                            &s.solutions.weight_sum,
                            &s.solutions.mass_sum,
                            &s.solutions.light_weighted_age,
                            &s.solutions.mass_weighted_age,
                            &s.solutions.light_weighted_metallicity,
                            &s.solutions.mass_weighted_metallicity,
                            &s.solutions.light_weighted_log_age,
                            &s.solutions.mass_weighted_log_age,
                            &s.solutions.log_mass_formed_under_1gyr,
                            &s.solutions.log_mass_present_under_1gyr,
                            &s.solutions.log_mass_formed_under_5gyr,
                            &s.solutions.log_mass_present_under_5gyr,
                            &s.solutions.log_luminosity_under_1gyr,
                            &s.solutions.log_luminosity_under_5gyr,
                            &s.solutions.halpha_ratio,
                            &s.solutions.halpha_ratio_reddened,
                            &s.solutions.halpha_ratio_post_agb,
                            &s.solutions.halpha_ratio_post_agb_reddened,
                            &s.solutions.halpha_less_post_agb,
                            &s.solutions.halpha_less_post_agb_reddened,
                            &s.solutions.young_share,
                            &s.solutions.young_share_reddened,
                            &s.solutions.log_hydrogen_photon_rate,
                            &s.solutions.log_helium_photon_rate,
                            &s.solutions.log_ionised_helium_photon_rate,
                            &s.solutions.log_post_agb_photon_rate,
                            &s.solutions.log_luminosity})
        v->assign(N, 0.0);
    for (Vec1<double>* v : {&s.balmer_flux.best, &s.balmer_flux.average, &s.balmer_flux.deviation, &s.balmer_width.best,
                            &s.balmer_width.average, &s.balmer_width.deviation, &s.best_balmer_width_side_windows,
                            &s.best_side_window_continuum, &s.balmer_flux_post_agb.best,
                            &s.balmer_flux_post_agb.average, &s.balmer_flux_post_agb.deviation})
        v->assign(4, 0.0);
}

// Measures at three fitted centres and averages them, or once at a shifted nebular wavelength.
// Results go to s.centre_flux and s.side_continuum, which the next call overwrites, so the caller
// must use them before measuring another line. The flux, the grid and the mask must each cover n
// pixels.
void measure_balmer(modvariabletype& s, Span1<const double> flux, int k, double v_neb) {
    const int n = s.nglambda;
    const BalmerLine& line = balmer_line(k);
    const int row = line.row;
    const double lam0 = line.centre;
    const std::span<const double> lam = s.grlambda.span().first(static_cast<std::size_t>(n));
    const Span1<const double> lam1(lam.data(), lam.size());
    const Span1<const double> mask(s.maskzero.data(), static_cast<std::size_t>(n));
    // Both flags outlive a single measurement, so one failure among the three fitted blocks marks
    // the whole average as missing.
    bool centre_failed = false, cont_failed = false;

    // One measurement at lambda_c: the flux there and the continuum of the
    // windows moved by the relative offset of the centre divided once more
    // by the speed of light (so they stay at their rest positions to within
    // that tiny factor). A failure is the figure's alone: the statistics
    // hand the routines a flag of their own.
    auto measure_at = [&](double centre, double& at_centre, double& continuum) {
        s.line_centre = centre;
        int flag = 1;
        StatsReNorm(lam, flux.span(), s.line_centre, s.measured_value, n, flag, 0);
        if (flag != 1) centre_failed = true;
        // Copied out at once, because the continuum measurement below stores its result in the
        // same s.measured_value.
        at_centre = s.measured_value;
        s.measured_centre = s.line_centre;
        const double f = 1.0 + (s.measured_centre - lam0) / lam0 / kSpeedOfLight;
        s.blue_window_start = f * line.blue_start;
        s.blue_window_end = f * line.blue_end;
        s.red_window_start = f * line.red_start;
        s.red_window_end = f * line.red_end;
        // The continuum reads only the pixels of its two windows: it is
        // measured on the stretch of the grid that holds them (a pixel more
        // on each side), which gives the same value as the whole grid.
        const grid::Range r = grid::closed(lam1, std::min(s.blue_window_start, s.red_window_start),
                                           std::max(s.blue_window_end, s.red_window_end));
        // If the windows cover pixels 40 to 60, the stretch is 39 to 61, or 23 pixels. The
        // neighbours are clipped at the ends of the grid, and the whole grid is used when no pixel
        // falls in the windows or fewer than two would remain.
        int first = 1, last = n;
        if (!r.empty() && n >= 2) {
            first = std::max(1, r.lo - 1);
            last = std::min(n, r.hi + 1);
            if (last - first < 1) first = 1, last = n;
        }
        const auto count = static_cast<std::size_t>(std::max(last - first + 1, 0));
        // The flag is set back to 1 so that a failure at the line centre is not also counted
        // against the continuum.
        flag = 1;
        s.measured_value =
            EvalCFluxes(lam1.sub(first, count), flux.sub(first, count), mask.sub(first, count), s.measured_centre,
                        s.blue_window_start, s.blue_window_end, s.red_window_start, s.red_window_end, s.sgreater,
                        static_cast<int>(count), s.issorted, flag, s.prolixof);
        if (flag != 1) cont_failed = true;
        continuum = s.measured_value;
    };

    s.centre_flux = 0.0;
    s.side_continuum = 0.0;
    if (s.physical(row) == 1) {
        for (int b = 1; b <= 3; ++b) {
            // Each line row owns 21 slots of paramfit, in three blocks of 7. For row 41 and block
            // 2 the offset is 840 + 7 = 847, so the wavelength comes from slot 848 and the
            // velocity that shifts it from slot 851.
            const int at = 21 * (row - 1) + 7 * (b - 1);
            double c = 0.0, o = 0.0;
            measure_at(s.paramfit(at + 1) * (1.0 + s.paramfit(at + 4) / kSpeedOfLight), c, o);
            s.centre_flux += c;
            s.side_continuum += o;
        }
        s.centre_flux /= 3.0;
        s.side_continuum /= 3.0;
    } else {
        // When the nebular line table is not filled, entry gives 0 and so does the centre. A grid
        // of positive wavelengths then rejects it, and both results stay 0. Testing n first keeps
        // grlambda(1) from being read on an empty grid.
        const double centre = (1.0 + v_neb / kSpeedOfLight) * entry(s.oel_nebl, k);
        if (n >= 1 && s.grlambda(1) < centre && centre < s.grlambda(n))
            measure_at(centre, s.centre_flux, s.side_continuum);
    }
    // The marker replaces any partial average. It is negative, so the ratio_or calls in
    // solution_figures treat it as no continuum and return missing themselves.
    if (centre_failed) s.centre_flux = kStatsMissing;
    if (cont_failed) s.side_continuum = kStatsMissing;
}

namespace {

// The terminal table: one line per solution, its header before the first.
void table_line(const modvariabletype& s, int i, double popx, double qh, double qhe1, double qhe2, double qhp) {
    // The header depends on i being 1, so the solutions must be printed in ascending order from
    // the first.
    if (i == 1)
        say(ff::format("(4x,a5,7(a15))", {std::string("     "), std::string("sum_popx"), std::string("popxLnow"),
                                          std::string("sum_popm"), std::string("log_QH__"), std::string("log_QHe1"),
                                          std::string("log_QHe2"), std::string("log_QHP_")}));
    say(ff::format("(4x,a,7(e15.5))", {std::string("---> "), s.solutions.weight_sum(i), popx, s.solutions.mass_sum(i),
                                       qh, qhe1, qhe2, qhp}));
}

}  // namespace

// Works through the solutions one at a time and keeps the current one's normalisation fluxes in s,
// where log_photon_rate reads them. It needs solution_spectra for extinctions, filling factors,
// velocities and models, log_base_ages for the logarithmic ages, and allocate_figures for the
// storage. Slot 1 of a solution is its overall scale, and slot j + 1 is the weight of element j.
void solution_figures(modvariabletype& s) {
    const int N = std::max(s.nindivid, 0), n = s.nglambda, kneb = kneb_of(s);
    const int nst = stellar_count(s);
    // The offset that turns the logarithm of a flux in fluxunit into the logarithm of a luminosity
    // in solar units. It is added inside log_or, so it is not applied to the missing marker.
    const double L0 = std::log10(s.fluxunit) - kLogLsun + s.log4pid2;
    std::vector<double> fauxilia(static_cast<std::size_t>(std::max(n, 0)));
    // A view on fauxilia, not a copy. Refilling the buffer changes what measure_balmer sees, and
    // resizing it would leave the view dangling.
    const Span1<const double> faux(fauxilia.data(), fauxilia.size());
    auto F = [&](int j) { return s.fluxnorm(j); };
    // An element without a positive normalisation flux contributes no mass instead of causing a
    // division by zero.
    auto per_flux = [&](int j, double weighted) { return F(j) > 0.0 ? weighted / F(j) : 0.0; };

    for (int i = 1; i <= N; ++i) {
        const Solution p(s, i);
        const double ap1 = std::fabs(p(1));

        // Normalisation flux corrected for the solution's extinctions.
        s.corrected_normalisation = s.galsnorm * std::pow(10.0, 0.4 * s.solutions.stellar_extinction(i) * s.qlbdnorm);
        // An extinction of 1 with qlbdnorm equal to 1 multiplies the flux by 10^0.4, about 2.51.
        // Without the nebular element the value is 0.
        s.nebular_corrected_normalisation =
            s.isnebcon == 1 ? s.galsnorm * std::pow(10.0, 0.4 * s.solutions.nebular_extinction(i) * s.qlbdnorm) : 0.0;

        // Per element, normalised by the sum of the stellar weights.
        double S = 0.0;
        // The sum has to be complete before the main loop, since each element's flux is its share
        // of it. Weights 0.2 and 0.6 sum to 0.8 and give shares 0.25 and 0.75. A sum of 0 or less
        // gives every element zero flux and mass.
        for (int j = 1; j <= nst; ++j) S += p(j + 1);
        double ft = 0.0, mi = 0.0, mc = 0.0, mip = 0.0, mcp = 0.0, mi1 = 0.0, mc1 = 0.0, mi5 = 0.0, mc5 = 0.0;
        double sx = 0.0, age_l = 0.0, met_l = 0.0, lage_l = 0.0, age_m = 0.0, met_m = 0.0, lage_m = 0.0;
        for (int j = 1; j <= nst; ++j) {
            const double fv = S > 0.0 ? s.corrected_normalisation * p(1) * p(j + 1) / S : 0.0;
            // Flux divided by the element's normalisation flux is the mass formed, and mst_base
            // scales that to the mass still present. A flux of 100 with a normalisation of 2 and a
            // factor of 0.6 gives 50 formed and 30 present.
            const double mv_ = per_flux(j, fv);
            const double mcv = mv_ * s.mst_base(j);
            s.solutions.element_flux(i, j) = fv;
            s.solutions.element_mass_formed(i, j) = mv_;
            s.solutions.element_mass_present(i, j) = mcv;
            ft += fv;
            mi += mv_;
            mc += mcv;
            const double age = s.age_base(j);
            // The two age tests overlap on purpose of the sums: 5e8 years counts as under 1 Gyr
            // and under 5 Gyr, 2e9 as post-AGB and under 5 Gyr, and 7e9 as post-AGB only. An age
            // of exactly 1e9 is post-AGB, and one of exactly 5e9 is not under 5 Gyr.
            if (age >= kPostAgbAge) {
                mip += mv_;
                mcp += mcv;
            } else {
                mi1 += mv_;
                mc1 += mcv;
            }
            if (age < kAgeLimit5Gyr) {
                mi5 += mv_;
                mc5 += mcv;
            }
            sx += p(j + 1);
            // Light averages use the raw weights and mass averages use the mass still present, so
            // each must later be divided by its own sum, sx or mc.
            age_l += p(j + 1) * age;
            met_l += p(j + 1) * s.met_base(j);
            lage_l += p(j + 1) * s.log_base_ages(j);
            age_m += mcv * age;
            met_m += mcv * s.met_base(j);
            lage_m += mcv * s.log_base_ages(j);
        }
        s.solutions.total_flux(i) = ft;
        s.solutions.mass_formed(i) = mi;
        s.solutions.mass_present(i) = mc;
        s.solutions.weight_sum(i) = sx;
        s.solutions.mass_sum(i) = mc;
        s.solutions.mass_formed_post_agb(i) = mip;
        s.solutions.mass_present_post_agb(i) = mcp;
        // These four arrays hold linear masses when this function returns, despite their names.
        // Code that reads them next must not take them for logarithms.
        s.solutions.log_mass_formed_under_1gyr(i) = mi1;
        s.solutions.log_mass_present_under_1gyr(i) = mc1;
        s.solutions.log_mass_formed_under_5gyr(i) = mi5;
        s.solutions.log_mass_present_under_5gyr(i) = mc5;

        s.solutions.light_weighted_age(i) = ratio_or(age_l, sx, kStatsMissing);
        s.solutions.light_weighted_metallicity(i) = ratio_or(met_l, sx, kStatsMissing);
        // This averages logarithms, which differs from the logarithm of the average. Weights 0.25
        // at 1e8 years and 0.75 at 1e10 give 9.5, about 3.2e9 years, while the plain average age
        // is 7.525e9.
        s.solutions.light_weighted_log_age(i) = ratio_or(lage_l, sx, kStatsMissing);
        s.solutions.mass_weighted_age(i) = ratio_or(age_m, mc, kStatsMissing);
        s.solutions.mass_weighted_metallicity(i) = ratio_or(met_m, mc, kStatsMissing);
        s.solutions.mass_weighted_log_age(i) = ratio_or(lage_m, mc, kStatsMissing);

        // Ionising photons, attenuated like the stellar light.
        const PhotonRates q = photon_rates(s, p, s.solutions.stellar_extinction(i), s.solutions.filling_factor(i));
        // The slot follows the nebular switch. With 10 stellar elements it is slot 12 when the
        // nebular element is on, and slot 11, the last stellar weight, when it is off.
        table_line(s, i, p(s.stellar_count + s.isnebcon + 1), q.qh, q.qhe1, q.qhe2, q.qhp);

        // Balmer lines predicted from the photons, and their equivalent widths
        // on the solution's own spectrum.
        for (int k = 1; k <= 4; ++k) {
            // The factor common to both predictions, dimmed by the nebular extinction at the line.
            // If the line tables are not filled, oel_nebf reads as 0 and the predicted fluxes
            // become 0, not missing.
            const double att = ap1 * std::pow(10.0, -0.4 * s.solutions.nebular_extinction(i) * entry(s.qlbdline, k)) *
                               entry(s.oel_nebf, k) / kLsun7;
            s.solutions.balmer_flux(i, k) = att * q.qh;
            s.solutions.balmer_flux_post_agb(i, k) = att * q.qhp;
        }
        for (int k = 1; k <= 4; ++k) {
            for (int l = 1; l <= n; ++l) fauxilia[static_cast<std::size_t>(l - 1)] = s.solutions.model(i, l);
            measure_balmer(s, faux, k, s.solutions.nebular_velocity(i));
            // An equivalent width is line flux over continuum, so a flux of 6 on a level of 2
            // gives 3. The same line flux is divided here by the level at the line centre and
            // below by the side-window level. A level of 0 or the failure marker gives missing.
            s.solutions.balmer_width(i, k) = ratio_or(s.solutions.balmer_flux(i, k), s.centre_flux, kStatsMissing);
            if (k <= 2 && s.centre_flux > 0.0) s.solutions.line_centre_flux(i, k) = s.centre_flux;
            s.solutions.balmer_width_side_windows(i, k) =
                ratio_or(s.solutions.balmer_flux(i, k), s.side_continuum, kStatsMissing);
            if (k <= 2 && s.side_continuum > 0.0) s.solutions.side_window_continuum(i, k) = s.side_continuum;
            s.centre_flux = 0.0;
            s.side_continuum = 0.0;
        }

        // Hα: predicted against observed.
        if (s.physical(41) == 1) {
            const int at = 21 * 40;
            // Averages the sixth slot of each of the three blocks of row 41, which are slots 846,
            // 853 and 860.
            s.observed_halpha_flux = (s.paramfit(at + 6) + s.paramfit(at + 13) + s.paramfit(at + 20)) / 3.0;
            const double B = std::pow(10.0, 0.4 * s.solutions.nebular_extinction(i) * entry(s.qlbdline, 4));
            const double fl = s.solutions.balmer_flux(i, 4), fp = s.solutions.balmer_flux_post_agb(i, 4);
            s.solutions.halpha_ratio(i) = ratio_or(B * fl, s.observed_halpha_flux, kStatsMissing);
            s.solutions.halpha_ratio_reddened(i) = ratio_or(fl, s.observed_halpha_flux, kStatsMissing);
            s.solutions.halpha_ratio_post_agb(i) = ratio_or(B * fp, s.observed_halpha_flux, kStatsMissing);
            s.solutions.halpha_ratio_post_agb_reddened(i) = ratio_or(fp, s.observed_halpha_flux, kStatsMissing);
            // This difference can be 0 or negative when the old stars alone account for the
            // observed flux. The share computed from it is then missing.
            s.solutions.halpha_less_post_agb(i) = s.observed_halpha_flux - B * fp;
            s.solutions.halpha_less_post_agb_reddened(i) = s.observed_halpha_flux - fp;
            s.solutions.young_share(i) = ratio_or(fl - B * fp, s.solutions.halpha_less_post_agb(i), kStatsMissing);
            s.solutions.young_share_reddened(i) =
                ratio_or(fl - fp, s.solutions.halpha_less_post_agb_reddened(i), kStatsMissing);
        } else {
            // allocate_figures filled these with 0, which would read as a real ratio, so they are
            // explicitly marked missing when the line was not found.
            for (Vec1<double>* v : {&s.solutions.halpha_ratio, &s.solutions.halpha_ratio_reddened,
                                    &s.solutions.halpha_ratio_post_agb, &s.solutions.halpha_ratio_post_agb_reddened,
                                    &s.solutions.halpha_less_post_agb, &s.solutions.halpha_less_post_agb_reddened,
                                    &s.solutions.young_share, &s.solutions.young_share_reddened})
                (*v)(i) = kStatsMissing;
        }

        // Luminosities at the normalisation wavelength, solar units: the
        // stellar light and, with the nebular element, the nebular light (for
        // the young populations the light their photons make).
        const YoungLight y1 = young_light(s, p, kPostAgbAge), y5 = young_light(s, p, kAgeLimit5Gyr);
        if (s.isnebcon == 1 && kneb >= 1) {
            double W = 0.0;
            // Only the elements before the nebular one are summed, because nebular light is scaled
            // by its own corrected normalisation. With a scale of 1, W = 0.9 at 100 and a nebular
            // weight of 0.1 at 200 add up to 90 + 20 = 110 before the logarithm.
            for (int j = 1; j <= kneb - 1; ++j) W += p(j + 1);
            s.solutions.log_luminosity(i) = log_or(
                ap1 * W * s.corrected_normalisation + ap1 * nebular_weight(s, p) * s.nebular_corrected_normalisation,
                L0, kStatsNoLogLum);
            auto young = [&](const YoungLight& y) {
                s.young_weight = y.weight;
                // The nebular light of a young population follows from its own photons, not from
                // the fitted nebular slot. This value already includes the scale ap1, whereas
                // young_weight does not, which is why the sum below multiplies only the first term
                // by it.
                s.young_nebular_weight = ap1 * F(kneb) * y.photons;
                return log_or(ap1 * s.young_weight * s.corrected_normalisation +
                                  s.young_nebular_weight * s.nebular_corrected_normalisation,
                              L0, kStatsNoLogLum);
            };
            // Each call overwrites young_weight and young_nebular_weight in s. The 5 Gyr call
            // comes last, so its values are the ones that remain, as in the branch without nebular
            // light.
            s.solutions.log_luminosity_under_1gyr(i) = young(y1);
            s.solutions.log_luminosity_under_5gyr(i) = young(y5);
        } else {
            // The total takes the stellar weights as summing to 1, while the young figures below
            // use the actual weight of their elements.
            s.solutions.log_luminosity(i) = log_or(ap1 * s.corrected_normalisation, L0, kStatsNoLogLum);
            s.solutions.log_luminosity_under_1gyr(i) =
                log_or(ap1 * y1.weight * s.corrected_normalisation, L0, kStatsNoLogLum);
            s.solutions.log_luminosity_under_5gyr(i) =
                log_or(ap1 * y5.weight * s.corrected_normalisation, L0, kStatsNoLogLum);
            s.young_weight = y5.weight;
            s.young_nebular_weight = 0.0;
        }

        // Photon rates to log10 photons per second.
        s.solutions.log_hydrogen_photon_rate(i) = log_photon_rate(s, q.qh);
        // The conversion reads s.corrected_normalisation, so it must happen before the next
        // solution replaces that value. A rate of 0 gives the no-luminosity marker instead of a
        // logarithm.
        s.solutions.log_helium_photon_rate(i) = log_photon_rate(s, q.qhe1);
        s.solutions.log_ionised_helium_photon_rate(i) = log_photon_rate(s, q.qhe2);
        s.solutions.log_post_agb_photon_rate(i) = log_photon_rate(s, q.qhp);
    }
}

}  // namespace vesk::stats
