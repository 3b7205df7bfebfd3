/*
 * Checks the figures behind the report on inputs small enough to work by hand: signal-to-noise and
 * normalisation windows, the count of effective points, the sum of populations, and the conversion
 * of light to mass. The first tests call the functions directly. The last one formats a whole
 * report from a filled state and looks for the resulting text, which ties the weights, the point
 * count and the printed chi-square together.
 */
#include "products/report_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "products/report_ascii.h"
#include "products/tables_fixture.h"

namespace vesk {
namespace {

using V = std::vector<double>;

// Flux equals wavelength here, so the window 2 to 4 holds fluxes 2, 3, 4, with mean 3 and sample
// deviation 1.
struct Spectrum {
    V lambda{1, 2, 3, 4, 5, 6}, flux{1, 2, 3, 4, 5, 6}, error{0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, mask{0, 0, 0, 0, 0, 0};
};

WindowFigures figures(const Spectrum& s, WindowKind kind, double l1, double l2) {
    const int n = static_cast<int>(s.lambda.size());
    V w(s.lambda.size());
    // The mask reaches window_figures solely through these weights, so they must be filled first.
    report_weights(s.error, s.mask, n, w);
    return window_figures(kind, n, s.lambda, s.flux, s.error, w, l1, l2);
}

// Signal-to-noise rows expect mean over deviation, and mean error over mean flux; normalisation
// rows expect 1 over deviation, and the plain mean error. A window that leaves the grid, is flat
// or has a single usable point falls back to the whole grid, and -999 appears when that fails too.
// In the negated row the window alone would give -3, yet the whole grid's -3.5 / sd_all is
// expected, with no relative error.
TEST(ReportFigures, WindowCases) {
    const auto S = WindowKind::SignalToNoise, Nw = WindowKind::Normalisation;
    const double sd_all = std::sqrt(17.5 / 5.0);  // fluxes 1..6
    struct Case {
        const char* what;
        WindowKind kind;
        double l1, l2;
        void (*change)(Spectrum&);
        double sn, err;  // NAN: the whole grid's figures of the same spectrum
    };
    const double W = NAN;
    const Case cases[] = {
        {"inside", S, 2, 4, [](Spectrum&) {}, 3.0, 0.5 / 3.0},
        {"inside, normalisation", Nw, 2, 4, [](Spectrum&) {}, 1.0, 0.5},
        {"off the grid", S, 0, 4, [](Spectrum&) {}, 3.5 / sd_all, 0.5 / 3.5},
        {"off the grid, normalisation", Nw, 5, 7, [](Spectrum&) {}, 1.0 / sd_all, 0.5},
        {"masked pixel left out", S, 2, 4, [](Spectrum& s) { s.mask[2] = 8; }, 3.0 / std::sqrt(2.0), 0.5 / 3.0},
        {"flat window: whole grid", S, 2, 4, [](Spectrum& s) { s.flux[1] = s.flux[2] = s.flux[3] = 3; }, W, W},
        {"one usable point: whole grid", Nw, 2, 4, [](Spectrum& s) { s.error[1] = s.error[3] = 0; }, W, W},
        {"no usable point anywhere", S, 2, 4, [](Spectrum& s) { s.error.assign(6, -1.0); }, -999.0, -999.0},
        {"no usable point, normalisation", Nw, 0, 9, [](Spectrum& s) { s.error.assign(6, 0.0); }, -999.0, -999.0},
        {"mean flux below zero", S, 2, 4,
         [](Spectrum& s) {
             for (double& f : s.flux) f = -f;
         },
         -3.5 / sd_all, -999.0},
    };
    for (const Case& c : cases) {
        // A fresh spectrum for each row keeps one row's change out of the next.
        Spectrum s;
        c.change(s);
        const WindowFigures got = figures(s, c.kind, c.l1, c.l2);
        const WindowFigures whole = figures(s, c.kind, 1, 6);
        EXPECT_NEAR(got.sn, std::isnan(c.sn) ? whole.sn : c.sn, 1e-12) << c.what;
        EXPECT_NEAR(got.err, std::isnan(c.err) ? whole.err : c.err, 1e-12) << c.what;
    }
    // The flat window really was flat: its own figures would be -999.
    Spectrum flat;
    flat.flux = {3, 3, 3, 3, 3, 3};
    EXPECT_EQ(figures(flat, S, 2, 4).sn, -999.0);
}

TEST(ReportFigures, EffectivePointsAndSums) {
    const V errors{1, 1, 0, -1, 1};
    // Three errors are positive, so 3 - 2 + 1 = 2; the result never drops below 1, even with 10
    // parameters.
    EXPECT_EQ(effective_points(errors, 5, 2), 2);
    EXPECT_EQ(effective_points(errors, 5, 3), 1);
    EXPECT_EQ(effective_points(errors, 5, 10), 1);
    EXPECT_EQ(effective_points(V{0, 0}, 2, 0), 1);
    const V x{9, -0.5, 0.25, 0.25, 7};
    // Element 0 is skipped and absolute values are added: 0.5 + 0.25 + 0.25 = 1, where a signed
    // sum would give 0.
    EXPECT_DOUBLE_EQ(sumationpop(x, 3), 1.0);
    EXPECT_DOUBLE_EQ(sumationpop(x, 0), 0.0);
}

TEST(ReportFigures, LightToMass) {
    // K = {1, 0.6, 0.4}; L = {2, 3, 4}; M = {1, 3, 1}.
    const V x{2, 0.5, 0.3, 0.2}, fluxnorm{0.5, 0.2, 0.1}, mst{0.5, 1.0, 0.25};
    // With x[0] as the scale, K is x[0] times each weight, L is K over fluxnorm, and M is L times
    // mst. For the second component: 2 * 0.3 = 0.6, 0.6 / 0.2 = 3, 3 * 1.0 = 3.
    V fi(3), fc(3);
    double ft = 0, mi = 0, mc = 0;
    convert_ltom(3, x, 0.0, 0.7, 1.0, fluxnorm, 0, 0, mst, ft, mi, mc, fi, fc);
    EXPECT_DOUBLE_EQ(ft, 2.0);
    EXPECT_DOUBLE_EQ(mi, 9.0);
    EXPECT_DOUBLE_EQ(mc, 5.0);
    const V want_i{2.0 / 9, 3.0 / 9, 4.0 / 9}, want_c{0.2, 0.6, 0.2};
    for (int j = 0; j < 3; ++j) {
        EXPECT_DOUBLE_EQ(fi[j], want_i[j]);
        EXPECT_DOUBLE_EQ(fc[j], want_c[j]);
    }
    // Extinction and flux scale multiply every term: 10^(0.4 AV q) g.
    convert_ltom(3, x, 1.0, 0.5, 3.0, fluxnorm, 0, 0, mst, ft, mi, mc, fi, fc);
    EXPECT_NEAR(ft, 2.0 * 3.0 * std::pow(10.0, 0.2), 1e-12);
    // The common factor cancels in the fractions, so this stays 3 / 5.
    EXPECT_NEAR(fc[1], 0.6, 1e-15);

    // Nebular and power-law components: flux but no mass; stellar fractions sum to 1.
    const V x5{2, 0.5, 0.3, 0.2, 0.4, 0.1, 1.7}, fn5{0.5, 0.2, 0.1, 0.3, 0.3}, mst5{0.5, 1, 0.25, 1, 1};
    // The filler 7 shows that the non-stellar slots are really written with 0.
    V fi5(5, 7.0), fc5(5, 7.0);
    convert_ltom(5, x5, 0.0, 0.7, 1.0, fn5, 1, 1, mst5, ft, mi, mc, fi5, fc5);
    EXPECT_DOUBLE_EQ(ft, 3.0);  // 2 (0.5 + 0.3 + 0.2 + 0.4 + 0.1)
    EXPECT_DOUBLE_EQ(mi, 9.0);
    EXPECT_DOUBLE_EQ(std::accumulate(fi5.begin(), fi5.begin() + 3, 0.0), 1.0);
    EXPECT_DOUBLE_EQ(std::accumulate(fc5.begin(), fc5.begin() + 3, 0.0), 1.0);
    EXPECT_EQ(fi5[3], 0.0);
    EXPECT_EQ(fc5[4], 0.0);

    // No light per mass anywhere: totals 0, every fraction the marker.
    const V zero{0, 0, 0};
    convert_ltom(3, x, 0.0, 0.7, 1.0, zero, 0, 0, mst, ft, mi, mc, fi, fc);
    EXPECT_DOUBLE_EQ(ft, 2.0);
    EXPECT_EQ(mi, 0.0);
    EXPECT_EQ(mc, 0.0);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(fi[j] + fc[j], -1998.0);
    // With no components the totals are reset, while fi keeps the markers of the call before.
    convert_ltom(0, x, 0.0, 0.7, 1.0, zero, 0, 0, mst, ft, mi, mc, fi, fc);
    EXPECT_EQ(ft + mi + mc, 0.0);
    EXPECT_EQ(fi[2], -999.0);
}

TEST(ReportFigures, MaskedPixelCountsInChiSquareNotInDeviation) {
    auto s = std::make_unique<modvariabletype>();
    fixture::fill_state(*s, 7);
    // Model equals data everywhere, so the one pixel shifted below supplies the whole chi-square.
    for (int k = 1; k <= s->nglambda; ++k) s->synthesy(k) = s->grfluxes(k);
    const int masked = 12;  // code 8, positive flux and error
    s->synthesy(masked) = s->grfluxes(masked) + 0.1;
    testing::internal::CaptureStdout();
    const std::string text = report_text(report_inputs(*s));
    testing::internal::GetCapturedStdout();
    // 38 points with a positive error less 11 parameters, plus 1.
    const double chi2 = (0.1 / s->grerrors(masked)) * (0.1 / s->grerrors(masked)) / 28.0;
    EXPECT_NE(text.find(ff::E(chi2, 12, 5, 0, 1) + std::string(28, ' ') + " [chi2/Nl_eff]"), std::string::npos);
    EXPECT_NE(text.find("     0.00000" + std::string(28, ' ') + " [adev (%)]"), std::string::npos);
}

}  // namespace
}  // namespace vesk
