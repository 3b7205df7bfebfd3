// Rows of the four images: every row from its array, in single precision,
// in its place; means, medians and deviations over the solutions; the
// mass-to-light row.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fits_fixture.h"

namespace vesk {
namespace {

using fitstest::Image;
using fitstest::read_image;
using fitstest::tag;

float f4(double v) { return static_cast<float>(v); }

class FitsRows : public ::testing::Test {
protected:
    testkit::TempDir dir;
    fitstest::Names names = fitstest::names_of(dir.file("x"));

    void write(const fitstest::Shape& shape) { fitstest::make_fitted_state(shape, dir.path()); }
};

TEST_F(FitsRows, StatisticsImage) {
    for (int N : {5, 100}) {
        SCOPED_TRACE(N);
        write({.N = N});
        fitstest::export_all(names);
        const Image im = read_image(names.st);
        ASSERT_EQ(im.status, 0);
        ASSERT_EQ(im.naxis1, N);
        ASSERT_EQ(im.naxis2, 100);
        for (int i = 1; i <= N; ++i) {
            for (int r = 1; r <= 38; ++r) ASSERT_EQ(im.at(r, i), f4(tag(r, i))) << r;
            for (int j = 1; j <= 4; ++j) {
                EXPECT_EQ(im.at(38 + j, i), f4(tag(38 + j, i) * mv.galsnorm));  // predicted flux
                EXPECT_EQ(im.at(42 + j, i), f4(tag(42 + j, i)));                // its equivalent width
                EXPECT_EQ(im.at(46 + j, i), f4(tag(46 + j, i) * mv.galsnorm));  // post-AGB flux
            }
            for (int r = 51; r <= 100; ++r) ASSERT_EQ(im.at(r, i), 0.0f) << r;
        }
    }
}

TEST_F(FitsRows, EmissionLineImage) {
    write({});
    fitstest::export_all(names);
    const Image im = read_image(names.el);
    ASSERT_EQ(im.status, 0);
    for (int i = 1; i <= 1071; ++i) {
        ASSERT_EQ(im.at(1, i), static_cast<float>(i));
        ASSERT_EQ(im.at(2, i), static_cast<float>(i + 2000));
        ASSERT_EQ(im.at(3, i), 0.0f);
    }
}

TEST_F(FitsRows, PopulationVectorImage) {
    const int N = 5, B = 8, ind_base = 7;  // the nebular element is base element 8
    write({.N = N, .B = B, .isnebcon = 1});
    fitstest::export_all(names);
    const Image im = read_image(names.de);
    ASSERT_EQ(im.status, 0);
    const int ncols = mv.numparam - 1;
    ASSERT_EQ(im.naxis1, ncols);
    ASSERT_EQ(im.naxis2, 3 * N + 22);
    auto light = [&](const auto& x, int c) { return f4(c <= B ? x(1) * x(c + 1) : x(c + 1)); };
    for (int c = 1; c <= ncols; ++c) {
        SCOPED_TRACE(c);
        const bool stellar = c <= ind_base, base = c <= B;
        EXPECT_EQ(im.at(1, c), light([&](int k) { return mv.exploded(k); }, c));
        EXPECT_EQ(im.at(5, c), stellar ? f4(mv.best_element_mass_present(c)) : -999.0f);
        EXPECT_EQ(im.at(9, c), stellar ? f4(mv.best_element_mass_formed(c)) : -999.0f);
        if (!stellar) {
            for (int r : {6, 8, 10, 12}) EXPECT_EQ(im.at(r, c), 0.0f) << r;
            for (int r : {7, 11}) EXPECT_EQ(im.at(r, c), -999.0f) << r;
        }
        EXPECT_EQ(im.at(13, c), base ? f4(mv.basepopx(c)) : -999.0f);
        EXPECT_EQ(im.at(14, c), base ? f4(mv.basechi2(c)) : -999.0f);
        EXPECT_EQ(im.at(15, c), base ? f4(mv.baseadev(c)) : -999.0f);
        EXPECT_EQ(im.at(16, c), base ? f4(mv.basegext(c)) : -999.0f);
        for (int j = 1; j <= N; ++j) {
            EXPECT_EQ(im.at(16 + j, c), light([&](int k) { return mv.popx_now(j, k); }, c));
            EXPECT_EQ(im.at(N + 16 + j, c), stellar ? f4(mv.solutions.element_mass_present(j, c)) : -999.0f);
            EXPECT_EQ(im.at(2 * N + 16 + j, c), stellar ? f4(mv.solutions.element_mass_formed(j, c)) : -999.0f);
        }
        EXPECT_EQ(im.at(3 * N + 17, c), stellar ? f4(mv.age_base(c)) : -999.0f);
        EXPECT_EQ(im.at(3 * N + 18, c), stellar ? f4(mv.log_base_ages(c)) : -999.0f);
        EXPECT_EQ(im.at(3 * N + 19, c), stellar ? f4(mv.met_base(c)) : -999.0f);
        EXPECT_EQ(im.at(3 * N + 20, c), stellar ? f4(mv.alphbase(c)) : -999.0f);
        EXPECT_EQ(im.at(3 * N + 21, c), 0.0f);
        EXPECT_EQ(im.at(3 * N + 22, c), 0.0f);
    }
}

// With the power law on, its weight is a light value like any base
// element's, its index the next column, unchanged; the rest follows.
TEST_F(FitsRows, PopulationVectorWithPowerLaw) {
    const int B = 8;
    write({.N = 5, .B = B, .isnebcon = 1, .isnebcpl = 1});
    fitstest::export_all(names);
    const Image im = read_image(names.de);
    ASSERT_EQ(im.status, 0);
    ASSERT_EQ(im.naxis1, B + 7);
    EXPECT_EQ(im.at(1, B), f4(mv.exploded(1) * mv.exploded(B + 1)));  // power-law light
    EXPECT_EQ(im.at(1, B + 1), f4(mv.exploded(B + 2)));               // its index
    EXPECT_EQ(im.at(1, B + 2), f4(mv.exploded(B + 3)));               // stellar A_V
    EXPECT_EQ(im.at(17, B), f4(mv.popx_now(1, 1) * mv.popx_now(1, B + 1)));
    EXPECT_EQ(im.at(17, B + 1), f4(mv.popx_now(1, B + 2)));
    EXPECT_EQ(im.at(5, B - 1), -999.0f);  // the nebular element holds no mass
}

// With self_con 1 or 2 the model takes the nebular element's strength from
// the stellar photons and never reads its slot, which the optimiser leaves
// anywhere in its bounds: the light rows give the strength the model used,
// for the best solution and for each one; with self_con 0 the slot itself.
TEST_F(FitsRows, NebularLightIsTheStrengthTheModelUsed) {
    const int N = 5, B = 8, ind_base = 7;  // the nebular element is base element 8
    for (int self_con : {0, 1, 2}) {
        SCOPED_TRACE(self_con);
        write({.N = N, .B = B, .isnebcon = 1});
        mv.self_con = self_con;
        mv.exploded(B + 1) = 3.0e6;  // a slot the model would not read
        for (int j = 1; j <= N; ++j) mv.popx_now(j, B + 1) = 1.0e7 * j;
        fitstest::export_all(names);
        const Image im = read_image(names.de);
        ASSERT_EQ(im.status, 0);
        auto used = [&](const auto& x) {
            if (self_con == 0) return x(B + 1);
            double q = 0.0;
            for (int j = 1; j <= ind_base; ++j) q += x(j + 1) * mv.qhc_base(j) / mv.fluxnorm(j);
            return mv.fluxnorm(B) * q;
        };
        auto best = [&](int k) { return mv.exploded(k); };
        EXPECT_EQ(im.at(1, B), f4(mv.exploded(1) * used(best)));
        for (int j = 1; j <= N; ++j) {
            auto member = [&](int k) { return mv.popx_now(j, k); };
            EXPECT_EQ(im.at(16 + j, B), f4(mv.popx_now(j, 1) * used(member))) << j;
        }
        if (self_con != 0) {
            EXPECT_LT(std::fabs(im.at(1, B)), 1.0e5f) << "the unread slot reached the image";
        }
    }
}

TEST_F(FitsRows, SpectraImage) {
    const int N = 5, n = 40;
    write({.N = N, .n = n});
    fitstest::export_all(names);
    const Image im = read_image(names.d1);
    ASSERT_EQ(im.status, 0);
    ASSERT_EQ(im.naxis1, n);
    ASSERT_EQ(im.naxis2, N + 12);
    for (int k = 1; k <= n; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(im.at(1, k), f4(mv.grfluxes(k)));
        EXPECT_EQ(im.at(2, k), f4(mv.grerrors(k)));
        EXPECT_EQ(im.at(3, k), f4(mv.grmasked(k)));
        EXPECT_EQ(im.at(4, k), f4(mv.synthesy(k)));
        EXPECT_EQ(im.at(8, k), f4(mv.best_stellar_part(k)));
        EXPECT_EQ(im.at(9, k), f4(mv.best_nebular_part(k)));
        EXPECT_EQ(im.at(10, k), f4(mv.best_power_law_part(k)));
        EXPECT_EQ(im.at(12, k), 150.0f);
        for (int i = 1; i <= N; ++i) EXPECT_EQ(im.at(12 + i, k), f4(mv.solutions.model(i, k)));
    }
}

// Row 11: the present stellar mass of the best solution over its light,
// stellar elements plus the nebular element scaled by the stellar elements'
// ionising photons, both from the masses ever formed.
TEST_F(FitsRows, MassToLightRow) {
    struct Case {
        int isnebcon, isnebcpl;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{1, 1}}) {
        SCOPED_TRACE(c.isnebcon * 10 + c.isnebcpl);
        const int B = 6, n = 40;
        write({.N = 5, .n = n, .B = B, .isnebcon = c.isnebcon, .isnebcpl = c.isnebcpl});
        const int stars = B - c.isnebcon - c.isnebcpl, neb = B - c.isnebcpl;
        for (int j = 1; j <= B; ++j) mv.s_fluxes(7, j) = 0.0;  // no light at pixel 7
        fitstest::export_all(names);
        const Image im = read_image(names.d1);
        ASSERT_EQ(im.status, 0);
        double M = 0.0, Q = 0.0;
        for (int j = 1; j <= stars; ++j) {
            M += mv.best_element_mass_present(j);
            Q += mv.best_element_mass_formed(j) * mv.qhc_base(j);
        }
        for (int k = 1; k <= n; ++k) {
            double L = 0.0;
            for (int j = 1; j <= stars; ++j) L += mv.s_fluxes(k, j) * mv.best_element_mass_formed(j) * mv.fluxnorm(j);
            if (c.isnebcon == 1) L += mv.fluxnorm(neb) * Q * mv.s_fluxes(k, neb);
            if (k == 7) {
                EXPECT_EQ(im.at(11, k), 0.0f);
            } else {
                EXPECT_NEAR(im.at(11, k), M / L, 1e-6 * M / L) << k;
            }
        }
    }
}

// A galaxy of one population: row 11 is that population's present mass per
// mass formed over its light per mass formed, whatever the amount of it (a
// galaxy a thousand times brighter has the same mass-to-light ratio).
TEST_F(FitsRows, MassToLightRowIsIndependentOfBrightness) {
    const int B = 4, n = 20;
    const double surviving = 0.6;  // present mass per mass formed
    for (double formed : {2.0, 2000.0}) {
        SCOPED_TRACE(formed);
        write({.N = 3, .n = n, .B = B, .isnebcon = 0, .isnebcpl = 0});
        for (int j = 1; j <= B; ++j) mv.best_element_mass_formed(j) = mv.best_element_mass_present(j) = 0.0;
        mv.best_element_mass_formed(2) = formed;
        mv.best_element_mass_present(2) = surviving * formed;
        fitstest::export_all(names);
        const Image im = read_image(names.d1);
        ASSERT_EQ(im.status, 0);
        for (int k = 1; k <= n; ++k) {
            const double ml = surviving / (mv.fluxnorm(2) * mv.s_fluxes(k, 2));
            EXPECT_NEAR(im.at(11, k), ml, 1e-6 * ml) << k;
        }
    }
}

// Mean, median and deviation over the solutions, alike in the spectra
// image (rows 5 to 7) and in the population vectors (rows 2 to 4 of the
// light, 6 to 8 of the corrected masses).
TEST_F(FitsRows, MeanMedianDeviationOverSolutions) {
    struct Case {
        std::vector<double> values;
        float mean, median, deviation;
    };
    const std::vector<Case> cases = {
        {{1, 2, 3, 4, 10}, 4.0f, 3.0f, std::sqrt(10.0f)},
        {{1, 2, 3, 4, 5, 6}, 3.5f, 3.5f, std::sqrt(17.5f / 6.0f)},
        {{-999, -999, -999, -999, -999}, -999.0f, -999.0f, 0.0f},
        {{4, -999, 1, -1000, 2}, -398.4f, 2.0f, 490.797147f},  // values at or below -999 left out of the median
    };
    for (const Case& c : cases) {
        const int N = static_cast<int>(c.values.size());
        SCOPED_TRACE(N);
        write({.N = N});
        for (int j = 1; j <= N; ++j) {
            mv.solutions.model(j, 1) = c.values[j - 1];
            mv.popx_now(j, 1) = 1.0;
            mv.popx_now(j, 2) = c.values[j - 1];
            mv.solutions.element_mass_present(j, 1) = c.values[j - 1];
        }
        fitstest::export_all(names);
        const Image spec = read_image(names.d1), pv = read_image(names.de);
        ASSERT_EQ(spec.status, 0);
        ASSERT_EQ(pv.status, 0);
        for (auto [im, first] : {std::pair{&spec, 5}, std::pair{&pv, 2}, std::pair{&pv, 6}}) {
            EXPECT_FLOAT_EQ(im->at(first, 1), c.mean) << first;
            EXPECT_FLOAT_EQ(im->at(first + 1, 1), c.median) << first;
            EXPECT_FLOAT_EQ(im->at(first + 2, 1), c.deviation) << first;
        }
    }
    EXPECT_EQ(mv.sgreater, -999.0);
    EXPECT_EQ(mv.issorted, 1);
}

}  // namespace
}  // namespace vesk
