/*
 * Fills the run state with a made-up but consistent fit, so that page drawing can be tested
 * without running one. fitted_spectrum must come first, because it resets the whole state and
 * sizes arrays that fitted_lines later writes into. plot_settings and fitted_lines add to that
 * state, and frame_of_state finally derives the page quantities from it. The values come from
 * fixed formulas and tables, so each call with the same arguments gives the same state.
 */
#pragma once
// A fitted spectrum in the run state, as the fit, the line fit and the
// statistics leave it when the result page is drawn: a model grid of 1401
// points (2750 to 9750 Å, step 5) over the synthesis range 3000 to 9500 Å,
// a continuum with a Balmer break and emission lines, a fit with its
// stellar and nebular parts and four individual solutions, a base of five
// ages in four metallicity blocks with its star-formation histories, and
// the plot configuration of the default file.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/run_state.h"
#include "run/page.h"

namespace vesk::pagetest {

// The peak is 1 whatever the width, so a factor in front of it is the height of the line and not
// its area.
inline double gauss(double x, double c, double s) { return std::exp(-0.5 * (x - c) * (x - c) / (s * s)); }

inline void fitted_spectrum(int nindivid = 4) {
    reset_run_state();
    mv.olsynini = 3000.0;
    mv.olsynfin = 9500.0;
    mv.olmodini = 2750.0;
    mv.olmodfin = 9750.0;
    const int n = 1401;
    mv.nglambda = n;
    // Points outside the synthesis range are skipped in the loop below and keep these zeros in the
    // flux, error, model and residual arrays.
    for (Vec1<double>* a : {&mv.grlambda, &mv.grfluxes, &mv.grerrors, &mv.grsmooth, &mv.grmasked, &mv.synthesy,
                            &mv.maskzero, &mv.residual, &mv.best_stellar_part, &mv.best_nebular_part})
        a->assign(n, 0.0);
    mv.nindivid = nindivid;
    mv.solutions.model.resize(nindivid, n);
    mv.solutions.stellar_part.resize(nindivid, n);
    mv.solutions.nebular_part.resize(nindivid, n);
    for (int k = 1; k <= n; ++k) {
        // Computed from the index rather than summed; the values are whole numbers, so the range
        // limits fall exactly on points 51 (3000) and 1351 (9500).
        const double x = 2750.0 + 5.0 * (k - 1);
        mv.grlambda(k) = x;
        // The continuum jumps by 0.3 at 4000 on top of a gentle slope: about 0.66 at 3995, 0.96 at
        // 4000 and 1.0 at 5000.
        const double cont = (x < 4000.0 ? 0.7 : 1.0) + 0.2 * (x - 5000.0) / 5000.0;
        // The nebular part is 1.6 times higher below 3646 and falls slowly to the red, from 0.096
        // at 3000 to 0.042 at 9500.
        const double neb = 0.06 * (x < 3646.0 ? 1.6 : 1.0) * (1.0 - 0.3 * (x - 3000.0) / 6500.0);
        mv.grsmooth(k) = cont;
        // Both limits belong to the fitted range. Outside it a point gets only its wavelength, the
        // smooth continuum and mask code 1.
        if (x < mv.olsynini || x > mv.olsynfin) {
            mv.grmasked(k) = 1.0;
            continue;
        }
        // The centres lie between grid points, so the full height is not sampled: the line at 6563
        // reaches about 0.64 at 6565, not 0.8.
        const double lines = 0.8 * gauss(x, 6563.0, 3.0) + 0.3 * gauss(x, 4861.0, 3.0) + 0.5 * gauss(x, 5007.0, 3.0) +
                             0.2 * gauss(x, 3727.0, 3.0) + 0.25 * gauss(x, 6584.0, 3.0);
        mv.best_nebular_part(k) = neb;
        // Taken as the remainder, so the stellar and nebular parts add up to the model at every
        // fitted point.
        mv.best_stellar_part(k) = cont - neb;
        mv.synthesy(k) = cont;
        // The sine stands in for noise but is repeatable, and at 0.01 it stays below the error of
        // 0.02.
        mv.grfluxes(k) = cont + lines + 0.01 * std::sin(0.7 * k);
        mv.grerrors(k) = 0.02;
        mv.residual(k) = mv.grfluxes(k) - mv.synthesy(k);
        for (int i = 1; i <= nindivid; ++i) {
            // The factors are centred on 1, for four solutions 0.985, 0.995, 1.005 and 1.015.
            // Scaling the model and both parts alike keeps their sum intact.
            const double w = 1.0 + 0.01 * (i - 0.5 * (nindivid + 1));
            mv.solutions.model(i, k) = cont * w;
            mv.solutions.stellar_part(i, k) = (cont - neb) * w;
            mv.solutions.nebular_part(i, k) = neb * w;
        }
    }
    // Emission-line windows (code 5) and a stretch of bad pixels (code 1).
    for (int k = 1; k <= n; ++k) {
        const double x = mv.grlambda(k);
        // The window around 6563 ends at 6578, so the weaker line at 6584 stays unmasked.
        if (std::fabs(x - 6563.0) <= 15.0 || std::fabs(x - 5007.0) <= 10.0) mv.grmasked(k) = 5.0;
        if (x >= 5570.0 && x <= 5590.0) mv.grmasked(k) = 1.0;
    }
    mv.galsnorm = 1.2345e-16;
    mv.fluxunit = 1.0;
    mv.lbd_norm = 4020.0;
    mv.fileplot = "gal01";
    mv.arq_logs = "gal01.LOG";

    // The base: five ages in four metallicity blocks, the nebular continuum appended.
    const double ages[5] = {1.0e7, 1.0e8, 1.0e9, 5.0e9, 1.3e10};
    const double mets[4] = {0.004, 0.008, 0.02, 0.05};
    mv.num_mets = 4;
    mv.num_ages = 5;
    mv.stellar_count = 20;
    mv.isnebcon = 1;
    mv.isnebcpl = 0;
    // The 20 stellar elements plus the nebular continuum as number 21. Arrays of length 20 cover
    // the stellar elements only.
    mv.num_base = 21;
    mv.met_base.assign(21, 0.0);
    mv.log_base_ages.assign(20, 0.0);
    mv.best_element_mass_present.assign(20, 0.0);
    mv.qhc_base.assign(21, 0.0);
    double sumx = 0.0, summ = 0.0;
    for (int m = 1; m <= 4; ++m) {
        mv.numbages(m) = 5;
        for (int a = 1; a <= 5; ++a) {
            // Ages run fastest within a metallicity block: block 2, age 3 is element 8.
            const int j = 5 * (m - 1) + a;
            mv.met_base(j) = mets[m - 1];
            mv.log_base_ages(j) = std::log10(ages[a - 1]);
            // Weights sit one place after their element, so element 8 is in entry 9 and the
            // nebular continuum in entry 22.
            mv.exploded(j + 1) = 0.01 * (j % 7 + 1);
            mv.best_element_mass_present(j) = 0.02 * (j % 5 + 1);
            mv.qhc_base(j) = a == 1 ? 1.0e47 : 1.0e40;
            mv.fluxnorm(j) = 1.0;
            sumx += mv.exploded(j + 1);
            summ += mv.best_element_mass_present(j);
        }
    }
    mv.fluxnorm(21) = 1.0;
    mv.exploded(22) = 0.05;
    // The sum is over the stellar weights alone, about 0.83; the nebular 0.05 is left out.
    mv.best_weight_sum = sumx;
    mv.best_mass_sum = summ;
    mv.distinct_age_count = 5;
    mv.distinct_log_ages.assign(5, 0.0);
    mv.best_light_history.assign(5, 0.0);
    mv.best_mass_history.assign(5, 0.0);
    mv.light_history_deviation.assign(5, 0.0);
    mv.mass_history_deviation.assign(5, 0.0);
    mv.solutions.light_history.resize(nindivid, 5);
    mv.solutions.mass_history.resize(nindivid, 5);
    // Both histories are percentages and each adds up to 100.
    const double light[5] = {10.0, 20.0, 30.0, 25.0, 15.0}, mass[5] = {0.1, 1.0, 9.0, 40.0, 49.9};
    for (int i = 1; i <= 5; ++i) {
        mv.distinct_log_ages(i) = std::log10(ages[i - 1]);
        mv.best_light_history(i) = light[i - 1];
        mv.best_mass_history(i) = mass[i - 1];
        mv.light_history_deviation(i) = 0.1 * light[i - 1];
        mv.mass_history_deviation(i) = 0.1 * mass[i - 1];
        for (int j = 1; j <= nindivid; ++j) {
            // The solutions lie 2, 4, 6 and 8 percent above the best history for the default four,
            // so their curves do not coincide with it.
            mv.solutions.light_history(j, i) = light[i - 1] * (1.0 + 0.02 * j);
            mv.solutions.mass_history(j, i) = mass[i - 1] * (1.0 + 0.02 * j);
        }
    }
    // The arrays are filled to 40 while the count is 38, so code that went by the array size would
    // take in two more ages, 10.3 and 10.4.
    mv.smoothing_points = 38;
    mv.smoothing_log_ages.assign(40, 0.0);
    mv.best_smoothed_light_history.assign(40, 0.0);
    mv.best_smoothed_log_mass_history.assign(40, 0.0);
    for (int k = 1; k <= 40; ++k) {
        mv.smoothing_log_ages(k) = 6.5 + 0.1 * (k - 1);
        mv.best_smoothed_light_history(k) = 20.0 * gauss(mv.smoothing_log_ages(k), 9.0, 0.8);
        // The small constant holds the far wings near -3; without it the curve would fall to about
        // -7.9 at 6.5.
        mv.best_smoothed_log_mass_history(k) = std::log10(1.0e-3 + 40.0 * gauss(mv.smoothing_log_ages(k), 9.8, 0.5));
    }
    mv.log_half_mass_age = 9.6;
    // fitted_lines writes entries 3 and 4 of these arrays, so they need their length here; entries
    // 1 and 2 stay 0.
    for (Vec1<double>* a : {&mv.balmer_flux.best, &mv.balmer_flux.deviation, &mv.best_balmer_width_side_windows,
                            &mv.balmer_width.deviation, &mv.best_side_window_continuum})
        a->assign(4, 0.0);
}

// The plot configuration of the run state, as if read from a file.
inline void plot_settings(int m_frames, int mp3, int itext) {
    mv.m_frames = m_frames;
    mv.mp1_mode = Vec1<int>{1, 2, 2, 2, 1};
    mv.mp2_mode = Vec1<int>{1, 1, 0};
    mv.mp3_mode = Vec1<int>{1, mp3};
    mv.itext_on = itext;
    mv.icolourz = 1;
    mv.isfhvesk = 1;
    mv.izoom_in = 0;
}

// The page's quantities for the run state.
inline PageFrame frame_of_state() {
    PageFrame f;
    f.set = page_settings();
    // A non-fatal check, since gtest's fatal ones need a function returning void; page_setup
    // therefore still runs after a failure here.
    EXPECT_TRUE(page_window(f));
    page_setup(f);
    return f;
}

// Value p of block b of line L of the line fit.
inline double& fit_value(int line, int b, int p) { return mv.paramfit(21 * (line - 1) + 7 * (b - 1) + p); }
inline double& fit_error(int line, int b, int p) { return mv.paramerr(21 * (line - 1) + 7 * (b - 1) + p); }

// The emission lines of the spectrum as the line fit leaves them (the
// lines of the zoom panels and the text block, usable, class SF), and the
// statistics the text block shows.
inline void fitted_lines() {
    struct Line {
        int row;
        double lambda, amplitude, flux;
    };
    const Line lines[] = {{2, 3726.03, 0.12, 0.9},  {3, 3728.82, 0.10, 0.75}, {17, 4363.21, 0.01, 0.05},
                          {24, 4861.33, 0.3, 2.26}, {26, 4958.91, 0.17, 1.3}, {28, 5006.84, 0.5, 3.76},
                          {40, 6548.05, 0.08, 0.6}, {41, 6562.82, 0.8, 6.02}, {42, 6583.45, 0.25, 1.88},
                          {44, 6716.44, 0.1, 0.75}, {45, 6730.82, 0.08, 0.6}};
    for (const Line& l : lines) {
        // Only the rows in the table are marked usable here.
        mv.physical(l.row) = 1;
        for (int b = 1; b <= 3; ++b) {
            // Block 2 holds the table values; blocks 1 and 3 lie one percent below and above in
            // amplitude, flux and value 7.
            const double w = 1.0 + 0.01 * (b - 2);
            fit_value(l.row, b, 1) = l.lambda;
            fit_value(l.row, b, 2) = l.amplitude * w;
            fit_value(l.row, b, 3) = 3.0;
            fit_value(l.row, b, 4) = 20.0;
            fit_value(l.row, b, 5) = 0.001 * b;
            fit_value(l.row, b, 6) = l.flux * w;
            fit_value(l.row, b, 7) = -6.0 * l.flux * w;
            // Errors grow with both block and value number, for example 0.01 * 2 * 7 = 0.14 for
            // value 6 of block 2.
            for (int p = 1; p <= 7; ++p) fit_error(l.row, b, p) = 0.01 * b * (p + 1);
        }
    }
    mv.flag_bpt = 1;
    // The four probabilities are percentages that add up to 100.
    mv.prob__sf = 71.25;
    mv.prob_com = 20.5;
    mv.prob_lin = 5.0;
    mv.prob_sey = 3.25;
    mv.telectro = 10500.0;
    mv.delectro = 120.0;
    mv.condicao = 1;
    mv.basefile = "base_BC03_N.txt";
    mv.arq_mask = "Masks.EmLines";
    mv.arq_conf = "VESK.config";
    mv.self_con = 2;
    mv.isleakon = 0;
    mv.halpha_ratio_reddened.best = 1.25;
    mv.halpha_ratio_reddened.deviation = 0.5;
    mv.light_weighted_age.best = 2.5e9;
    mv.light_weighted_age.deviation = 1.0e8;
    mv.light_weighted_metallicity.best = 0.019;
    mv.light_weighted_metallicity.deviation = 0.002;
    mv.light_weighted_log_age.best = 9.1;
    mv.light_weighted_log_age.deviation = 0.05;
    mv.light_weighted_log_metallicity.best = -0.1;
    mv.light_weighted_log_metallicity.deviation = 0.02;
    // Where only a best value is given, here and below, the deviation stays as fitted_spectrum
    // left it.
    mv.log_mass_formed.best = 10.8;
    mv.log_mass_present.best = 10.6;
    mv.log_mass_formed_post_agb.best = 10.5;
    mv.log_mass_present_post_agb.best = 10.3;
    mv.mass_weighted_age.best = 7.5e9;
    mv.mass_weighted_metallicity.best = 0.021;
    mv.mass_weighted_log_age.best = 9.7;
    mv.mass_weighted_log_metallicity.best = 0.02;
    mv.log_hydrogen_photon_rate.best = 52.3;
    mv.log_hydrogen_photon_rate.deviation = 0.1;
    mv.log_helium_photon_rate.best = 51.2;
    mv.log_ionised_helium_photon_rate.best = 47.9;
    mv.log_luminosity.best = 10.1;
    mv.log_luminosity.deviation = 0.03;
    mv.balmer_flux.best(3) = 2.1;
    mv.balmer_flux.best(4) = 6.2;
    mv.balmer_flux.deviation(3) = 0.2;
    mv.balmer_flux.deviation(4) = 0.3;
    mv.best_balmer_width_side_windows(3) = -2.5;
    mv.best_balmer_width_side_windows(4) = -6.1;
    mv.balmer_width.deviation(3) = 0.4;
    mv.balmer_width.deviation(4) = 0.5;
    mv.best_side_window_continuum(3) = 0.9;
    mv.best_side_window_continuum(4) = 1.05;
    mv.mean_absolute_deviation.best = 3.25;
    mv.reduced_chi_square.best = 1.1;
    mv.reduced_chi_square.deviation = 0.05;
    mv.nleffect = 1290;
    mv.gextinct = 0.3;
    mv.stellar_extinction.deviation = 0.02;
    mv.nebular_extinction.best = 0.6;
    mv.nebular_extinction.deviation = 0.1;
    mv.stellar_velocity.best = 12.5;
    mv.stellar_velocity.deviation = 3.0;
    mv.stellar_dispersion.best = 95.0;
    mv.stellar_dispersion.deviation = 4.0;
    mv.nebular_velocity.best = 20.0;
    mv.z_output = 0.0123;
    mv.z_errors = 0.0001;
    mv.l_dismpc = 52.0;
    mv.partempo(1) = 1.0;
    // Set by hand and not computed from the table: the fluxes there give log10(3.76 / 2.26) = 0.22
    // and log10(1.88 / 6.02) = -0.51. A change to the table does not move this point.
    mv.diagram_point.log_oiii_hbeta = 0.21;
    mv.diagram_point.log_oiii_hbeta_error = 0.05;
    mv.diagram_point.log_nii_halpha = -0.5;
    mv.diagram_point.log_nii_halpha_error = 0.04;
}

}  // namespace vesk::pagetest
