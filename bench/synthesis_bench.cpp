// Scenario A of the synthesis (bench/scenario_a.h) with the defaults of the
// run configuration (NP = 7, maxitera = 800, strategy 6).
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/state/state_lines.h"
#include "numeric/smoothing.h"
#include "synthesis/batched_kernels.h"
#include "synthesis/batched_objective.h"
#include "blas_kernels.h"
#include "synthesis/de_synthesis.h"
#include "synthesis/kinematics.h"
#include "scenario_a.h"
#include "synth_problem.h"

namespace {

using vesk::bench::Scenario;
using vesk::bench::scenario;
using vesk::Mat1;
using vesk::Span1;
using vesk::Vec1;

void bounds(int N, Vec1<double>& low, Vec1<double>& upp) {
    low.assign(2000, 0.0);
    upp.assign(2000, 0.0);
    low(1) = 0.5;
    upp(1) = 1.5;
    for (int j = 2; j <= N + 1; ++j) upp(j) = 1.0;
    upp(N + 1) = 1e8;  // nebular weight, self-consistent
    low(N + 2) = low(N + 3) = -0.5;
    upp(N + 2) = upp(N + 3) = 6.0;
    low(N + 4) = low(N + 6) = -500.0;
    upp(N + 4) = upp(N + 6) = 500.0;
    upp(N + 5) = upp(N + 7) = 500.0;
}

struct RunResult {
    int ncompute = 0;
    double seconds = 0.0;
};

RunResult run_de(const Mat1<double>& base, int seed, int scndlife, Vec1<double>& best_ind) {
    const Scenario& sc = scenario();
    const int N = base.cols(), D = N + 7;
    Vec1<double> low, upp;
    bounds(N, low, upp);
    Vec1<int> marks(2000, 0);
    for (int k = 1; k <= N + 3; ++k) marks(k) = 1;
    const Vec1<int> demethod{0, 1, 0};
    static Mat1<double> pop(300, 2000), soma(300, 2000), quad(300, 2000);
    Vec1<double> synthesy(static_cast<std::size_t>(sc.n), 0.0);
    double best_val = 0, bestfval = 0, bestfeas = 0, mutation = 0.8, randomcr = 0.8;
    int ncompute = 0, n_passos = 0, machinep = 0, chrverge = 0, iskeepon = 1;
    const std::string fileplot = "bench";
    const auto t0 = std::chrono::steady_clock::now();
    vesk::DE_Synthesis(&vesk::obj_func, base, sc.lambda, sc.fluxes, sc.errors, sc.red_term, sc.qhc, sc.fluxnorm,
                       best_ind, synthesy, demethod, low, upp, best_val, bestfval, pop, soma, quad, sc.oel_nebf,
                       sc.qlbdline, sc.paramfit, sc.paramerr, sc.physical, -1e-15, 0.75, mutation, randomcr,
                       sc.lbd_norm, sc.qlbdnorm, bestfeas, 1.0, 0.0, 1.3, sc.n, N, -999, vesk::kLineRows,
                       vesk::kLineValues, D, 800, ncompute, 7, n_passos, 0, 6, 1, 1, 0, 0, 2, scndlife, 0, fileplot,
                       machinep, chrverge, seed, marks, iskeepon, 0);
    RunResult r;
    r.ncompute = ncompute;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}

vesk::ObjectiveContext context(const Mat1<double>& base) {
    const Scenario& sc = scenario();
    return vesk::ObjectiveContext{sc.fluxnorm, sc.qhc,      sc.oel_nebf, sc.qlbdline, sc.paramfit, sc.paramerr,
                                  sc.physical, base.cols(), -999,        vesk::kLineValues, sc.lbd_norm, sc.qlbdnorm,
                                  1,           0,           0,           2};
}

std::vector<double> weights(const Scenario& sc) {
    std::vector<double> w(static_cast<std::size_t>(sc.n), 0.0);
    for (int k = 1; k <= sc.n; ++k)
        if (sc.errors(k) > 0.0 && sc.fluxes(k) > 0.0) w[static_cast<std::size_t>(k - 1)] = 1.0 / (sc.errors(k) * sc.errors(k));
    return w;
}

// Trials of a real run bring new extinctions (A_V, slot N + 2) with almost
// every member, so a replayed population gets new ones each round: the
// extinction factors are computed as often as in a run.
void new_extinctions(Mat1<double>& pop, int NP, int N, long round) {
    for (int i = 1; i <= NP; ++i) pop(i, N + 2) += 1e-9 * static_cast<double>(round * NP + i);
}

// One generation of 7 members through the batched objective, per member.
void BM_SynthObjectivePerEvaluation(benchmark::State& state) {
    const Scenario& sc = scenario();
    if (!sc.ok) {
        state.SkipWithError("no library");
        return;
    }
    const Mat1<double> base = state.range(0) == 151 ? sc.base : sc.reduced(75);
    const std::vector<double> w = weights(sc);
    const int N = base.cols(), D = N + 7, NP = 7;
    vesk::BatchObjective obj(context(base), sc.lambda, sc.fluxes, w, sc.red_term, sc.n, 1.0, 1, NP);
    obj.gather(base);
    Vec1<double> low, upp;
    bounds(N, low, upp);
    vesk::platform::random_seed(5);
    Mat1<double> pop(NP, D), work(NP, D);
    for (int i = 1; i <= NP; ++i)
        for (int j = 1; j <= D; ++j) pop(i, j) = low(j) + (upp(j) - low(j)) * vesk::platform::random_number();
    Vec1<double> chi2(NP), bal(NP), adev(NP);
    Vec1<int> feas(NP);
    long round = 0;
    for (auto _ : state) {
        work = pop;
        new_extinctions(work, NP, N, round++);
        obj.evaluate_rows(work, NP, D, chi2, bal, adev, feas);
        benchmark::DoNotOptimize(chi2.data());
    }
    state.SetItemsProcessed(state.iterations() * NP);
    state.counters["usable"] = obj.usable_pixels();
    state.counters["us_per_eval"] = benchmark::Counter(static_cast<double>(state.iterations() * NP),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["GFLOPs"] = benchmark::Counter(2.0 * obj.usable_pixels() * obj.stellar_columns() * NP * 1e-9,
                                                  benchmark::Counter::kIsIterationInvariantRate);
    // The gathered base is read once per generation, for all its members.
    state.counters["base_kB_per_eval"] = 8.0 * obj.usable_pixels() * obj.stellar_columns() / NP / 1024.0;
}
BENCHMARK(BM_SynthObjectivePerEvaluation)->Arg(151)->Arg(76)->Unit(benchmark::kMicrosecond);

// The version of the batched kernels a benchmark's argument names (0
// AVX-512, 1 AVX2, 2 plain x86-64); false, the benchmark skipped, without the
// library or when the processor lacks the version.
bool kernel_version(benchmark::State& state, const Scenario& sc, vesk::batched::Isa& isa) {
    isa = static_cast<vesk::batched::Isa>(2 - state.range(0));
    if (!sc.ok) {
        state.SkipWithError("no library");
        return false;
    }
    if (!vesk::batched::supported(isa)) {
        state.SkipWithError("the processor lacks this version");
        return false;
    }
    return true;
}

// The extinction factors 10^(A red_term) = exp(A ln(10) red_term) over the
// usable pixels of scenario A, by each version of the kernel the processor
// runs: one distinct A_V of a trial.
void BM_SynthExpFactors(benchmark::State& state) {
    const Scenario& sc = scenario();
    vesk::batched::Isa isa;
    if (!kernel_version(state, sc, isa)) return;
    std::vector<double> x, out;
    for (int k = 1; k <= sc.n; ++k)
        if (sc.errors(k) > 0.0 && sc.fluxes(k) > 0.0) x.push_back(std::log(10.0) * sc.red_term(k));
    out.resize(x.size());
    double a = 0.5;
    for (auto _ : state) {
        vesk::batched::exp_scaled(isa, a, x.data(), out.data(), x.size());
        benchmark::DoNotOptimize(out.data());
        a += 1e-9;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(x.size()));
    state.counters["ns_per_value"] = benchmark::Counter(static_cast<double>(state.iterations() * x.size()) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SynthExpFactors)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The scores of a generation's 7 members over the usable pixels of scenario A
// (stellar sums given, panels of the objective's height, nebular column on),
// by each version of the kernel: the objective's work besides the product and
// the factors.
void BM_SynthScores(benchmark::State& state) {
    const Scenario& sc = scenario();
    vesk::batched::Isa isa;
    if (!kernel_version(state, sc, isa)) return;
    const int NP = 7;
    std::vector<double> O, O2, w, inv_O, neb;
    for (int k = 1; k <= sc.n; ++k)
        if (sc.errors(k) > 0.0 && sc.fluxes(k) > 0.0) {
            O.push_back(sc.fluxes(k));
            O2.push_back(2.0 * sc.fluxes(k));
            w.push_back(1.0 / (sc.errors(k) * sc.errors(k)));
            inv_O.push_back(1.0 / sc.fluxes(k));
            neb.push_back(sc.base(k, sc.N));
        }
    const std::size_t padded = (O.size() + 7) / 8 * 8;
    for (std::vector<double>* v : {&O, &O2, &w, &inv_O, &neb}) v->resize(padded, 0.0);
    const std::size_t panel = vesk::BatchObjective::kPanelRows;
    std::vector<double> T(panel * NP), factors(padded * 2 * NP);
    for (std::size_t i = 0; i < T.size(); ++i) T[i] = 0.9 + 0.2 * static_cast<double>(i % 13) / 13.0;
    for (std::size_t i = 0; i < factors.size(); ++i) factors[i] = 0.5 + 0.4 * static_cast<double>(i % 17) / 17.0;
    const vesk::batched::Pixels px{O.data(), O2.data(), w.data(), inv_O.data(), neb.data()};
    std::vector<vesk::batched::MemberModel> models(NP);
    for (int j = 0; j < NP; ++j) {
        models[static_cast<std::size_t>(j)].es = factors.data() + padded * (2 * j);
        models[static_cast<std::size_t>(j)].en = factors.data() + padded * (2 * j + 1);
        models[static_cast<std::size_t>(j)].nw = 0.01;
    }
    std::vector<double> lanes(16 * NP);
    for (auto _ : state) {
        std::fill(lanes.begin(), lanes.end(), 0.0);
        for (std::size_t row0 = 0; row0 < padded; row0 += panel) {
            const std::size_t rows = std::min(panel, padded - row0);
            for (int j = 0; j < NP; ++j)
                vesk::batched::add_scores(isa, T.data() + panel * static_cast<std::size_t>(j), row0, rows, px,
                                          models[static_cast<std::size_t>(j)], lanes.data() + 16 * j);
        }
        benchmark::DoNotOptimize(lanes.data());
    }
    state.counters["us_per_member"] = benchmark::Counter(static_cast<double>(state.iterations() * NP) * 1e-6,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SynthScores)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// One read of a matrix of the size the objective streams per generation
// (usable pixels x stellar columns): the memory traffic alone, a floor for
// the objective per generation and, over the twelve runs, for their sum.
void BM_SynthMatrixRead(benchmark::State& state) {
    const Scenario& sc = scenario();
    if (!sc.ok) {
        state.SkipWithError("no library");
        return;
    }
    const std::size_t size = static_cast<std::size_t>(sc.usable()) * static_cast<std::size_t>(state.range(0) - 1);
    std::vector<double> m(size, 1.0);
    for (auto _ : state) {
        double a[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (std::size_t i = 0; i + 8 <= size; i += 8)
            for (int q = 0; q < 8; ++q) a[q] += m[i + q];
        benchmark::DoNotOptimize(a);
    }
    state.counters["GBps"] = benchmark::Counter(static_cast<double>(size * sizeof(double)) * 1e-9,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SynthMatrixRead)->Arg(151)->Arg(76)->Unit(benchmark::kMicrosecond);

// The library's dgemv over the same gathered matrix (usable pixels x stellar columns).
void BM_SynthDgemvSameMatrix(benchmark::State& state) {
    const Scenario& sc = scenario();
    if (!sc.ok) {
        state.SkipWithError("no library");
        return;
    }
    const int cols = static_cast<int>(state.range(0)) - 1;
    std::vector<double> G, x(static_cast<std::size_t>(cols), 1.0 / cols);
    for (int j = 1; j <= cols; ++j)
        for (int k = 1; k <= sc.n; ++k)
            if (sc.errors(k) > 0.0) G.push_back(sc.base(k, j));
    const int rows = static_cast<int>(G.size()) / cols;
    std::vector<double> y(static_cast<std::size_t>(rows));
    state.SetLabel(vesk::use_fastest_blas_kernels());
    for (auto _ : state) {
        cblas_dgemv(CblasColMajor, CblasNoTrans, rows, cols, 1.0, G.data(), rows, x.data(), 1, 0.0, y.data(), 1);
        benchmark::DoNotOptimize(y.data());
    }
    state.counters["GFLOPs"] =
        benchmark::Counter(2.0 * rows * cols * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SynthDgemvSameMatrix)->Arg(151)->Arg(76)->Unit(benchmark::kMicrosecond);

// The stellar sums of one generation (7 vectors) over the usable pixels of
// scenario A, 150 stellar columns, without the scores: by each version of the
// objective's own kernel (arguments 0-2 as above) and, argument 3, by the
// BLAS library's dgemm on panels of 128 pixels with the vectors padded to
// an even number (the form the objective had used): the library's product
// against the kernel that replaced it.
void BM_SynthStellarSums(benchmark::State& state) {
    const Scenario& sc = scenario();
    const bool library = state.range(0) == 3;
    vesk::batched::Isa isa = vesk::batched::Isa::baseline;
    if (library) {
        if (!sc.ok) {
            state.SkipWithError("no library");
            return;
        }
        state.SetLabel("BLAS " + vesk::use_fastest_blas_kernels());
        openblas_set_num_threads(1);
    } else if (!kernel_version(state, sc, isa)) {
        return;
    }
    const int K = sc.N - 1, NP = 7;
    std::vector<int> pix;
    for (int k = 1; k <= sc.n; ++k)
        if (sc.errors(k) > 0.0 && sc.fluxes(k) > 0.0) pix.push_back(k);
    const std::size_t padded = (pix.size() + 7) / 8 * 8;
    const std::size_t panel = library ? 128 : vesk::batched::kSumRows;
    // Blocks of `panel` pixels, each column-major on its own.
    std::vector<double> G(padded * static_cast<std::size_t>(K), 0.0);
    for (std::size_t r = 0; r < pix.size(); ++r) {
        const std::size_t row0 = r / panel * panel, rows = std::min(panel, padded - row0);
        for (int j = 1; j <= K; ++j)
            G[row0 * static_cast<std::size_t>(K) + static_cast<std::size_t>(j - 1) * rows + (r - row0)] =
                sc.base(pix[r], j);
    }
    std::vector<double> W(static_cast<std::size_t>(K) * 8, 0.0);
    for (int m = 0; m < NP; ++m)
        for (int j = 0; j < K; ++j) W[static_cast<std::size_t>(m * K + j)] = 1.0 / K * (1.0 + 0.01 * m + 1e-3 * j);
    std::vector<double> T(128 * 8);
    for (auto _ : state) {
        for (std::size_t row0 = 0; row0 < padded; row0 += panel) {
            const std::size_t rows = std::min(panel, padded - row0);
            if (library)
                cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, static_cast<int>(rows), 8, K, 1.0,
                            G.data() + row0 * static_cast<std::size_t>(K), static_cast<int>(rows), W.data(), K, 0.0,
                            T.data(), static_cast<int>(rows));
            else
                vesk::batched::stellar_sums(isa, G.data() + row0 * static_cast<std::size_t>(K), rows, K, W.data(),
                                            static_cast<std::size_t>(K), NP, T.data(), rows);
            benchmark::DoNotOptimize(T.data());
        }
    }
    state.counters["us_per_member"] = benchmark::Counter(static_cast<double>(state.iterations() * NP) * 1e-6,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["GFLOPs_useful"] = benchmark::Counter(2.0 * static_cast<double>(pix.size()) * K * NP * 1e-9,
                                                         benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SynthStellarSums)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The library on a large square product: what its kernels reach on this machine.
void BM_SynthSquareDgemm(benchmark::State& state) {
    const int m = 2000;
    std::vector<double> a(static_cast<std::size_t>(m) * m, 1.0), b(a), c(a);
    state.SetLabel(vesk::use_fastest_blas_kernels());
    for (auto _ : state) {
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m, m, m, 1.0, a.data(), m, b.data(), m, 0.0, c.data(), m);
        benchmark::DoNotOptimize(c.data());
    }
    state.counters["GFLOPs"] = benchmark::Counter(2.0 * m * m * m * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SynthSquareDgemm)->Unit(benchmark::kMillisecond)->Iterations(3);

// The twelve optimiser runs of one spectrum: six on 151 columns, six on 76,
// each in second life after the first, seeds 100 apart. Reports the whole
// runs and, replayed through the batched objective, their evaluations alone.
void BM_SynthTwelveRuns(benchmark::State& state) {
    const Scenario& sc = scenario();
    if (!sc.ok) {
        state.SkipWithError("no library");
        return;
    }
    const Mat1<double> reduced = sc.reduced(75);
    const std::vector<double> w = weights(sc);
    for (auto _ : state) {
        double runs_s = 0.0, objective_s = 0.0, flops = 0.0;
        long evaluations = 0;
        std::string per_run;
        Vec1<double> best(2000, 0.0);
        for (int r = 0; r < 12; ++r) {
            const Mat1<double>& base = r < 6 ? sc.base : reduced;
            if (r == 6) best.fill(0.0);
            const RunResult res = run_de(base, 123456 + 100 * r, r == 0 || r == 6 ? 0 : 1, best);
            if (r == 6) {
                // The reduced library starts from the best kinematics found so far.
            }
            runs_s += res.seconds;
            evaluations += res.ncompute;
            per_run += " " + std::to_string(res.ncompute);
            // Replay: ncompute / 7 generations of 7 members.
            const int N = base.cols(), D = N + 7, NP = 7;
            vesk::BatchObjective obj(context(base), sc.lambda, sc.fluxes, w, sc.red_term, sc.n, 1.0, 1, NP);
            obj.gather(base);
            Vec1<double> low, upp;
            bounds(N, low, upp);
            Mat1<double> pop(NP, D), work(NP, D);
            for (int i = 1; i <= NP; ++i)
                for (int j = 1; j <= D; ++j) pop(i, j) = low(j) + (upp(j) - low(j)) * vesk::platform::random_number();
            Vec1<double> chi2(NP), bal(NP), adev(NP);
            Vec1<int> feas(NP);
            const int gens = res.ncompute / NP;
            const auto t0 = std::chrono::steady_clock::now();
            for (int g = 0; g < gens; ++g) {
                work = pop;
                new_extinctions(work, NP, N, g);
                obj.evaluate_rows(work, NP, D, chi2, bal, adev, feas);
            }
            objective_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            flops += 2.0 * obj.usable_pixels() * obj.stellar_columns() * NP * gens;
        }
        state.counters["runs_s"] = runs_s;
        state.counters["objective_s"] = objective_s;
        state.counters["evaluations"] = static_cast<double>(evaluations);
        state.counters["objective_GFLOPs"] = flops / objective_s * 1e-9;
        std::printf("evaluations per run:%s\n", per_run.c_str());
    }
}
BENCHMARK(BM_SynthTwelveRuns)->Unit(benchmark::kSecond)->Iterations(1);

// One kinematic pass as the optimiser makes it, on 151 columns with NP = 7:
// per member its model on the unsmoothed base (whole grid), the shift and
// dispersion searches on the partial convolution, then the re-smoothing of
// every column at the best member's kinematics. Also: one partial
// convolution at the usable points, one full smoothing of a column, the time
// of a function value inside the searches, and the kinematic work of one
// spectrum estimated from the pass and the column (12 optimiser runs of one
// pass each, the first smoothing of each of the three libraries and the nine
// refreshed nebular columns; the other pre-smoothings and every final
// smoothing are reused).
void BM_SynthKinematicPass(benchmark::State& state) {
    const Scenario& sc = scenario();
    if (!sc.ok) {
        state.SkipWithError("no library");
        return;
    }
    const Mat1<double>& base = sc.base;
    const int N = base.cols(), D = N + 7, NP = 7;
    const std::vector<double> w = weights(sc);
    int usable = 0;
    for (double x : w) usable += x > 0.0;
    Vec1<double> low, upp;
    bounds(N, low, upp);
    vesk::platform::random_seed(11);
    Mat1<double> pop(NP, D);
    for (int i = 1; i <= NP; ++i)
        for (int j = 1; j <= D; ++j) pop(i, j) = low(j) + (upp(j) - low(j)) * vesk::platform::random_number();
    Vec1<double> x(static_cast<std::size_t>(D));
    Mat1<double> smoothed(static_cast<std::size_t>(sc.n), static_cast<std::size_t>(N));
    // Every column at once, as the optimiser re-smooths its working base.
    std::vector<const double*> from;
    std::vector<double*> to;
    for (int j = 1; j <= N; ++j) {
        from.push_back(base.col(j));
        to.push_back(smoothed.col(j));
    }
    auto smooth_all = [&](double v, double sigma) {
        vesk::LOSVDSmoothColumns(sc.lambda, from, sc.lambda, to, v, sigma, 41, sc.n, sc.n, 1);
    };
    vesk::KinematicChi2 chi2(sc.lambda, sc.fluxes, w, sc.n);
    long convolutions = 0;
    double searching = 0.0, passing = 0.0, modelling = 0.0;  // seconds, over all iterations
    // The members' models on the unsmoothed base, all formed at once as the
    // optimiser's pass forms them.
    const vesk::ObjectiveContext ctx = context(base);
    std::vector<double> xs(static_cast<std::size_t>(NP * D));
    std::vector<const double*> firsts;
    std::vector<vesk::VectorTerms> terms(static_cast<std::size_t>(NP));
    std::vector<double> models(static_cast<std::size_t>(NP) * static_cast<std::size_t>(sc.n));
    for (auto _ : state) {
        const auto p0 = std::chrono::steady_clock::now();
        chi2.reset_count();
        firsts.clear();
        for (int m = 1; m <= NP; ++m) {
            for (int j = 1; j <= D; ++j) x(j) = pop(m, j);
            terms[static_cast<std::size_t>(m - 1)] = vesk::vector_terms(ctx, x);
            double* xm = xs.data() + static_cast<std::size_t>((m - 1) * D);
            std::copy(x.data(), x.data() + D, xm);
            firsts.push_back(xm);
        }
        vesk::objective_models(ctx, base, sc.lambda, sc.red_term, sc.n, firsts, terms, models.data(),
                               static_cast<std::size_t>(sc.n));
        modelling += std::chrono::duration<double>(std::chrono::steady_clock::now() - p0).count();
        vesk::MemberKinematics best;
        for (int m = 1; m <= NP; ++m) {
            const auto s0 = std::chrono::steady_clock::now();
            chi2.set_model(Span1<const double>(models.data() + static_cast<std::size_t>((m - 1) * sc.n),
                                               static_cast<std::size_t>(sc.n)));
            const vesk::MemberKinematics k = vesk::fit_kinematics(chi2, 150.0, low(N + 4), upp(N + 4), low(N + 5),
                                                                  upp(N + 5), 1);
            searching += std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count();
            if (m == 1) best = k;
        }
        smooth_all(best.v, best.sigma);
        convolutions = chi2.convolutions();
        passing += std::chrono::duration<double>(std::chrono::steady_clock::now() - p0).count();
    }
    const double passes = static_cast<double>(state.iterations());
    state.counters["convolutions_per_pass"] = static_cast<double>(convolutions);
    state.counters["usable"] = usable;

    // The pieces, timed apart.
    auto time_of = [](auto&& f, int reps) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < reps; ++r) f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
    };
    chi2.set_model(Span1<const double>(models.data(), static_cast<std::size_t>(sc.n)));
    // (A new shift each time: a value asked for again is not convolved.)
    double shift = 37.0;
    const double partial = time_of([&] { benchmark::DoNotOptimize(chi2(shift += 1e-3, 180.0, 1)); }, 200);
    const double column = time_of([&] { smooth_all(37.0, 150.0); }, 10) / N;
    state.counters["members_models_ms"] = modelling / passes * 1e3;
    // The optimiser gathers the usable pixels of the re-smoothed base again
    // (not in the pass's time above).
    vesk::BatchObjective batch(ctx, sc.lambda, sc.fluxes, w, sc.red_term, sc.n, 1.0, 1, NP);
    state.counters["regather_ms"] = time_of([&] { batch.gather(smoothed); }, 10) * 1e3;
    state.counters["partial_conv_us"] = partial * 1e6;
    state.counters["full_smoothing_us"] = column * 1e6;  // per column, all smoothed at once
    // A function value of the searches as they run (their kinematics spread
    // wider than the single value above): convolution and chi-square.
    state.counters["search_value_us"] = searching / passes / static_cast<double>(convolutions) * 1e6;
    // From the measured passes (the members' models included); passes on 76
    // columns cost about the same (the searches dominate).
    state.counters["spectrum_kinematics_s_est"] = 12.0 * passing / passes + (151 + 76 + 76 + 9) * column;
}
// Its time per iteration is the time of one pass.
BENCHMARK(BM_SynthKinematicPass)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
