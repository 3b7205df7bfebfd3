#include "prep/det_redshift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/platform.h"
#include "testkit.h"

namespace vesk {
namespace {

using V = std::vector<double>;
constexpr double c_kms = kSpeedOfLight;

V grid(double first, double step, double last) {
    V g;
    for (int i = 0; first + step * i <= last; ++i) g.push_back(first + step * i);
    return g;
}

// A flat continuum of 1 with Gaussian lines of the given depth (negative:
// absorption) and FWHM at rest wavelengths `centres`, seen at velocity cz.
V lines_spectrum(const V& lam, const V& centres, double depth, double fwhm, double cz) {
    const double s = fwhm / 2.3548;
    V f;
    for (double l : lam) {
        double v = 1.0;
        for (double c : centres) v += depth * std::exp(-0.5 * std::pow((l - c * (1.0 + cz / c_kms)) / s, 2));
        f.push_back(v);
    }
    return f;
}

struct Found {
    double z = 0.0, z_err = 0.0, step = 0.0;
    int emission = -9, keep = 1;
    RedshiftSearch detail;
};

Found search(const V& lam, const V& flux, double vmin = -400.0, double vmax = 400.0, double step = 10.0,
             double resolution = 3.0, int keep = 1, const std::string& log = "NONE",
             const std::string& plot = "NONE") {
    Found f;
    f.step = step;
    f.keep = keep;
    DetRedshift(lam, flux, f.z, f.z_err, vmin, vmax, f.step, resolution, static_cast<int>(lam.size()), 1, 61, 1, 1,
                f.emission, log, plot, f.keep, 0, &f.detail);
    return f;
}

const V kEmissionLines = {3727.4, 4340.5, 4861.3, 4958.9, 5006.8, 6548.0, 6562.8, 6583.5, 6716.4, 6730.8};
// The absorption template's own centres (the grid of 0.5 Å holds each of them).
const V kAbsorptionLines = {3933.66, 3968.47, 5167.32, 5172.68, 5183.60, 5892.94, 8498.0, 8542.0, 8662.0};
// The Balmer lines of the post-starburst template, which an absorption-line
// galaxy shows too, weaker.
const V kBalmerLines = {3770.5, 3797.5, 3835.5, 3888.5, 3970.0, 4102.0, 4340.5, 4861.5, 6562.8};

// An absorption-line galaxy: the absorption lines and weaker Balmer lines.
V absorption_galaxy(const V& lam, double depth, double fwhm, double cz) {
    V f = lines_spectrum(lam, kAbsorptionLines, depth, fwhm, cz);
    const V balmer = lines_spectrum(lam, kBalmerLines, 0.4 * depth, fwhm, cz);
    for (std::size_t k = 0; k < f.size(); ++k) f[k] += balmer[k] - 1.0;
    return f;
}

TEST(DetRedshift, FindsTheKindAndVelocityOfNarrowLines) {
    struct Case {
        const char* what;
        V lam, flux;
        int emission;
        double cz;
    } cases[] = {
        {"emission lines", grid(3700, 1.0, 9000), {}, 1, 300.0},
        {"absorption lines near the resolution", grid(3700, 0.5, 9000), {}, 0, 300.0},
        {"absorption lines at rest", grid(3700, 0.5, 9000), {}, 0, 0.0},
    };
    cases[0].flux = lines_spectrum(cases[0].lam, kEmissionLines, 2.0, 3.0, 300.0);
    cases[1].flux = absorption_galaxy(cases[1].lam, -0.5, 3.0, 300.0);
    cases[2].flux = absorption_galaxy(cases[2].lam, -0.5, 2.5, 0.0);
    for (const Case& c : cases) {
        const Found f = search(c.lam, c.flux);
        EXPECT_EQ(f.emission, c.emission) << c.what;
        EXPECT_NEAR(f.z * c_kms, c.cz, 10.0) << c.what;
        EXPECT_GT(f.z_err, 0.0) << c.what;
        EXPECT_LT(f.z_err * c_kms, 100.0) << c.what;
        EXPECT_EQ(f.keep, 1) << c.what;
        // The redshift is the peak of the fitted Gaussian.
        EXPECT_TRUE(f.detail.fitted) << c.what;
        EXPECT_EQ(f.z, f.detail.z__gauss) << c.what;
    }
}

TEST(DetRedshift, NoPositiveFluxKeepsTheFirstVelocity) {
    const V lam = grid(4000, 1.0, 6000);
    for (double level : {0.0, -1.0}) {
        const Found f = search(lam, V(lam.size(), level));
        EXPECT_EQ(f.emission, -1);
        EXPECT_EQ(f.z, -400.0 / c_kms);
        EXPECT_EQ(f.z_err, 0.0);  // a constant correlation: no fit
        EXPECT_FALSE(f.detail.fitted);
        EXPECT_EQ(f.detail.z__gauss, 0.0);
        EXPECT_EQ(f.keep, 1);
    }
}

TEST(DetRedshift, VelocityGrid) {
    const V lam = grid(4000, 1.0, 6000), flux = lines_spectrum(lam, kEmissionLines, 2.0, 3.0, 0.0);
    struct Case {
        double vmin, vmax, step;
        int count;
        double step_after;
    } cases[] = {
        {-400, 400, 10, 81, 10},
        {-400, 400, 1000, 10, 80},             // too short: a tenth of the range
        {-400, 400, 0, 10, 80},                // no step
        {-400, 400, -5, 10, 80},
        {-400, 400, std::nan(""), 10, 80},
        {-400, 400, 1e-12, 10, 80},            // beyond any search
        {-350000, 350000, 70000, 11, 70000},   // some velocities at or below -c
    };
    for (const Case& c : cases) {
        const Found f = search(lam, flux, c.vmin, c.vmax, c.step);
        const RedshiftSearch& d = f.detail;
        ASSERT_EQ(d.nvel_pts, c.count) << c.step;
        EXPECT_EQ(f.step, c.step_after) << c.step;
        EXPECT_EQ(d.delta__v, c.step_after);
        EXPECT_DOUBLE_EQ(d.velocity(1) * c_kms, c.vmin);
        EXPECT_DOUBLE_EQ(d.velocity(c.count) * c_kms, c.vmin + (c.count - 1) * c.step_after);
        EXPECT_EQ(f.keep, 1) << c.step;  // a velocity without rest frame is no failure
        EXPECT_TRUE(std::isfinite(f.z) && std::isfinite(f.z_err)) << c.step;
        for (int i = 1; i <= d.nvel_pts; ++i) {
            if (d.velocity(i) <= -1.0) {
                EXPECT_EQ(d.ce_array(i), 0.0);
                EXPECT_EQ(d.ca_array(i), 0.0);
                EXPECT_EQ(d.cp_array(i), 0.0);
            }
        }
    }
}

// A step wider than the window of the emission peak leaves one point to fit:
// the start values stand, and the fine profile of a Gaussian that wide
// (12 widths in steps of 1 km/s: 120,000 points) is not laid out, so the
// grid peak is the redshift.
TEST(DetRedshift, CoarseStepKeepsTheGridPeak) {
    const V lam = grid(3700, 1.0, 9000), flux = lines_spectrum(lam, kEmissionLines, 2.0, 3.0, 0.0);
    const Found f = search(lam, flux, -20000.0, 20000.0, 5000.0);
    EXPECT_EQ(f.emission, 1);
    EXPECT_TRUE(f.detail.fitted);
    EXPECT_EQ(f.z, 0.0);
    EXPECT_DOUBLE_EQ(f.z_err * c_kms, 10000.0);
    EXPECT_TRUE(f.detail.xf.empty());
    EXPECT_EQ(f.detail.z__gauss, 0.0);
}

// The fit's convergence has a flag of its own: it never raises the skip
// flag, which the search does not test.
TEST(DetRedshift, SkipFlagIsLeftToTheServices) {
    const V lam = grid(3700, 1.0, 9000), flux = lines_spectrum(lam, kEmissionLines, 2.0, 3.0, 300.0);
    const Found off = search(lam, flux, -400, 400, 10, 3.0, 0);
    EXPECT_EQ(off.keep, 0);

    // A resampling that fails logs to the spectrum's log + ".error".
    testkit::TempDir dir;
    testing::internal::CaptureStdout();
    const Found tiny = search(V{5000.0}, V{1.0}, -400, 400, 10, 3.0, 1, "  spec.LOG  ");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(tiny.keep, 0);
    const std::string log = testkit::slurp("spec.LOG.error");
    EXPECT_NE(log.find("[ReBin1_Spec] not sufficient points @@"), std::string::npos) << log;
}

// A page that cannot be written is no silent loss: a problem block says so,
// in the terminal and the spectrum's log, and the search is the same.
TEST(DetRedshift, APageThatCannotBeWrittenIsSaid) {
    testkit::TempDir dir;
    const V lam = grid(3700, 1.0, 9000), flux = lines_spectrum(lam, kEmissionLines, 2.0, 3.0, 300.0);
    const Found plain = search(lam, flux);
    const std::string block = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                              "    [DetRedshift] page not written @@@@@@@\n"
                              "    ... fileplot: missing/gal.coL.eps\n"
                              "    ... Reason: No such file or directory\n";
    const struct {
        const char* plot;
        bool written;
    } cases[] = {{"gal", true}, {"missing/gal", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plot);
        testing::internal::CaptureStdout();
        const Found f = search(lam, flux, -400, 400, 10, 3.0, 1, "spec.LOG", c.plot);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(platform::exists(std::string(c.plot) + ".coL.eps"), c.written);
        EXPECT_EQ(out.find(block) != std::string::npos, !c.written) << out;
        EXPECT_EQ(f.z, plain.z);
        EXPECT_EQ(f.keep, 1);
    }
    EXPECT_TRUE(testkit::slurp("spec.LOG").starts_with(block)) << testkit::slurp("spec.LOG");
}

TEST(DetRedshift, Echo) {
    const V lam = grid(4000, 1.0, 4100);
    double z = 0.0, zerr = 0.0, step = 10.0;
    int emission = 0, keep = 1;
    testing::internal::CaptureStdout();
    DetRedshift(lam, V(lam.size(), 0.0), z, zerr, -400, 400, step, 3.0, static_cast<int>(lam.size()), 1, 61, 1, 2,
                emission, "NONE", "NONE", keep, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n    [DetRedshift]\n"
              "    ... Nvel_pts: 81\n"
              "    ... Type_red: 2\n"
              "    ... arq_plot: NONE\n"
              "    ... z__gauss: 0.00000E+00\n"
              "    ... z__found: -0.13343E-02\n"
              "    ... z__error: 0.00000E+00\n"
              "    ... z_afound: -0.13343E-02\n"
              "    ... z_pfound: -0.13343E-02\n"
              "    ... z_efound: -0.13343E-02\n"
              "    ... zto_left: -0.13343E-02\n"
              "    ... ztoright: -0.13343E-02\n"
              "                       [Km/s]\n"
              "    ... v__gauss: 0.00000E+00\n"
              "    ... velocity: -0.40000E+03\n"
              "    ... velerror: 0.00000E+00\n"
              "    ... vel__abs: -0.40000E+03\n"
              "    ... vel___em: -0.40000E+03\n"
              "    ... vel_post: -0.40000E+03\n"
              "    ... vto_left: -0.40000E+03\n"
              "    ... vtoright: -0.40000E+03\n"
              "    [DetRedshift]\n");
}

// The correlation curves to the last bit, kept as a digest: the emission
// correlation on the template pixels only (what the frame shift of the whole
// spectrum gives), the absorption ones read from their matched filters, all
// three in robust sigmas of their values at wrong redshifts. Both kinds of
// feature, a ripple and a wide range.
TEST(DetRedshift, CorrelationsKeepTheirBits) {
    const V lam = grid(3700, 1.25, 9000);
    V flux = lines_spectrum(lam, kEmissionLines, 2.0, 3.0, 4321.0);
    const V absorbed = lines_spectrum(lam, kAbsorptionLines, -0.4, 4.0, 4321.0);
    for (std::size_t k = 0; k < lam.size(); ++k) flux[k] += absorbed[k] - 1.0 + 0.02 * std::sin(1.7 * lam[k]);
    const Found f = search(lam, flux, -1000.0, 9000.0, 13.0);
    std::uint64_t h = 14695981039346656037ull;
    auto add = [&h](double v) {
        const std::uint64_t b = std::bit_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i) h = (h ^ ((b >> (8 * i)) & 0xffu)) * 1099511628211ull;
    };
    const RedshiftSearch& d = f.detail;
    for (const Vec1<double>* a : {&d.velocity, &d.ce_array, &d.ca_array, &d.cp_array})
        for (double v : *a) add(v);
    add(f.z);
    add(f.z_err);
    EXPECT_EQ(d.nvel_pts, 770);
    EXPECT_EQ(f.emission, 1);
    EXPECT_NEAR(f.z * c_kms, 4321.0, 10.0);
    EXPECT_EQ(h, 0xa448d13eaac2ebe1ull) << std::hex << h;
}

// Noise of a given sigma, the same on every platform.
V noise(std::size_t n, double sigma, std::uint64_t seed) {
    V out(n);
    for (double& v : out) {
        auto next = [&seed] {
            std::uint64_t z = (seed += 0x9E3779B97F4A7C15ULL);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            return (static_cast<double>((z ^ (z >> 31)) >> 11) + 0.5) / 9007199254740992.0;
        };
        const double u1 = next(), u2 = next();
        v = sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.141592653589793 * u2);
    }
    return out;
}

