// Whole fits of the fit driver on galaxies of the test library, one core:
// the recovery table (three mixtures, S/N 30 and 100, learning on and off)
// printed with the time of each fit. The model grid is the default
// synthesis range, 3000 .. 9500 Å in steps of 1 Å; the configuration is the
// default one (nebular continuum from the stellar photons, six first-phase
// loops, NP 7, maxitera 800); each base spectrum is its own cluster (the
// library has 40 spectra). Run it alone:
//   build/bench/vesk_bench --benchmark_filter=FitDriverRecovery
// With VESK_RECOVERY_DRAWS=N each mixture is fitted on N noise draws (the
// table's first), and the mean absolute errors are taken over all of them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "fit_fixture.h"
#include "synthesis/fit_driver.h"

namespace {

using namespace vesk::testing_fit;

struct Mixture {
    const char* name;
    std::vector<std::pair<double, double>> populations;  // age (years), metallicity
    std::vector<double> light;                           // light fractions at 4020 Å
    double av, sigma;
};

const std::vector<Mixture>& mixtures() {
    static const std::vector<Mixture> m = {
        {"intermediate+old", {{3e8, 0.008}, {3e9, 0.02}, {1.3e10, 0.05}}, {0.25, 0.35, 0.40}, 0.5, 120.0},
        {"young+intermediate", {{1e8, 0.02}, {1e9, 0.008}, {7e9, 0.02}}, {0.50, 0.30, 0.20}, 0.3, 200.0},
        {"old, dusty", {{1e9, 0.05}, {7e9, 0.02}, {1.3e10, 0.008}}, {0.30, 0.30, 0.40}, 1.0, 250.0},
    };
    return m;
}

struct Row {
    std::string mixture;
    int learning = 0;
    double sn = 0.0;
    Truth truth;
    double log_age = 0.0, av = 0.0, sigma = 0.0, seconds = 0.0;
    int kept = 0;
};

Row fit_one(const FullLibrary& f, const Mixture& m, int learning, double sn, int seed_pop) {
    FitOptions o;
    o.lo = 3000.0;
    o.hi = 9500.0;
    o.isnebcon = 1;
    o.self_con = 2;
    o.ai_learn = learning;
    o.numloops = 6;
    o.nindivid = 7;
    o.maxitera = 800;
    o.frefresh = 200;
    auto sp = std::make_unique<vesk::modvariabletype>();
    vesk::modvariabletype& s = *sp;
    GalaxyMix g;
    for (std::size_t c = 0; c < m.populations.size(); ++c)
        g.mix.push_back({find_spectrum(f.lib, m.populations[c].first, m.populations[c].second), m.light[c]});
    g.av = m.av;
    g.sigma = m.sigma;
    g.sn = sn;
    g.noise_seed = static_cast<std::uint64_t>(seed_pop);
    std::vector<int> picks;
    for (int j = 1; j <= static_cast<int>(f.lib.flux.size()); ++j) picks.push_back(j);

    // The fit prints its reports; the table is what this benchmark shows.
    std::cout.flush();
    std::fflush(stdout);
    const int saved = dup(1);
    std::FILE* null = std::fopen("/dev/null", "w");
    dup2(fileno(null), 1);
    configure(s, o);
    load_base(s, f, picks, o);
    Row r;
    r.truth = observe(s, f.lib, g);
    s.seed_pop = seed_pop;
    seed_as_loop(seed_pop);
    const auto t0 = std::chrono::steady_clock::now();
    vesk::VESKFitting(s);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::cout.flush();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(null);

    r.mixture = m.name;
    r.learning = learning;
    r.sn = sn;
    r.log_age = fitted_log_age(s);
    r.av = fitted_av(s);
    r.sigma = fitted_sigma(s);
    r.kept = s.iskeepon;
    return r;
}

void BM_FitDriverRecovery(benchmark::State& state) {
    const std::string dir = std::string(VESK_BENCH_DATA) + "/library40";
    if (!std::ifstream(dir + "/base/base_list.txt")) {
        const std::string cmd = std::string(VESK_MAKE_TESTDATA) + " " + dir + " > /dev/null";
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("test data not written");
            return;
        }
    }
    const FullLibrary f = read_full_library(dir + "/base");
    // Noise draws per mixture (VESK_RECOVERY_DRAWS, the table's own draw
    // first): one draw per mixture leaves the mean absolute errors to the
    // luck of three noise realisations.
    int draws = 1;
    if (const char* env = std::getenv("VESK_RECOVERY_DRAWS")) {
        char* end = nullptr;
        const long n = std::strtol(env, &end, 10);
        if (end == env || *end != '\0' || n < 1 || n > 1000) {
            state.SkipWithError("VESK_RECOVERY_DRAWS must be a whole number from 1 to 1000");
            return;
        }
        draws = static_cast<int>(n);
    }
    for (auto _ : state) {
        std::vector<Row> rows;
        int seed = 20000;
        for (int d = 0; d < draws; ++d)
            for (int learning : {1, 0})
                for (double sn : {30.0, 100.0})
                    for (const Mixture& m : mixtures()) rows.push_back(fit_one(f, m, learning, sn, seed += 1000));

        std::printf("\n%-20s %5s %5s | %7s %7s %6s | %6s %6s %6s | %6s %6s %6s | %6s\n", "mixture", "learn", "S/N",
                    "logage", "fit", "error", "A_V", "fit", "error", "sigma", "fit", "error", "time/s");
        for (const Row& r : rows)
            std::printf("%-20s %5d %5.0f | %7.3f %7.3f %6.3f | %6.2f %6.3f %6.3f | %6.1f %6.1f %6.1f | %6.1f%s\n",
                        r.mixture.c_str(), r.learning, r.sn, r.truth.log_age, r.log_age, r.log_age - r.truth.log_age,
                        r.truth.av, r.av, r.av - r.truth.av, r.truth.sigma, r.sigma, r.sigma - r.truth.sigma, r.seconds,
                        r.kept == 1 ? "" : "  (dropped)");
        for (int learning : {1, 0})
            for (double sn : {30.0, 100.0}) {
                double age = 0.0, av = 0.0, sigma = 0.0, age_max = 0.0, av_max = 0.0, sigma_max = 0.0;
                int n = 0;
                for (const Row& r : rows)
                    if (r.learning == learning && r.sn == sn) {
                        const double e_age = std::fabs(r.log_age - r.truth.log_age),
                                     e_av = std::fabs(r.av - r.truth.av), e_sigma = std::fabs(r.sigma - r.truth.sigma);
                        age += e_age;
                        av += e_av;
                        sigma += e_sigma;
                        age_max = std::max(age_max, e_age);
                        av_max = std::max(av_max, e_av);
                        sigma_max = std::max(sigma_max, e_sigma);
                        ++n;
                    }
                std::printf(
                    "mean absolute error, learning %d, S/N %3.0f: log age %.3f dex, A_V %.3f mag, sigma %.1f km/s\n",
                    learning, sn, age / n, av / n, sigma / n);
                if (draws > 1)
                    std::printf(
                        "  over %d fits (%d draws): largest errors log age %.3f dex, A_V %.3f mag, sigma %.1f km/s\n",
                        n, draws, age_max, av_max, sigma_max);
            }
    }
}
BENCHMARK(BM_FitDriverRecovery)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
