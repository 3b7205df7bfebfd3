#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "common/platform.h"
#include "fit_fixture.h"
#include "synthesis/fit_driver.h"
#include "testkit.h"

namespace vesk {
namespace {

using namespace testing_fit;

// The test library, written once per test program.
const FullLibrary& library() {
    static const FullLibrary lib = [] {
        const std::string dir =
            (std::filesystem::temp_directory_path() / ("vesk-fit-driver-" + std::to_string(::getpid()))).string();
        const int status = std::system((std::string(VESK_MAKE_TESTDATA) + " " + dir + " > /dev/null").c_str());
        FullLibrary f = status == 0 ? read_full_library(dir + "/base") : FullLibrary{};
        std::filesystem::remove_all(dir);
        return f;
    }();
    return lib;
}

// Intermediate and old populations of three metallicities.
std::vector<std::pair<int, double>> three_populations(const Library& lib) {
    return {{find_spectrum(lib, 3e8, 0.008), 0.25},
            {find_spectrum(lib, 3e9, 0.02), 0.35},
            {find_spectrum(lib, 1.3e10, 0.05), 0.4}};
}

// The short fit range of the quick cases: 4200 .. 5100 Å, normalised at 4800 Å.
FitOptions short_range() {
    FitOptions o;
    o.lo = 4200.0;
    o.hi = 5100.0;
    o.lbd_norm = 4800.0;
    return o;
}

GalaxyMix three_population_galaxy() {
    GalaxyMix g;
    g.mix = three_populations(library().lib);
    return g;
}

std::vector<int> every(int step) {
    std::vector<int> picks;
    for (int j = 1; j <= 40; j += step) picks.push_back(j);
    return picks;
}

// A run state after the steps before the fit, for galaxy g, in the first
// spectrum of a run; the line fit before the fit found the electron
// temperature and density te, ne (the base's nebular continuum is made
// for them).
std::unique_ptr<modvariabletype> prepared(const FitOptions& o, const std::vector<int>& picks, const GalaxyMix& g,
                                          Truth* truth = nullptr, double te = 10000.0, double ne = 100.0) {
    auto s = std::make_unique<modvariabletype>();
    configure(*s, o);
    s->telectro = te;
    s->delectro = ne;
    testing::internal::CaptureStdout();  // the nebular continuum's control line
    load_base(*s, library(), picks, o);
    testing::internal::GetCapturedStdout();
    const Truth t = observe(*s, library().lib, g);
    if (truth) *truth = t;
    return s;
}

// The fit of the spectrum in s as the loop makes it: the generator seeded
// for the spectrum first. Returns what it printed.
std::string fit(modvariabletype& s, int seed_pop) {
    s.seed_pop = seed_pop;
    seed_as_loop(seed_pop);
    testing::internal::CaptureStdout();
    VESKFitting(s);
    return testing::internal::GetCapturedStdout();
}

TEST(FitDriverRun, RecoversAMixedGalaxy) {
    testkit::TempDir dir;  // the nebular continuum writes its tables where it runs
    ASSERT_EQ(library().lib.flux.size(), 40u);
    // An old, dusty galaxy at S/N 100, fitted over 3600 .. 6400 Å with
    // learning on, NP 7 and the default cycles (800 generations): with
    // shorter cycles the search can stop short of the minimum, which the
    // narrow lines of the library make sharp in sigma.
    FitOptions o;
    o.lo = 3600.0;
    o.hi = 6400.0;
    o.nindivid = 7;
    o.maxitera = 800;
    GalaxyMix g;
    const Library& lib = library().lib;
    g.mix = {{find_spectrum(lib, 1e9, 0.05), 0.3},
             {find_spectrum(lib, 7e9, 0.02), 0.3},
             {find_spectrum(lib, 1.3e10, 0.008), 0.4}};
    g.av = 1.0;
    g.sigma = 250.0;
    g.sn = 100.0;
    Truth t;
    auto sp = prepared(o, every(1), g, &t);
    modvariabletype& s = *sp;
    const Mat1<double> base = s.s_fluxes;
    fit(s, 1000);
    ASSERT_EQ(s.iskeepon, 1);
    EXPECT_NEAR(fitted_log_age(s), t.log_age, 0.1);
    EXPECT_NEAR(fitted_av(s), t.av, 0.05);
    EXPECT_NEAR(fitted_sigma(s), t.sigma, 10.0);

    // Two first-phase loops and six clipping loops.
    EXPECT_EQ(s.seed_pop, 1000 + 800);
    EXPECT_EQ(s.numparam, 40 + 7);
    // Stellar weights normalised; a spectrum the second pass did not keep
    // is 0 in the best vector and in every member of the population.
    std::vector<bool> kept(41, false);
    for (int j = 1; j <= s.numfinal; ++j) kept[static_cast<std::size_t>(s.indexnew(j))] = true;
    double sum = 0.0;
    for (int j = 1; j <= 40; ++j) {
        sum += s.exploded(j + 1);
        if (kept[static_cast<std::size_t>(j)]) continue;
        EXPECT_EQ(s.exploded(j + 1), 0.0) << j;
        for (int i = 1; i <= s.nindivid; ++i) ASSERT_EQ(s.popx_now(i, j + 1), 0.0) << j;
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    // The base is held divided by its flux at lbd_norm.
    EXPECT_EQ(s.isbasdiv, 1);
    for (int j = 1; j <= 40; j += 13)
        EXPECT_NEAR(s.s_fluxes(500, j) * s.fluxnorm(j), base(500, j), 1e-12 * base(500, j));
    // The model fits the spectrum.
    double chi2 = 0.0;
    int used = 0;
    for (int k = 1; k <= s.nglambda; ++k)
        if (s.grmasked(k) == 0.0 && s.grerrors(k) > 0.0) {
            chi2 += std::pow((s.grfluxes(k) - s.synthesy(k)) / s.grerrors(k), 2);
            ++used;
        }
    EXPECT_LT(chi2 / used, 1.3);
}

// Learning on and off: the fit of a spectrum is the same whether it is the
// first of the run or follows another spectrum's fit and other draws.
class FitDriverAlone : public testing::TestWithParam<int> {};

TEST_P(FitDriverAlone, ResultDependsOnTheSpectrumAlone) {
    testkit::TempDir dir;  // the nebular continuum writes its tables where it runs
    FitOptions o = short_range();
    o.isnebcon = 1;
    o.ai_learn = GetParam();
    const std::vector<int> picks = every(5);
    const GalaxyMix a = three_population_galaxy();
    GalaxyMix b;
    b.mix = {{find_spectrum(library().lib, 1e8, 0.02), 0.6}, {find_spectrum(library().lib, 7e9, 0.004), 0.4}};
    b.av = 1.2;
    b.noise_seed = 7;

    // The two spectra's own electron temperatures and densities (from the
    // line fit before the fit) differ, so their nebular continua differ.
    auto alone = prepared(o, picks, a, nullptr, 12000.0, 300.0);
    const std::string report = fit(*alone, 5000);
    ASSERT_EQ(alone->iskeepon, 1);

    auto after = prepared(o, picks, b, nullptr, 8000.0, 50.0);
    fit(*after, 4999);
    ASSERT_EQ(after->iskeepon, 1);
    for (int k = 0; k < 77; ++k) platform::random_number();
    observe(*after, library().lib, a);
    no_lines(*after);
    after->telectro = 12000.0;
    after->delectro = 300.0;
    const std::string again = fit(*after, 5000);
    ASSERT_EQ(after->iskeepon, 1);
    EXPECT_EQ(report, again);

    for (int k = 1; k <= alone->exploded.size(); ++k) ASSERT_EQ(alone->exploded(k), after->exploded(k)) << k;
    ASSERT_EQ(alone->popx_now.rows(), after->popx_now.rows());
    ASSERT_EQ(alone->popx_now.cols(), after->popx_now.cols());
    for (int i = 1; i <= alone->popx_now.rows(); ++i)
        for (int k = 1; k <= alone->popx_now.cols(); ++k) ASSERT_EQ(alone->popx_now(i, k), after->popx_now(i, k));
    for (int k = 1; k <= alone->nglambda; ++k) ASSERT_EQ(alone->synthesy(k), after->synthesy(k)) << k;
    // The seed advances by 100 for every optimiser run: two first-phase
    // loops with learning on, then six clipping loops.
    EXPECT_EQ(alone->seed_pop, 5000 + (GetParam() == 1 ? 800 : 600));
}

INSTANTIATE_TEST_SUITE_P(Learning, FitDriverAlone, testing::Values(1, 0));

// Learning off: the first optimiser run of the spectrum starts afresh.
TEST(FitDriverRun, LearningOffStartsAfresh) {
    testkit::TempDir dir;  // the nebular continuum writes its tables where it runs
    FitOptions o = short_range();
    o.ai_learn = 0;
    const GalaxyMix g = three_population_galaxy();
    auto s = prepared(o, every(5), g);
    s->verbose5 = 1;
    const std::string out = fit(*s, 300);
    ASSERT_EQ(s->iskeepon, 1);
    std::vector<std::string> lives;
    for (std::size_t at = out.find("... ScndLife: "); at != std::string::npos; at = out.find("... ScndLife: ", at + 1))
        lives.push_back(out.substr(at + 14, 1));
    EXPECT_EQ(lives, (std::vector<std::string>{"0", "1", "1", "1", "1", "1"}));
}

// Every switch on: nebular continuum from the photons with its Balmer
// penalty, power law, filling factor; six first-phase loops.
TEST(FitDriverRun, EverySwitchOn) {
    testkit::TempDir dir;  // the nebular continuum writes its tables where it runs
    FitOptions o = short_range();
    o.isnebcon = o.isnebcpl = o.isleakon = 1;
    o.self_con = 2;
    o.numloops = 6;
    const GalaxyMix g = three_population_galaxy();
    auto sp = prepared(o, every(5), g);
    modvariabletype& s = *sp;
    const int B = s.num_base;
    ASSERT_EQ(B, 8 + 2);
    fit(s, 100);
    ASSERT_EQ(s.iskeepon, 1);
    EXPECT_EQ(s.seed_pop, 100 + 1200);
    EXPECT_EQ(s.numparam, B + 1 + 1 + 6 + 1);
    // Power-law weight and index, extinctions, kinematics and filling factor within their bounds.
    const double x_pl = s.exploded(B + 1), alpha = s.exploded(B + 2), av = s.exploded(B + 3);
    EXPECT_GE(x_pl, 0.0);
    EXPECT_LE(x_pl, 1.0);
    EXPECT_GE(alpha, 0.5);
    EXPECT_LE(alpha, 4.0);
    EXPECT_GE(av, -0.5);
    EXPECT_LE(av, 6.0);
    EXPECT_GE(s.exploded(B + 6), 0.0);
    EXPECT_LE(s.exploded(B + 6), 500.0);
    EXPECT_EQ(s.exploded(B + 6), s.exploded(B + 8));
    EXPECT_GE(s.exploded(B + 9), 0.0);
    EXPECT_LE(s.exploded(B + 9), 1.0);
    for (int k = B + 10; k <= s.exploded.size(); ++k) ASSERT_EQ(s.exploded(k), 0.0) << k;
    // The nebular column is this spectrum's, divided by its flux at lbd_norm;
    // the power-law slot is left alone.
    const int lb = static_cast<int>(std::lround(o.lbd_norm - s.grlambda(1))) + 1;
    ASSERT_EQ(s.grlambda(lb), o.lbd_norm);
    EXPECT_NEAR(s.s_fluxes(lb, B - 1), 1.0, 1e-12);
    EXPECT_GT(s.fluxnorm(B - 1), 0.0);
    for (int k = 1; k <= s.nglambda; ++k) ASSERT_EQ(s.s_fluxes(k, B), 0.0);
}

TEST(FitDriverRun, NoUsablePointDropsTheSpectrum) {
    testkit::TempDir dir;  // the nebular continuum writes its tables where it runs
    FitOptions o = short_range();
    const GalaxyMix g = three_population_galaxy();
    auto s = prepared(o, every(5), g);
    for (int k = 1; k <= s->nglambda; ++k) s->grmasked(k) = 8.0;
    const std::string out = fit(*s, 300);
    EXPECT_EQ(s->iskeepon, 0);
    EXPECT_EQ(out,
              "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [VESKFitting] no usable point to fit @\n"
              "    [VESKFitting] spectrum not fitted @@@@\n");
    EXPECT_EQ(s->seed_pop, 300);
}

// A fit needs more usable points than it has free parameters, by a tenth
// of them and by at least 10: a spectrum left with fewer after masking is
// dropped before the first optimiser run, the message naming both counts.
TEST(FitDriverRun, TooFewPointsForTheParametersDropTheSpectrum) {
    struct Margin {
        int parameters, points;
    };
    for (const Margin m : {Margin{0, 10}, Margin{48, 58}, Margin{100, 110}, Margin{101, 112}, Margin{360, 396}})
        EXPECT_EQ(points_for_parameters(m.parameters), m.points) << m.parameters;

    testkit::TempDir dir;
    FitOptions o = short_range();
    const GalaxyMix g = three_population_galaxy();
    auto s = prepared(o, every(5), g);
    // Thirty points left in the middle of the range, fewer than the fit's parameters.
    const int middle = s->nglambda / 2;
    for (int k = 1; k <= s->nglambda; ++k)
        if (k < middle || k >= middle + 30) s->grmasked(k) = 8.0;
    const std::string out = fit(*s, 300);
    EXPECT_EQ(s->iskeepon, 0);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m,
                                  std::regex("    \\[VESKFitting\\] too few points to fit @@\n"
                                             "    \\.\\.\\. ([0-9]+) usable points after masking for ([0-9]+) "
                                             "free parameters\n    \\.\\.\\. at least ([0-9]+) points needed\n")))
        << out;
    const int usable = std::stoi(m[1]), parameters = std::stoi(m[2]);
    EXPECT_EQ(parameters, s->numparam);
    EXPECT_LE(usable, 30);
    EXPECT_EQ(std::stoi(m[3]), points_for_parameters(parameters));
    EXPECT_EQ(s->seed_pop, 300);  // no optimiser run
}

TEST(FitDriverRun, ArraysShorterThanTheirCounts) {
    testkit::TempDir dir;  // the nebular continuum writes its tables where it runs
    FitOptions o = short_range();
    const GalaxyMix g = three_population_galaxy();
    const std::vector<std::function<void(modvariabletype&)>> spoil = {
        [](modvariabletype& s) { s.s_fluxes.resize(static_cast<std::size_t>(s.nglambda), 3, 1.0); },
        [](modvariabletype& s) { s.grerrors.resize(10); },
        [](modvariabletype& s) { s.scluster.resize(5, static_cast<std::size_t>(s.ncluster), 1.0); },
        [](modvariabletype& s) { s.qlbdline.resize(2); },
    };
    for (std::size_t i = 0; i < spoil.size(); ++i) {
        auto s = prepared(o, every(5), g);
        spoil[i](*s);
        const std::string out = fit(*s, 300);
        EXPECT_EQ(s->iskeepon, 0) << i;
        EXPECT_EQ(out,
                  "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [VESKFitting] arrays too small @@@@@@@\n"
                  "    [VESKFitting] counts and arrays differ\n")
            << i;
    }
}

}  // namespace
}  // namespace vesk
