// The redshift search: a spectrum of 4,000 points at the default velocity
// range (81 trial velocities), and one of 3,667 points over a blind search's
// range (-500 to 35,000 km/s in steps of 10: 3,551 trial velocities, besides
// the 400 of the null sample). The whole preparation
// of the star-forming test galaxy: from the spectrum as read to the
// extinction curve on the model grid.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "common/run_end.h"
#include "common/run_state.h"
#include "input/ascii_spectrum.h"
#include "prep/det_redshift.h"
#include "run/main_program.h"
#include "run/observed_prep.h"
#include "run/prepare_spectrum.h"

namespace {

// An emission-line galaxy seen at 300 km/s on a 1.5 Å grid from 3700 Å: a
// sloping continuum, the strong optical lines and a little ripple.
void emission_spectrum(int n, std::vector<double>& lam, std::vector<double>& flux) {
    const double lines[] = {3727.4, 4340.5, 4861.3, 4958.9, 5006.8, 6548.0, 6562.8, 6583.5, 6716.4, 6730.8};
    const double shift = 1.0 + 300.0 / vesk::kSpeedOfLight, sigma = 1.5;
    lam.resize(static_cast<std::size_t>(n));
    flux.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double l = 3700.0 + 1.5 * i;
        double f = 1.0 + 1e-4 * (l - 5000.0) + 0.01 * std::sin(l / 3.0);
        for (double c : lines) f += 2.0 * std::exp(-0.5 * std::pow((l - c * shift) / sigma, 2));
        lam[static_cast<std::size_t>(i)] = l;
        flux[static_cast<std::size_t>(i)] = f;
    }
}

void BM_DetRedshift(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<double> lam, flux;
    emission_spectrum(n, lam, flux);
    for (auto _ : state) {
        double z = 0.0, zerr = 0.0, step = 10.0;
        int emission = 0, keep = 1;
        vesk::DetRedshift(lam, flux, z, zerr, -400.0, 400.0, step, 3.5, n, 1, 61, 1, 1, emission, "NONE", "NONE",
                          keep, 0);
        benchmark::DoNotOptimize(z);
    }
}
BENCHMARK(BM_DetRedshift)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_DetRedshiftWideRange(benchmark::State& state) {
    const int n = 3667;
    std::vector<double> lam, flux;
    emission_spectrum(n, lam, flux);
    for (auto _ : state) {
        double z = 0.0, zerr = 0.0, step = 10.0;
        int emission = 0, keep = 1;
        vesk::DetRedshift(lam, flux, z, zerr, -500.0, 35000.0, step, 3.5, n, 1, 61, 1, 1, emission, "NONE", "NONE",
                          keep, 0);
        benchmark::DoNotOptimize(z);
    }
}
BENCHMARK(BM_DetRedshiftWideRange)->Unit(benchmark::kMillisecond);

#if defined(VESK_MAKE_TESTDATA) && defined(VESK_BENCH_DATA)

// The run state with the default configuration read and the star-forming
// galaxy (text table) read as the loop reads it; false when the test data
// could not be made.
bool star_forming_state(vesk::modvariabletype& state) {
    namespace fs = std::filesystem;
    using namespace vesk;
    const std::string data = std::string(VESK_BENCH_DATA) + "/testdata";
    const std::string spec = data + "/spectra/star_forming.txt";
    if (!fs::exists(spec)) {
        const std::string cmd = std::string(VESK_MAKE_TESTDATA) + " " + data + " > /dev/null";
        if (std::system(cmd.c_str()) != 0) return false;
    }
    // The configuration files of a first pass go to a directory of their own.
    const std::string work = std::string(VESK_BENCH_DATA) + "/prepare";
    fs::create_directories(work);
    const fs::path here = fs::current_path();
    fs::current_path(work);
    std::ostringstream quiet;
    std::streambuf* out = std::cout.rdbuf(quiet.rdbuf());
    bool ok = true;
    try {
        reset_run_state();
        mv.fversion = "v.1";
        mv.fcomment = "[MainVESKv.1]";
        shellscript({"-i", spec, "-b", data + "/base/base_list.txt", "-v", "0"});
        build_model_grid();
        allocate_grid_arrays();
        loop_over_spectra();
    } catch (const RunEnded&) {
        ok = false;
    }
    std::cout.rdbuf(out);
    fs::current_path(here);
    if (!ok) return false;

    for (Vec1<double>* a : {&mv.g_lambda, &mv.g_fluxes, &mv.g_errors, &mv.g_masked})
        a->assign(static_cast<std::size_t>(kMaxObserved), 0.0);
    mv.iskeepon = 1;
    mv.arq_logs = work + "/star_forming.LOG";
    mv.red_plot = 0;
    Read_OBSpec(mv.g_lambda, mv.g_fluxes, mv.g_errors, mv.g_masked, spec, mv.arq_logs, mv.iserroon, mv.isflagon,
                mv.iskeepon, 0);
    mv.n_lambda = count_positive(mv.g_lambda);
    repair_zero_errors(mv.g_errors, mv.g_masked, mv.n_lambda);
    usable_range(mv.g_lambda, mv.g_fluxes, mv.g_errors, mv.g_masked, mv.n_lambda, mv.lamb_min, mv.lamb_max);
    compact_observed(mv.g_lambda, mv.g_fluxes, mv.g_errors, mv.g_masked);
    mv.n_lambda = mv.g_lambda.size();
    mv.resolved = resolution_from_sampling(mv.g_lambda, mv.n_lambda);
    state = mv;
    return mv.iskeepon == 1;
}

// Redshift (default range), rest frame, model grid, flags, pseudo-continuum,
// normalisation, uniform errors, the masking steps and the extinction curve.
void BM_PrepareStarForming(benchmark::State& state) {
    using namespace vesk;
    modvariabletype start;
    if (!star_forming_state(start)) {
        state.SkipWithError("the test data could not be made");
        return;
    }
    std::ostringstream quiet;
    std::streambuf* out = std::cout.rdbuf(quiet.rdbuf());
    int kept = 1;
    for (auto _ : state) {
        state.PauseTiming();
        mv = start;
        quiet.str("");
        state.ResumeTiming();
        redshift_and_model_grid();
        final_masking();
        reddening_law();
        kept = std::min(kept, mv.iskeepon);
    }
    std::cout.rdbuf(out);
    if (kept != 1) state.SkipWithError("the spectrum was dropped");
}
BENCHMARK(BM_PrepareStarForming)->Unit(benchmark::kMillisecond);

#endif

}  // namespace
