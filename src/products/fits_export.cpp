/*
 * Writes the four FITS images of one fitted spectrum, after checking that the state is large
 * enough for them. missing_input compares the array sizes with the counts in s, and a shortfall
 * ends the export before a file is opened. Otherwise write_product runs each writer on its own
 * FitsProduct, closes it, and turns the final status into screen and log lines. Export_FITS
 * collects the names that failed, so one bad product does not hold back the next.
 */
#include "products/fits_export.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "common/text.h"
#include "products/fits_writers.h"

namespace vesk {

namespace {

// The first array that is too short for what the products read, named;
// empty when the state holds the spectrum's fit and statistics whole.
std::string missing_input(const modvariabletype& s) {
    // These four counts set the sizes that follow. Element 1 of a population vector is the flux
    // scale and the B weights come after it, so P must be at least B + 1: 47 base elements need P
    // of 48 or more.
    const int N = s.nindivid, n = s.nglambda, B = s.num_base, P = s.numparam;
    // The base elements left without the nebular and power-law ones. It may be 0, but one element
    // with both flags on would give -1, which the test below turns away before it can serve as a
    // size.
    const int ind_base = B - s.isnebcon - s.isnebcpl;
    // The population vectors hold every base element and what follows it.
    if (N < 1 || n < 1 || B < 1 || ind_base < 0 || P - 1 < B) return "nindivid, nglambda, num_base or numparam";
    // Names the first vector shorter than size. The names are labels for the problem block and
    // often differ from the member they stand for, such as "flux_ste" for best_stellar_part. A
    // longer vector passes, since only the leading elements are needed.
    auto vec = [](std::initializer_list<std::pair<const char*, const Vec1<double>*>> list, int size) {
        for (const auto& [name, v] : list)
            if (v->size() < size) return std::string(name);
        return std::string();
    };
    // The same for matrices, where either dimension can fall short.
    auto mat = [](std::initializer_list<std::pair<const char*, const Mat1<double>*>> list, int rows, int cols) {
        for (const auto& [name, m] : list)
            if (m->rows() < rows || m->cols() < cols) return std::string(name);
        return std::string();
    };
    // The braced list is built whole before the loop starts, so all checks run and the first gap
    // in list order is returned. The sizes follow what the writers read. exploded and popx_now
    // need P because exportdefit reads element c + 1 for columns up to P - 1. basepopx and its
    // three partners fill rows of B columns, while the element masses stop at ind_base. s_fluxes
    // has pixels in its rows, unlike model, which has one row per solution.
    for (std::string miss :
         {vec({{"meanlage", &s.solutions.light_weighted_age},
               {"meanmage", &s.solutions.mass_weighted_age},
               {"logmlage", &s.solutions.light_weighted_log_age},
               {"logmmage", &s.solutions.mass_weighted_log_age},
               {"meanlmet", &s.solutions.light_weighted_metallicity},
               {"meanmmet", &s.solutions.mass_weighted_metallicity},
               {"log_mini", &s.solutions.log_mass_formed},
               {"log_mcor", &s.solutions.log_mass_present},
               {"logpmini", &s.solutions.log_mass_formed_post_agb},
               {"logpmcor", &s.solutions.log_mass_present_post_agb},
               {"mini1gyr", &s.solutions.log_mass_formed_under_1gyr},
               {"mcor1gyr", &s.solutions.log_mass_present_under_1gyr},
               {"mini5gyr", &s.solutions.log_mass_formed_under_5gyr},
               {"mcor5gyr", &s.solutions.log_mass_present_under_5gyr},
               {"log_lgal", &s.solutions.log_luminosity},
               {"lgal1gyr", &s.solutions.log_luminosity_under_1gyr},
               {"lgal5gyr", &s.solutions.log_luminosity_under_5gyr},
               {"chi2_val", &s.solutions.chi_square},
               {"sum_popx", &s.solutions.weight_sum},
               {"sum_popm", &s.solutions.mass_sum},
               {"gext_ind", &s.solutions.stellar_extinction},
               {"gneb_ind", &s.solutions.nebular_extinction},
               {"v0sysind", &s.solutions.stellar_velocity},
               {"vdsysind", &s.solutions.stellar_dispersion},
               {"v0nebind", &s.solutions.nebular_velocity},
               {"vdnebind", &s.solutions.nebular_dispersion},
               {"log_qh__", &s.solutions.log_hydrogen_photon_rate},
               {"log_qhe1", &s.solutions.log_helium_photon_rate},
               {"log_qhe2", &s.solutions.log_ionised_helium_photon_rate},
               {"log_qhp_", &s.solutions.log_post_agb_photon_rate},
               {"tauratio", &s.solutions.halpha_ratio},
               {"tau__ext", &s.solutions.halpha_ratio_reddened},
               {"tau_pagb", &s.solutions.halpha_ratio_post_agb},
               {"tau_pext", &s.solutions.halpha_ratio_post_agb_reddened},
               {"psi_eval", &s.solutions.halpha_less_post_agb},
               {"psi__ext", &s.solutions.halpha_less_post_agb_reddened},
               {"zetaeval", &s.solutions.young_share},
               {"zeta_ext", &s.solutions.young_share_reddened}},
              N),
          vec({{"fluxebst", &s.balmer_flux.best},
               {"fluxeave", &s.balmer_flux.average},
               {"fluxedev", &s.balmer_flux.deviation},
               {"ew__ebst", &s.balmer_width.best},
               {"ew__eave", &s.balmer_width.average},
               {"ew__edev", &s.balmer_width.deviation}},
              4),
          mat({{"flmeline", &s.solutions.balmer_flux},
               {"ew_eline", &s.solutions.balmer_width},
               {"flmepagb", &s.solutions.balmer_flux_post_agb}},
              N, 4),
          vec({{"paramfit", &s.paramfit}, {"paramerr", &s.paramerr}, {"parampre", &s.parampre}},
              kLineRows * kLineValues),
          vec({{"exploded", &s.exploded}}, P), mat({{"popx_now", &s.popx_now}}, N, P),
          mat({{"mcor_vec", &s.solutions.element_mass_present}, {"mini_vec", &s.solutions.element_mass_formed}}, N,
              ind_base),
          vec({{"msingvec", &s.best_element_mass_present},
               {"maux_vec", &s.best_element_mass_formed},
               {"age_base", &s.age_base},
               {"log_ages", &s.log_base_ages},
               {"met_base", &s.met_base},
               {"alphbase", &s.alphbase}},
              ind_base),
          vec({{"basepopx", &s.basepopx},
               {"basechi2", &s.basechi2},
               {"baseadev", &s.baseadev},
               {"basegext", &s.basegext},
               {"fluxnorm", &s.fluxnorm},
               {"qhc_base", &s.qhc_base}},
              B),
          vec({{"grlambda", &s.grlambda},
               {"grfluxes", &s.grfluxes},
               {"grerrors", &s.grerrors},
               {"grmasked", &s.grmasked},
               {"synthesy", &s.synthesy},
               {"flux_ste", &s.best_stellar_part},
               {"flux_neb", &s.best_nebular_part},
               {"flux_agn", &s.best_power_law_part},
               {"vd_sigma", &s.dispersion_per_pixel}},
              n),
          mat({{"gindivid", &s.solutions.model}}, N, n), mat({{"s_fluxes", &s.s_fluxes}}, n, B)})
        if (!miss.empty()) return miss;
    // Checked apart from the rest because it holds the line names, not doubles; export_emls reads
    // one for each of the kLineRows labels.
    if (s.em_lines.size() < kLineRows) return "em_lines";
    return {};
}

// Writes one product and reports what went wrong with it; false when it
// was not written.
template <class Writer>
bool write_product(const std::string& name, Writer writer, modvariabletype& s) {
    // A fresh object for each product keeps status and non-finite count separate. If the writer
    // throws, the destructor removes the temporary file.
    FitsProduct f(name);
    writer(f, s);
    f.close();
    // Read only after close(), which can itself fail when the file is cut short or cannot be
    // renamed. Errors from the writer are still in the status here, as later calls do not reset
    // it.
    if (f.status() > 0) {
        std::vector<std::string> lines = print_error(f.status());
        lines.push_back(std::string(kIndent) + "... product: " + name);
        // print_error has already shown its own lines, so only the added one is said here; the log
        // gets them all.
        say(lines.back());
        log_lines(s.arq_logs, lines);
        return false;
    }
    // Reached only for a product that was written: replaced values are noted but do not count as a
    // failure.
    if (f.nonfinite() > 0) {
        log_block(s.arq_logs,
                  {"[Export_FITS] " + std::to_string(f.nonfinite()) + " values not finite written as -999 in " + name +
                   " (first: " + f.first_nonfinite() + ")"});
    }
    return true;
}

}  // namespace

std::vector<std::string> Export_FITS(const std::string& inpfile1, const std::string& inpfile2,
                                     const std::string& inpfile3, const std::string& inpfile4, modvariabletype& s) {
    // The arguments come in the order spectra, vectors, lines, statistics, which is the reverse of
    // the order of writing below.
    const std::string spec = first_word(inpfile1), defit = first_word(inpfile2), emls = first_word(inpfile3),
                      stats = first_word(inpfile4);
    const std::string missing = missing_input(s);
    // Tested before anything is created, so that a refused state leaves existing products
    // untouched.
    if (!missing.empty()) {
        problem(Banner::FIT, {msg38("[Export_FITS] statistics not complete"), "... first missing: " + missing},
                s.arq_logs);
        // Listed in the order of writing, as the failures below are.
        return {stats, emls, defit, spec};
    }
    const bool talk = s.fverbose > 0;
    if (talk) {
        say_blank();
        say4("[Export_FITS]");
        say4("... StatsFil: " + stats);
    }
    std::vector<std::string> failed;
    if (!write_product(stats, exportstats, s)) failed.push_back(stats);
    // Each name is echoed before its product is written, so that error lines appear under the name
    // they belong to.
    if (talk) say4("... EMLs_Fil: " + emls);
    if (!write_product(emls, export_emls, s)) failed.push_back(emls);
    if (talk) say4("... DE___Fil: " + defit);
    if (!write_product(defit, exportdefit, s)) failed.push_back(defit);
    if (talk) say4("... 1Spectra: " + spec);
    if (!write_product(spec, export_spec, s)) failed.push_back(spec);
    if (talk) say4("[Export_FITS]");
    return failed;
}

}  // namespace vesk
