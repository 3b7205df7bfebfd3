/*
 * Writes the statistics image of a fitted spectrum: one pixel along a row for each individual
 * solution, one row for each derived quantity. The header comes first, as lists of cards built
 * from the state and written in list order, so that a title text stands right above the reals it
 * heads. The rows follow from a table that also supplies their header labels, and then from three
 * groups of Balmer line values. Table order, label numbers and row numbers therefore have to
 * agree. The state is only read, and the values go to the product one row at a time.
 */
#include <string>
#include <variant>
#include <vector>

#include "products/fits_writers.h"

namespace vesk {

namespace {

// A keyword of the summary: a real, or a text that opens a group of reals.
struct Card {
    // Only the pointer is kept, so the text must outlive the card; the lists below use string
    // literals.
    const char* key;
    // The type held selects the kind of keyword: a double becomes a real, a literal becomes a
    // text.
    std::variant<double, const char*> value;
};

// Writes the cards in list order. get_if gives null when the card holds a text, which leads to the
// second branch, so the std::get there finds the type it asks for.
void write_cards(FitsProduct& f, const std::vector<Card>& cards) {
    for (const Card& c : cards) {
        if (const double* v = std::get_if<double>(&c.value))
            f.real(c.key, *v);
        else
            f.text(c.key, std::get<const char*>(c.value));
    }
}

// Summary of the population up to the predicted Balmer lines (Hα is line
// 4, Hβ line 3 of the statistics' line arrays).
std::vector<Card> summary_cards(const modvariabletype& s) {
    // clang-format off
    return {
        {"Telectro", s.telectro}, {"Delectro", s.delectro},
        {"Gextinct", s.gextinct}, {"GextBave", s.stellar_extinction.average}, {"GextBdev", s.stellar_extinction.deviation},
        {"Gnebular", s.nebular_extinction.best}, {"GnebBave", s.nebular_extinction.average}, {"GnebBdev", s.nebular_extinction.deviation},
        {"v0sysgal", s.stellar_velocity.best}, {"v0sysave", s.stellar_velocity.average}, {"v0sysdev", s.stellar_velocity.deviation},
        {"vdsysgal", s.stellar_dispersion.best}, {"vdsysave", s.stellar_dispersion.average}, {"vdsysdev", s.stellar_dispersion.deviation},
        {"v0nebgal", s.nebular_velocity.best}, {"v0nebave", s.nebular_velocity.average}, {"v0nebdev", s.nebular_velocity.deviation},
        {"vdnebgal", s.nebular_dispersion.best}, {"vdnebave", s.nebular_dispersion.average}, {"vdnebdev", s.nebular_dispersion.deviation},
        {"Products", "By-products from the synthesis"},
        {"Mean_Age", "Mean stellar age -------------"},
        {"bst_Lage", s.light_weighted_age.best}, {"ave_Lage", s.light_weighted_age.average}, {"dev_Lage", s.light_weighted_age.deviation},
        {"bst_Mage", s.mass_weighted_age.best}, {"ave_Mage", s.mass_weighted_age.average}, {"dev_Mage", s.mass_weighted_age.deviation},
        {"bstLLage", s.light_weighted_log_age.best}, {"aveLLage", s.light_weighted_log_age.average}, {"devLLage", s.light_weighted_log_age.deviation},
        {"bstLMage", s.mass_weighted_log_age.best}, {"aveLMage", s.mass_weighted_log_age.average}, {"devLMage", s.mass_weighted_log_age.deviation},
        {"Mean_Met", "Mean stellar metallicity -----"},
        {"bst_Lmet", s.light_weighted_metallicity.best}, {"ave_Lmet", s.light_weighted_metallicity.average}, {"dev_Lmet", s.light_weighted_metallicity.deviation},
        {"bst_Mmet", s.mass_weighted_metallicity.best}, {"ave_Mmet", s.mass_weighted_metallicity.average}, {"dev_Mmet", s.mass_weighted_metallicity.deviation},
        {"MassEver", "Mass ever formed -------------"},
        {"logMEbst", s.log_mass_formed.best}, {"logMEave", s.log_mass_formed.average}, {"logMEdev", s.log_mass_formed.deviation},
        {"MassCorr", "Mass presently available -----"},
        {"logMCbst", s.log_mass_present.best}, {"logMCave", s.log_mass_present.average}, {"logMCdev", s.log_mass_present.deviation},
        {"ME__pAGB", "Mass ever formed pAGB --------"},
        {"logPEbst", s.log_mass_formed_post_agb.best}, {"logPEave", s.log_mass_formed_post_agb.average}, {"logPEdev", s.log_mass_formed_post_agb.deviation},
        {"MC__pAGB", "Mass presently available pAGB"},
        {"logPCbst", s.log_mass_present_post_agb.best}, {"logPCave", s.log_mass_present_post_agb.average}, {"logPCdev", s.log_mass_present_post_agb.deviation},
        {"log____L", "Total luminosity at l0 -------"},
        {"log_Lgal", s.log_luminosity.best}, {"log_Lave", s.log_luminosity.average}, {"log_Ldev", s.log_luminosity.deviation},
        {"Lum_1Gyr", "Total luminosity at l0 <1 Gyr"},
        {"Lbst1Gyr", s.log_luminosity_under_1gyr.best}, {"Lave1Gyr", s.log_luminosity_under_1gyr.average}, {"Ldev1Gyr", s.log_luminosity_under_1gyr.deviation},
        {"Lum_5Gyr", "Total luminosity at l0 <5 Gyr"},
        {"Lbst5Gyr", s.log_luminosity_under_5gyr.best}, {"Lave5Gyr", s.log_luminosity_under_5gyr.average}, {"Ldev5Gyr", s.log_luminosity_under_5gyr.deviation},
        {"log___QH", "# of ionizing photons H ------"},
        {"bstlogQH", s.log_hydrogen_photon_rate.best}, {"avelogQH", s.log_hydrogen_photon_rate.average}, {"devlogQH", s.log_hydrogen_photon_rate.deviation},
        {"log_QHeI", "# of ionizing photons HeI ----"},
        {"Blg_QHeI", s.log_helium_photon_rate.best}, {"Alg_QHeI", s.log_helium_photon_rate.average}, {"Dlg_QHeI", s.log_helium_photon_rate.deviation},
        {"logQHeII", "# of ionizing photons HeII ---"},
        {"BlgQHeII", s.log_ionised_helium_photon_rate.best}, {"AlgQHeII", s.log_ionised_helium_photon_rate.average}, {"DlgQHeII", s.log_ionised_helium_photon_rate.deviation},
        {"Balmer_P", "Predicted --------------------"},
        {"Fbst__Ha", s.balmer_flux.best(4)}, {"Fave__Ha", s.balmer_flux.average(4)}, {"Fdev__Ha", s.balmer_flux.deviation(4)},
        {"EWbst_Ha", s.balmer_width.best(4)}, {"EWave_Ha", s.balmer_width.average(4)}, {"EWdev_Ha", s.balmer_width.deviation(4)},
        {"Fbst__Hb", s.balmer_flux.best(3)}, {"Fave__Hb", s.balmer_flux.average(3)}, {"Fdev__Hb", s.balmer_flux.deviation(3)},
        {"EWbst_Hb", s.balmer_width.best(3)}, {"EWave_Hb", s.balmer_width.average(3)}, {"EWdev_Hb", s.balmer_width.deviation(3)},
        {"Balmer_O", "Observed ---------------------"},
    };
    // clang-format on
}

// The observed flux and equivalent width of Hα (line 41) and Hβ (line 24)
// from the line fit, with their errors, block by block (best, mean, median).
std::vector<Card> observed_cards(const modvariabletype& s) {
    // Indexed as [line][group][block]. The lines are Hα, then Hβ; the groups are flux, flux error,
    // equivalent width, equivalent width error; the blocks are best, mean, median. The loops below
    // compute their positions from this order, so moving a key here would put it on another value.
    static const char* const keys[2][4][3] = {{{"FObst_Ha", "FOave_Ha", "FOmed_Ha"},
                                               {"FObstEHa", "FOaveEHa", "FOmedEHa"},
                                               {"EObst_Ha", "EOave_Ha", "EOmed_Ha"},
                                               {"EObstEHa", "EOaveEHa", "EOmedEHa"}},
                                              {{"FObst_Hb", "FOave_Hb", "FOmed_Hb"},
                                               {"FObstEHb", "FOaveEHb", "FOmedEHb"},
                                               {"EObst_Hb", "EOave_Hb", "EOmed_Hb"},
                                               {"EObstEHb", "EOaveEHb", "EOmedEHb"}}};
    // Line numbers count from 1 and stand in the same order as the first index of keys.
    const int line[2] = {41, 24};
    std::vector<Card> cards;
    // The nesting fixes the card order: all twelve cards of Hα, then the twelve of Hβ.
    for (int l = 0; l < 2; ++l) {
        for (int g = 0; g < 4; ++g) {
            // Position of the quantity within a block of 7 values, counted from 1. Groups 0 and 1
            // are the flux and its error, groups 2 and 3 the width and its error.
            const int v = g < 2 ? 6 : 7;                                      // flux, equivalent width
            // Values and errors share one layout, so the same index serves both vectors; even
            // groups read the values, odd groups the errors.
            const Vec1<double>& from = g % 2 == 0 ? s.paramfit : s.paramerr;  // value, error
            // The index counts from 1: skip the lines before this one, then the blocks before this
            // one, then take position v. For the mean flux of Hα (l = 0, g = 0, b = 2) it is
            // kLineValues * 40 + 7 + 6, stored under "FOave_Ha"; for the median width of Hβ (l =
            // 1, g = 2, b = 3) it is kLineValues * 23 + 14 + 7, under "EOmed_Hb".
            for (int b = 1; b <= 3; ++b)
                cards.push_back({keys[l][g][b - 1], from(kLineValues * (line[l] - 1) + 7 * (b - 1) + v)});
        }
    }
    return cards;
}

// Eight groups that compare predicted with observed Hα, each a title text followed by the best,
// average and deviation values.
std::vector<Card> halpha_cards(const modvariabletype& s) {
    // clang-format off
    return {
        {"tauratio", "Predicted / Observed ---------"},
        {"tau__bst", s.halpha_ratio.best}, {"tau__ave", s.halpha_ratio.average}, {"tau__dev", s.halpha_ratio.deviation},
        {"tau__ext", "Pred. ext. corr. / Observed --"},
        {"tauRDbst", s.halpha_ratio_reddened.best}, {"tauRDave", s.halpha_ratio_reddened.average}, {"tauRDdev", s.halpha_ratio_reddened.deviation},
        {"tau_pAGB", "Pred. pAGB / Observed --------"},
        {"tauP_bst", s.halpha_ratio_post_agb.best}, {"tauP_ave", s.halpha_ratio_post_agb.average}, {"tauP_dev", s.halpha_ratio_post_agb.deviation},
        {"tauEpAGB", "Pred. pAGB ext. / Observed ---"},
        {"tauPEbst", s.halpha_ratio_post_agb_reddened.best}, {"tauPEave", s.halpha_ratio_post_agb_reddened.average}, {"tauPEdev", s.halpha_ratio_post_agb_reddened.deviation},
        {"psi_eval", "Observed - Predicted pAGB ----"},
        {"psi__bst", s.halpha_less_post_agb.best}, {"psi__ave", s.halpha_less_post_agb.average}, {"psi__dev", s.halpha_less_post_agb.deviation},
        {"psiEeval", "Observed - Predicted pAGB ext."},
        {"psiRDbst", s.halpha_less_post_agb_reddened.best}, {"psiRDave", s.halpha_less_post_agb_reddened.average}, {"psiRDdev", s.halpha_less_post_agb_reddened.deviation},
        {"zetaeval", "predicted young / psi --------"},
        {"zeta_bst", s.young_share.best}, {"zeta_ave", s.young_share.average}, {"zeta_dev", s.young_share.deviation},
        {"zeta_ext", "predicted young ext. / psi ---"},
        {"zetaEbst", s.young_share_reddened.best}, {"zetaEave", s.young_share_reddened.average}, {"zetaEdev", s.young_share_reddened.deviation},
    };
    // clang-format on
}

// The 38 rows of one value per solution, with their labels.
struct SolutionRow {
    // Points into the state's solutions without copying, so the state must outlive the table.
    const Vec1<double>* values;
    // Becomes the value of the row's ROWNUM keyword.
    const char* label;
};

// The place in this table sets both the image row and the number in the ROWNUM keyword: chi2 is
// the 18th entry, so it fills row 18 and is labelled by ROWNUM18. An entry added, removed or moved
// shifts the rows after it, including the Balmer groups, whose row numbers are written out as text
// in exportstats.
std::vector<SolutionRow> solution_rows(const modvariabletype& s) {
    return {
        {&s.solutions.light_weighted_age, "Luminosity weighted mean stellar age"},
        {&s.solutions.mass_weighted_age, "Mass weighted mean stellar age"},
        {&s.solutions.light_weighted_log_age, "Luminosity weighted mean stellar age (LOG)"},
        {&s.solutions.mass_weighted_log_age, "Mass weighted mean stellar age (LOG)"},
        {&s.solutions.light_weighted_metallicity, "Luminosity weighted mean stellar metallicity"},
        {&s.solutions.mass_weighted_metallicity, "Mass weighted mean stellar metallicity"},
        {&s.solutions.log_mass_formed, "Mass ever formed"},
        {&s.solutions.log_mass_present, "Mass presently available"},
        {&s.solutions.log_mass_formed_post_agb, "Mass ever formed pAGB"},
        {&s.solutions.log_mass_present_post_agb, "Mass presently available pAGB"},
        {&s.solutions.log_mass_formed_under_1gyr, "Mass ever formed < 1 Gyr"},
        {&s.solutions.log_mass_present_under_1gyr, "Mass presently available < 1 Gyr"},
        {&s.solutions.log_mass_formed_under_5gyr, "Mass ever formed < 5 Gyr"},
        {&s.solutions.log_mass_present_under_5gyr, "Mass presently available < 5 Gyr"},
        {&s.solutions.log_luminosity, "Total Luminosity at lambda0"},
        {&s.solutions.log_luminosity_under_1gyr, "Total Luminosity from stars < 1 Gyr at l0"},
        {&s.solutions.log_luminosity_under_5gyr, "Total Luminosity from stars < 5 Gyr at l0"},
        {&s.solutions.chi_square, "chi2"},
        {&s.solutions.weight_sum, "Sum pop X"},
        {&s.solutions.mass_sum, "Sum pop M"},
        {&s.solutions.stellar_extinction, "Stellar extinction"},
        {&s.solutions.nebular_extinction, "Nebular extinction"},
        {&s.solutions.stellar_velocity, "Systemic velocity stars"},
        {&s.solutions.stellar_dispersion, "Velocity dispersion stars"},
        {&s.solutions.nebular_velocity, "Systemic velocity nebular"},
        {&s.solutions.nebular_dispersion, "Velocity dispersion nebular"},
        {&s.solutions.log_hydrogen_photon_rate, "log Q(H)"},
        {&s.solutions.log_helium_photon_rate, "log Q(HeI)"},
        {&s.solutions.log_ionised_helium_photon_rate, "log Q(HeII)"},
        {&s.solutions.log_post_agb_photon_rate, "log Q(H) pAGB"},
        {&s.solutions.halpha_ratio, "tau ratio"},
        {&s.solutions.halpha_ratio_reddened, "tau ratio corrected for extinction"},
        {&s.solutions.halpha_ratio_post_agb, "tau ratio pAGB"},
        {&s.solutions.halpha_ratio_post_agb_reddened, "tau ratio pAGB corrected for extinction"},
        {&s.solutions.halpha_less_post_agb, "Psi"},
        {&s.solutions.halpha_less_post_agb_reddened, "Psi corrected for extinction"},
        {&s.solutions.young_share, "zeta"},
        {&s.solutions.young_share_reddened, "zeta corrected for extinction"},
    };
}

// "ROWNUM_1" .. "ROWNUM_9", "ROWNUM10" .. : eight characters.
std::string row_key(const char* stem, int k) {
    // Unpadded decimal number; its length decides how many underscores are needed.
    std::string n = std::to_string(k);
    // Underscores fill the gap between stem and number: "ROWNUM" with 7 needs 8 - 6 - 1 = 1, with
    // 38 it needs none. Stem and number together must not exceed 8 characters, since the unsigned
    // subtraction would wrap to a huge count and the string constructor would throw.
    return std::string(stem) + std::string(8 - std::string(stem).size() - n.size(), '_') + n;
}

}  // namespace

void exportstats(FitsProduct& f, const modvariabletype& s) {
    const int N = s.nindivid;
    // A failure here needs no early return: the status stays set in the product, and its later
    // calls then do nothing.
    f.create(N, 100);
    fits_common_block(f, FitsKind::Statistics, s);
    write_cards(f, summary_cards(s));
    // The summary list ends with the title "Balmer_O", which heads these observed values, so this
    // call has to follow directly.
    write_cards(f, observed_cards(s));
    write_cards(f, halpha_cards(s));
    const std::vector<SolutionRow> rows = solution_rows(s);
    // Keyword numbers count from 1 while the table counts from 0: rows[0] is labelled by ROWNUM_1.
    for (std::size_t k = 0; k < rows.size(); ++k)
        f.text(row_key("ROWNUM", static_cast<int>(k + 1)).c_str(), rows[k].label);
    // The row ranges in these three texts are fixed by hand: 38 table rows come first, then three
    // groups of four. They must change together with the table or the groups below.
    f.text("ROW__FLs", "39-42 ==> Fluxes predicted");
    f.text("ROW__EWs", "43-46 ==> EWs predicted");
    f.text("ROWFpAGB", "47-50 ==> Fluxes predicted from pAGB");
    fits_pixel_axis(f);

    // One buffer serves every row. write_row may replace non-finite values in it by -999, but each
    // row overwrites all N elements first, so nothing carries over.
    std::vector<float> row(static_cast<std::size_t>(N), 0.0f);
    // Image rows count from 1, and the counter runs on through both loops: 1 to 38 for the table,
    // 39 to 50 for the Balmer groups.
    long r = 1;
    for (const SolutionRow& q : rows) {
        // Solution i goes to pixel i, which is element i - 1 of the buffer, narrowed to single
        // precision.
        for (int i = 1; i <= N; ++i) row[static_cast<std::size_t>(i - 1)] = static_cast<float>((*q.values)(i));
        f.write_row(r++, row);
    }
    // Predicted Balmer fluxes (on the input's flux scale), their equivalent
    // widths and the post-AGB fluxes, each for Hδ, Hγ, Hβ, Hα.
    const struct {
        // The order of the groups must match the ranges announced in the header: fluxes, widths,
        // post-AGB fluxes.
        const Mat1<double>* values;
        // Fluxes are multiplied by galsnorm to return to the input's scale; an equivalent width is
        // a flux divided by a continuum, so such a scale cancels and its factor is 1.
        double scale;
    } groups[3] = {{&s.solutions.balmer_flux, s.galsnorm},
                   {&s.solutions.balmer_width, 1.0},
                   {&s.solutions.balmer_flux_post_agb, s.galsnorm}};
    for (const auto& g : groups) {
        // With g counted from 0, line j of group g lands in row 38 + 4 * g + j: the Hβ width (g =
        // 1, j = 3) is in row 45, and the post-AGB Hα flux (g = 2, j = 4) in row 50.
        for (int j = 1; j <= 4; ++j) {
            for (int i = 1; i <= N; ++i)
                row[static_cast<std::size_t>(i - 1)] = static_cast<float>((*g.values)(i, j) * g.scale);
            // Written once per line, after the inner loop has filled all N pixels; the product was
            // given N as its row length.
            f.write_row(r++, row);
        }
    }
}

}  // namespace vesk
