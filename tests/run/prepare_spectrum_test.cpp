// The spectrum from its redshift to the masking that opens step d: the
// sampling rules, the cleaning of the observed errors, the redshift of the
// test galaxies in their three formats, and the working spectrum the loop
// leaves for the fit.

#include "run/prepare_spectrum.h"

#include <fitsio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "common/fortran_format.h"
#include "common/run_end.h"
#include "common/run_state.h"
#include "input/ascii_spectrum.h"
#include "input/fits_image.h"
#include "input/fits_table.h"
#include "numeric/rebinning.h"
#include "run/main_program.h"
#include "run/observed_prep.h"
#include "testkit.h"

namespace vesk {
namespace {

using testkit::slurp;
using testkit::spit;
using testkit::TempDir;

Vec1<double> values(std::initializer_list<double> v) { return Vec1<double>(v); }

TEST(UniformGrid, SamplingAndCopy) {
    // Exactly equal steps: no copy.
    Vec1<double> even(100);
    for (int i = 1; i <= 100; ++i) even(i) = 4000.0 + 2.0 * (i - 1);
    EXPECT_TRUE(uniform_grid(even, 100).uniform);

    // Steps differing in the last digits only: a copy of the smaller step.
    UniformGrid g = uniform_grid(values({4000.0, 4001.0, 4001.9999999}), 3);
    EXPECT_FALSE(g.uniform);
    EXPECT_TRUE(g.usable);
    EXPECT_DOUBLE_EQ(g.deltared, 4001.9999999 - 4001.0);
    EXPECT_EQ(g.lamb_min, 3999.0);  // a whole first wavelength goes one lower
    EXPECT_EQ(g.lamb_max, 4002.0);

    // 4000.5 to 9000.5, steps between 1 and 2 Å.
    Vec1<double> mixed;
    for (double l = 4000.5; l <= 9000.5; l += (static_cast<int>(l) % 2 == 0 ? 1.0 : 1.5)) mixed.vec().push_back(l);
    const int n = mixed.size();
    mixed(n) = 9000.5;
    g = uniform_grid(mixed, n);
    EXPECT_FALSE(g.uniform);
    EXPECT_EQ(g.lamb_min, 4000.0);
    EXPECT_EQ(g.lamb_max, 9001.0);
    EXPECT_EQ(g.n_points, static_cast<int>(5001.0 / g.deltared) + 1);
    EXPECT_LE(g.lamb_min + (g.n_points - 1) * g.deltared, 9001.0);

    // A repeated or decreasing wavelength: refused.
    for (const Vec1<double>& bad : {values({4000, 4001, 4001, 4002}), values({4000, 4001, 4000.5, 4002})}) {
        const UniformGrid b = uniform_grid(bad, bad.size());
        EXPECT_FALSE(b.uniform);
        EXPECT_FALSE(b.usable);
    }

    // A step so fine that the copy would pass its bound (5 million points
    // here): the copy keeps the bound and spans the whole range.
    const UniformGrid b = uniform_grid(values({4000, 4000.001, 9000}), 3);
    EXPECT_FALSE(b.uniform);
    ASSERT_TRUE(b.usable);
    EXPECT_EQ(b.lamb_min, 3999.0);
    EXPECT_EQ(b.lamb_max, 9000.0);
    EXPECT_LE(b.n_points, kMaxUniformPoints);
    EXPECT_GE(b.n_points, kMaxUniformPoints - 1);
    EXPECT_LE(b.lamb_min + (b.n_points - 1) * b.deltared, 9000.0 + 1e-6);
    EXPECT_GE(b.lamb_min + b.n_points * b.deltared, 9000.0);
}

TEST(ObservedErrors, MeanAndClipping) {
    // Errors 1, 1, 1, 50 and the rest 1: the mean is above 1, nothing goes.
    Vec1<double> e(20, 1.0);
    e(4) = 50.0;
    int npterror = 0;
    double aveerror = 0.0;
    EXPECT_EQ(clip_observed_errors(e, 20, npterror, aveerror), 20);
    EXPECT_EQ(npterror, 20);
    EXPECT_DOUBLE_EQ(aveerror, 69.0 / 20.0);

    // 200000 (above 100000), the negative one and 100 (below a twentieth of
    // the mean) are removed; the mean counts the positive errors as furnished.
    Vec1<double> f = values({60000.0, 200000.0, -3.0, 100.0, 60000.0});
    EXPECT_EQ(clip_observed_errors(f, 5, npterror, aveerror), 2);
    EXPECT_EQ(npterror, 4);
    EXPECT_DOUBLE_EQ(aveerror, 80025.0);
    EXPECT_TRUE(f == values({60000.0, 0.0, 0.0, 0.0, 60000.0}));

    Vec1<double> none(5, 0.0);
    EXPECT_EQ(clip_observed_errors(none, 5, npterror, aveerror), 0);
    EXPECT_EQ(npterror, 0);
}

// A small observed spectrum in the run state: a flat continuum with
// [OIII] 5007 at rest, on the given wavelengths.
void observed(const std::vector<double>& lambda, double level = 1.0) {
    reset_run_state();
    mv.fcomment = "[MainVESKv.1]";
    mv.arq_logs = "spec.LOG";
    mv.resolved = 4.0;
    mv.red_plot = 0;
    for (double l : lambda) {
        mv.g_lambda.vec().push_back(l);
        mv.g_fluxes.vec().push_back(level + (level > 0 ? 3.0 * std::exp(-0.5 * std::pow((l - 5006.8) / 2.0, 2)) : 0.0));
    }
    mv.g_errors.assign(lambda.size(), 0.1);
    mv.g_masked.assign(lambda.size(), 0.0);
    mv.n_lambda = static_cast<int>(lambda.size());
}

TEST(MeasureRedshift, UniformCopyAndTheStepOfOneSpectrum) {
    TempDir dir;
    std::vector<double> even, uneven;
    for (int i = 0; i < 1000; ++i) even.push_back(4000.0 + 2.0 * i);
    for (double l = 4000.3; l < 6000.0; l += (uneven.size() % 2 == 0 ? 1.5 : 2.0)) uneven.push_back(l);

    // A range shorter than its step: ten velocities of a tenth of the range
    // for this spectrum, the command line's step for the next.
    observed(even);
    mv.vel_zmin = 100.0;
    mv.vel_zmax = 150.0;
    mv.delta__v = 60.0;
    mv.deltared = 7.0;
    RedshiftSearch d;
    measure_redshift(&d);
    EXPECT_EQ(mv.iskeepon, 1);
    EXPECT_EQ(d.nvel_pts, 10);
    EXPECT_EQ(d.delta__v, 5.0);
    EXPECT_EQ(mv.delta__v, 60.0);
    EXPECT_EQ(mv.deltared, 7.0);  // uniform sampling: no copy, kept from before
    EXPECT_EQ(mv.n_points, mv.nglambda);

    observed(uneven);
    measure_redshift(&d);
    EXPECT_EQ(mv.iskeepon, 1);
    EXPECT_DOUBLE_EQ(mv.deltared, 1.5);
    EXPECT_EQ(mv.lamb_min, 4000.0);
    EXPECT_EQ(mv.lamb_max, std::ceil(uneven.back()));
    EXPECT_EQ(mv.n_points, static_cast<int>((mv.lamb_max - mv.lamb_min) / 1.5) + 1);
    EXPECT_NEAR(mv.z_output, 0.0, 100.0 / kSpeedOfLight);  // one line on a 1.5 Å grid
    EXPECT_EQ(mv.emission, 1);

    // A search range reaching -c finds no rest frame for a spectrum without
    // flux: the spectrum is refused, its wavelengths untouched.
    observed(even, 0.0);
    mv.vel_zmin = -400000.0;
    mv.vel_zmax = 400.0;
    mv.delta__v = 10000.0;
    testing::internal::CaptureStdout();
    redshift_and_model_grid();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(mv.iskeepon, 0);
    EXPECT_LE(mv.z_output, -1.0);
    EXPECT_NE(out.find("[MainVESKv.1] z_output <= -1 @@@@@@@@@"), std::string::npos) << out;
    EXPECT_EQ(mv.g_lambda(1), 4000.0);
}

TEST(BridgedFluxes, FlaggedPointsTakeTheLineBetweenTheirUsableNeighbours) {
    const Vec1<double> lambda = values({4000, 4001, 4002, 4004, 4005, 4006, 4007});
    const Vec1<double> fluxes = values({7, 2, 0, 9, 6, -1, 3});
    struct Case {
        const char* what;
        Vec1<double> flags;
        Vec1<double> expected;
    };
    const Case cases[] = {
        {"nothing flagged", values({0, 0, 0, 0, 0, 0, 0}), fluxes},
        // 4002 and 4004 lie a quarter and three quarters of the way from 4001 (2) to 4005 (6).
        {"a hole, any flag value", values({0, 0, 5, 2, 0, 0, 0}), values({7, 2, 3, 5, 6, -1, 3})},
        {"flagged ends hold the nearest usable value", values({1, 1, 0, 0, 0, 5, 5}), values({0, 0, 0, 9, 6, 6, 6})},
        {"one usable point", values({1, 1, 1, 0, 1, 1, 1}), values({9, 9, 9, 9, 9, 9, 9})},
        {"nothing usable: as they are", values({5, 5, 5, 5, 5, 5, 5}), fluxes},
        {"flags shorter than the spectrum: the rest usable", values({0, 1}), values({7, 3.5, 0, 9, 6, -1, 3})},
    };
    for (const Case& c : cases) EXPECT_EQ(bridged_fluxes(lambda, fluxes, c.flags, 7), c.expected) << c.what;
    // Only the first n points, and n beyond the arrays is cut to them.
    EXPECT_EQ(bridged_fluxes(lambda, fluxes, values({0, 1, 0, 0, 0, 0, 0}), 3), values({7, 3.5, 0}));
    EXPECT_EQ(bridged_fluxes(lambda, fluxes, Vec1<double>(), 99), fluxes);
}

// A star-forming galaxy with weak lines at cz 29979 km/s on 3800 to 9200 Å:
// a gently curved continuum with a little noise of a fixed sequence, errors
// 0.02, read as step c leaves it (zero-error runs flagged, the usable range
// blanked). Its sampling is uniform (1.5 Å) or uniform in log wavelength
// (1e-4 dex, as survey files), which the search sees through a resampled
// copy. damage(lambda, flux, error, flag) changes a point as the file holds it.
using Damage = std::function<void(double, double&, double&, double&)>;
constexpr double kGalaxyCz = 0.1 * kSpeedOfLight;
void damaged_galaxy(bool log_sampling, const Damage& damage) {
    reset_run_state();
    mv.fcomment = "[MainVESKv.1]";
    mv.arq_logs = "spec.LOG";
    mv.red_plot = 0;
    const double lines[][2] = {{3727.4, 0.18}, {4861.3, 0.15}, {5006.8, 0.27}, {6562.8, 0.45},
                               {6583.5, 0.15}, {6716.4, 0.09}, {6730.8, 0.075}};
    std::mt19937 noise(2024);
    for (int i = 0;; ++i) {
        const double l = log_sampling ? std::pow(10.0, 3.5798 + 1e-4 * i) : 3800.0 + 1.5 * i;
        if (l > 9200.0) break;
        double f = 1.0 + 0.2 * std::sin(l / 900.0) + 0.04 * (noise() / 4294967296.0 - 0.5);
        for (const auto& [rest, amplitude] : lines)
            f += amplitude * std::exp(-0.5 * std::pow((l - rest * (1.0 + kGalaxyCz / kSpeedOfLight)) / 3.0, 2));
        double e = 0.02, flag = 0.0;
        damage(l, f, e, flag);
        mv.g_lambda.vec().push_back(l);
        mv.g_fluxes.vec().push_back(f);
        mv.g_errors.vec().push_back(e);
        mv.g_masked.vec().push_back(flag);
    }
    mv.n_lambda = mv.g_lambda.size();
    repair_zero_errors(mv.g_errors, mv.g_masked, mv.n_lambda);
    usable_range(mv.g_lambda, mv.g_fluxes, mv.g_errors, mv.g_masked, mv.n_lambda, mv.lamb_min, mv.lamb_max);
    mv.resolved = resolution_from_sampling(mv.g_lambda, mv.n_lambda);
    mv.vel_zmin = 0.0;
    mv.vel_zmax = 60000.0;
    mv.delta__v = 10.0;
}

// The search of measure_redshift run on the observed fluxes as they are,
// through the same uniform copy: what the step did before it bridged them.
// A redshift the search cannot decide is used all the same, and said on the
// terminal, in the spectrum's log and in the run log, in one fixed line;
// one it decides is said nowhere.
TEST(MeasureRedshift, AnUncertainRedshiftIsSaid) {
    TempDir dir;
    std::vector<double> lambda;
    for (int i = 0; i < 2500; ++i) lambda.push_back(3800.0 + 2.0 * i);
    for (const bool featureless : {true, false}) {
        SCOPED_TRACE(featureless ? "no feature" : "[OIII] at rest");
        observed(lambda, 1.0);
        if (featureless)
            for (double& f : mv.g_fluxes) f = 1.0;
        mv.arq_gals = "spectra/galaxy.txt";
        mv.arqglogs = "run.LOG";
        std::filesystem::remove("spec.LOG");
        std::filesystem::remove("run.LOG");
        mv.vel_zmin = -400.0;
        mv.vel_zmax = 400.0;
        mv.delta__v = 10.0;
        RedshiftSearch d;
        testing::internal::CaptureStdout();
        measure_redshift(&d);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(mv.iskeepon, 1);
        EXPECT_EQ(d.uncertain, featureless);
        auto f1 = [](double v) { return ff::tF(v, 15, 1); };
        const std::string line = "redshift uncertain: spectra/galaxy.txt " + f1(d.cz_best) + " " + f1(d.s_best) + " " +
                                 f1(d.cz_second) + " " + f1(d.s_second);
        EXPECT_NEAR(d.cz_best, mv.z_output * kSpeedOfLight, 1e-9);
        if (featureless) {
            EXPECT_NE(out.find("    " + line + "\n"), std::string::npos) << out;
            for (const char* log : {"spec.LOG", "run.LOG"})
                EXPECT_EQ(slurp(log).rfind("    " + line + "\n    VESK - ", 0), 0u) << log << ": " << slurp(log);
        } else {
            EXPECT_EQ(out.find("redshift uncertain"), std::string::npos) << out;
            EXPECT_FALSE(std::filesystem::exists("spec.LOG"));
            EXPECT_FALSE(std::filesystem::exists("run.LOG"));
        }
    }
}

struct Search {
    double z = 0.0, z_err = 0.0;
    int emission = 0;
};
Search search_as_read() {
    Search r;
    double step = mv.delta__v;
    int keep = 1;
    const int n = mv.n_lambda;
    const UniformGrid g = uniform_grid(mv.g_lambda, n);
    if (g.uniform) {
        DetRedshift(mv.g_lambda, mv.g_fluxes, r.z, r.z_err, mv.vel_zmin, mv.vel_zmax, step, mv.resolved, n, 1, 61, 1,
                    1, r.emission, "spec.LOG", "NONE", keep, 0);
    } else {
        Vec1<double> lam(static_cast<std::size_t>(g.n_points)), flux(lam);
        for (int i = 1; i <= g.n_points; ++i) lam(i) = g.lamb_min + (i - 1) * g.deltared;
        ReBin1_Spec(mv.g_lambda, mv.g_fluxes, lam, flux, 1, 1, "spec.LOG", keep, 0);
        DetRedshift(lam, flux, r.z, r.z_err, mv.vel_zmin, mv.vel_zmax, step, mv.resolved, g.n_points, 1, 61, 1, 1,
                    r.emission, "spec.LOG", "NONE", keep, 0);
    }
    EXPECT_EQ(keep, 1);
    return r;
}

TEST(MeasureRedshift, UnusablePointsAreNoFeatures) {
    TempDir dir;
    // Lost pixels as survey files mark them, flux 0 and error 0 (flag 5 at
    // step c), over 5904 to 6114 Å; a sky line left as a spike of ten times
    // the continuum under the file's own flag.
    const Damage dead = [](double l, double& f, double& e, double&) {
        if (l > 5904.0 && l < 6114.0) f = e = 0.0;
    };
    const Damage sky = [](double l, double& f, double&, double& flag) {
        f += 10.0 * std::exp(-0.5 * std::pow((l - 8344.6) / 1.5, 2));
        if (std::abs(l - 8344.6) < 6.0) flag = 2.0;
    };
    const Damage none = [](double, double&, double&, double&) {};
    struct Case {
        const char* what;
        bool log_sampling;
        Damage damage;
    };
    const Case cases[] = {
        {"dead stretch, log sampling", true, dead},
        {"flagged sky line, uniform sampling", false, sky},
        {"flagged sky line, log sampling", true, sky},
        {"nothing flagged, uniform sampling", false, none},
        {"nothing flagged, log sampling", true, none},
    };
    for (const Case& c : cases) {
        damaged_galaxy(c.log_sampling, c.damage);
        const Vec1<double> fluxes = mv.g_fluxes, flags = mv.g_masked;
        const bool flagged = std::any_of(flags.begin(), flags.end(), [](double f) { return f != 0.0; });
        const Search as_read = search_as_read();
        RedshiftSearch d;
        measure_redshift(&d);
        EXPECT_EQ(mv.iskeepon, 1) << c.what;
        EXPECT_NEAR(mv.z_output * kSpeedOfLight, kGalaxyCz, 20.0) << c.what;
        EXPECT_EQ(mv.emission, 1) << c.what;
        EXPECT_EQ(mv.g_fluxes, fluxes) << c.what;  // the observed arrays stay as read
        EXPECT_EQ(mv.g_masked, flags) << c.what;
        if (flagged) {
            // Read as they are, the flagged sky line wins the search (the
            // edges of a dead stretch no longer do).
            if (c.damage.target_type() == sky.target_type()) {
                EXPECT_GT(std::abs(as_read.z * kSpeedOfLight - kGalaxyCz), 1000.0) << c.what;
            }
        } else {
            EXPECT_EQ(mv.z_output, as_read.z) << c.what;
            EXPECT_EQ(mv.z_errors, as_read.z_err) << c.what;
        }
    }
}

TEST(MeasureRedshift, NearDuplicateWavelengthKeepsTheSpectrum) {
    // Two arms joined with one point of the red arm a hundredth of an
    // Ångström after the last of the blue one: the smallest step asks for a
    // copy of half a million points. The redshift is still found.
    TempDir dir;
    damaged_galaxy(true, [](double, double&, double&, double&) {});
    const int at = mv.n_lambda / 2;
    auto insert = [at](Vec1<double>& a, double v) { a.vec().insert(a.vec().begin() + at, v); };
    insert(mv.g_lambda, mv.g_lambda(at) + 0.01);
    insert(mv.g_fluxes, mv.g_fluxes(at));
    insert(mv.g_errors, mv.g_errors(at));
    insert(mv.g_masked, 0.0);
    mv.n_lambda = mv.g_lambda.size();
    // A search window about the galaxy keeps the test short.
    mv.vel_zmin = kGalaxyCz - 1500.0;
    mv.vel_zmax = kGalaxyCz + 1500.0;
    RedshiftSearch d;
    measure_redshift(&d);
    EXPECT_EQ(mv.iskeepon, 1);
    EXPECT_NEAR(mv.z_output * kSpeedOfLight, kGalaxyCz, 20.0);
    EXPECT_LE(mv.n_points, kMaxUniformPoints);
}

TEST(Normalisation, FluxNotPositiveIsAppendedToTheSpectrumLog) {
    TempDir dir;
    for (double galsnorm : {0.0, -2.5, std::nan("")}) {
        reset_run_state();
        mv.fcomment = "[MainVESKv.1]";
        mv.arq_logs = "spec.LOG";
        spit("spec.LOG", "earlier line\n");
        mv.galsnorm = galsnorm;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(normalisation_flux_usable());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(mv.iskeepon, 0);
        const std::string value = std::isnan(galsnorm) ? "NaN" : (galsnorm == 0.0 ? "0.00000" : "-2.50000");
        const std::string block = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                                  "    [MainVESKv.1] Error in galsnorm @@@@@@\n"
                                  "    ... galsnorm: " + value + "\n";
        EXPECT_EQ(out, "\n" + block);
        const std::string log = slurp("spec.LOG");
        EXPECT_TRUE(log.starts_with("earlier line\n" + block + "    VESK - ")) << log;
    }
    mv.galsnorm = 1e-30;
    mv.iskeepon = 1;
    EXPECT_TRUE(normalisation_flux_usable());
    EXPECT_EQ(mv.iskeepon, 1);
}

// The uniform error level on a small model grid: furnished errors far from
// it are replaced (code 10) except where the user flagged; fluxes without
// scatter give no level, and the spectrum is dropped with a block in its log.
TEST(UniformErrors, ReplacedFarFromTheLevelOrNoLevel) {
    TempDir dir;
    auto grid = [](const std::vector<double>& flux, const std::vector<double>& err) {
        reset_run_state();
        mv.fcomment = "[MainVESKv.1]";
        mv.arq_logs = "spec.LOG";
        mv.nglambda = static_cast<int>(flux.size());
        mv.grlambda.assign(flux.size(), 0.0);
        for (int i = 1; i <= mv.nglambda; ++i) mv.grlambda(i) = 4000.0 + i;
        mv.grfluxes = Vec1<double>(flux);
        mv.grerrors = Vec1<double>(err);
        mv.grmasked.assign(flux.size(), 0.0);
        mv.llownorm = 4001.0;
        mv.luppnorm = 4006.0;
        mv.iskeepon = 1;
    };
    // The usable fluxes 1, 2, 3, 4, 6 (the window is the whole grid) give
    // the level sqrt(3.7); the 1e-9 and the 5000 are replaced, the flagged
    // 0 keeps its 0.
    grid({1, 2, 3, 4, 5, 6}, {1e-9, 0.5, 5000.0, 1.0, 0.0, 2.0});
    std::vector<bool> flagged(7, false);
    flagged[5] = true;
    EXPECT_TRUE(uniform_errors(flagged));
    const double level = std::sqrt(3.7);
    const std::vector<double> errors{level, 0.5, level, 1.0, 0.0, 2.0}, codes{10, 0, 10, 0, 0, 0};
    for (int i = 1; i <= 6; ++i) {
        EXPECT_NEAR(mv.grerrors(i), errors[static_cast<std::size_t>(i - 1)], 1e-12) << i;
        EXPECT_EQ(mv.grmasked(i), codes[static_cast<std::size_t>(i - 1)]) << i;
    }
    EXPECT_EQ(mv.iskeepon, 1);
    EXPECT_EQ(mv.llownorm, 4001.0);
    EXPECT_EQ(mv.luppnorm, 4006.0);

    spit("spec.LOG", "earlier line\n");
    grid({1, 1, 1, 1, 1, 1}, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1});
    EXPECT_FALSE(uniform_errors({}));
    EXPECT_EQ(mv.iskeepon, 0);
    EXPECT_EQ(mv.grerrors(1), 0.1);
    EXPECT_EQ(slurp("spec.LOG").rfind("earlier line\n"
                                      "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                                      "    [MainVESKv.1] No uniform error level @\n"
                                      "    VESK - ",
                                      0),
              0u);
}

// ---- On the test galaxies -------------------------------------------------

class TestGalaxies : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data_ = new TempDir;
        const std::string cmd = std::string("'") + VESK_MAKE_TESTDATA + "' '" + data_->path() + "' > /dev/null 2>&1";
        made_ = std::system(cmd.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(made_) << "the test-data tool failed"; }
    static std::string spectra() { return data_->path() + "/spectra/"; }
    // A base list that cannot be read: the loop stops each spectrum at the
    // base library, after its preparation and line fit, and leaves the
    // prepared spectrum in the run state.
    static std::string unreadable_base() {
        spit("unreadable_base.txt", "x\n");
        return "unreadable_base.txt";
    }
    // The spectrum came through its preparation: the loop dropped it at the base library.
    static bool prepared() {
        return mv.iskeepon == 0 && slurp(mv.arqglogs).find("spectrum dropped at step f: " + mv.arq_gals) !=
                                       std::string::npos;
    }

