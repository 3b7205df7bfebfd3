/*
 * Fills a run state by hand with numbers computed from small formulas, so that the table and
 * report writers can be checked without a fit. fill_state is the entry point: it sets the inputs,
 * calls fill_statistics for the columns of the statistics row and the emission-line arrays, then
 * overrides one of those values and builds the spectrum, the base and the population. Sizes,
 * indices and override order are tied together by literals, so a change to one has to be carried
 * to the others and to the golden files.
 */
#pragma once
// A fixed run state of one fitted spectrum, as the fit, the line fit and the
// statistics leave it, for the run-wide tables and the text report (no fit
// runs). The same values are built by tests/fixtures/products/
// gen_products_golden.f90, which writes the golden files with the formats
// of the tables and the report: keep the two in step.
//
// Numbers come from integer formulas and exactly written constants with
// +, -, *, / only (and the objective's powers of ten), so both languages
// form the same doubles.

#include <cmath>
#include <string>

#include "common/run_state.h"

namespace vesk::fixture {

// Nine powers of ten, picked with an index modulo 9, so that neighbouring columns differ widely in
// magnitude and the exponent field is exercised in both signs.
inline constexpr double kScale[9] = {1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4};

// The figure of statistics column c.
inline double stat_value(int c) {
    // Since 101 is prime, m differs for columns 1 to 100. Column 2 gives m = 74, then (5476 * 7 +
    // 13) / 16 = 2396.5625, times 1e-2 = 23.965625. The division by 16 is exact, and every third
    // column is negative.
    const int m = (c * 37) % 101;
    const double sign = c % 3 == 0 ? -1.0 : 1.0;
    return sign * (static_cast<double>(m * m * 7 + 13) / 16.0) * kScale[c % 9];
}

// Value v (1..21) of emission line j and its error.
inline double line_value(int j, int v) {
    if (j == 5 && v == 6) return 1.2345e100;
    if (j == 5 && v == 7) return -6.5e-105;
    const double sign = j % 4 == 0 ? -1.0 : 1.0;
    return sign * (static_cast<double>(j * 100 + v * 3) + 0.5) / 8.0 * kScale[(j + v) % 9];
}
inline double line_error(int j, int v) { return static_cast<double>(j + v) / 64.0 * kScale[(j * v) % 9]; }

inline std::string line_name(int j) {
    return j == 7 ? "A_very_long_emission_line_name_over_25" : "EmLine_" + std::to_string(j) + "_label";
}

// The statistics of the spectrum: column c of the statistics row holds
// stat_value(c) (column 1, the processor time, 3.25 s; column 4, the
// distance, -999; column 64, log Q(H), 52.3; column 121 flag_bpt 2);
// fill_state sets column 3, the normalisation flux, to 1.234567e-16.
inline void fill_statistics(modvariabletype& s) {
    // The alias lets each assignment below show its column number as the argument, so a field
    // moved to another column needs its number changed here.
    auto v = stat_value;
    // The processor time of column 1 is the difference of the two entries, 15.5 - 12.25 = 3.25.
    s.partempo = Vec1<double>{12.25, 15.5};
    s.reduced_chi_square.average = v(2), s.galsnorm = v(3), s.l_dismpc = -999.0, s.telectro = v(5), s.delectro = v(6);
    s.gextinct = v(7), s.stellar_extinction.average = v(8), s.stellar_extinction.deviation = v(9);
    s.nebular_extinction.best = v(10), s.nebular_extinction.average = v(11), s.nebular_extinction.deviation = v(12);
    s.stellar_velocity.best = v(13), s.stellar_velocity.average = v(14), s.stellar_velocity.deviation = v(15);
    s.stellar_dispersion.best = v(16), s.stellar_dispersion.average = v(17), s.stellar_dispersion.deviation = v(18);
    s.nebular_velocity.best = v(19), s.nebular_velocity.average = v(20), s.nebular_velocity.deviation = v(21);
    s.nebular_dispersion.best = v(22), s.nebular_dispersion.average = v(23), s.nebular_dispersion.deviation = v(24);
    s.light_weighted_age.best = v(25), s.light_weighted_age.average = v(26), s.light_weighted_age.deviation = v(27);
    s.mass_weighted_age.best = v(28), s.mass_weighted_age.average = v(29), s.mass_weighted_age.deviation = v(30);
    s.light_weighted_log_age.best = v(31), s.light_weighted_log_age.average = v(32),
    s.light_weighted_log_age.deviation = v(33);
    s.mass_weighted_log_age.best = v(34), s.mass_weighted_log_age.average = v(35),
    s.mass_weighted_log_age.deviation = v(36);
    s.light_weighted_metallicity.best = v(37), s.light_weighted_metallicity.average = v(38),
    s.light_weighted_metallicity.deviation = v(39);
    s.mass_weighted_metallicity.best = v(40), s.mass_weighted_metallicity.average = v(41),
    s.mass_weighted_metallicity.deviation = v(42);
    s.log_mass_formed.best = v(43), s.log_mass_formed.average = v(44), s.log_mass_formed.deviation = v(45);
    s.log_mass_present.best = v(46), s.log_mass_present.average = v(47), s.log_mass_present.deviation = v(48);
    s.log_mass_formed_post_agb.best = v(49), s.log_mass_formed_post_agb.average = v(50),
    s.log_mass_formed_post_agb.deviation = v(51);
    s.log_mass_present_post_agb.best = v(52), s.log_mass_present_post_agb.average = v(53),
    s.log_mass_present_post_agb.deviation = v(54);
    s.log_luminosity.best = v(55), s.log_luminosity.average = v(56), s.log_luminosity.deviation = v(57);
    s.log_luminosity_under_1gyr.best = v(58), s.log_luminosity_under_1gyr.average = v(59),
    s.log_luminosity_under_1gyr.deviation = v(60);
    s.log_luminosity_under_5gyr.best = v(61), s.log_luminosity_under_5gyr.average = v(62),
    s.log_luminosity_under_5gyr.deviation = v(63);
    s.log_hydrogen_photon_rate.best = 52.3, s.log_hydrogen_photon_rate.average = v(65),
    s.log_hydrogen_photon_rate.deviation = v(66);
    s.log_helium_photon_rate.best = v(67), s.log_helium_photon_rate.average = v(68),
    s.log_helium_photon_rate.deviation = v(69);
    s.log_ionised_helium_photon_rate.best = v(70), s.log_ionised_helium_photon_rate.average = v(71),
    s.log_ionised_helium_photon_rate.deviation = v(72);
    // Only elements 3 and 4 are filled. Element 4 supplies columns 73 to 78 (flux, then width,
    // each as best, average, deviation) and element 3 supplies columns 79 to 84, so the later
    // element comes first in the row.
    s.balmer_flux.best = Vec1<double>{0.0, 0.0, v(79), v(73)};
    s.balmer_flux.average = Vec1<double>{0.0, 0.0, v(80), v(74)};
    s.balmer_flux.deviation = Vec1<double>{0.0, 0.0, v(81), v(75)};
    s.balmer_width.best = Vec1<double>{0.0, 0.0, v(82), v(76)};
    s.balmer_width.average = Vec1<double>{0.0, 0.0, v(83), v(77)};
    s.balmer_width.deviation = Vec1<double>{0.0, 0.0, v(84), v(78)};
    // The numbers jump from 84 to 97 because the columns between are taken from the fitted lines
    // in paramfit and paramerr, not from a statistics field.
    s.halpha_ratio.best = v(97), s.halpha_ratio.average = v(98), s.halpha_ratio.deviation = v(99);
    s.halpha_ratio_reddened.best = v(100), s.halpha_ratio_reddened.average = v(101),
    s.halpha_ratio_reddened.deviation = v(102);
    s.halpha_ratio_post_agb.best = v(103), s.halpha_ratio_post_agb.average = v(104),
    s.halpha_ratio_post_agb.deviation = v(105);
    s.halpha_ratio_post_agb_reddened.best = v(106), s.halpha_ratio_post_agb_reddened.average = v(107),
    s.halpha_ratio_post_agb_reddened.deviation = v(108);
    s.halpha_less_post_agb.best = v(109), s.halpha_less_post_agb.average = v(110),
    s.halpha_less_post_agb.deviation = v(111);
    s.halpha_less_post_agb_reddened.best = v(112), s.halpha_less_post_agb_reddened.average = v(113),
    s.halpha_less_post_agb_reddened.deviation = v(114);
    s.young_share.best = v(115), s.young_share.average = v(116), s.young_share.deviation = v(117);
    s.young_share_reddened.best = v(118), s.young_share_reddened.average = v(119),
    s.young_share_reddened.deviation = v(120);
    s.flag_bpt = 2;
    for (int j = 1; j <= kLineRows; ++j) {
        s.em_lines(j) = line_name(j);
        for (int v2 = 1; v2 <= kLineValues; ++v2) {
            s.paramfit(kLineValues * (j - 1) + v2) = line_value(j, v2);
            s.paramerr(kLineValues * (j - 1) + v2) = line_error(j, v2);
        }
    }
}

// Grid point k of the fixture's 40-point model grid (4980 .. 5175 Å).
inline double lambda(int k) { return 4980.0 + 5.0 * (k - 1); }
// Apart from the negative point 3, the flux stays between 0.98 and 1.20. The special points of
// flux, error, mask and model all fall on different k, so each odd case is met alone.
inline double flux(int k) { return k == 3 ? -0.1 : 1.0 + 0.02 * ((7 * k) % 11) - 0.01 * (k % 3); }
inline double error(int k) { return k == 7 ? 0.0 : k == 30 ? -1.0 : 0.05 + 0.001 * ((3 * k) % 7); }
inline double mask(int k) { return k == 12 ? 8.0 : k == 20 ? 10.0 : k == 2 ? 1.0 : 0.0; }
inline double model(int k) { return k == 15 ? 0.0 : 0.98 * flux(k) + 0.003 * (k % 4); }

// The whole state: inputs, the best solution and a final population of
// nindivid solutions over four stellar base spectra (no nebular or
// power-law component).
inline void fill_state(modvariabletype& s, int nindivid) {
    s.table_stamp = "2024/3/7 -- 9:5:3:42";
    s.lst_gals = "galaxies_list.txt";
    s.gals_dir = "./data/";
    s.outs_dir = "./out/";
    s.comments = "Generated by VESK v.1 population spectral synthesis";
    s.arq_gals = "data/gal01_with_a_rather_long_name_over_forty.fits";
    // Exactly 50 characters, which just fills the name field at the start of a table row.
    s.arq_outs = "gal01_with_a_rather_long_name_over_forty.fits.VESK";
    s.arq_base = "../bases/base_list.txt";
    s.arq_conf = "VESK.config";
    s.arq_mask = "NONE";
    s.r_lawopt = "CCJ";
    s.isnebcon = 0, s.isnebcpl = 0, s.isleakon = 0, s.self_con = 0;
    s.num_base = 4;
    // Eleven parameters: one, then the four base shares, then six more. The same 11 is written out
    // again for exploded and popx_now below and has to follow num_base.
    s.numparam = 11;
    s.nindivid = nindivid;
    // Set by hand to agree with the grid: 5000 to 5150 Å holds 31 points (k = 5 to 35), and
    // leaving out k = 7 and 30 (error not positive) and k = 12 and 20 (masked) gives 27.
    s.nleffect = 27;
    s.chrverge = 1;
    s.lbd_norm = 5070.0, s.llownorm = 5050.0, s.luppnorm = 5090.0;
    s.llow_s_n = 5000.0, s.lupp_s_n = 5100.0;
    s.fluxunit = 1.0;
    s.olsynini = 5000.0, s.olsynfin = 5150.0, s.olsyndel = 5.0, s.dcushion = 12.5;
    s.qlbdnorm = 0.9543;
    s.best_val = 1234.5678, s.bestfval = 3.25, s.tnowloop = 0.001, s.threshoff = 0.0;
    s.num_mets = 2, s.numbages(1) = 2;
    s.ncompute = 123456, s.tendless = 42, s.seed_pop = -12344, s.ni_gauss = 301;
    // Must come before the next assignment, because it sets galsnorm to stat_value(3) = -4.45625,
    // which would otherwise replace the flux wanted there.
    fill_statistics(s);
    s.galsnorm = 1.234567e-16;  // column 3 of the statistics row too

    const int n = 40;
    s.nglambda = n;
    for (Vec1<double>* a : {&s.grlambda, &s.grfluxes, &s.grerrors, &s.grmasked, &s.synthesy, &s.best_ssp, &s.red_term})
        a->assign(n, 0.0);
    for (int k = 1; k <= n; ++k) {
        s.grlambda(k) = lambda(k);
        s.grfluxes(k) = flux(k);
        s.grerrors(k) = error(k);
        s.grmasked(k) = mask(k);
        s.synthesy(k) = model(k);
        s.best_ssp(k) = 0.9 + 0.004 * k;
        // Runs from -0.44 at the first point to -0.4322 at the last.
        s.red_term(k) = -0.4 * (1.1 - 0.0001 * (lambda(k) - 4980.0));
    }

    // Has to equal num_base above; it also sets the length of the lists that follow.
    const int N = 4;
    s.s_fluxes.resize(n, N);
    for (int j = 1; j <= N; ++j)
        for (int k = 1; k <= n; ++k) s.s_fluxes(k, j) = 1.0 + 0.1 * j + 0.002 * k * j;
    s.age_base = Vec1<double>{1.0e6, 1.0e8, 2.5e9, 1.2e10};
    s.met_base = Vec1<double>{0.004, 0.008, 0.02, 0.05};
    s.mst_base = Vec1<double>{0.95, 0.7, 0.55, 0.5};
    s.alphbase = Vec1<double>{0.0, 0.2, 0.4, 0.0};
    s.qhc_base = Vec1<double>{1e50, 1e48, 1e40, 1e38};
    s.cod_base = Vec1<std::string>{"SSP_Z004_1Myr", "SSP_Z008_100Myr_longname", "ssp3", "ssp4"};
    const double fn[] = {2.5e-17, 3.1e-18, 1.2e-18, 4.4e-19};
    const double bp[] = {0.12, 0.3, 0.41, 0.08}, bc[] = {120.5, 88.2, 75.0, 230.1};
    const double ba[] = {5.1, 4.2, 3.3, 9.9}, bg[] = {0.1, 0.25, -0.05, 0.6};
    for (int j = 1; j <= N; ++j) {
        s.fluxnorm(j) = fn[j - 1];
        s.basepopx(j) = bp[j - 1], s.basechi2(j) = bc[j - 1], s.baseadev(j) = ba[j - 1], s.basegext(j) = bg[j - 1];
    }
    // Clears the whole vector first, so that elements past the eleventh are zero whatever the
    // state held before.
    s.exploded.fill(0.0);
    const double best[] = {0.97, 0.1, 0.2, 0.3, 0.4, 0.35, 0.35, 35.0, 120.0, 20.0, 80.0};
    for (int k = 1; k <= 11; ++k) s.exploded(k) = best[k - 1];
    s.popx_now.resize(nindivid, 11);
    for (int i = 1; i <= nindivid; ++i) {
        s.popx_now(i, 1) = 0.9 + 0.01 * i;
        // The shares are not normalised: solution 1 has 0.2, 0.4, 0.6, 0.8, and solution 5 has 0.1
        // to 0.4. The other columns grow linearly with i, so averages over the population depend
        // on nindivid.
        for (int j = 1; j <= N; ++j) s.popx_now(i, j + 1) = static_cast<double>(j + (i * j) % 5) / 10.0;
        s.popx_now(i, 6) = 0.2 + 0.02 * i;
        s.popx_now(i, 7) = 0.3 + 0.01 * i;
        s.popx_now(i, 8) = 30.0 + i;
        s.popx_now(i, 9) = 100.0 + 2.0 * i;
        s.popx_now(i, 10) = 10.0 + i;
        s.popx_now(i, 11) = 70.0 + i;
    }
    s.oel_nebf.fill(0.0);
    // The parentheses matter: braces, as in the lists above, would give the two values 4 and 0
    // instead of four zeros.
    s.qlbdline = Vec1<double>(4, 0.0);
}

}  // namespace vesk::fixture
