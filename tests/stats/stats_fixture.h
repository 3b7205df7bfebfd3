/*
 * Prepares complete input states for the statistics and offers the helpers that judge the results.
 * A state is filled in one of two ways: load_case copies a reference case that read_refs has
 * parsed, while build_population derives everything from a PopulationSpec. Either must run on a
 * fresh state before OpenVESKstatistics, which works from the sizes, switches and arrays set here.
 * Both write the same slot layout, with scale first, then weights, extinctions and kinematics,
 * into popx_now for the members and into exploded for the best solution. Afterwards near_rel
 * compares single values, and first_not_finite scans the arrays and summary values.
 */
#pragma once
// Hand-made run states for the statistics: a population of solutions over a
// small base library on a short grid, and the reference cases committed in
// fixtures/stats/stats_refs.txt.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_state.h"
#include "stats/statistics.h"

namespace vesk::statstest {

using Values = std::vector<double>;

// The lines "<case>.<in|out>.<name> <count> <values>" of the reference file.
inline std::map<std::string, Values> read_refs() {
    std::map<std::string, Values> m;
    // VESK_FIXTURES is a string macro that the build has to supply. If the file cannot be opened
    // the loop never runs and the map comes back empty, which callers can test for.
    std::ifstream in(std::string(VESK_FIXTURES) + "/stats/stats_refs.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ss(line);
        std::string key;
        std::size_t count = 0;
        ss >> key >> count;
        // The count on the line fixes the size of the vector. A line "X.in.grid 3 4000 2 50" gives
        // three values under the key "X.in.grid".
        Values v(count);
        for (auto& x : v) ss >> x;
        // A key that occurs twice keeps the values of its last line.
        m[key] = v;
    }
    return m;
}

// A state of its own (the run state is large; tests keep theirs on the heap).
inline std::unique_ptr<modvariabletype> fresh_state() { return std::make_unique<modvariabletype>(); }

// Sets the grid, the flat spectra and everything else the statistics read,
// from the inputs of one reference case.
inline void load_case(modvariabletype& s, const std::map<std::string, Values>& r, const std::string& c) {
    // The explicit return type makes this hand out references into r instead of copies. A missing
    // input throws out_of_range, so a case cannot be loaded with gaps unnoticed.
    auto in = [&](const std::string& name) -> const Values& { return r.at(c + ".in." + name); };
    const Values& sw = in("switches");
    // The switches line has a fixed order, and its values are doubles that stand for whole
    // numbers. num_base, nindivid and numparam size the arrays further down, so they are read
    // first.
    s.num_base = static_cast<int>(sw[0]);
    s.isnebcon = static_cast<int>(sw[1]);
    s.isnebcpl = static_cast<int>(sw[2]);
    s.isleakon = static_cast<int>(sw[3]);
    s.self_con = static_cast<int>(sw[4]);
    s.nindivid = static_cast<int>(sw[5]);
    s.numparam = static_cast<int>(sw[6]);
    const Values& g = in("grid");
    // The grid line holds start, step and number of points. With 3900, 3 and 1001 the last point
    // is 3900 + 3 * 1000 = 6900.
    const int n = static_cast<int>(g[2]);
    s.nglambda = n;
    // Two of these scalars are not stored as such: entry 4 becomes the extinction term of every
    // pixel and entry 6 the flux of every pixel.
    const Values& sc = in("scalars");
    s.lbd_norm = sc[0];
    s.galsnorm = sc[1];
    s.fluxunit = sc[2];
    s.log4pid2 = sc[3];
    s.qlbdnorm = sc[5];
    // Sizes the arrays before the one-based writes below. maskzero is not written again and stays
    // zero throughout.
    for (Vec1<double>* v : {&s.grlambda, &s.red_term, &s.synthesy, &s.maskzero, &s.grfluxes, &s.grerrors})
        v->assign(static_cast<std::size_t>(n), 0.0);
    for (int l = 1; l <= n; ++l) {
        s.grlambda(l) = g[0] + g[1] * (l - 1);
        s.red_term(l) = sc[4];
        s.synthesy(l) = sc[6];
        // Observed and synthetic flux get the same value, so their difference is zero at every
        // pixel.
        s.grfluxes(l) = sc[6];
        s.grerrors(l) = 0.1;
    }
    s.sgreater = 0.0;
    s.issorted = 1;
    s.qlbdline = Vec1<double>(in("qlbdline"));
    // These two arrays are written entry by entry for the four lines, whereas qlbdline above is
    // replaced as a whole.
    for (int k = 1; k <= 4; ++k) {
        s.oel_nebl(k) = in("oel_nebl")[static_cast<std::size_t>(k - 1)];
        s.oel_nebf(k) = in("oel_nebf")[static_cast<std::size_t>(k - 1)];
    }
    s.age_base = Vec1<double>(in("age_base"));
    s.met_base = Vec1<double>(in("met_base"));
    s.mst_base = Vec1<double>(in("mst_base"));
    s.qhc_base = Vec1<double>(in("qhc_base"));
    s.qhe1base = Vec1<double>(in("qhe1base"));
    s.qhe2base = Vec1<double>(in("qhe2base"));
    // The whole array is cleared first, so that the entries after num_base are zero. exploded is
    // treated the same way below.
    s.fluxnorm.fill(0.0);
    for (int j = 1; j <= s.num_base; ++j) s.fluxnorm(j) = in("fluxnorm")[static_cast<std::size_t>(j - 1)];
    // Rows are wavelengths and columns base elements; every spectrum is flat at 1.
    s.s_fluxes.resize(static_cast<std::size_t>(n), static_cast<std::size_t>(s.num_base), 1.0);
    s.exploded.fill(0.0);
    const Values& x = in("exploded");
    // The file's values count from 0 and the slots from 1, so x[0] lands in slot 1, the scale.
    for (std::size_t k = 0; k < x.size(); ++k) s.exploded(static_cast<int>(k) + 1) = x[k];
    const Values& pop = in("popx_now");
    s.popx_now.resize(static_cast<std::size_t>(s.nindivid), static_cast<std::size_t>(s.numparam), 0.0);
    // The reference line stores the solutions one after another. With 12 parameters, slot 1 of
    // solution 2 is value 12 of the list, counting from 0.
    for (int i = 1; i <= s.nindivid; ++i)
        for (int k = 1; k <= s.numparam; ++k)
            s.popx_now(i, k) = pop[static_cast<std::size_t>((i - 1) * s.numparam + k - 1)];
    // The rows of the line table that the reference cases fill. The file packs them together, so
    // row 24, third in this list, is read from values 42 to 62 but written to entries 484 to 504
    // of paramfit.
    const int rows[4] = {15, 16, 24, 41};
    const Values& lines = in("lines");
    const Values& errs = in("lines_err");
    for (int k = 0; k < 4; ++k) {
        s.physical(rows[k]) = static_cast<int>(in("physical")[static_cast<std::size_t>(k)]);
        for (int v = 1; v <= 21; ++v) {
            s.paramfit(21 * (rows[k] - 1) + v) = lines[static_cast<std::size_t>(21 * k + v - 1)];
            s.paramerr(21 * (rows[k] - 1) + v) = errs[static_cast<std::size_t>(21 * k + v - 1)];
        }
    }
    s.iskeepon = 1;
    s.verbose2 = 0;
}

// Relative agreement, exact for a reference of 0.
inline ::testing::AssertionResult near_rel(double got, double want, double rel) {
    // Using <= lets a reference of 0 pass when the result is exactly 0. A NaN on either side makes
    // the comparison false, so it counts as a failure.
    if (std::fabs(got - want) <= rel * std::fabs(want)) return ::testing::AssertionSuccess();
    // The relative difference is printed as 0 for a reference of 0, which avoids a division by
    // zero in the message.
    return ::testing::AssertionFailure() << "got " << got << ", want " << want << " (relative "
                                         << (want != 0.0 ? std::fabs(got - want) / std::fabs(want) : 0.0) << ")";
}

}  // namespace vesk::statstest