    static double truth_cz(const std::string& galaxy) {
        std::istringstream in(slurp(spectra() + galaxy + ".truth.txt"));
        std::string key;
        double value = 0.0;
        while (in >> key) {
            if (key == "redshift" && in >> value) return value * kSpeedOfLight;
        }
        return -1.0;
    }

    // The observed spectrum read as the loop reads it.
    static void read_spectrum(const std::string& file) {
        reset_run_state();
        mv.fcomment = "[MainVESKv.1]";
        mv.arq_logs = "spec.LOG";
        for (Vec1<double>* a : {&mv.g_lambda, &mv.g_fluxes, &mv.g_errors, &mv.g_masked})
            a->assign(static_cast<std::size_t>(kMaxObserved), 0.0);
        int npoints = 0;
        const std::string path = spectra() + file;
        if (file.ends_with("_image.fits"))
            Read_1DSpec(path, mv.g_lambda, mv.g_fluxes, mv.g_errors, mv.g_masked, npoints, 1, 1, mv.iskeepon, 0);
        else if (file.ends_with("_table.fits"))
            ReadFITStab(path, mv.g_lambda, mv.g_fluxes, mv.g_errors, mv.g_masked, npoints, 1, 1, mv.iskeepon, 0);
        else
            Read_OBSpec(mv.g_lambda, mv.g_fluxes, mv.g_errors, mv.g_masked, path, mv.arq_logs, mv.iserroon,
                        mv.isflagon, mv.iskeepon, 0);
        mv.n_lambda = count_positive(mv.g_lambda);
        usable_range(mv.g_lambda, mv.g_fluxes, mv.g_errors, mv.g_masked, mv.n_lambda, mv.lamb_min, mv.lamb_max);
        compact_observed(mv.g_lambda, mv.g_fluxes, mv.g_errors, mv.g_masked);
        mv.n_lambda = mv.g_lambda.size();
        mv.resolved = resolution_from_sampling(mv.g_lambda, mv.n_lambda);
    }

