// The clustering of a large base library: 1500 synthetic spectra
// (tools/make_testdata --library 1500, written once into the build tree) on
// the 7001-point model grid of scenario A (2750..9750 Å, 1 Å), into 360 clusters with the
// run configuration's defaults (del_mean 1e-5 %, seed origin -12345).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/array1.h"
#include "scenario_a.h"
#include "synth_problem.h"
#include "synthesis/kmeans.h"

namespace {

using vesk::Mat1;
using vesk::Vec1;

// The constructor has no return value, so ok carries the outcome: it stays false on each early
// return and turns true only once the grid, the fluxes and the per-spectrum vectors are all
// filled.
struct Library1500 {
    int n = 7001, N = 0;
    Vec1<double> lambda, age, met, mst, qhc, alp;
    Mat1<double> flux;
    bool ok = false;

    Library1500() {
        const std::string dir = std::string(VESK_BENCH_DATA) + "/library1500";
        // The list file stands for the whole library: when it can be opened the tool is not run
        // again, so a changed tool takes effect only after the directory is removed.
        if (!std::ifstream(dir + "/base/base_list.txt")) {
            const std::string cmd = std::string(VESK_MAKE_TESTDATA) + " --library 1500 " + dir + " > /dev/null";
            if (std::system(cmd.c_str()) != 0) return;
        }
        const vesk::testing_synth::Library lib = vesk::testing_synth::read_library(dir + "/base");
        N = static_cast<int>(lib.flux.size());
        if (N == 0) return;
        lambda = vesk::bench::model_grid(n);
        vesk::bench::library_on_grid(lib, lambda, flux, N);
        age = Vec1<double>(lib.age);
        met = Vec1<double>(lib.met);
        // Every spectrum gets the same value in each of these three vectors, so they cannot tell
        // one spectrum from another.
        mst.assign(static_cast<std::size_t>(N), 1.0);
        qhc.assign(static_cast<std::size_t>(N), 1.0e50);
        alp.assign(static_cast<std::size_t>(N), 0.0);
        ok = true;
    }
};

void BM_KmeansLibrary1500(benchmark::State& state) {
    // Static, so reading and regridding happen once, on the first entry, and stay outside the
    // timed loop.
    static const Library1500 lib;
    if (!lib.ok) {
        state.SkipWithError("no library");
        return;
    }
    Mat1<double> scluster;
    Vec1<double> fluxnorm(2000, 0.0), fcluster(2000), ageclust(2000), metclust(2000), mstclust(2000), qhcclust(2000),
        alpclust(2000);
    Vec1<int> ncl_ages(2000), indexbas(2000), indclust(2000);
    int n_metals = 0, ncluster = 0, iskeepon = 1;
    std::ostringstream said;
    for (auto _ : state) {
        // Set inside the loop so that each call asks for 360, whatever the variable holds after
        // the previous call.
        ncluster = 360;
        // The printed report is caught in memory because the pass counter is read from it below;
        // cout gets its own buffer back after the call.
        std::streambuf* old = std::cout.rdbuf(said.rdbuf());
        vesk::Kmeans(lib.lambda, lib.flux, scluster, fluxnorm, lib.age, lib.met, lib.mst, lib.qhc, lib.alp, fcluster,
                     ageclust, metclust, mstclust, qhcclust, alpclust, n_metals, ncl_ages, indexbas, indclust, 4020.0,
                     1.0e-5, lib.n, lib.N, ncluster, -12345, "", iskeepon, 0);
        std::cout.rdbuf(old);
    }
    // The pass counter of the last "Running" line: 21 when the passes converged.
    const std::string text = said.str();
    // The mark is 11 characters long, hence at + 11; atoi skips blanks before the number. Without
    // the mark the counter reads 0.
    const std::size_t at = text.rfind("i_test  ===");
    state.counters["last_i_test"] = at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 11);
    state.counters["clusters"] = ncluster;
    state.counters["metallicity_blocks"] = n_metals;
}
BENCHMARK(BM_KmeansLibrary1500)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
