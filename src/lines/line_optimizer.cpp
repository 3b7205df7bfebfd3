#include "lines/line_optimizer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "common/platform.h"
#include "lines/lane_exp.h"
#include "lines/lane_vectors.h"

// The path of the search depends on every bit of its arithmetic: no fused
// multiply-add, whatever unit the build targets.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace vesk {

namespace {

// A value that is not a number loses every comparison: it never becomes
// the best and never keeps a trial out.
inline bool better(double a, double b) { return (a < b) | (std::isnan(b) & !std::isnan(a)); }

// a where c holds, else b, by a mask of the bits: no branch on an outcome
// that no predictor foresees.
inline double choose(bool c, double a, double b) {
    const std::uint64_t mask = -static_cast<std::uint64_t>(c);
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & mask) | (std::bit_cast<std::uint64_t>(b) & ~mask));
}

// The arithmetic of a generation, W parameters at a time (2: every x86-64
// unit; 4 and 8 where the processor has AVX2 or AVX-512F, chosen at run
// time); each lane computes what the scalar expression does, so every
// width gives the same bits. Vectors are of this function's own type,
// never passed between functions (whose calling convention would depend
// on the unit).
constexpr std::size_t kGenWidth = 8;  // vectors are padded to a multiple of it

struct GenerationArgs {
    int NP;
    std::size_t stride;  // of the member-major vectors, a multiple of kGenWidth
    const double* now;   // the population as the generation found it
    const double* best;
    const double* lo;
    const double* hi;
    const int* ind1;  // donor lists, 1-based members
    const int* ind2;
    // Member i's crossover draws at cross + i * cross_stride (one per
    // parameter; the vectors read on past them into the next member's, which
    // only meet the padded slots, where mutant and old value are both 0).
    const double* cross;
    std::size_t cross_stride;
    double K, F, CR;
    double* trial;
};

// Mutation: towards the best by K, plus F times a difference of two
// members; crossover: where its draw is not below CR the old value comes
// back (chosen without a branch: the draws are coin tosses); then the
// trial is clipped to the bounds.
template <int W>
[[gnu::always_inline]] inline void make_trials_w(const GenerationArgs& g) {
    using D = typename detail::LaneVectors<W>::D;
    // Everything read from the arguments once: the trials written could
    // otherwise be the arguments, to be read again for every member.
    const std::size_t NP = static_cast<std::size_t>(g.NP), stride = g.stride;
    const double *const now = g.now, *const best = g.best, *const lo = g.lo, *const hi = g.hi, *const cross = g.cross;
    const std::size_t cross_stride = g.cross_stride;
    const int *const ind1 = g.ind1, *const ind2 = g.ind2;
    const double K = g.K, F = g.F, CR = g.CR;
    double* const trial = g.trial;
    for (std::size_t j = 0; j < stride; j += W) {
        D b, l, h;
        std::memcpy(&b, best + j, sizeof b);
        std::memcpy(&l, lo + j, sizeof l);
        std::memcpy(&h, hi + j, sizeof h);
        for (std::size_t i = 0; i < NP; ++i) {
            D o, a1, a2, uj;
            std::memcpy(&o, now + i * stride + j, sizeof o);
            std::memcpy(&a1, now + static_cast<std::size_t>(ind1[i] - 1) * stride + j, sizeof a1);
            std::memcpy(&a2, now + static_cast<std::size_t>(ind2[i] - 1) * stride + j, sizeof a2);
            std::memcpy(&uj, cross + i * cross_stride + j, sizeof uj);
            const D mutant = o + K * (b - o) + F * (a1 - a2);
            D v = uj < CR ? mutant : o;
            v = v < l ? l : v;
            v = v > h ? h : v;
            std::memcpy(trial + i * stride + j, &v, sizeof v);
        }
    }
}