    // The redshift of the spectrum read, searched over 0 .. 30,000 km/s in
    // steps of 10, without its page.
    static RedshiftSearch search_wide() {
        mv.vel_zmin = 0.0;
        mv.vel_zmax = 30000.0;
        mv.delta__v = 10.0;
        mv.red_plot = 0;
        RedshiftSearch detail;
        measure_redshift(&detail);
        return detail;
    }

    // The loop over one spectrum as the program runs it; the working
    // spectrum stays in the run state afterwards.
    static std::string run_loop(std::vector<std::string> args) {
        reset_run_state();
        mv.fversion = "v.1";
        mv.fcomment = "[MainVESKv.1]";
        testing::internal::CaptureStdout();
        int ended = -1;
        try {
            shellscript(args);
            build_model_grid();
            allocate_grid_arrays();
            loop_over_spectra();
        } catch (const RunEnded& e) {
            ended = e.status;
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ended, -1) << "the run ended:\n" << out;
        return out;
    }

    // Copies a test spectrum into the working directory.
    static void take(const std::string& file) { spit(file, slurp(spectra() + file)); }

    // Sets the value of a line of the run configuration.
    static void set_config(const std::string& key, const std::string& value) {
        std::string conf = slurp("VESK.config");
        const std::size_t at = conf.find("#    [" + key + "]");
        ASSERT_NE(at, std::string::npos) << key;
        const std::size_t start = conf.rfind('\n', at) + 1;
        conf.replace(start, value.size(), value);
        spit("VESK.config", conf);
    }

