// The nebular continuum of the base on the default model grid: what the fit
// recomputes between its loops whenever the line fit changes the electron
// temperature and density (three table files read, the line set, the
// two-photon, free-free and free-bound coefficients).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/array1.h"
#include "nebular/nebular_continuum.h"

namespace {

void BM_NebEmission(benchmark::State& state) {
    // A directory of its own, where the first call writes the table files.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vesk-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(tmpl);

    std::vector<double> grid(7001);  // 2750 ... 9750 A, the default
    for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = 2750.0 + static_cast<double>(i);
    vesk::Mat1<double> column(grid.size(), 1);
    std::vector<double> rate{1.0}, nebl(20000, 0.0), nebf(20000, 0.0);
    std::ostringstream sink;
    std::streambuf* out = std::cout.rdbuf(sink.rdbuf());  // the control line of every call
    double T = 10000.0;
    for (auto _ : state) {
        int keep = 1;
        vesk::NebEmission(grid, column, rate, nebl, nebf, T, 100.0, 0.004, "", keep);
        benchmark::DoNotOptimize(column.data());
        T = T == 10000.0 ? 12345.0 : 10000.0;  // interpolated and exact nodes in turn
        sink.str("");
    }
    std::cout.rdbuf(out);
    std::filesystem::current_path(old);
    std::filesystem::remove_all(tmpl);
}
BENCHMARK(BM_NebEmission)->Unit(benchmark::kMillisecond);

}  // namespace