// The annealing test of every member at once: accept[i] = 1 where
// exp(scale (v(i) - memory(i))) > u(i), scale = -1 / (2 T), else 0 (a value
// that is not a number fails). values, memory and u are readable up to a
// whole number of vectors past NP; the exponential is lane_exp.h's.
template <int W>
[[gnu::always_inline]] inline void anneal_w(const double* values, const double* memory, const double* u, double scale,
                                            std::size_t NP, unsigned char* accept) {
    using D = typename detail::LaneVectors<W>::D;
    for (std::size_t i0 = 0; i0 < NP; i0 += W) {
        D v, m, draw;
        std::memcpy(&v, values + i0, sizeof v);
        std::memcpy(&m, memory + i0, sizeof m);
        std::memcpy(&draw, u + i0, sizeof draw);
        D a = (v - m) * scale;
        detail::exp_lanes<W, 1>(&a);
        const auto pass = a > draw;
        for (int l = 0; l < W && i0 + static_cast<std::size_t>(l) < NP; ++l)
            accept[i0 + static_cast<std::size_t>(l)] = static_cast<unsigned char>(pass[l] != 0);
    }
}

// The end of a generation: member i takes its trial where accept[i] is
// set, and every member's vector goes into its running sums and sums of
// squares.
template <int W>
[[gnu::always_inline]] inline void finish_generation_w(double* now, const double* trial, const unsigned char* accept,
                                                       std::size_t NP, std::size_t stride, double* sums,
                                                       double* sumsq) {
    using D = typename detail::LaneVectors<W>::D;
    using I = typename detail::LaneVectors<W>::I;
    for (std::size_t i = 0; i < NP; ++i) {
        const I take = I{} - static_cast<long>(accept[i] != 0);
        for (std::size_t k = i * stride; k < (i + 1) * stride; k += W) {
            D o, t, s, q;
            std::memcpy(&o, now + k, sizeof o);
            std::memcpy(&t, trial + k, sizeof t);
            std::memcpy(&s, sums + k, sizeof s);
            std::memcpy(&q, sumsq + k, sizeof q);
            const D v = take ? t : o;
            s = s + v;
            q = q + v * v;
            std::memcpy(now + k, &v, sizeof v);
            std::memcpy(sums + k, &s, sizeof s);
            std::memcpy(sumsq + k, &q, sizeof q);
        }
    }
}

// Ranks of n distinct draws (2 <= n <= kRankCount) by counting, for each
// draw, the draws below it: W draws are counted at once against one
// other draw, and no comparison waits on another (sorting a population's
// draws takes a branch per draw that no predictor foresees). With no two
// draws equal this is the rank; equal draws would share a count, so the
// counts must come out all different, else false and out is not used.
constexpr int kRankCount = 32;

template <int W>
[[gnu::always_inline]] inline bool rank_distinct_w(const double* u, int n, int* out) {
    using D = typename detail::LaneVectors<W>::D;
    using I = typename detail::LaneVectors<W>::I;
    constexpr int kBlocks = kRankCount / W;
    double padded[kRankCount] = {};
    std::memcpy(padded, u, static_cast<std::size_t>(n) * sizeof(double));
    D a[kBlocks];
    I below[kBlocks];
#pragma GCC unroll 16
    for (int k = 0; k < kBlocks; ++k) {
        std::memcpy(&a[k], padded + k * W, sizeof a[k]);
        below[k] = I{};
    }
    for (int b = 0; b < n; ++b) {
        double same[W];
        for (int l = 0; l < W; ++l) same[l] = u[b];
        D ub;
        std::memcpy(&ub, same, sizeof ub);
#pragma GCC unroll 16
        for (int k = 0; k < kBlocks; ++k) below[k] -= (I)(ub < a[k]);
    }
    long counts[kRankCount];
    std::memcpy(counts, below, sizeof counts);
    std::uint64_t seen = 0;
    for (int i = 0; i < n; ++i) {
        out[i] = static_cast<int>(counts[i]) + 1;
        seen |= std::uint64_t{1} << counts[i];
    }
    return seen == (std::uint64_t{1} << n) - 1;
}