    // Copies a test spectrum into the working directory, where a first run
    // writes the default configuration; later runs there treat it again.
    static void take_configured(const std::string& spec) {
        take(spec);
        run_loop({"-i", spec, "-b", unreadable_base()});
        set_config("IsSkipOn", "0");
    }

    static TempDir* data_;
    static bool made_;
};
TempDir* TestGalaxies::data_ = nullptr;
bool TestGalaxies::made_ = false;

TEST_F(TestGalaxies, RedshiftInAllThreeFormats) {
    TempDir work;
    std::ostringstream report;
    for (const std::string galaxy : {"star_forming", "old_red", "post_starburst"}) {
        const double truth = truth_cz(galaxy);
        ASSERT_GT(truth, 0.0) << galaxy;
        for (const std::string suffix : {".txt", "_image.fits", "_table.fits"}) {
            read_spectrum(galaxy + suffix);
            ASSERT_EQ(mv.iskeepon, 1) << galaxy + suffix;
            const RedshiftSearch detail = search_wide();
            const double cz = mv.z_output * kSpeedOfLight;
            EXPECT_EQ(mv.iskeepon, 1) << galaxy + suffix;
            EXPECT_EQ(detail.nvel_pts, 3001);
            EXPECT_EQ(mv.delta__v, 10.0);
            EXPECT_TRUE(std::isfinite(cz) && std::isfinite(mv.z_errors)) << galaxy + suffix;
            // The kind of each galaxy and its redshift, decided.
            const int kind = galaxy == "star_forming" ? 1 : (galaxy == "old_red" ? 0 : -1);
            EXPECT_EQ(detail.emission, kind) << galaxy + suffix;
            EXPECT_NEAR(cz, truth, kind == 1 ? 15.0 : 30.0) << galaxy + suffix;
            EXPECT_FALSE(detail.uncertain) << galaxy + suffix;
            EXPECT_EQ(mv.emission, std::max(detail.emission, 0));
            report << galaxy + suffix << ": flag " << detail.emission << ", cz " << cz << " km/s (truth " << truth
                   << ", uniform copy " << (suffix == "_table.fits" ? "yes" : "no") << ")\n";
        }
    }
    std::cout << report.str();
}