namespace vesk::statstest {

// A small population built in code: nst stellar elements (ages, metallicities
// and masses below), optionally the nebular continuum and the power law, N
// solutions, a grid from 3900 Å in steps of 3 Å (1001 points: to 6900 Å). The spectra are flat unless
// shaped is set (then each column varies smoothly with wavelength and the
// extinction curve rises to the blue).
struct PopulationSpec {
    int N = 5;
    // The length of this list sets the number of stellar elements. The defaults put two ages below
    // 1 Gyr, one between 1 and 5 Gyr and one above, so the sums under each limit and the total all
    // differ.
    std::vector<double> ages{1.0e8, 5.0e8, 2.0e9, 8.0e9};
    // These must be 0 or 1, because build_population also adds them up as counts of columns and
    // slots.
    int isnebcon = 1, isnebcpl = 0, isleakon = 0, self_con = 0;
    bool shaped = false;
    int points = 1001;  // grid points, 3 Å apart from 3900 Å
};

inline double column_value(int j, double lam, bool shaped) {
    // Each column gets its own amplitude and period, which keeps the columns distinguishable. With
    // the default grid and up to 6 columns the values stay positive: column 6 can drop to about 1
    // - 0.6 - 0.032 = 0.368.
    return shaped ? 1.0 + 0.1 * j * std::sin(lam / (40.0 + 7.0 * j)) + 2.0e-5 * (lam - 5500.0) : 1.0;
}

inline void build_population(modvariabletype& s, const PopulationSpec& p) {
    const int nst = static_cast<int>(p.ages.size());
    s.isnebcon = p.isnebcon;
    s.isnebcpl = p.isnebcpl;
    s.isleakon = p.isleakon;
    s.self_con = p.self_con;
    // The base counts the nebular continuum and the power law as elements after the stars, in that
    // order: 4 stars with both give 6.
    s.num_base = nst + p.isnebcon + p.isnebcpl;
    s.nindivid = p.N;
    const int k0 = s.num_base + s.isnebcpl;
    // The 7 stands for the scale, two extinctions and four kinematic values. The power law adds
    // one more slot for its exponent, its weight being counted in num_base. With 6 elements, power
    // law and leakage this gives 15.
    s.numparam = s.num_base + 7 + s.isnebcpl + s.isleakon;
    const int n = p.points;
    s.nglambda = n;
    for (Vec1<double>* v : {&s.grlambda, &s.red_term, &s.synthesy, &s.maskzero, &s.grfluxes, &s.grerrors})
        v->assign(static_cast<std::size_t>(n), 0.0);
    for (int l = 1; l <= n; ++l) {
        s.grlambda(l) = 3900.0 + 3.0 * (l - 1);
        // Uses grlambda(l), so the wavelength has to be set first. The shaped term runs from -0.52
        // at 3900 Å to -0.4 at 6900 Å, meaning stronger extinction in the blue.
        s.red_term(l) = p.shaped ? -0.4 * (1.3 - 0.0001 * (s.grlambda(l) - 3900.0)) : -0.3;
        s.synthesy(l) = 1.0;
        // A ripple of at most 0.01 around the synthetic flux of 1 gives residuals that are not
        // zero but stay within a fifth of the error of 0.05.
        s.grfluxes(l) = 1.0 + 0.01 * std::sin(0.3 * l);
        s.grerrors(l) = 0.05;
    }
    s.lbd_norm = 5500.0;
    s.galsnorm = 2.0e4;
    s.fluxunit = 1.0e-17;
    s.log4pid2 = 52.07800170747635;
    s.qlbdnorm = 1.0;
    // Shares its index with the wavelengths and fluxes below: entry 1 belongs to the bluest line,
    // 4101.734, and entry 4 to 6562.82.
    s.qlbdline = Vec1<double>{1.32, 1.27, 1.16, 0.82};
    const double nebl[4] = {4101.734, 4340.464, 4861.33, 6562.82};
    const double nebf[4] = {0.126e-12, 0.225e-12, 0.477e-12, 1.364e-12};
    for (int k = 1; k <= 4; ++k) {
        s.oel_nebl(k) = nebl[k - 1];
        s.oel_nebf(k) = nebf[k - 1];
    }
    // The base arrays cover all num_base elements, but the loop below fills only the stellar ones.
    // The nebular and power-law entries therefore keep age, metallicity, mass and photon rates of
    // zero.
    s.age_base.assign(static_cast<std::size_t>(s.num_base), 0.0);
    s.met_base.assign(static_cast<std::size_t>(s.num_base), 0.0);
    s.mst_base.assign(static_cast<std::size_t>(s.num_base), 0.0);
    s.qhc_base.assign(static_cast<std::size_t>(s.num_base), 0.0);
    s.qhe1base.assign(static_cast<std::size_t>(s.num_base), 0.0);
    s.qhe2base.assign(static_cast<std::size_t>(s.num_base), 0.0);
    s.fluxnorm.fill(0.0);
    for (int j = 1; j <= nst; ++j) {
        s.age_base(j) = p.ages[static_cast<std::size_t>(j - 1)];
        // Alternates with the element number, so neighbouring ages differ in metallicity.
        s.met_base(j) = j % 2 == 0 ? 0.02 : 0.008;
        s.mst_base(j) = 0.9 - 0.05 * j;
        s.fluxnorm(j) = 5.0e-4 / j;
        // Elements younger than 1e9 get far larger photon rates. The default ages give 3000, 1500,
        // 0.05 and 0.05, and the two helium rates follow as fixed fractions.
        s.qhc_base(j) = s.age_base(j) < 1.0e9 ? 3.0e3 / j : 0.05;
        s.qhe1base(j) = 0.2 * s.qhc_base(j);
        s.qhe2base(j) = 0.001 * s.qhc_base(j);
    }
    // The nebular column sits just before the power law, or last when there is none. With 4 stars
    // it is element 5 either way.
    if (p.isnebcon == 1) s.fluxnorm(s.num_base - p.isnebcpl) = 1.0e-8;
    if (p.isnebcpl == 1) s.fluxnorm(s.num_base) = 1.0;
    s.s_fluxes.resize(static_cast<std::size_t>(n), static_cast<std::size_t>(s.num_base), 1.0);
    // All columns are filled, including those of the nebular continuum and the power law.
    for (int j = 1; j <= s.num_base; ++j)
        for (int l = 1; l <= n; ++l) s.s_fluxes(l, j) = column_value(j, s.grlambda(l), p.shaped);

    // Solution i: scale, weights, extinctions, kinematics.
    auto vector_of = [&](int i, double* x) {
        // x counts from 0, so x[k] is slot k+1 of the layout.
        x[0] = 0.9 + 0.04 * i;
        // The weights rotate among the elements: solution 1 has 0.20, 0.25, 0.10 and 0.15. With
        // four elements they add up to 0.7 in every solution, and solutions 1 and 5 share the same
        // stellar weights.
        for (int j = 1; j <= nst; ++j) x[j] = 0.1 + 0.05 * ((i + j) % 4);
        if (p.isnebcon == 1) x[s.num_base - p.isnebcpl] = 0.05 + 0.01 * i;
        if (p.isnebcpl == 1) {
            x[s.num_base] = 0.03 + 0.005 * i;
            x[s.num_base + 1] = 2.7;
        }
        // The nebular extinction on the next line exceeds this one by 0.1 + 0.05 * i, so the two
        // differ in every solution and a mix-up between them is visible.
        x[k0 + 1] = 0.2 + 0.1 * i;
        x[k0 + 2] = 0.3 + 0.15 * i;
        // Members 1 to 5 get velocities of -10, 0, 10, 20 and 30, which covers both signs and
        // zero.
        x[k0 + 3] = -20.0 + 10.0 * i;
        x[k0 + 4] = 100.0 + 15.0 * i;
        x[k0 + 5] = 5.0 * i;
        x[k0 + 6] = 80.0 + 5.0 * i;
        if (p.isleakon == 1) x[k0 + 7] = 0.5 + 0.05 * i;
    };
    s.popx_now.resize(static_cast<std::size_t>(p.N), static_cast<std::size_t>(s.numparam), 0.0);
    std::vector<double> x(static_cast<std::size_t>(s.numparam), 0.0);
    for (int i = 1; i <= p.N; ++i) {
        std::fill(x.begin(), x.end(), 0.0);
        vector_of(i, x.data());
        for (int k = 1; k <= s.numparam; ++k) s.popx_now(i, k) = x[static_cast<std::size_t>(k - 1)];
    }
    std::fill(x.begin(), x.end(), 0.0);
    // Index 0 gives a best solution that follows the same rule but is not among members 1 to N:
    // scale 0.9, extinctions 0.2 and 0.3.
    vector_of(0, x.data());
    s.exploded.fill(0.0);
    for (int k = 1; k <= s.numparam; ++k) s.exploded(k) = x[static_cast<std::size_t>(k - 1)];

    // Lines: Hα, Hβ found at their rest wavelengths; Hδ, Hγ not.
    s.physical.fill(0);
    for (int row : {24, 41}) {
        s.physical(row) = 1;
        for (int b = 0; b < 3; ++b) {
            // A row has 21 entries, filled here as three blocks of seven. For row 24 the blocks
            // begin after entries 483, 490 and 497. The errors differ from block to block, so
            // reading another block gives another error.
            const int at = 21 * (row - 1) + 7 * b;
            s.paramfit(at + 1) = row == 24 ? 4861.33 : 6562.82;
            s.paramfit(at + 4) = 10.0 * b;
            s.paramfit(at + 6) = row == 24 ? 8.0 : 25.0;
            s.paramerr(at + 6) = 0.5 + b;
        }
    }
    s.sgreater = 0.0;
    s.issorted = 1;
    s.iskeepon = 1;
    s.verbose2 = 0;
}

// The summary values the statistics leave besides their arrays.
inline std::vector<double> stats_scalars(const modvariabletype& s) {
    // The position in this list is what first_not_finite reports, so "scalar 8" means
    // extinction_difference_factor. Inserting an entry shifts the numbers of all later ones.
    return {s.gextinct,
            s.nebular_extinction.best,
            s.filling_factor,
            s.stellar_velocity.best,
            s.stellar_dispersion.best,
            s.nebular_velocity.best,
            s.nebular_dispersion.best,
            s.extinction_difference_factor,
            s.youngest_age,
            s.corrected_normalisation,
            s.nebular_corrected_normalisation,
            s.young_weight,
            s.young_nebular_weight,
            s.observed_halpha_flux,
            s.observed_halpha_error,
            s.line_centre,
            s.measured_centre,
            s.measured_value,
            s.centre_flux,
            s.side_continuum,
            s.blue_window_start,
            s.blue_window_end,
            s.red_window_start,
            s.red_window_end,
            s.log_hydrogen_photon_rate.best,
            s.log_helium_photon_rate.best,
            s.log_ionised_helium_photon_rate.best,
            s.post_agb_photon_rate,
            s.log_hydrogen_photon_rate.average,
            s.log_helium_photon_rate.average,
            s.log_ionised_helium_photon_rate.average,
            s.log_hydrogen_photon_rate.deviation,
            s.log_helium_photon_rate.deviation,
            s.log_ionised_helium_photon_rate.deviation,
            s.log_luminosity.best,
            s.log_luminosity_under_1gyr.best,
            s.log_luminosity_under_5gyr.best,
            s.log_luminosity.average,
            s.log_luminosity.deviation,
            s.log_luminosity_under_1gyr.average,
            s.log_luminosity_under_1gyr.deviation,
            s.log_luminosity_under_5gyr.average,
            s.log_luminosity_under_5gyr.deviation,
            s.halpha_ratio.best,
            s.halpha_ratio.average,
            s.halpha_ratio.deviation,
            s.halpha_ratio_reddened.best,
            s.halpha_ratio_reddened.average,
            s.halpha_ratio_reddened.deviation,
            s.halpha_ratio_post_agb.best,
            s.halpha_ratio_post_agb.average,
            s.halpha_ratio_post_agb.deviation,
            s.halpha_ratio_post_agb_reddened.best,
            s.halpha_ratio_post_agb_reddened.average,
            s.halpha_ratio_post_agb_reddened.deviation,
            s.halpha_less_post_agb.best,
            s.halpha_less_post_agb.average,
            s.halpha_less_post_agb.deviation,
            s.halpha_less_post_agb_reddened.best,
            s.halpha_less_post_agb_reddened.average,
            s.halpha_less_post_agb_reddened.deviation,
            s.young_share.best,
            s.young_share.average,
            s.young_share.deviation,
            s.young_share_reddened.best,
            s.young_share_reddened.average,
            s.young_share_reddened.deviation,
            s.best_weight_sum,
            s.best_mass_sum,
            s.log_mass_present.best,
            s.log_mass_formed.best,
            s.log_mass_present.average,
            s.log_mass_present.deviation,
            s.log_mass_formed.average,
            s.log_mass_formed.deviation,
            s.log_mass_present_post_agb.best,
            s.log_mass_formed_post_agb.best,
            s.log_mass_present_post_agb.average,
            s.log_mass_present_post_agb.deviation,
            s.log_mass_formed_post_agb.average,
            s.log_mass_formed_post_agb.deviation,
            s.log_mass_present_under_1gyr.best,
            s.log_mass_formed_under_1gyr.best,
            s.log_mass_present_under_1gyr.average,
            s.log_mass_present_under_1gyr.deviation,
            s.log_mass_formed_under_1gyr.average,
            s.log_mass_formed_under_1gyr.deviation,
            s.log_mass_present_under_5gyr.best,
            s.log_mass_formed_under_5gyr.best,
            s.log_mass_present_under_5gyr.average,
            s.log_mass_present_under_5gyr.deviation,
            s.log_mass_formed_under_5gyr.average,
            s.log_mass_formed_under_5gyr.deviation,
            s.light_weighted_age.average,
            s.light_weighted_age.deviation,
            s.light_weighted_metallicity.average,
            s.light_weighted_metallicity.deviation,
            s.mass_weighted_age.average,
            s.mass_weighted_age.deviation,
            s.mass_weighted_metallicity.average,
            s.mass_weighted_metallicity.deviation,
            s.light_weighted_log_age.average,
            s.light_weighted_log_age.deviation,
            s.mass_weighted_log_age.average,
            s.mass_weighted_log_age.deviation,
            s.light_weighted_log_metallicity.average,
            s.light_weighted_log_metallicity.deviation,
            s.mass_weighted_log_metallicity.average,
            s.mass_weighted_log_metallicity.deviation,
            s.light_weighted_age.best,
            s.light_weighted_metallicity.best,
            s.light_weighted_log_age.best,
            s.light_weighted_log_metallicity.best,
            s.mass_weighted_age.best,
            s.mass_weighted_metallicity.best,
            s.mass_weighted_log_age.best,
            s.mass_weighted_log_metallicity.best,
            s.log_half_mass_age,
            s.stellar_extinction.average,
            s.stellar_extinction.deviation,
            s.nebular_extinction.average,
            s.nebular_extinction.deviation,
            s.stellar_velocity.average,
            s.stellar_velocity.deviation,
            s.stellar_dispersion.average,
            s.stellar_dispersion.deviation,
            s.nebular_velocity.average,
            s.nebular_velocity.deviation,
            s.nebular_dispersion.average,
            s.nebular_dispersion.deviation,
            s.best_chi_square,
            s.reduced_chi_square.best,
            s.reduced_chi_square.average,
            s.reduced_chi_square.deviation,
            s.mean_absolute_deviation.best,
            s.mean_absolute_deviation.average,
            s.mean_absolute_deviation.deviation};
}

// The first value that is not finite, described; empty when all are.
inline std::string first_not_finite(modvariabletype& s) {
    const StatsArrays arrays = stats_arrays(s);
    // Arrays are identified by their one-based place in the lists that stats_arrays returns, since
    // they carry no names here. The count starts again for the matrices.
    int a = 0;
    for (const Vec1<double>* v : arrays.vectors) {
        ++a;
        for (int k = 1; k <= v->size(); ++k)
            if (!std::isfinite((*v)(k))) return "vector " + std::to_string(a) + " entry " + std::to_string(k);
    }
    a = 0;
    for (const Mat1<double>* m : arrays.matrices) {
        ++a;
        // Runs straight through the matrix storage without rows and columns. The reported entry is
        // therefore an offset counted from 0, while vector entries and scalars are counted from 1.
        for (std::size_t k = 0; k < m->count(); ++k)
            if (!std::isfinite(m->data()[k])) return "matrix " + std::to_string(a) + " entry " + std::to_string(k);
    }
    const std::vector<double> sc = stats_scalars(s);
    for (std::size_t k = 0; k < sc.size(); ++k)
        if (!std::isfinite(sc[k])) return "scalar " + std::to_string(k + 1);
    // An empty string means that everything was finite, so a test can compare the result with ""
    // and have the offending place printed on failure.
    return "";
}

}  // namespace vesk::statstest
