#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "numeric/smoothing.h"
#include "synth_problem.h"
#include "testkit.h"

namespace vesk {
namespace {

using testing_synth::Outcome;
using testing_synth::Problem;
using testing_synth::Settings;

using testing_synth::Library;

Library test_library(const std::string& dir) { return testing_synth::read_library(dir + "/base"); }

// A galaxy on a model grid of 1 Å steps from 3000 to 9500 Å, mixed from library spectra with the given light fractions at
// 4020 Å, reddened, broadened and made noisy; the library normalised at
// 4020 Å is the base of the fit.
struct Galaxy {
    Problem p;
    double log_age = 0.0;
};

Galaxy make_galaxy(const Library& lib, const std::vector<std::pair<int, double>>& mix, double av, double v,
                   double sigma, double sn, std::uint64_t seed) {
    Galaxy g;
    Problem& p = g.p;
    // The library's points are 2 Å apart here; the model grid takes 1 Å
    // steps, the library interpolated linearly between its points.
    std::size_t first = 0;
    while (lib.lambda[first] < 3000.0) ++first;
    std::size_t inorm = first;
    while (lib.lambda[inorm] < 4020.0) ++inorm;
    p.n = 6501;
    p.N = static_cast<int>(lib.flux.size());
    p.lbd_norm = 4020.0;
    p.qlbdnorm = testing_synth::ccm_q(p.lbd_norm);
    p.lambda.assign(static_cast<std::size_t>(p.n), 0.0);
    p.red_term.assign(static_cast<std::size_t>(p.n), 0.0);
    p.base.resize(static_cast<std::size_t>(p.n), static_cast<std::size_t>(p.N));
    p.fluxnorm.assign(static_cast<std::size_t>(p.N), 1.0);
    p.qhc.assign(static_cast<std::size_t>(p.N), 0.0);
    for (int k = 1; k <= p.n; ++k) {
        p.lambda(k) = 3000.0 + (k - 1);
        p.red_term(k) = -0.4 * (testing_synth::ccm_q(p.lambda(k)) - p.qlbdnorm);
    }
    for (int j = 1; j <= p.N; ++j) {
        const auto& f = lib.flux[static_cast<std::size_t>(j - 1)];
        for (int k = 1; k <= p.n; ++k) {
            const std::size_t i = first + static_cast<std::size_t>((k - 1) / 2);
            const double v = (k - 1) % 2 == 0 ? f[i] : 0.5 * (f[i] + f[i + 1]);
            p.base(k, j) = v / f[inorm];
        }
    }
    std::vector<double> mixed(static_cast<std::size_t>(p.n), 0.0), smooth(static_cast<std::size_t>(p.n), 0.0);
    for (const auto& [j, light] : mix) {
        for (int k = 1; k <= p.n; ++k) mixed[static_cast<std::size_t>(k - 1)] += light * p.base(k, j);
        g.log_age += light * std::log10(lib.age[static_cast<std::size_t>(j - 1)]);
    }
    for (int k = 1; k <= p.n; ++k) mixed[static_cast<std::size_t>(k - 1)] *= std::pow(10.0, av * p.red_term(k));
    const std::vector<double> sig(static_cast<std::size_t>(p.n), sigma);
    LOSVDSmooth(p.lambda.span(), mixed, p.lambda.span(), smooth, v, sig, 41, p.n, p.n, 1);
    testing_synth::TestRng rng(seed);
    p.fluxes.assign(static_cast<std::size_t>(p.n), 0.0);
    p.errors.assign(static_cast<std::size_t>(p.n), 0.0);
    for (int k = 1; k <= p.n; ++k) {
        const double m = smooth[static_cast<std::size_t>(k - 1)];
        p.errors(k) = m > 0.0 ? m / sn : 0.0;
        p.fluxes(k) = m + p.errors(k) * rng.normal();
    }
    p.make_weights();
    return g;
}

double light_weighted_log_age(const Library& lib, const Outcome& o) {
    double s = 0.0;
    for (std::size_t j = 0; j < lib.age.size(); ++j) s += o.best_ind(static_cast<int>(j) + 2) * std::log10(lib.age[j]);
    return s;
}

// The index (1-based) of the library spectrum of this age and metallicity.
int find(const Library& lib, double age, double met) {
    for (std::size_t j = 0; j < lib.age.size(); ++j)
        if (lib.age[j] == age && lib.met[j] == met) return static_cast<int>(j) + 1;
    return 0;
}

// Two optimiser runs as the fit driver makes them: the second in second
// life, from the first one's best vector, with the seed 100 further on.
// `first` receives the first run's outcome when given.
void two_runs(const Problem& p, Outcome& o, Outcome* first = nullptr) {
    Vec1<double> low, upp;
    testing_synth::default_bounds(p, low, upp);
    Settings s;
    testing::internal::CaptureStdout();
    testing_synth::run_de(p, low, upp, s, o);
    if (first) *first = o;
    s.scndlife = 1;
    s.seed += 100;
    testing_synth::run_de(p, low, upp, s, o);
    testing::internal::GetCapturedStdout();
}

std::vector<std::pair<int, double>> three_populations(const Library& lib) {
    return {{find(lib, 3e8, 0.008), 0.25}, {find(lib, 3e9, 0.02), 0.35}, {find(lib, 1.3e10, 0.05), 0.4}};
}

TEST(Recovery, AgeAndExtinctionOfAMixedGalaxy) {
    testkit::TempDir dir;
    ASSERT_EQ(std::system((std::string(VESK_MAKE_TESTDATA) + " " + dir.path() + " > /dev/null").c_str()), 0);
    const Library lib = test_library(dir.path());
    ASSERT_EQ(lib.flux.size(), 40u);
    // Intermediate and old populations of three metallicities.
    const std::vector<std::pair<int, double>> mix = three_populations(lib);
    for (const auto& m : mix) ASSERT_GT(m.first, 0);
    const Galaxy g = make_galaxy(lib, mix, 0.5, 0.0, 150.0, 30.0, 1);
    Outcome o;
    two_runs(g.p, o);
    ASSERT_TRUE(o.ok);
    EXPECT_NEAR(light_weighted_log_age(lib, o), g.log_age, 0.1);
    EXPECT_NEAR(o.best_ind(g.p.S() + 2), 0.5, 0.05);
}

// The same galaxy moving at 60 km/s with a dispersion of 250 km/s: the
// kinematic searches of the first run find both, the second run the ages
// and the extinction.
TEST(Recovery, KinematicsThenAgeAndExtinction) {
    testkit::TempDir dir;
    ASSERT_EQ(std::system((std::string(VESK_MAKE_TESTDATA) + " " + dir.path() + " > /dev/null").c_str()), 0);
    const Library lib = test_library(dir.path());
    const Galaxy g = make_galaxy(lib, three_populations(lib), 0.5, 60.0, 250.0, 30.0, 1);
    Outcome first, o;
    two_runs(g.p, o, &first);
    ASSERT_TRUE(o.ok);
    EXPECT_NEAR(first.best_ind(g.p.S() + 4), 60.0, 5.0);
    EXPECT_NEAR(first.best_ind(g.p.S() + 5), 250.0, 10.0);
    EXPECT_NEAR(light_weighted_log_age(lib, o), g.log_age, 0.1);
    EXPECT_NEAR(o.best_ind(g.p.S() + 2), 0.5, 0.05);
}

}  // namespace
}  // namespace vesk