// The galaxies of the test data with emission lines keep the kind and the
// redshift the search gave them before it learnt to find absorption-line
// galaxies (their emission correlation is the same; within 1 km/s), in the
// text table, at S/N 30 and 50.
TEST_F(TestGalaxies, EmissionLineGalaxiesKeepTheirRedshift) {
    TempDir work;
    const struct {
        const char* file;
        double cz;
    } cases[] = {
        {"spectra/star_forming.txt", 5999.03},     {"recovery/cal02_sn30.txt", 8987.381},
        {"recovery/cal02_sn50.txt", 8987.521},     {"recovery/cal03_sn30.txt", 20995.363},
        {"recovery/cal03_sn50.txt", 20997.440},    {"recovery/cal05_sn30.txt", 4494.625},
        {"recovery/cal05_sn50.txt", 4494.056},     {"recovery/cal06_sn30.txt", 26963.631},
        {"recovery/cal06_sn50.txt", 26964.479},    {"recovery/cal07_sn30.txt", 11989.303},
        {"recovery/cal07_sn50.txt", 11989.318},
    };
    for (const auto& c : cases) {
        read_spectrum("../" + std::string(c.file));
        const RedshiftSearch detail = search_wide();
        EXPECT_EQ(detail.emission, 1) << c.file;
        EXPECT_NEAR(mv.z_output * kSpeedOfLight, c.cz, 1.0) << c.file;
        EXPECT_FALSE(detail.uncertain) << c.file;
    }
}

