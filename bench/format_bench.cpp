// Cost of the formatting kernel on the writes the program repeats most: a
// table row of twenty exponent fields, an echo value, a list-directed line.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/fortran_format.h"

namespace {

void BM_TableRow(benchmark::State& state) {
    std::vector<vesk::ff::Item> items{std::string("Ages:")};
    for (int i = 0; i < 20; ++i) items.emplace_back(1.234567e-3 * (i + 1) * (i % 2 ? -1 : 1));
    for (auto _ : state) benchmark::DoNotOptimize(vesk::ff::format("(a5,1p,20(e10.4,2x))", items));
}
BENCHMARK(BM_TableRow);

void BM_EchoValue(benchmark::State& state) {
    double v = 4020.123456;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vesk::ff::tF(v, 25, 5));
        v += 0.5;
    }
}
BENCHMARK(BM_EchoValue);

void BM_EchoLine(benchmark::State& state) {
    std::vector<vesk::ff::Item> items{std::string("... N_models: "), 150};
    for (auto _ : state) benchmark::DoNotOptimize(vesk::ff::format("(4x,a,i15)", items));
}
BENCHMARK(BM_EchoLine);

void BM_Listed(benchmark::State& state) {
    std::vector<vesk::ff::Item> items{13.7e9, 13.7, 0.0213};
    for (auto _ : state) benchmark::DoNotOptimize(vesk::ff::listed(items));
}
BENCHMARK(BM_Listed);

}  // namespace
