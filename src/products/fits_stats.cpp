#include <string>
#include <variant>
#include <vector>

#include "products/fits_writers.h"

namespace vesk {

namespace {

// A keyword of the summary: a real, or a text that opens a group of reals.
struct Card {
    const char* key;
    std::variant<double, const char*> value;
};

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
        {"Gextinct", s.gextinct}, {"GextBave", s.gextbave}, {"GextBdev", s.gextbdev},
        {"Gnebular", s.gnebular}, {"GnebBave", s.gnebbave}, {"GnebBdev", s.gnebbdev},
        {"v0sysgal", s.v0sysgal}, {"v0sysave", s.v0_b_ave}, {"v0sysdev", s.v0_b_dev},
        {"vdsysgal", s.vdsysgal}, {"vdsysave", s.vd_b_ave}, {"vdsysdev", s.vd_b_dev},
        {"v0nebgal", s.v0nebgal}, {"v0nebave", s.v0_bnave}, {"v0nebdev", s.v0_bndev},
        {"vdnebgal", s.vdnebgal}, {"vdnebave", s.vd_bnave}, {"vdnebdev", s.vd_bndev},
        {"Products", "By-products from the synthesis"},
        {"Mean_Age", "Mean stellar age -------------"},
        {"bst_Lage", s.mlin_l_t}, {"ave_Lage", s.mavelage}, {"dev_Lage", s.mdevlage},
        {"bst_Mage", s.mlin_m_t}, {"ave_Mage", s.mavemage}, {"dev_Mage", s.mdevmage},
        {"bstLLage", s.mlog_l_t}, {"aveLLage", s.lavelage}, {"devLLage", s.ldevlage},
        {"bstLMage", s.mlog_m_t}, {"aveLMage", s.lavemage}, {"devLMage", s.ldevmage},
        {"Mean_Met", "Mean stellar metallicity -----"},
        {"bst_Lmet", s.mlin_l_z}, {"ave_Lmet", s.mavelmet}, {"dev_Lmet", s.mdevlmet},
        {"bst_Mmet", s.mlin_m_z}, {"ave_Mmet", s.mavemmet}, {"dev_Mmet", s.mdevmmet},
        {"MassEver", "Mass ever formed -------------"},
        {"logMEbst", s.logminib}, {"logMEave", s.lminiave}, {"logMEdev", s.lminidev},
        {"MassCorr", "Mass presently available -----"},
        {"logMCbst", s.logmcorb}, {"logMCave", s.lmcorave}, {"logMCdev", s.lmcordev},
        {"ME__pAGB", "Mass ever formed pAGB --------"},
        {"logPEbst", s.logmpinb}, {"logPEave", s.lmpinave}, {"logPEdev", s.lmpindev},
        {"MC__pAGB", "Mass presently available pAGB"},
        {"logPCbst", s.logmpcrb}, {"logPCave", s.lmpcrave}, {"logPCdev", s.lmpcrdev},
        {"log____L", "Total luminosity at l0 -------"},
        {"log_Lgal", s.logblgal}, {"log_Lave", s.lavelgal}, {"log_Ldev", s.ldevlgal},
        {"Lum_1Gyr", "Total luminosity at l0 <1 Gyr"},
        {"Lbst1Gyr", s.lbst1gyr}, {"Lave1Gyr", s.lave1gyr}, {"Ldev1Gyr", s.ldev1gyr},
        {"Lum_5Gyr", "Total luminosity at l0 <5 Gyr"},
        {"Lbst5Gyr", s.lbst5gyr}, {"Lave5Gyr", s.lave5gyr}, {"Ldev5Gyr", s.ldev5gyr},
        {"log___QH", "# of ionizing photons H ------"},
        {"bstlogQH", s.log_bh__}, {"avelogQH", s.lavebh__}, {"devlogQH", s.ldevbh__},
        {"log_QHeI", "# of ionizing photons HeI ----"},
        {"Blg_QHeI", s.log_bhe1}, {"Alg_QHeI", s.lavebhe1}, {"Dlg_QHeI", s.ldevbhe1},
        {"logQHeII", "# of ionizing photons HeII ---"},
        {"BlgQHeII", s.log_bhe2}, {"AlgQHeII", s.lavebhe2}, {"DlgQHeII", s.ldevbhe2},
        {"Balmer_P", "Predicted --------------------"},
        {"Fbst__Ha", s.fluxebst(4)}, {"Fave__Ha", s.fluxeave(4)}, {"Fdev__Ha", s.fluxedev(4)},
        {"EWbst_Ha", s.ew__ebst(4)}, {"EWave_Ha", s.ew__eave(4)}, {"EWdev_Ha", s.ew__edev(4)},
        {"Fbst__Hb", s.fluxebst(3)}, {"Fave__Hb", s.fluxeave(3)}, {"Fdev__Hb", s.fluxedev(3)},
        {"EWbst_Hb", s.ew__ebst(3)}, {"EWave_Hb", s.ew__eave(3)}, {"EWdev_Hb", s.ew__edev(3)},
        {"Balmer_O", "Observed ---------------------"},
    };
    // clang-format on
}