// The whole preparation of the star-forming galaxy in the loop.
TEST_F(TestGalaxies, StarFormingSpectrumReadyForTheFit) {
    TempDir work;
    const std::string spec = "star_forming.txt";
    take_configured(spec);
    const double z = truth_cz("star_forming") / kSpeedOfLight;
    run_loop({"-i", spec, "-b", unreadable_base(), "-z", "0", "30000", "10"});
    ASSERT_TRUE(prepared());
    const int n = mv.nglambda;
    auto pixel = [&](double lambda) { return static_cast<int>(std::lround((lambda - mv.grlambda(1)) / mv.olsyndel)) + 1; };

    // Rest frame: the Hα peak.
    int peak = pixel(6500.0);
    for (int i = pixel(6500.0); i <= pixel(6620.0); ++i)
        if (mv.grfluxes(i) > mv.grfluxes(peak)) peak = i;
    EXPECT_NEAR(mv.grlambda(peak), 6562.8, 1.0);

    // The normalisation flux against the noiseless model at 4020 Å at rest.
    std::istringstream model(slurp(spectra() + "star_forming.model.txt"));
    std::string line;
    double l0 = 0, f0 = 0, l1 = 0, f1 = 0, target = 4020.0 * (1.0 + z), expected = -1.0;
    while (std::getline(model, line)) {
        if (line.starts_with('#')) continue;
        std::istringstream s(line);
        s >> l1 >> f1;
        if (l0 > 0.0 && l0 <= target && target <= l1) expected = f0 + (f1 - f0) * (target - l0) / (l1 - l0);
        l0 = l1;
        f0 = f1;
    }
    ASSERT_GT(expected, 0.0);
    EXPECT_NEAR(mv.galsnorm, expected, 0.1 * expected);

    // The emission lines are masked. At the ends of the data the
    // pseudo-continuum is 0 over a chunk width (about 108 Å with 50 chunks),
    // so those pixels are unusable (code 1) before the end and cushion codes
    // could mark them.
    for (double line_at : {4861.3, 5006.8, 6562.8, 6583.5}) EXPECT_EQ(mv.grmasked(pixel(line_at)), 5.0) << line_at;
    EXPECT_EQ(mv.grmasked(pixel(3700.0 / (1.0 + z) + 5.0)), 1.0);
    EXPECT_EQ(mv.grmasked(pixel(9199.0 / (1.0 + z) - 30.0)), 1.0);

    // No array holds a value that is not a number.
    for (const Vec1<double>* a : {&mv.grfluxes, &mv.grerrors, &mv.goerrors, &mv.g1errors, &mv.grsmooth,
                                  &mv.grweight, &mv.grmasked, &mv.gomasked, &mv.red_term})
        for (int i = 1; i <= n; ++i) ASSERT_TRUE(std::isfinite((*a)(i))) << i;

    // With the finest chunks (500) the chunk width falls below the end and
    // cushion bands where the data are short enough. With the grid ending
    // inside the data the end step marks the blue end of the data (those
    // pixels then fall in a fixed window of the emission-line mask, code 5).
    set_config("N_chunks", "500 ");
    const std::string out =
        run_loop({"-i", spec, "-b", unreadable_base(), "-z", "0", "30000", "10", "-s", "3000", "7500", "1", "-v", "9"});
    ASSERT_TRUE(prepared());
    const std::size_t step4 = out.find("    ... MaskFlag: 4\n");
    ASSERT_NE(step4, std::string::npos);
    const std::string label = "    ... count_a : ";
    const std::size_t count4 = out.find(label, step4);
    ASSERT_NE(count4, std::string::npos);
    EXPECT_GT(std::atoi(out.c_str() + count4 + label.size()), 0) << out.substr(step4, 200);

    // A grid inside the data: code 6 over the 30 Å cushion at both ends.
    run_loop({"-i", spec, "-b", unreadable_base(), "-z", "0", "30000", "10", "-s", "3900", "8750", "1"});
    ASSERT_TRUE(prepared());
    EXPECT_NEAR(mv.dcushion, 30.0, 0.05);
    for (double at : {mv.grlambda(1) + 12.0, mv.grlambda(1) + 29.0, mv.grlambda(mv.nglambda) - 12.0,
                      mv.grlambda(mv.nglambda) - 29.0}) {
        EXPECT_EQ(mv.grmasked(pixel(at)), 6.0) << at;
        EXPECT_EQ(mv.grfluxes(pixel(at)), 0.0) << at;
    }
}