// Spikes narrower than any line go, lines and the blanked ends stay.
TEST(CleanHotPixels, SpikesGoLinesStay) {
    const V lam = grid(4000, 1.0, 4600);
    const std::size_t n = lam.size();
    const V scatter = noise(n, 0.02, 7);
    auto base = [&](double fwhm, double height) {
        V f = lines_spectrum(lam, {4300.3}, height, fwhm, 0.0);
        for (std::size_t k = 0; k < n; ++k) f[k] += scatter[k];
        return f;
    };
    struct Case {
        const char* what;
        double fwhm, height;  // a line at 4300.3 Å (0: none)
        std::vector<std::pair<std::size_t, double>> spikes;  // pixel (0-based), flux
        int replaced;
    } const cases[] = {
        {"noise only", 3.0, 0.0, {}, 0},
        {"one spike of 100 times the continuum", 3.0, 0.0, {{120, 100.0}}, 1},
        {"spikes of 1e6 and 1e30, apart", 3.0, 0.0, {{50, 1e6}, {200, 1e30}, {400, 1e30}}, 3},
        {"a dead pixel", 3.0, 0.0, {{321, -1e30}}, 1},
        {"a strong line of two pixels FWHM", 2.0, 50.0, {}, 0},
        {"a strong line of 1.5 pixels FWHM", 1.5, 50.0, {}, 0},
        {"a strong line and a spike beside it", 3.0, 50.0, {{330, 1e6}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        V f = base(c.fwhm, c.height);
        const V before = f;
        for (const auto& [k, v] : c.spikes) f[k] = v;
        Vec1<double> clean;
        EXPECT_EQ(clean_hot_pixels(f, static_cast<int>(n), clean), c.replaced);
        for (const auto& [k, v] : c.spikes) EXPECT_NEAR(clean(static_cast<int>(k) + 1), 1.0, 0.1);
        for (std::size_t k = 0; k < n; ++k) {
            const bool spiked = std::any_of(c.spikes.begin(), c.spikes.end(), [k](auto& p) { return p.first == k; });
            if (!spiked) {
                EXPECT_EQ(clean(static_cast<int>(k) + 1), before[k]) << k;
            }
        }
    }
    // The ends the reading blanks to 0 are no data, not spikes.
    V f = base(3.0, 0.0);
    f.front() = f.back() = 0.0;
    Vec1<double> clean;
    EXPECT_EQ(clean_hot_pixels(f, static_cast<int>(n), clean), 0);
}

// An absorption-line galaxy whose lines the stars broaden (sigma 250 km/s),
// searched blind over 0 .. 35,000 km/s: its kind and redshift, decided. The
// same spectrum with nothing but noise, or searched over a range that ends
// short of its redshift, is said to be uncertain.
TEST(DetRedshift, BroadenedAbsorptionFoundAndDecided) {
    const V lam = grid(3800, 1.0, 9200);
    const double cz = 12345.0, fwhm = 2.3548 * 250.0 / c_kms * 5000.0;  // about 9.8 Å at 5000 Å
    V flux = absorption_galaxy(lam, -0.3, fwhm, cz);
    const V scatter = noise(lam.size(), 1.0 / 20.0, 11);
    for (std::size_t k = 0; k < lam.size(); ++k) flux[k] += scatter[k];
    const Found f = search(lam, flux, 0.0, 35000.0, 10.0, 4.0);
    EXPECT_EQ(f.emission, 0);
    EXPECT_NEAR(f.z * c_kms, cz, 30.0);
    EXPECT_FALSE(f.detail.uncertain) << f.detail.s_best << " " << f.detail.s_second;
    EXPECT_NEAR(f.detail.cz_best, f.z * c_kms, 1e-9);
    EXPECT_GT(f.detail.s_best, f.detail.s_needed);

    V flat(lam.size(), 1.0);
    for (std::size_t k = 0; k < lam.size(); ++k) flat[k] += scatter[k];
    const Found none = search(lam, flat, 0.0, 35000.0, 10.0, 4.0);
    EXPECT_TRUE(none.detail.uncertain);
    EXPECT_LT(none.detail.s_best, none.detail.s_needed);

    // The stronger peak beyond the range is named.
    const Found short_range = search(lam, flux, 5000.0, 12000.0, 10.0, 4.0);
    EXPECT_TRUE(short_range.detail.uncertain);
    EXPECT_NEAR(short_range.detail.cz_second, cz, 150.0);
    EXPECT_GT(short_range.detail.s_second, short_range.detail.s_best);
}

// A star-forming galaxy at cz 6000 km/s searched over the default range
// finds only the few lines that fall on other lines there: said to be
// uncertain, with its redshift named.
TEST(DetRedshift, AGalaxyBeyondTheRangeIsNamed) {
    const V lam = grid(3700, 1.0, 9000);
    const V flux = lines_spectrum(lam, kEmissionLines, 2.0, 3.0, 6000.0);
    const Found f = search(lam, flux);
    EXPECT_TRUE(f.detail.uncertain);
    EXPECT_NEAR(f.detail.cz_second, 6000.0, 100.0);
}

// Two galaxies on one line of sight, equally bright: neither redshift can
// be told from the other, and both are named.
TEST(DetRedshift, TwoEqualCandidatesAreUncertain) {
    const V lam = grid(3700, 1.0, 9000);
    V flux = lines_spectrum(lam, kEmissionLines, 2.0, 3.0, 3000.0);
    const V other = lines_spectrum(lam, kEmissionLines, 2.0, 3.0, 9000.0);
    for (std::size_t k = 0; k < lam.size(); ++k) flux[k] += other[k] - 1.0;
    const Found f = search(lam, flux, 0.0, 12000.0, 10.0);
    EXPECT_EQ(f.emission, 1);
    EXPECT_TRUE(f.detail.uncertain);
    const double a = f.detail.cz_best, b = f.detail.cz_second;
    EXPECT_NEAR(std::min(a, b), 3000.0, 20.0);
    EXPECT_NEAR(std::max(a, b), 9000.0, 20.0);
    EXPECT_GE(f.detail.s_second, 0.8 * f.detail.s_best);
}

// funcuser against finite differences of its own residuals, and its
// replacements of a zero amplitude or width.
TEST(Funcuser, ResidualsJacobianAndReplacements) {
    const V x = {-2.0, -0.5, 0.0, 1.0, 2.5}, y = {0.1, 1.5, 2.0, 1.2, 0.05}, e = {0.5, 0.5, 1.0, 2.0, 1.0};
    const int m = 5;
    const V p = {-2.0, 0.2, 0.9, 0.7, -1.0, 0.5};  // two components, a negative amplitude
    V f(m), jac(m * 6);
    funcuser(x, y, e, m, 6, p.data(), f.data(), jac.data(), m, 1);
    for (int i = 0; i < m; ++i) {
        double model = 0.0;
        for (int k = 0; k < 2; ++k)
            model += std::fabs(p[3 * k]) * std::exp(-std::pow(x[i] - p[3 * k + 1], 2) / (2 * p[3 * k + 2] * p[3 * k + 2]));
        EXPECT_NEAR(f[i], (model - y[i]) / e[i], 1e-14);
    }
    funcuser(x, y, e, m, 6, p.data(), f.data(), jac.data(), m, 2);
    for (int j = 0; j < 6; ++j) {
        V hi = p, lo = p, fh(m), fl(m), unused(m * 6);
        hi[j] += 1e-6;
        lo[j] -= 1e-6;
        funcuser(x, y, e, m, 6, hi.data(), fh.data(), unused.data(), m, 1);
        funcuser(x, y, e, m, 6, lo.data(), fl.data(), unused.data(), m, 1);
        for (int i = 0; i < m; ++i) EXPECT_NEAR(jac[j * m + i], (fh[i] - fl[i]) / 2e-6, 1e-6) << j << " " << i;
    }

    // A zero amplitude becomes the largest y, a zero width the smallest
    // spacing of x, each after one discarded draw; the caller's vector is
    // only read.
    platform::random_seed(77);
    platform::random_number();
    platform::random_number();
    const double third = platform::random_number();
    platform::random_seed(77);
    const V zero = {0.0, 0.0, 0.0};
    funcuser(x, y, e, m, 3, zero.data(), f.data(), jac.data(), m, 1);
    EXPECT_EQ(zero, V(3, 0.0));
    for (int i = 0; i < m; ++i)
        EXPECT_NEAR(f[i], (2.0 * std::exp(-x[i] * x[i] / (2 * 0.5 * 0.5)) - y[i]) / e[i], 1e-14);
    EXPECT_EQ(platform::random_number(), third);
    V start = {0.0, 0.3, 0.0};
    platform::random_seed(77);
    funcuser_start(x, y, m, start, 3);
    EXPECT_EQ(start, (V{2.0, 0.3, 0.5}));
    EXPECT_EQ(platform::random_number(), third);
}

TEST(DetRedshiftPlot, PageUnderItsNameOrNone) {
    testkit::TempDir dir;
    namespace fs = std::filesystem;
    const V lam = grid(3700, 1.0, 9000), flux = lines_spectrum(lam, kEmissionLines, 2.0, 3.0, 300.0);
    fs::create_directory("out");

    const Found f = search(lam, flux, -400, 400, 10, 3.0, 1, "NONE", "out/gal_1{x}.redshift");
    EXPECT_EQ(f.keep, 1);
    const std::string page = testkit::slurp("out/gal_1{x}.redshift.coL.eps");
    EXPECT_TRUE(page.starts_with("%!PS-Adobe")) << page.substr(0, 40);
    for (const auto& entry : fs::directory_iterator("out"))
        EXPECT_EQ(entry.path().filename().string(), "gal_1{x}.redshift.coL.eps");

    // No page asked for, or none possible: the search goes on.
    for (const std::string plot : {"NONE", "   ", "", "missing/gal.redshift"}) {
        const Found g = search(lam, flux, -400, 400, 10, 3.0, 1, "NONE", plot);
        EXPECT_EQ(g.keep, 1);
        EXPECT_EQ(g.z, f.z);
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(".")) ++files;
    EXPECT_EQ(files, 2u);  // out/ and its page
}

}  // namespace
}  // namespace vesk
