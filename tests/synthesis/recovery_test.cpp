#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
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

struct Library {
    std::vector<double> lambda;
    std::vector<std::vector<double>> flux;
    std::vector<double> age, met;
};

// The synthetic test library of tools/make_testdata, read back.
Library test_library(const std::string& dir) {
    Library lib;
    std::ifstream list(dir + "/base/base_list.txt");
    int count = 0;
    std::string line;
    std::getline(list, line);
    std::istringstream(line) >> count;
    for (int i = 0; i < count && std::getline(list, line); ++i) {
        std::istringstream s(line);
        std::string name;
        double age, met;
        s >> name >> age >> met;
        lib.age.push_back(age);
        lib.met.push_back(met);
        std::ifstream f(dir + "/base/" + name);
        std::vector<double> lam, flux;
        while (std::getline(f, line)) {
            if (line.empty() || line[0] == '#') continue;
            double l, v;
            std::istringstream(line) >> l >> v;
            lam.push_back(l);
            flux.push_back(v);
        }
        lib.lambda = lam;
        lib.flux.push_back(flux);
    }
    return lib;
}

// A galaxy on the model grid (the library's 2 Å points from 3000 to
// 9500 Å), mixed from library spectra with the given light fractions at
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
    std::size_t first = 0;
    while (lib.lambda[first] < 3000.0) ++first;
    std::size_t last = first;
    while (lib.lambda[last + 1] <= 9500.0) ++last;
    std::size_t inorm = first;
    while (lib.lambda[inorm] < 4020.0) ++inorm;
    p.n = static_cast<int>(last - first + 1);
    p.N = static_cast<int>(lib.flux.size());
    p.lbd_norm = 4020.0;
    p.qlbdnorm = testing_synth::ccm_q(p.lbd_norm);
    p.lambda.assign(static_cast<std::size_t>(p.n), 0.0);
    p.red_term.assign(static_cast<std::size_t>(p.n), 0.0);
    p.base.resize(static_cast<std::size_t>(p.n), static_cast<std::size_t>(p.N));
    p.fluxnorm.assign(static_cast<std::size_t>(p.N), 1.0);
    p.qhc.assign(static_cast<std::size_t>(p.N), 0.0);
    for (int k = 1; k <= p.n; ++k) {
        p.lambda(k) = lib.lambda[first + static_cast<std::size_t>(k - 1)];
        p.red_term(k) = -0.4 * (testing_synth::ccm_q(p.lambda(k)) - p.qlbdnorm);
    }
    for (int j = 1; j <= p.N; ++j) {
        const auto& f = lib.flux[static_cast<std::size_t>(j - 1)];
        for (int k = 1; k <= p.n; ++k) p.base(k, j) = f[first + static_cast<std::size_t>(k - 1)] / f[inorm];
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
void two_runs(const Problem& p, Outcome& o) {
    Vec1<double> low, upp;
    testing_synth::default_bounds(p, low, upp);
    Settings s;
    testing::internal::CaptureStdout();
    testing_synth::run_de(p, low, upp, s, o);
    s.scndlife = 1;
    s.seed += 100;
    testing_synth::run_de(p, low, upp, s, o);
    testing::internal::GetCapturedStdout();
}

TEST(Recovery, AgeAndExtinctionOfAMixedGalaxy) {
    testkit::TempDir dir;
    ASSERT_EQ(std::system((std::string(VESK_MAKE_TESTDATA) + " " + dir.path() + " > /dev/null").c_str()), 0);
    const Library lib = test_library(dir.path());
    ASSERT_EQ(lib.flux.size(), 40u);
    // Intermediate and old populations of three metallicities.
    const std::vector<std::pair<int, double>> mix = {
        {find(lib, 3e8, 0.008), 0.25}, {find(lib, 3e9, 0.02), 0.35}, {find(lib, 1.3e10, 0.05), 0.4}};
    for (const auto& m : mix) ASSERT_GT(m.first, 0);
    const Galaxy g = make_galaxy(lib, mix, 0.5, 0.0, 150.0, 30.0, 2);
    Outcome o;
    two_runs(g.p, o);
    ASSERT_TRUE(o.ok);
    EXPECT_NEAR(light_weighted_log_age(lib, o), g.log_age, 0.1);
    EXPECT_NEAR(o.best_ind(g.p.S() + 2), 0.5, 0.05);
}

}  // namespace
}  // namespace vesk