// A stretch the user flagged, with flags read and masking on, keeps error 0
// and is unusable, with the furnished errors and without them.
TEST_F(TestGalaxies, FlaggedPixelsNeverEnterTheFit) {
    TempDir work;
    take_configured("star_forming.txt");
    set_config("IsMaskOn", "1");
    set_config("IsFlagOn", "1");

    // The same spectrum without errors (the column is 0).
    std::istringstream in(slurp(spectra() + "star_forming.txt"));
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with('#')) continue;
        std::istringstream s(line);
        std::string l, f, e, flag;
        s >> l >> f >> e >> flag;
        out << l << " " << f << " 0.0 " << flag << "\n";
    }
    spit("noerrors.txt", out.str());

    const double z = truth_cz("star_forming") / kSpeedOfLight;
    for (const std::string spec : {"star_forming.txt", "noerrors.txt"}) {
        run_loop({"-i", spec, "-b", unreadable_base(), "-z", "0", "30000", "10"});
        ASSERT_TRUE(prepared()) << spec;
        EXPECT_EQ(mv.ismaskon, 1);
        int flagged = 0;
        for (int i = 1; i <= mv.nglambda; ++i) {
            const double observed = mv.grlambda(i) * (1.0 + z);
            if (observed < 5571.0 || observed > 5584.0) continue;
            ++flagged;
            // Unusable when the masking steps start (the emission-line mask
            // may then take the residual spike for a line: code 5).
            EXPECT_EQ(mv.gomasked(i), 1.0) << spec << " " << mv.grlambda(i);
            EXPECT_EQ(mv.grerrors(i), 0.0) << spec << " " << mv.grlambda(i);
            EXPECT_NE(mv.grmasked(i), 0.0);
            EXPECT_NE(mv.grmasked(i), 10.0);
        }
        EXPECT_GE(flagged, 10);
    }
}