struct GenerationKernels {
    void (*make_trials)(const GenerationArgs&);
    void (*anneal)(const double*, const double*, const double*, double, std::size_t, unsigned char*);
    void (*finish_generation)(double*, const double*, const unsigned char*, std::size_t, std::size_t, double*,
                              double*);
    bool (*rank_distinct)(const double*, int, int*);
};
#define VESK_GENERATION_KERNELS(W, TARGET)                                                                            \
    TARGET void make_trials_##W(const GenerationArgs& g) { make_trials_w<W>(g); }                                     \
    TARGET void anneal_##W(const double* values, const double* memory, const double* u, double scale, std::size_t NP, \
                           unsigned char* accept) {                                                                   \
        anneal_w<W>(values, memory, u, scale, NP, accept);                                                            \
    }                                                                                                                 \
    TARGET void finish_generation_##W(double* now, const double* trial, const unsigned char* accept, std::size_t NP,  \
                                      std::size_t stride, double* sums, double* sumsq) {                              \
        finish_generation_w<W>(now, trial, accept, NP, stride, sums, sumsq);                                          \
    }                                                                                                                 \
    TARGET bool rank_distinct_##W(const double* u, int n, int* out) { return rank_distinct_w<W>(u, n, out); }         \
    constexpr GenerationKernels kGenerationKernels##W{make_trials_##W, anneal_##W, finish_generation_##W,             \
                                                      rank_distinct_##W};
VESK_GENERATION_KERNELS(2, )
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define VESK_GENERATION_WIDE 1
VESK_GENERATION_KERNELS(4, __attribute__((target("avx2"))))
VESK_GENERATION_KERNELS(8, __attribute__((target("avx512f"))))
#endif
#undef VESK_GENERATION_KERNELS

const GenerationKernels& generation_kernels() {
    static const GenerationKernels k = [] {
#ifdef VESK_GENERATION_WIDE
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f")) return kGenerationKernels8;
        if (__builtin_cpu_supports("avx2")) return kGenerationKernels4;
#endif
        return kGenerationKernels2;
    }();
    return k;
}

// Ranks of u(0..n-1) into out(0..n-1), values 1 .. n: element a is
// 1 + #{b : u(b) < u(a)} + #{b < a : u(b) = u(a)}, that is its place when
// the elements are ordered by value and then by index.
//
// Up to 32 draws in [0, 1), all different (as draws nearly always are),
// are ranked by counting. Otherwise draws in [0, 1) are first spread over
// 64 buckets by their leading bits (floor(64 u), exact and never
// decreasing in u), each bucket in index
// order: the list is then in order but within buckets, and an insertion
// sort finishes it, moving only the few draws that share a bucket with a
// larger one before them (few unpredictable branches, where a comparison
// of every pair within a bucket has one per draw).
void rank_into(const double* u, int n, int* out) {
    constexpr int kBuckets = 64;
    bool unit = n > 8 && n <= kBuckets;
    for (int a = 0; a < n && unit; ++a) unit = u[a] >= 0.0 && u[a] < 1.0;
    if (unit && n <= kRankCount && generation_kernels().rank_distinct(u, n, out)) return;
    if (unit) {
        int bucket[kBuckets], order[kBuckets], first[kBuckets + 1] = {};
        for (int a = 0; a < n; ++a) {
            bucket[a] = static_cast<int>(u[a] * kBuckets);
            ++first[bucket[a] + 1];
        }
        for (int k = 0; k < kBuckets; ++k) first[k + 1] += first[k];  // draws in the buckets below k
        for (int a = 0; a < n; ++a) order[first[bucket[a]]++] = a;    // each bucket in index order
        for (int p = 1; p < n; ++p) {
            const int a = order[p];
            const double ua = u[a];
            int q = p;
            // Before a, in the list: lower buckets, then its bucket's draws of
            // lower index; a goes before those of them that are larger.
            while (q > 0 && ua < u[order[q - 1]]) {
                order[q] = order[q - 1];
                --q;
            }
            order[q] = a;
        }
        for (int p = 0; p < n; ++p) out[order[p]] = p + 1;
        return;
    }
    // Few or any values: each pair a < b counts once, for a when
    // u(b) < u(a), for b when u(a) <= u(b).
    for (int i = 0; i < n; ++i) out[i] = 1;
    for (int a = 0; a < n; ++a) {
        const double ua = u[a];
        int below = 0;
        for (int b = a + 1; b < n; ++b) {
            below += u[b] < ua;
            out[b] += ua <= u[b];
        }
        out[a] += below;
    }
}

