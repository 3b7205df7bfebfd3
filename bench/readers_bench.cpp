// Reading spectra: a base spectrum of 5000 points (a library of 2000 such
// files is read at the start of a run) and an observed text table of 4000
// points.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/array1.h"
#include "input/ascii_spectrum.h"
#include "input/base_library.h"

namespace {

// Writes a header line and n rows, with two columns or else four, and returns the path, which the
// caller has to delete. The stream closes when the function returns, so the file is complete
// before a reader opens it.
std::string write_points(const std::string& name, int n, int columns) {
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::ofstream out(path);
    out << "# benchmark spectrum\n";
    for (int i = 0; i < n; ++i) {
        char line[128];
        // With 5000 rows the first form runs from 91 to 10089, beyond both ends of the 2750 to
        // 9750 range passed to ReadTextBAS; with 4000 rows the second ends at 9698.5.
        if (columns == 2)
            std::snprintf(line, sizeof line, "%.1f %.5e\n", 91.0 + 2.0 * i, 1e-3 / (1.0 + i));
        else
            std::snprintf(line, sizeof line, "%.2f %.6e %.6e 0\n", 3700.0 + 1.5 * i, 100.0 + i, 1.5);
        out << line;
    }
    return path;
}

void BM_ReadTextBAS(benchmark::State& state) {
    const std::string path = write_points("vesk_bench_base.txt", 5000, 2);
    vesk::Vec1<double> w, f;
    for (auto _ : state) {
        // Set afresh in each iteration, so no result of one read enters the next.
        int nol = 0, ilow = 0, iupp = 0, keep = 1;
        vesk::ReadTextBAS(path, "", 20000, nol, ilow, iupp, 2750.0, 9750.0, w, f, keep);
        benchmark::DoNotOptimize(nol);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadTextBAS)->Unit(benchmark::kMillisecond);

void BM_Read_OBSpec(benchmark::State& state) {
    const std::string path = write_points("vesk_bench_obs.txt", 4000, 4);
    // Allocated once outside the loop with room for 20000 values, five times the rows in the file.
    vesk::Vec1<double> l(20000), f(20000), e(20000), g(20000);
    for (auto _ : state) {
        int err = 1, flag = 1, keep = 0;
        vesk::Read_OBSpec(l, f, e, g, path, "", err, flag, keep);
        benchmark::DoNotOptimize(keep);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_Read_OBSpec)->Unit(benchmark::kMillisecond);

}  // namespace