// The observed flux and equivalent width of Hα (line 41) and Hβ (line 24)
// from the line fit, with their errors, block by block (best, mean, median).
std::vector<Card> observed_cards(const modvariabletype& s) {
    static const char* const keys[2][4][3] = {{{"FObst_Ha", "FOave_Ha", "FOmed_Ha"},
                                               {"FObstEHa", "FOaveEHa", "FOmedEHa"},
                                               {"EObst_Ha", "EOave_Ha", "EOmed_Ha"},
                                               {"EObstEHa", "EOaveEHa", "EOmedEHa"}},
                                              {{"FObst_Hb", "FOave_Hb", "FOmed_Hb"},
                                               {"FObstEHb", "FOaveEHb", "FOmedEHb"},
                                               {"EObst_Hb", "EOave_Hb", "EOmed_Hb"},
                                               {"EObstEHb", "EOaveEHb", "EOmedEHb"}}};
    const int line[2] = {41, 24};
    std::vector<Card> cards;
    for (int l = 0; l < 2; ++l) {
        for (int g = 0; g < 4; ++g) {
            const int v = g < 2 ? 6 : 7;                                      // flux, equivalent width
            const Vec1<double>& from = g % 2 == 0 ? s.paramfit : s.paramerr;  // value, error
            for (int b = 1; b <= 3; ++b)
                cards.push_back({keys[l][g][b - 1], from(kLineValues * (line[l] - 1) + 7 * (b - 1) + v)});
        }
    }
    return cards;
}

std::vector<Card> halpha_cards(const modvariabletype& s) {
    // clang-format off
    return {
        {"tauratio", "Predicted / Observed ---------"},
        {"tau__bst", s.tau__bst}, {"tau__ave", s.tau__ave}, {"tau__dev", s.tau__dev},
        {"tau__ext", "Pred. ext. corr. / Observed --"},
        {"tauRDbst", s.text_bst}, {"tauRDave", s.text_ave}, {"tauRDdev", s.text_dev},
        {"tau_pAGB", "Pred. pAGB / Observed --------"},
        {"tauP_bst", s.taup_bst}, {"tauP_ave", s.taup_ave}, {"tauP_dev", s.taup_dev},
        {"tauEpAGB", "Pred. pAGB ext. / Observed ---"},
        {"tauPEbst", s.textpbst}, {"tauPEave", s.textpave}, {"tauPEdev", s.textpdev},
        {"psi_eval", "Observed - Predicted pAGB ----"},
        {"psi__bst", s.psi__bst}, {"psi__ave", s.psi__ave}, {"psi__dev", s.psi__dev},
        {"psiEeval", "Observed - Predicted pAGB ext."},
        {"psiRDbst", s.pext_bst}, {"psiRDave", s.pext_ave}, {"psiRDdev", s.pext_dev},
        {"zetaeval", "predicted young / psi --------"},
        {"zeta_bst", s.zeta_bst}, {"zeta_ave", s.zeta_ave}, {"zeta_dev", s.zeta_dev},
        {"zeta_ext", "predicted young ext. / psi ---"},
        {"zetaEbst", s.zext_bst}, {"zetaEave", s.zext_ave}, {"zetaEdev", s.zext_dev},
    };
    // clang-format on
}

// The 38 rows of one value per solution, with their labels.
struct SolutionRow {
    const Vec1<double>* values;
    const char* label;
};