// A one-vector objective evaluated vector after vector.
struct OneByOne {
    LineObjective objective;
    Span1<const double> x, y, w;
    int n, npar;
    double* model;  // n values

    static void evaluate(const void* context, const double* vectors, std::size_t stride, int count, double* values,
                         double* models, std::size_t ld) {
        const OneByOne& o = *static_cast<const OneByOne*>(context);
        const auto un = static_cast<std::size_t>(o.n);
        for (int j = 0; j < count; ++j) {
            double value = 0.0;
            o.objective(
                Span1<const double>(vectors + static_cast<std::size_t>(j) * stride, static_cast<std::size_t>(o.npar)),
                o.x, o.y, o.w, Span1<double>(o.model, un), o.n, o.npar, value);
            values[j] = value;
            if (models != nullptr)
                for (std::size_t i = 0; i < un; ++i) models[i * ld + static_cast<std::size_t>(j)] = o.model[i];
        }
    }
};

}  // namespace

ReadHeader& read_header() {
    static ReadHeader block;
    return block;
}

bool annealing_accepts(double a, double u) {
    using D = detail::LaneVectors<2>::D;
    D t = {a, a};
    detail::exp_lanes<2, 1>(&t);
    return t[0] > u;
}

Vec1<int> rank_draws(Span1<const double> u) {
    Vec1<int> r(static_cast<std::size_t>(u.size()));
    rank_into(u.data(), u.size(), r.data());
    return r;
}

Vec1<int> mudarind(int n) {
    Vec1<double> u(static_cast<std::size_t>(std::max(n, 0)));
    platform::random_numbers(u.data(), u.size());
    return rank_draws(u);
}

bool convergencec(int n, const Mat1<double>& sums, const Mat1<double>& sumsq, double R_lim, Span1<double> R) {
    const int NP = sums.rows();
    const int npar = sums.cols();
    if (n <= 1) return false;
    const double dn = n;
    // Means and variances of each trajectory, kept in single precision.
    std::vector<double> m(static_cast<std::size_t>(NP)), s2(static_cast<std::size_t>(NP));
    bool converged = true;
    for (int j = 1; j <= npar; ++j) {
        double W = 0.0, mbar = 0.0;
        for (int i = 1; i <= NP; ++i) {
            const double mean = sums(i, j) / dn;
            const double var = (sumsq(i, j) - dn * mean * mean) / (dn - 1.0);
            m[i - 1] = static_cast<float>(mean);
            s2[i - 1] = std::fabs(static_cast<double>(static_cast<float>(var)));
            W += s2[i - 1];
            mbar += m[i - 1];
        }
        W /= NP;
        mbar /= NP;
        double B = 0.0;
        for (int i = 1; i <= NP; ++i) B += (m[i - 1] - mbar) * (m[i - 1] - mbar);
        double r;
        if (W <= 0.0)
            r = 10.0 * npar * R_lim + 9999.0;
        else
            r = ((dn - 1.0) / dn * W + B * (dn / (NP - 1)) / dn) / W;
        if (j <= R.size()) R(j) = r;
        if (!(r <= R_lim)) converged = false;
    }
    return converged;
}

void de_optimized(LineObjective objective, int npar, Span1<const double> parv_min, Span1<const double> parv_max,
                  int NP, int G, double F, double CR, double& K, Span1<double> best_ind, double& best_val,
                  int& num_eval, double T, Span1<const double> x, Span1<const double> y, Span1<const double> w,
                  Mat1<double>& curves, int n, Mat1<double>& population, Mat1<double>& sums, Mat1<double>& sumsq,
                  int random_start, int& n_gen, double R_lim) {
    const auto un = static_cast<std::size_t>(std::max(n, 0));
    std::vector<double> model(un);
    const OneByOne one{objective, x.head(un), y.head(un), w.head(un), n, npar, model.data()};
    de_optimized(LineBatchObjective{OneByOne::evaluate, &one}, npar, parv_min, parv_max, NP, G, F, CR, K, best_ind,
                 best_val, num_eval, T, x, y, w, curves, n, population, sums, sumsq, random_start, n_gen, R_lim);
}

