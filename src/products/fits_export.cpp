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
    const int N = s.nindivid, n = s.nglambda, B = s.num_base, P = s.numparam;
    const int ind_base = B - s.isnebcon - s.isnebcpl;
    // The population vectors hold every base element and what follows it.
    if (N < 1 || n < 1 || B < 1 || ind_base < 0 || P - 1 < B) return "nindivid, nglambda, num_base or numparam";
    auto vec = [](std::initializer_list<std::pair<const char*, const Vec1<double>*>> list, int size) {
        for (const auto& [name, v] : list)
            if (v->size() < size) return std::string(name);
        return std::string();
    };
    auto mat = [](std::initializer_list<std::pair<const char*, const Mat1<double>*>> list, int rows, int cols) {
        for (const auto& [name, m] : list)
            if (m->rows() < rows || m->cols() < cols) return std::string(name);
        return std::string();
    };
    for (std::string miss :
         {vec({{"meanlage", &s.meanlage}, {"meanmage", &s.meanmage}, {"logmlage", &s.logmlage},
               {"logmmage", &s.logmmage}, {"meanlmet", &s.meanlmet}, {"meanmmet", &s.meanmmet},
               {"log_mini", &s.log_mini}, {"log_mcor", &s.log_mcor}, {"logpmini", &s.logpmini},
               {"logpmcor", &s.logpmcor}, {"mini1gyr", &s.mini1gyr}, {"mcor1gyr", &s.mcor1gyr},
               {"mini5gyr", &s.mini5gyr}, {"mcor5gyr", &s.mcor5gyr}, {"log_lgal", &s.log_lgal},
               {"lgal1gyr", &s.lgal1gyr}, {"lgal5gyr", &s.lgal5gyr}, {"chi2_val", &s.chi2_val},
               {"sum_popx", &s.sum_popx}, {"sum_popm", &s.sum_popm}, {"gext_ind", &s.gext_ind},
               {"gneb_ind", &s.gneb_ind}, {"v0sysind", &s.v0sysind}, {"vdsysind", &s.vdsysind},
               {"v0nebind", &s.v0nebind}, {"vdnebind", &s.vdnebind}, {"log_qh__", &s.log_qh__},
               {"log_qhe1", &s.log_qhe1}, {"log_qhe2", &s.log_qhe2}, {"log_qhp_", &s.log_qhp_},
               {"tauratio", &s.tauratio}, {"tau__ext", &s.tau__ext}, {"tau_pagb", &s.tau_pagb},
               {"tau_pext", &s.tau_pext}, {"psi_eval", &s.psi_eval}, {"psi__ext", &s.psi__ext},
               {"zetaeval", &s.zetaeval}, {"zeta_ext", &s.zeta_ext}},
              N),
          vec({{"fluxebst", &s.fluxebst},
               {"fluxeave", &s.fluxeave},
               {"fluxedev", &s.fluxedev},
               {"ew__ebst", &s.ew__ebst},
               {"ew__eave", &s.ew__eave},
               {"ew__edev", &s.ew__edev}},
              4),
          mat({{"flmeline", &s.flmeline}, {"ew_eline", &s.ew_eline}, {"flmepagb", &s.flmepagb}}, N, 4),
          vec({{"paramfit", &s.paramfit}, {"paramerr", &s.paramerr}, {"parampre", &s.parampre}},
              kLineRows * kLineValues),
          vec({{"exploded", &s.exploded}}, P), mat({{"popx_now", &s.popx_now}}, N, P),
          mat({{"mcor_vec", &s.mcor_vec}, {"mini_vec", &s.mini_vec}}, N, ind_base),
          vec({{"msingvec", &s.msingvec},
               {"maux_vec", &s.maux_vec},
               {"age_base", &s.age_base},
               {"log_ages", &s.log_ages},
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
               {"flux_ste", &s.flux_ste},
               {"flux_neb", &s.flux_neb},
               {"flux_agn", &s.flux_agn},
               {"vd_sigma", &s.vd_sigma}},
              n),
          mat({{"gindivid", &s.gindivid}}, N, n), mat({{"s_fluxes", &s.s_fluxes}}, n, B)})
        if (!miss.empty()) return miss;
    if (s.em_lines.size() < kLineRows) return "em_lines";
    return {};
}

// Writes one product and reports what went wrong with it; false when it
// was not written.
template <class Writer>
bool write_product(const std::string& name, Writer writer, modvariabletype& s) {
    FitsProduct f(name);
    writer(f, s);
    f.close();
    if (f.status() > 0) {
        std::vector<std::string> lines = print_error(f.status());
        lines.push_back(std::string(kIndent) + "... product: " + name);
        say(lines.back());
        log_lines(s.arq_logs, lines);
        return false;
    }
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
    const std::string spec = first_word(inpfile1), defit = first_word(inpfile2), emls = first_word(inpfile3),
                      stats = first_word(inpfile4);
    const std::string missing = missing_input(s);
    if (!missing.empty()) {
        problem(Banner::FIT, {msg38("[Export_FITS] statistics not complete"), "... first missing: " + missing},
                s.arq_logs);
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