// Survey tables carry lost pixels as flux 0 and inverse variance 0. A
// stretch of them over the normalisation window leaves the window without
// data: the noise level is then measured on the whole spectrum, and the
// spectrum goes on to the fit. (Rebinned, such a stretch holds rounding
// residues of about 1e-14 instead of exact zeros; taken for data, they set a
// noise level that turned every error into a negligible one.)
TEST_F(TestGalaxies, LostPixelsOverTheNormalisationWindow) {
    TempDir work;
    const std::string spec = "star_forming_table.fits";
    take_configured(spec);
    const double z = truth_cz("star_forming") / kSpeedOfLight;
    fitsfile* f = nullptr;
    int st = 0, hdutype = 0;
    long nrows = 0;
    ffdkopn(&f, spec.c_str(), READWRITE, &st);
    ffmrhd(f, 1, &hdutype, &st);
    ffgnrw(f, &nrows, &st);
    std::vector<float> loglam(static_cast<std::size_t>(nrows));
    ffgcve(f, 2, 1, 1, nrows, 0.0f, loglam.data(), nullptr, &st);
    float zero = 0.0f;
    int lost = 0;
    for (long j = 1; j <= nrows; ++j) {
        const double rest = std::pow(10.0, loglam[static_cast<std::size_t>(j - 1)]) / (1.0 + z);
        if (rest < 3960.0 || rest > 4080.0) continue;
        ffpcle(f, 1, j, 1, 1, &zero, &st);
        ffpcle(f, 3, j, 1, 1, &zero, &st);
        ++lost;
    }
    ffclos(f, &st);
    ASSERT_EQ(st, 0);
    ASSERT_GT(lost, 100);

    run_loop({"-i", spec, "-b", unreadable_base(), "-z", "0", "30000", "10"});
    EXPECT_TRUE(prepared()) << slurp(mv.arq_logs);
    // The furnished errors stand: the fit gets the pixels with data.
    int usable = 0;
    for (int i = 1; i <= mv.nglambda; ++i) usable += mv.grerrors(i) > 0.0 ? 1 : 0;
    EXPECT_GT(usable, 4000);
}

// Errors that are all removed before the rebinning: the spectrum is given
// up with a block in its log, nothing is divided by a missing level, and the
// shared normalisation window stays as configured.
TEST_F(TestGalaxies, EveryErrorClipped) {
    TempDir work;
    take_configured("star_forming.txt");
    std::string t;
    for (int i = 0; i <= 2000; ++i) t += std::to_string(4000 + 2 * i) + " 1.0 200000.0\n";
    spit("hugeerrors.txt", t);
    const std::string out = run_loop({"-i", "hugeerrors.txt", "-b", unreadable_base()});
    EXPECT_EQ(mv.iskeepon, 0);
    EXPECT_EQ(mv.iserroon, 0);
    EXPECT_EQ(mv.llownorm, 4000.0);
    EXPECT_EQ(mv.luppnorm, 4040.0);
    EXPECT_EQ(out.find("i) Processing reddening law"), std::string::npos);
    const std::string log = slurp("hugeerrors.txt.VESK.LOG");
    // (A spectrum without any feature has its redshift said to be uncertain first.)
    EXPECT_NE(log.find("    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                       "    [MainVESKv.1] All errors clipped @@@@@\n"
                       "    VESK - "), std::string::npos)
        << log;
}

// Each spectrum draws from a stream set by its own place in the list: the
// line fit of the second spectrum gives the same numbers whatever the first
// one was and however many numbers its line fit drew.
TEST_F(TestGalaxies, SecondSpectrumDrawsTheSameAfterAnyFirst) {
    TempDir work;
    // A continuum with lines of a given strength (none for 0), 4000-5300 Å.
    auto spectrum = [](const std::string& name, double lines, int noise_seed) {
        std::ostringstream s;
        unsigned state = static_cast<unsigned>(noise_seed);
        for (int i = 0; i <= 650; ++i) {
            const double l = 4000.0 + 2.0 * i;
            double f = 1.0 + 0.0001 * (l - 4000.0);
            for (double c : {4101.7, 4340.5, 4861.3, 5006.8})
                f += lines * std::exp(-0.5 * std::pow((l - c) / 2.5, 2));
            state = state * 1103515245u + 12345u;
            f += 0.02 * ((state >> 8) % 1000 / 1000.0 - 0.5);
            s << l << " " << f << " 0.01\n";
        }
        spit(name, s.str());
    };
    spectrum("a.txt", 0.0, 1);
    spectrum("c.txt", 3.0, 2);
    spectrum("b.txt", 1.5, 3);
    spit("one.txt", "2\na.txt\nb.txt\n");
    spit("two.txt", "2\nc.txt\nb.txt\n");
    run_loop({"-i", "a.txt", "-b", unreadable_base()});  // the configuration files
    std::vector<Vec1<double>> fits;
    for (const char* list : {"one.txt", "two.txt"}) {
        for (const char* name : {"a.txt.VESK.ascii", "b.txt.VESK.ascii", "c.txt.VESK.ascii"}) std::remove(name);
        run_loop({"-l", list, "-b", unreadable_base()});
        ASSERT_TRUE(prepared()) << list;
        ASSERT_EQ(mv.arq_gals, "b.txt");
        fits.push_back(mv.paramfit);
    }
    ASSERT_EQ(fits[0].size(), fits[1].size());
    for (int k = 1; k <= fits[0].size(); ++k) ASSERT_EQ(fits[0](k), fits[1](k)) << k;
}

}  // namespace
}  // namespace vesk