void de_optimized(const LineBatchObjective& objective, int npar, Span1<const double> parv_min,
                  Span1<const double> parv_max, int NP, int G, double F, double CR, double& K, Span1<double> best_ind,
                  double& best_val, int& num_eval, double T, Span1<const double> x, Span1<const double> y,
                  Span1<const double>, Mat1<double>& curves, int n, Mat1<double>& population, Mat1<double>& sums,
                  Mat1<double>& sumsq, int random_start, int& n_gen, double R_lim) {
    const auto uNP = static_cast<std::size_t>(std::max(NP, 0));
    const auto unpar = static_cast<std::size_t>(std::max(npar, 0));
    const auto un = static_cast<std::size_t>(std::max(n, 0));
    population.resize(uNP, unpar, 0.0);
    sums.resize(uNP, unpar, 0.0);
    sumsq.resize(uNP, unpar, 0.0);
    curves.resize(uNP, un, 0.0);
    n_gen = 0;
    num_eval = 0;
    if (NP < 2 || npar < 1) return;
    const bool seeded = random_start == 0;

    // Work storage, member-major: member i's vector is contiguous, its
    // length rounded up to whole vectors of the generation's arithmetic (the
    // extra slots stay 0 and are never read as parameters).
    const std::size_t stride = (unpar + kGenWidth - 1) / kGenWidth * kGenWidth;
    const GenerationKernels& kernels = generation_kernels();
    // Per-member values padded to whole vectors of the annealing test.
    const std::size_t members_padded = (uNP + kGenWidth - 1) / kGenWidth * kGenWidth;
    std::vector<double> now(uNP * stride), trial(uNP * stride), member_sums(uNP * stride), member_sumsq(uNP * stride),
        memory(members_padded), values(members_padded);
    // The best vector is always that of member ibest: a member that holds
    // the best is replaced only by a better trial, which becomes the best.
    std::vector<double> lo(stride), hi(stride);
    std::copy_n(parv_min.begin(), npar, lo.begin());
    std::copy_n(parv_max.begin(), npar, hi.begin());
    std::vector<int> ind1(uNP), ind2(uNP);
    std::vector<unsigned char> accept(uNP), anneal(uNP);
    // The draws of a generation, taken from the generator in one block, in
    // the order they are used: the shift's four, the permutation's NP, K,
    // the crossover's, member after member (npar each), and one annealing
    // draw per member, whether or not its trial comes to the test (so that
    // every member's test is made at once, without a branch). Room for a
    // vector past the block: the trials of the last member and the
    // annealing test read whole vectors.
    const std::size_t gen_count = 4 + uNP + 1 + unpar * uNP + uNP;
    std::vector<double> gen_draws(gen_count + stride + kGenWidth, 0.0);
    const double* const u4 = gen_draws.data();
    const double* const perm_draws = u4 + 4;
    const double* const K_draw = perm_draws + uNP;
    const double* const cross = K_draw + 1;
    const double* const anneal_draws = cross + unpar * uNP;
    auto at = [&](std::vector<double>& v, int i) { return v.data() + static_cast<std::size_t>(i - 1) * stride; };
    // Every member of a population at once; models (member fastest) when asked.
    auto evaluate = [&](const std::vector<double>& pop, double* out, double* models) {
        objective.evaluate(objective.context, pop.data(), stride, NP, out, models, uNP);
    };

    // 1. The smallest step of the abscissae, for the start of member 2.
    double delta = std::numeric_limits<double>::max();
    for (int i = 2; i <= n; ++i) delta = std::min(delta, x(i) - x(i - 1));

    // 2. The initial population: npar draws for each member that does not
    // start from best_ind, member after member.
    std::vector<double> start_draws(uNP * unpar);
    platform::random_numbers(start_draws.data(), (uNP - (seeded ? 1 : 0)) * unpar);
    const double* r = start_draws.data();
    for (int i = 1; i <= NP; ++i) {
        double* p = at(now, i);
        if (seeded && i == 1) {
            for (int j = 1; j <= npar; ++j) p[j - 1] = best_ind(j);
        } else {
            for (int j = 1; j <= npar; ++j, ++r) p[j - 1] = parv_min(j) + *r * (parv_max(j) - parv_min(j));
        }
        if (i == 2 && npar > 2) {
            // Every line of the vector starts once at the height of the
            // data and the finest width the grid resolves.
            const int nl = (npar - 3) / 3 + 1;
            double ymax = -std::numeric_limits<double>::infinity();
            for (int k = 1; k <= n; ++k) ymax = std::max(ymax, y(k));
            for (int k = 1; k <= nl; ++k) {
                if (n >= 1) p[3 * k - 2] = 1.2 * ymax;
                p[3 * k - 1] = delta;
            }
        }
    }

    // 3. Initial evaluation.
    int ibest = 0;
    double bestv = 0.0;
    evaluate(now, memory.data(), nullptr);
    for (int i = 1; i <= NP; ++i) {
        ++num_eval;
        if (i == 1 || better(memory[i - 1], bestv)) {
            bestv = memory[i - 1];
            ibest = i;
        }
    }

    // 4-5. Generations, in passes of G.
    const int passlen = std::max(G, 1);
    Vec1<double> R(unpar);
    for (;;) {
        for (int g = 0; g < passlen; ++g) {
            platform::random_numbers(gen_draws.data(), gen_count);
            // The shift between the two donor lists (1 .. 4): the rank of the
            // first of four draws; then the first list.
            const int o = (1 + (u4[1] < u4[0]) + (u4[2] < u4[0]) + (u4[3] < u4[0])) % NP;
            rank_into(perm_draws, NP, ind1.data());
            // ind2(i) = ind1(1 + (i - 1 + o) mod NP), the index wrapped by one subtraction.
            for (int i = 1; i <= NP; ++i) {
                const int k = i - 1 + o;
                ind2[i - 1] = ind1[static_cast<std::size_t>(k < NP ? k : k - NP)];
            }
            K = *K_draw;

            // The trials are made from the population as the generation
            // found it: the selection changes it only after all are made.
            kernels.make_trials(GenerationArgs{NP, stride, now.data(), at(now, ibest), lo.data(), hi.data(),
                                               ind1.data(), ind2.data(), cross, unpar, K, F, CR, trial.data()});
            evaluate(trial, values.data(), nullptr);
            kernels.anneal(values.data(), memory.data(), anneal_draws, -0.5 / T, uNP, anneal.data());

            // Selection, member by member, without a branch: a better trial
            // replaces its member (and becomes the best when better than the
            // best); a worse one does so when its annealing test passed,
            // unless the member holds the best at its turn. The accepted
            // trials replace their members afterwards, when every member's
            // vector goes into its sums.
            for (int i = 1; i <= NP; ++i) {
                const auto m = static_cast<std::size_t>(i - 1);
                const double vt = values[m];
                const bool improves = better(vt, memory[m]);
                const bool take = improves | (anneal[m] & (i != ibest));
                const bool new_best = improves & better(vt, bestv);
                bestv = choose(new_best, vt, bestv);
                ibest = new_best ? i : ibest;
                memory[m] = choose(take, vt, memory[m]);
                accept[m] = take;
            }
            num_eval += NP;
            kernels.finish_generation(now.data(), trial.data(), accept.data(), uNP, stride, member_sums.data(),
                                      member_sumsq.data());
            ++n_gen;
        }
        for (int i = 1; i <= NP; ++i)
            for (int j = 1; j <= npar; ++j) {
                sums(i, j) = at(member_sums, i)[j - 1];
                sumsq(i, j) = at(member_sumsq, i)[j - 1];
            }
        const bool converged = convergencec(n_gen, sums, sumsq, R_lim, R);
        if (seeded && n_gen <= 399) continue;
        if (converged || n_gen > 9999) break;
    }

    // 7. The final population with the model curve of every member.
    for (int i = 1; i <= NP; ++i) {
        const double* p = at(now, i);
        for (int j = 1; j <= npar; ++j) population(i, j) = p[j - 1];
    }
    evaluate(now, values.data(), curves.data());
    for (int j = 1; j <= npar; ++j) best_ind(j) = at(now, ibest)[j - 1];
    best_val = bestv;
}

}  // namespace vesk
