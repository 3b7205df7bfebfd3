#include <string>
#include <vector>

#include "common/text.h"
#include "products/fits_writers.h"
#include "stats/statistics.h"

namespace vesk {

namespace {

constexpr float kMissing = -999.0f;

// A column number in a 5-character field of the column-order texts;
// 0 stands for an absent component ("XXXX").
std::string left5(int n) { return pad_right(n > 0 ? std::to_string(n) : "XXXX", 5); }
std::string right5(int n) { return pad_left(n > 0 ? std::to_string(n) : "XXXX", 5); }

// The column-order texts: which image column holds which component. Column
// c holds element c + 1 of the parameter vector: the base elements (light)
// first, then, with the power law on, its index, then the extinctions,
// the kinematics and the filling factor.
void column_order(FitsProduct& f, const modvariabletype& s, int ind_base) {
    const int B = s.num_base, P = s.isnebcpl;
    const std::string n_open = "|         ";
    f.text("OrderP_1", "| SSP Comp.1    | ... | SSP Comp." + left5(ind_base) + " |");
    f.text("OrderN_1", "|             1 | ... |          " + right5(ind_base) + " |");
    const int neb = s.isnebcon == 1 ? B - P : 0, pl = P == 1 ? B : 0;
    f.text("OrderP_2", "| Neb Comp." + left5(neb) + "|");
    f.text("OrderN_2", n_open + right5(neb) + " |");
    f.text("OrderP_3", "| P_L Comp." + left5(pl) + "|");
    f.text("OrderN_3", n_open + right5(pl) + " |");
    static const char* const names[6] = {"| Stellar Ext.  |", "| Nebular Ext.  |", "| Sys. stellar  |",
                                         "| Sig. stellar  |", "| Sys. nebular  |", "| Sig. nebular  |"};
    for (int k = 4; k <= 9; ++k) {
        const std::string n = std::to_string(k);
        f.text(("OrderP_" + n).c_str(), names[k - 4]);
        f.text(("OrderN_" + n).c_str(), n_open + right5(B + P + k - 3) + " |");
    }
    f.text("OrderP10", "| Fill. Factor  |");
    f.text("OrderN10", n_open + right5(s.isleakon == 1 ? B + P + 7 : 0) + " |");
}

void row_ranges(FitsProduct& f, int N) {
    auto range = [](int a, int b) { return std::to_string(a) + "-" + std::to_string(b); };
    const std::string single = " ==> Single solution from one single spectrum";
    f.text("Rows_Lum", range(17, N + 16) + " ==> Individual PV solutions - Light");
    f.text("RowsMcor", range(N + 17, 2 * N + 16) + " ==> Individual PV solutions - Mass corrected");
    f.text("RowsMfor", range(2 * N + 17, 3 * N + 16) + " ==> Individual PV solutions - Mass    formed");
    f.text("Basepopx", "13" + single);
    f.text("Basechi2", "14" + single);
    f.text("Baseadev", "15" + single);
    f.text("BaseGext", "16" + single);
    f.text("Rows_Age", std::to_string(3 * N + 17) + " ==> Age of base elements");
    f.text("RowsLAge", std::to_string(3 * N + 18) + " ==> Log of age--SSP base");
    f.text("Rows_Met", std::to_string(3 * N + 19) + " ==> Metallicity of base elements");
    f.text("Rows_Alp", std::to_string(3 * N + 20) + " ==> Alpha enhancement of base elements");
}

}  // namespace

void exportdefit(FitsProduct& f, modvariabletype& s) {
    const int N = s.nindivid, B = s.num_base;
    const int ncols = s.numparam - 1;
    const int ind_base = B - s.isnebcon - s.isnebcpl;
    f.create(ncols, 3L * N + 22);
    if (f.status() > 0) return;  // nothing more reaches the file
    fits_common_block(f, FitsKind::PopVectors, s);
    fits_nebular_block(f, s);
    f.real("v0sysgal", s.stellar_velocity.best);
    f.real("v0sysdev", s.stellar_velocity.deviation);
    f.real("vdsysgal", s.stellar_dispersion.best);
    f.real("vdsysdev", s.stellar_dispersion.deviation);
    f.real("v0nebgal", s.nebular_velocity.best);
    f.real("v0nebdev", s.nebular_velocity.deviation);
    f.real("vdnebgal", s.nebular_dispersion.best);
    f.real("vdnebdev", s.nebular_dispersion.deviation);
    column_order(f, s, ind_base);
    static const char* const labels[12] = {
        "Best solution - Light fractions", "Mean solution - Light fractions", "Med. solution - Light fractions",
        "Standard deviation - Light pop.", "Best solution - Mass  corrected", "Mean solution - Mass  corrected",
        "Med. solution - Mass  corrected", "Standard deviation - Mass  cor.", "Best solution - Mass     formed",
        "Mean solution - Mass     formed", "Med. solution - Mass     formed", "Standard deviation - Mass  for."};
    for (int k = 1; k <= 12; ++k) {
        const std::string n = std::to_string(k);
        f.text((k < 10 ? "RowNum_" + n : "RowNum" + n).c_str(), labels[k - 1]);
    }
    row_ranges(f, N);
    fits_pixel_axis(f);

    // Light form of a vector: flux scale times weight for the base
    // elements, every other element as it stands. The nebular element's
    // weight is the strength the model used: with self_con 1 or 2 the model
    // takes it from the stellar photons and never reads the slot, which the
    // optimiser leaves anywhere in its bounds.
    const int kneb = s.isnebcon == 1 ? B - s.isnebcpl : 0;
    auto light_of = [&](const auto& slot, int c) {  // slot(k): element k of the vector
        if (c > B) return slot(c + 1);
        if (c == kneb && s.self_con != 0)
            return slot(1) * s.fluxnorm(kneb) * stellar_photon_sum(slot, ind_base, s.fluxnorm, s.qhc_base);
        return slot(1) * slot(c + 1);
    };
    auto light_best = [&](int c) { return light_of([&](int k) { return s.exploded(k); }, c); };
    auto light = [&](int j, int c) { return light_of([&](int k) { return s.popx_now(j, k); }, c); };
    auto mcor = [&](int j, int c) { return s.solutions.element_mass_present(j, c); };
    auto mini = [&](int j, int c) { return s.solutions.element_mass_formed(j, c); };

    const auto width = static_cast<std::size_t>(ncols);
    std::vector<float> row(width), mean(width), deviation(width), median(width);
    long r = 1;
    // One row from the first `filled` columns of value(c), -999 beyond.
    auto put = [&](int filled, auto value) {
        row.assign(width, kMissing);
        for (int c = 1; c <= filled; ++c) row[static_cast<std::size_t>(c - 1)] = static_cast<float>(value(c));
        f.write_row(r++, row);
    };
    // Mean, median and deviation rows over the solutions for the first
    // `filled` columns; beyond them 0, -999 and 0.
    auto population = [&](int filled, auto value) {
        mean.assign(width, 0.0f);
        deviation.assign(width, 0.0f);
        median.assign(width, kMissing);
        s.sgreater = -999.0;
        s.issorted = 1;
        population_columns(N, filled, value, s.sgreater, s.issorted, mean, deviation, median);
        f.write_row(r++, mean);
        f.write_row(r++, median);
        f.write_row(r++, deviation);
    };

    put(ncols, light_best);
    population(ncols, light);
    put(ind_base, [&](int c) { return s.best_element_mass_present(c); });
    population(ind_base, mcor);
    put(ind_base, [&](int c) { return s.best_element_mass_formed(c); });
    population(ind_base, mini);
    for (const Vec1<double>* single : {&s.basepopx, &s.basechi2, &s.baseadev, &s.basegext})
        put(B, [&](int c) { return (*single)(c); });
    for (int j = 1; j <= N; ++j) put(ncols, [&](int c) { return light(j, c); });
    for (int j = 1; j <= N; ++j) put(ind_base, [&](int c) { return mcor(j, c); });
    for (int j = 1; j <= N; ++j) put(ind_base, [&](int c) { return mini(j, c); });
    for (const Vec1<double>* base : {&s.age_base, &s.log_base_ages, &s.met_base, &s.alphbase})
        put(ind_base, [&](int c) { return (*base)(c); });
}

}  // namespace vesk