std::vector<SolutionRow> solution_rows(const modvariabletype& s) {
    return {
        {&s.meanlage, "Luminosity weighted mean stellar age"},
        {&s.meanmage, "Mass weighted mean stellar age"},
        {&s.logmlage, "Luminosity weighted mean stellar age (LOG)"},
        {&s.logmmage, "Mass weighted mean stellar age (LOG)"},
        {&s.meanlmet, "Luminosity weighted mean stellar metallicity"},
        {&s.meanmmet, "Mass weighted mean stellar metallicity"},
        {&s.log_mini, "Mass ever formed"},
        {&s.log_mcor, "Mass presently available"},
        {&s.logpmini, "Mass ever formed pAGB"},
        {&s.logpmcor, "Mass presently available pAGB"},
        {&s.mini1gyr, "Mass ever formed < 1 Gyr"},
        {&s.mcor1gyr, "Mass presently available < 1 Gyr"},
        {&s.mini5gyr, "Mass ever formed < 5 Gyr"},
        {&s.mcor5gyr, "Mass presently available < 5 Gyr"},
        {&s.log_lgal, "Total Luminosity at lambda0"},
        {&s.lgal1gyr, "Total Luminosity from stars < 1 Gyr at l0"},
        {&s.lgal5gyr, "Total Luminosity from stars < 5 Gyr at l0"},
        {&s.chi2_val, "chi2"},
        {&s.sum_popx, "Sum pop X"},
        {&s.sum_popm, "Sum pop M"},
        {&s.gext_ind, "Stellar extinction"},
        {&s.gneb_ind, "Nebular extinction"},
        {&s.v0sysind, "Systemic velocity stars"},
        {&s.vdsysind, "Velocity dispersion stars"},
        {&s.v0nebind, "Systemic velocity nebular"},
        {&s.vdnebind, "Velocity dispersion nebular"},
        {&s.log_qh__, "log Q(H)"},
        {&s.log_qhe1, "log Q(HeI)"},
        {&s.log_qhe2, "log Q(HeII)"},
        {&s.log_qhp_, "log Q(H) pAGB"},
        {&s.tauratio, "tau ratio"},
        {&s.tau__ext, "tau ratio corrected for extinction"},
        {&s.tau_pagb, "tau ratio pAGB"},
        {&s.tau_pext, "tau ratio pAGB corrected for extinction"},
        {&s.psi_eval, "Psi"},
        {&s.psi__ext, "Psi corrected for extinction"},
        {&s.zetaeval, "zeta"},
        {&s.zeta_ext, "zeta corrected for extinction"},
    };
}

// "ROWNUM_1" .. "ROWNUM_9", "ROWNUM10" .. : eight characters.
std::string row_key(const char* stem, int k) {
    std::string n = std::to_string(k);
    return std::string(stem) + std::string(8 - std::string(stem).size() - n.size(), '_') + n;
}

}  // namespace

void exportstats(FitsProduct& f, const modvariabletype& s) {
    const int N = s.nindivid;
    f.create(N, 100);
    fits_common_block(f, FitsKind::Statistics, s);
    write_cards(f, summary_cards(s));
    write_cards(f, observed_cards(s));
    write_cards(f, halpha_cards(s));
    const std::vector<SolutionRow> rows = solution_rows(s);
    for (std::size_t k = 0; k < rows.size(); ++k)
        f.text(row_key("ROWNUM", static_cast<int>(k + 1)).c_str(), rows[k].label);
    f.text("ROW__FLs", "39-42 ==> Fluxes predicted");
    f.text("ROW__EWs", "43-46 ==> EWs predicted");
    f.text("ROWFpAGB", "47-50 ==> Fluxes predicted from pAGB");
    fits_pixel_axis(f);

    std::vector<float> row(static_cast<std::size_t>(N), 0.0f);
    long r = 1;
    for (const SolutionRow& q : rows) {
        for (int i = 1; i <= N; ++i) row[static_cast<std::size_t>(i - 1)] = static_cast<float>((*q.values)(i));
        f.write_row(r++, row);
    }
    // Predicted Balmer fluxes (on the input's flux scale), their equivalent
    // widths and the post-AGB fluxes, each for Hδ, Hγ, Hβ, Hα.
    const struct {
        const Mat1<double>* values;
        double scale;
    } groups[3] = {{&s.flmeline, s.galsnorm}, {&s.ew_eline, 1.0}, {&s.flmepagb, s.galsnorm}};
    for (const auto& g : groups) {
        for (int j = 1; j <= 4; ++j) {
            for (int i = 1; i <= N; ++i)
                row[static_cast<std::size_t>(i - 1)] = static_cast<float>((*g.values)(i, j) * g.scale);
            f.write_row(r++, row);
        }
    }
}

}  // namespace vesk
