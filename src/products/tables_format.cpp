#include "products/tables_format.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "common/fortran_format.h"
#include "common/text.h"
#include "products/header_text.h"
#include "stats/statistics.h"

namespace vesk {

namespace {

constexpr double kMissing = -999.0;

// A figure of the statistics table: single precision, never NaN or infinite.
double r4(double v) {
    // The test comes after the narrowing because a finite double can be too large for a float:
    // 1e39 exceeds the float limit of about 3.4e38, becomes infinite here and is written as -999.
    const float f = static_cast<float>(v);
    return std::isfinite(f) ? static_cast<double>(f) : kMissing;
}
// A figure written from double precision.
double r8(double v) { return std::isfinite(v) ? v : kMissing; }

// Element i of an array the statistics size per spectrum; -999 when the
// array does not reach it.
double at(const Vec1<double>& a, int i) { return i >= 1 && i <= a.size() ? a(i) : kMissing; }

// The largest finite one of the three block errors of value e (elements e,
// e + 7, e + 14), -999 when none is finite.
double largest_error(const Vec1<double>& err, int e) {
    // The marker cannot double as the starting maximum, since a finite error below -999 would then
    // lose to it; the flag lets the first finite error in whatever its value.
    double best = kMissing;
    bool any = false;
    for (int k : {e, e + 7, e + 14}) {
        // An element beyond the array is skipped like a non-finite one, so a short array still
        // gives the largest of the errors it does hold.
        if (k < 1 || k > err.size() || !std::isfinite(err(k))) continue;
        if (!any || err(k) > best) best = err(k);
        any = true;
    }
    return best;
}

// Header lines of a label and an integer field of 15.
std::string int_lines(std::initializer_list<std::pair<std::string_view, long long>> fields) {
    std::string h;
    // The labels passed in are 12 characters long, the length header_value cuts off, so a new
    // label must keep that length for its value to be read back.
    for (const auto& [label, v] : fields) h += ff::format("(a,i15)", {std::string(label), v}) + "\n";
    return h;
}

// The nebular continuum and the power law each add a column to num_base when their switch is 1, so
// a library of 150 spectra with both on has num_base 152 and gives 150 here. This holds once those
// columns have been added, and with switches that are 0 or 1.
int stellar_count(const modvariabletype& s) { return s.num_base - s.isnebcon - s.isnebcpl; }

// The component switches, the same four lines in both headers.
std::string switch_lines(const modvariabletype& s) {
    return int_lines({{"# IsNEBcOn: ", s.isnebcon},
                      {"# IsNEBcPL: ", s.isnebcpl},
                      {"# IsLeakOn: ", s.isleakon},
                      {"# Self_Con: ", s.self_con}});
}

// Lines 1 to 12, shared by both tables but for line 8's label.
std::string common_head(const modvariabletype& s, std::string_view line8_label) {
    // In Fortran formatting a60 pushes a shorter text to the right end of its field, so the stamp
    // is brought to the full 60 characters first.
    std::string h = ff::format("(a,a60)", {std::string("#TimeStamp: "), text_field(s.table_stamp, 60)}) + "\n";
    h += "# lst_gals: " + trim(s.lst_gals) + "\n";
    h += "# gals_dir: " + trim(s.gals_dir) + "\n";
    h += "# outs_dir: " + trim(s.outs_dir) + "\n";
    h += "# VESK_ver: " + trim(s.comments) + "\n";
    h += "# TARN_ver: VESK version ---> TARN\n";
    h += "# OBJ_TYPE: GALAXY - Extragalactic\n";
    h += std::string(line8_label) + "Statistics & products!\n";
    for (const IdentityField& f : table_identity(s))
        if (f.line >= 9) h += f.label + f.value + "\n";
    return h;
}

std::string lambda_and_unit(const modvariabletype& s) {
    // Rounding to single precision shows in the eight decimals: 5500.1 is written as
    // 5500.10009766. In the next line a flux unit of zero has an infinite logarithm and comes out
    // as -999.
    return ff::format("(a,f25.8)", {std::string("# lambda_0: "), r4(s.lbd_norm)}) + "\n" +
           ff::format("(a,e25.8)", {std::string("# Log Unit: "), r4(std::log10(s.fluxunit))}) + "\n";
}

std::string row_name(const modvariabletype& s) { return ff::A(trim(s.arq_outs), 50); }

}  // namespace

// Trimming the 50-character field, not the full name, gives the key that can be read back from a
// row. Two output names that agree in their first 50 characters share one key.
std::string table_row_key(const modvariabletype& s) { return trim(row_name(s)); }

// The length test keeps substr from throwing on a line shorter than 12 characters; such a line, or
// a bare label, gives an empty value.
std::string header_value(std::string_view line) { return line.size() > 12 ? trim(line.substr(12)) : std::string(); }

std::vector<IdentityField> table_identity(const modvariabletype& s) {
    // clang-format off
    return {
        {2, "# lst_gals: ", trim(s.lst_gals)},
        {3, "# gals_dir: ", trim(s.gals_dir)},
        {4, "# outs_dir: ", trim(s.outs_dir)},
        {9, "# arq_base: ", base_name(s.arq_base)},
        {10, "# arq_conf: ", base_name(s.arq_conf)},
        {11, "# arq_mask: ", base_name(s.arq_mask)},
        {12, "# R_LawOPT: ", trim(s.r_lawopt)},
    };
    // clang-format on
}

// Built at the first call and kept, so the reference stays valid. The order must match the three
// arrays in stats_table_row, 84 + 12 + 25 = 121 figures, since names and figures are paired by
// position alone.
const std::vector<std::string>& stats_column_names() {
    // clang-format off
    static const std::vector<std::string> names = {
        "ElapsedT", "chi2_val", "galsnorm", "L_DisMpc", "Telectro", "Delectro", "Gextinct", "GextBave", "GextBdev",
        "Gnebular", "GnebBave", "GnebBdev", "v0sysgal", "v0sysave", "v0sysdev", "vdsysgal", "vdsysave", "vdsysdev",
        "v0nebgal", "v0nebave", "v0nebdev", "vdnebgal", "vdnebave", "vdnebdev", "bst_Lage", "ave_Lage", "dev_Lage",
        "bst_Mage", "ave_Mage", "dev_Mage", "bstLLage", "aveLLage", "devLLage", "bstLMage", "aveLMage", "devLMage",
        "bst_Lmet", "ave_Lmet", "dev_Lmet", "bst_Mmet", "ave_Mmet", "dev_Mmet", "logMEbst", "logMEave", "logMEdev",
        "logMCbst", "logMCave", "logMCdev", "logPEbst", "logPEave", "logPEdev", "logPCbst", "logPCave", "logPCdev",
        "log_Lgal", "log_Lave", "log_Ldev", "Lbst1Gyr", "Lave1Gyr", "Ldev1Gyr", "Lbst5Gyr", "Lave5Gyr", "Ldev5Gyr",
        "bstlogQH", "avelogQH", "devlogQH", "Blg_QHeI", "Alg_QHeI", "Dlg_QHeI", "BlgQHeII", "AlgQHeII", "DlgQHeII",
        "Fbst__Ha", "Fave__Ha", "Fdev__Ha", "EWbst_Ha", "EWave_Ha", "EWdev_Ha", "Fbst__Hb", "Fave__Hb", "Fdev__Hb",
        "EWbst_Hb", "EWave_Hb", "EWdev_Hb", "FObst_Ha", "FOave_Ha", "FOdev_Ha", "EObst_Ha", "EOave_Ha", "EOdev_Ha",
        "FObst_Hb", "FOave_Hb", "FOdev_Hb", "EObst_Hb", "EOave_Hb", "EOdev_Hb", "tau__bst", "tau__ave", "tau__dev",
        "tauRDbst", "tauRDave", "tauRDdev", "tauP_bst", "tauP_ave", "tauP_dev", "tauPEbst", "tauPEave", "tauPEdev",
        "psi__bst", "psi__ave", "psi__dev", "psiRDbst", "psiRDave", "psiRDdev", "zeta_bst", "zeta_ave", "zeta_dev",
        "zetaEbst", "zetaEave", "zetaEdev", "flag_BPT",
    };
    // clang-format on
    return names;
}

std::string stats_table_header(const modvariabletype& s) {
    std::string h = common_head(s, "# ST__FITS: ");
    h += int_lines({{"# Numparam: ", s.numparam},
                    {"# Num_base: ", stellar_count(s)},
                    {"# Nindivid: ", s.nindivid},
                    {"# Nleffect: ", s.nleffect}});
    h += switch_lines(s);
    h += lambda_and_unit(s);
    std::vector<ff::Item> names{std::string("# spectrum")};
    for (const std::string& n : stats_column_names()) names.emplace_back(n);
    // The 10 characters of the first title and 40 blanks fill the 50 columns of the row name, so
    // each title ends where its figures end. The repeat count of 130 is an upper limit; output
    // stops after the 121 names.
    h += ff::format("( a,40x,130(a15) )", names) + "\n";
    return h;
}

std::string lines_table_header(const modvariabletype& s) {
    // The lines add up to 12 common, 4 counts, 4 switches, 1 convergence flag, 2 real values, 4
    // fixed lines and 51 line names, 78 in all; kLinesHeaderLines must follow any change.
    std::string h = common_head(s, "# EL__FITS: ");
    h += int_lines({{"# NE_lines: ", kLineRows},
                    {"# N_params: ", kLineValues},
                    {"# Totlines: ", kLineRows * kLineValues},
                    {"# Num_base: ", stellar_count(s)}});
    h += switch_lines(s);
    h += int_lines({{"# Converge: ", s.chrverge}});
    h += lambda_and_unit(s);
    h += "# Order of Parameters\n";
    h += "# | Flux | EW |\n";
    h += "# |    1 |  2 |\n";
    h += "# Block__1Best values X 07\n";
    for (int j = 1; j <= kLineRows; ++j) {
        // One underscore fewer from row 10 on keeps the label at 8 characters, as in EL_____7 and
        // EL____41.
        const std::string label = (j < 10 ? "EL_____" : "EL____") + std::to_string(j);
        // A line list shorter than the table leaves the name blank but still writes the line, so
        // the header length does not depend on the list.
        const std::string name = j <= s.em_lines.size() ? s.em_lines(j) : std::string();
        // The range counts elements of the fitted-parameter array, kLineValues to a line, not
        // columns of this table, which holds two figures per line.
        const std::string range = ff::I(kLineValues * (j - 1) + 1, 4, 4) + "--" + ff::I(kLineValues * j, 4, 4);
        h += "# " + label + text_field(name, 25) + text_field(range, 25) + "\n";
    }
    return h;
}

std::string stats_table_row(const modvariabletype& s) {
    // Looking the rows up by Balmer index keeps these columns on the right lines if the line table
    // is reordered; the same indices 4 and 3 pick Hα and Hβ from the Balmer arrays below.
    const int a = balmer_line(4).row, b = balmer_line(3).row;  // rows of Hα and Hβ in the line table
    const auto line = [&](int row, int v) { return r8(at(s.paramfit, kLineValues * (row - 1) + v)); };
    const auto lerr = [&](int row, int v) { return largest_error(s.paramerr, kLineValues * (row - 1) + v); };
    // clang-format off
    const double single[] = {
        s.partempo(2) - s.partempo(1), s.reduced_chi_square.average, s.galsnorm, s.l_dismpc, s.telectro, s.delectro,
        s.gextinct, s.stellar_extinction.average, s.stellar_extinction.deviation, s.nebular_extinction.best, s.nebular_extinction.average, s.nebular_extinction.deviation,
        s.stellar_velocity.best, s.stellar_velocity.average, s.stellar_velocity.deviation, s.stellar_dispersion.best, s.stellar_dispersion.average, s.stellar_dispersion.deviation,
        s.nebular_velocity.best, s.nebular_velocity.average, s.nebular_velocity.deviation, s.nebular_dispersion.best, s.nebular_dispersion.average, s.nebular_dispersion.deviation,
        s.light_weighted_age.best, s.light_weighted_age.average, s.light_weighted_age.deviation, s.mass_weighted_age.best, s.mass_weighted_age.average, s.mass_weighted_age.deviation,
        s.light_weighted_log_age.best, s.light_weighted_log_age.average, s.light_weighted_log_age.deviation, s.mass_weighted_log_age.best, s.mass_weighted_log_age.average, s.mass_weighted_log_age.deviation,
        s.light_weighted_metallicity.best, s.light_weighted_metallicity.average, s.light_weighted_metallicity.deviation, s.mass_weighted_metallicity.best, s.mass_weighted_metallicity.average, s.mass_weighted_metallicity.deviation,
        s.log_mass_formed.best, s.log_mass_formed.average, s.log_mass_formed.deviation, s.log_mass_present.best, s.log_mass_present.average, s.log_mass_present.deviation,
        s.log_mass_formed_post_agb.best, s.log_mass_formed_post_agb.average, s.log_mass_formed_post_agb.deviation, s.log_mass_present_post_agb.best, s.log_mass_present_post_agb.average, s.log_mass_present_post_agb.deviation,
        s.log_luminosity.best, s.log_luminosity.average, s.log_luminosity.deviation, s.log_luminosity_under_1gyr.best, s.log_luminosity_under_1gyr.average, s.log_luminosity_under_1gyr.deviation,
        s.log_luminosity_under_5gyr.best, s.log_luminosity_under_5gyr.average, s.log_luminosity_under_5gyr.deviation, s.log_hydrogen_photon_rate.best, s.log_hydrogen_photon_rate.average, s.log_hydrogen_photon_rate.deviation,
        s.log_helium_photon_rate.best, s.log_helium_photon_rate.average, s.log_helium_photon_rate.deviation, s.log_ionised_helium_photon_rate.best, s.log_ionised_helium_photon_rate.average, s.log_ionised_helium_photon_rate.deviation,
        at(s.balmer_flux.best, 4), at(s.balmer_flux.average, 4), at(s.balmer_flux.deviation, 4), at(s.balmer_width.best, 4), at(s.balmer_width.average, 4), at(s.balmer_width.deviation, 4),
        at(s.balmer_flux.best, 3), at(s.balmer_flux.average, 3), at(s.balmer_flux.deviation, 3), at(s.balmer_width.best, 3), at(s.balmer_width.average, 3), at(s.balmer_width.deviation, 3),
    };
    // Values 6 and 7 of a line are its flux and equivalent width, and 13 and 14 are what the
    // average columns show. The deviation columns hold the largest block error, for the flux from
    // elements 6, 13 and 20 of the line's errors.
    const double fitted[] = {
        line(a, 6), line(a, 13), lerr(a, 6), line(a, 7), line(a, 14), lerr(a, 7),
        line(b, 6), line(b, 13), lerr(b, 6), line(b, 7), line(b, 14), lerr(b, 7),
    };
    const double budget[] = {
        s.halpha_ratio.best, s.halpha_ratio.average, s.halpha_ratio.deviation, s.halpha_ratio_reddened.best, s.halpha_ratio_reddened.average, s.halpha_ratio_reddened.deviation,
        s.halpha_ratio_post_agb.best, s.halpha_ratio_post_agb.average, s.halpha_ratio_post_agb.deviation, s.halpha_ratio_post_agb_reddened.best, s.halpha_ratio_post_agb_reddened.average, s.halpha_ratio_post_agb_reddened.deviation,
        s.halpha_less_post_agb.best, s.halpha_less_post_agb.average, s.halpha_less_post_agb.deviation, s.halpha_less_post_agb_reddened.best, s.halpha_less_post_agb_reddened.average, s.halpha_less_post_agb_reddened.deviation,
        s.young_share.best, s.young_share.average, s.young_share.deviation, s.young_share_reddened.best, s.young_share_reddened.average, s.young_share_reddened.deviation,
        static_cast<double>(s.flag_bpt),
    };
    // clang-format on
    std::vector<ff::Item> items{row_name(s)};
    items.reserve(1 + kStatsColumns);
    for (double v : single) items.emplace_back(r4(v));
    // These were filtered in double precision by the two lambdas; passing them through r4 would
    // round them and break their agreement with the emission-line row.
    for (double v : fitted) items.emplace_back(v);
    for (double v : budget) items.emplace_back(r4(v));
    return ff::format("( a50,130(e15.5) )", items) + "\n";
}

std::string lines_table_row(const modvariabletype& s) {
    std::vector<ff::Item> items{row_name(s)};
    items.reserve(1 + 2 * kLineRows);
    for (int j = 1; j <= kLineRows; ++j) {
        // Line j fills figures 2j - 1 and 2j, so Hα in row 41 gives figures 81 and 82, the same
        // values as columns 85 and 88 of the statistics row. A parameter array that is too short
        // yields -999 and the row keeps its 102 figures.
        items.emplace_back(r8(at(s.paramfit, kLineValues * (j - 1) + 6)));
        items.emplace_back(r8(at(s.paramfit, kLineValues * (j - 1) + 7)));
    }
    return ff::format("( a50,320(e15.5))", items) + "\n";
}

}  // namespace vesk
