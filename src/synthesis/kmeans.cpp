/*
 * Reduces a library of base spectra to a smaller set of mean spectra by k-means with the L1
 * distance. Kmeans divides the spectra by their normalisation fluxes, sets near-duplicates aside,
 * draws starting centres among the remaining representatives and alternates assignment and
 * averaging for at most 20 passes, then orders the surviving clusters by metallicity and age. The
 * kernels supply two measures: the L1 distance decides membership, and the mean percentage
 * deviation decides what is a duplicate and when the centres have settled. indexbas carries state
 * between the stages, first as duplicate marks and then as cluster numbers.
 */
#include "synthesis/kmeans.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/run_end.h"
#include "common/text.h"
#include "numeric/sorting.h"
#include "numeric/text_files.h"
#include "numeric/stats_renorm.h"

namespace vesk {

namespace kmeans_detail {

// Eight lanes of doubles: lane l sums the points k with k mod 8 = l (the
// tail point by point into the same lanes), and the lanes are added in one
// fixed order. The arithmetic of each lane is that of the scalar formula,
// so every build, with or without wide vectors, gives the same bits.
using v8d = double __attribute__((vector_size(64)));
using v8i = std::int64_t __attribute__((vector_size(64)));

// Floating-point addition is not associative, so another grouping of these eight terms would
// change the last bits of the sums, and with them possibly the outcome of a near tie between
// clusters.
[[gnu::always_inline]] inline double lanes_sum(const double* s) {
    return ((s[0] + s[4]) + (s[2] + s[6])) + ((s[1] + s[5]) + (s[3] + s[7]));
}

// out[r] = sum_k |x[r][k] - c[k]|, r < R.
template <int R>
[[gnu::always_inline]] inline void l1_kernel(const double* const* x, const double* c, int n, double* out) {
    v8d acc[R];
    for (int r = 0; r < R; ++r) acc[r] = v8d{};
    // INT64_MAX has all bits set but the sign bit. ANDing it with the bits of a double clears the
    // sign, which is the absolute value without a branch or a library call.
    const v8i magnitude = v8i{} + INT64_MAX;
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        v8d cv;
        std::memcpy(&cv, c + k, sizeof cv);
        for (int r = 0; r < R; ++r) {
            v8d xv;
            std::memcpy(&xv, x[r] + k, sizeof xv);
            acc[r] += (v8d)((v8i)(xv - cv) & magnitude);
        }
    }
    for (int r = 0; r < R; ++r) {
        double lane[8];
        std::memcpy(lane, &acc[r], sizeof lane);
        // k is a multiple of 8 here and fewer than eight points remain, so q stays inside lane.
        // With n = 19 the vector loop ends at k = 16 and points 16, 17 and 18 go to lanes 0, 1 and
        // 2.
        for (int q = 0; k + q < n; ++q) lane[q] += std::fabs(x[r][k + q] - c[k + q]);
        out[r] = lanes_sum(lane);
    }
}

// Each kernel twice: for processors with AVX-512 (chosen at run time) and
// for any x86-64; the lanes do the same operations either way.
#define VESK_WIDE __attribute__((target("avx512f")))
// The kernel is forced inline so that its body is compiled for the target of the function around
// it; as a separate function it would not pick up the AVX-512 target set here.
VESK_WIDE void l1_distances8_wide(const double* const* x, const double* c, int n, double* out) {
    l1_kernel<8>(x, c, n, out);
}
void l1_distances8_base(const double* const* x, const double* c, int n, double* out) { l1_kernel<8>(x, c, n, out); }

VESK_WIDE double l1_distance_wide(const double* x, const double* c, int n) {
    double d = 0.0;
    l1_kernel<1>(&x, c, n, &d);
    return d;
}
double l1_distance_base(const double* x, const double* c, int n) {
    double d = 0.0;
    l1_kernel<1>(&x, c, n, &d);
    return d;
}

bool have_avx512() {
    static const bool yes = __builtin_cpu_supports("avx512f");
    return yes;
}

void l1_distances8(const double* const* x, const double* c, int n, double* out) {
    if (have_avx512())
        l1_distances8_wide(x, c, n, out);
    else
        l1_distances8_base(x, c, n, out);
}

double l1_distance(const double* x, const double* c, int n) {
    return have_avx512() ? l1_distance_wide(x, c, n) : l1_distance_base(x, c, n);
}

// 100 S / npos, the division made only for a positive sum.
inline double percent(double S, int npos) {
    // S is 0 when no reference point is positive, so the test also keeps npos = 0 out of the
    // division and the result is 0 instead of NaN.
    double v = 100.0 * S;
    if (v > 0.0) v /= npos;
    return v;
}

// mean_percentage of f1 against f2 = s2 / fn2 (fn2 = 1 gives s2 itself,
// unchanged), npos the points with f1 > 0. Once the value is known to
// exceed `limit` (the partial sums only grow, and every operation after
// them is monotone) that partial value is returned.
[[gnu::always_inline]] inline double likeness_kernel(const double* f1, const double* s2, double fn2, int n, int npos,
                                                     double limit) {
    constexpr int kCheck = 512;  // points between the early-exit tests
    v8d acc = v8d{};
    const v8d zero = v8d{}, fnv = v8d{} + fn2;
    const v8i magnitude = v8i{} + INT64_MAX;
    int k = 0, next = kCheck;
    double lane[8];
    for (; k + 8 <= n; k += 8) {
        v8d a, b;
        std::memcpy(&a, f1 + k, sizeof a);
        std::memcpy(&b, s2 + k, sizeof b);
        // Where a is 0 or negative this quotient may be infinite, NaN or meaningless. The
        // comparison a > zero gives all ones or all zeros per lane, so the AND on the next line
        // turns those lanes into 0 before they reach the sum.
        const v8d t = (a - b / fnv) / a;
        acc += (v8d)((v8i)t & magnitude & (v8i)(a > zero));
        // The partial sum is looked at once per 512 points, since reducing the lanes at each step
        // would cost more than it saves. A value returned early is a lower bound of the true one,
        // fit for comparison with the same limit but not for use as a percentage.
        if (k + 8 >= next) {
            next += kCheck;
            std::memcpy(lane, &acc, sizeof lane);
            const double partial = percent(lanes_sum(lane), npos);
            if (partial > limit) return partial;
        }
    }
    std::memcpy(lane, &acc, sizeof lane);
    for (int q = 0; k + q < n; ++q)
        if (f1[k + q] > 0.0) lane[q] += std::fabs((f1[k + q] - s2[k + q] / fn2) / f1[k + q]);
    return percent(lanes_sum(lane), npos);
}

VESK_WIDE double likeness_wide(const double* f1, const double* s2, double fn2, int n, int npos, double limit) {
    return likeness_kernel(f1, s2, fn2, n, npos, limit);
}
double likeness_base(const double* f1, const double* s2, double fn2, int n, int npos, double limit) {
    return likeness_kernel(f1, s2, fn2, n, npos, limit);
}
double likeness(const double* f1, const double* s2, double fn2, int n, int npos, double limit) {
    return have_avx512() ? likeness_wide(f1, s2, fn2, n, npos, limit) : likeness_base(f1, s2, fn2, n, npos, limit);
}

// The npos handed to likeness must be counted on the same array that is passed as f1, because it
// is the divisor of the mean over that array's positive points.
int positive_count(const double* f, int n) {
    int c = 0;
    for (int k = 0; k < n; ++k) c += f[k] > 0.0 ? 1 : 0;
    return c;
}

}  // namespace kmeans_detail

using namespace kmeans_detail;

// The length is cut to the shorter of the two spans, and a negative n counts as 0, which gives a
// distance of 0.
double kmeans_distance(Span1<const double> f1, Span1<const double> f2, int n) {
    n = std::max(0, std::min({n, f1.size(), f2.size()}));
    return l1_distance(f1.data(), f2.data(), n);
}

// An infinite limit switches the early exit off, so the value is the full mean. For f1 = (2, 4, 0)
// and f2 = (1, 5, 7) the deviations are 0.5 and 0.25, the third point is left out, and the result
// is 100 * 0.75 / 2 = 37.5. The measure is relative to f1, so swapping the arguments changes it.
double mean_percentage(Span1<const double> f1, Span1<const double> f2, int n) {
    n = std::max(0, std::min({n, f1.size(), f2.size()}));
    return likeness(f1.data(), f2.data(), 1.0, n, positive_count(f1.data(), n), INFINITY);
}

namespace {

const char* const kTag = "[Semi-supervised learning technique]";

// The run cannot go on with this library.
[[noreturn]] void fatal(const std::vector<std::string>& lines, const std::string& arqglogs, int& iskeepon) {
    iskeepon = 0;
    problem(Banner::FIT, lines, arqglogs);
    end_run(kExitError);
}

// Progress of the screening: a spinner and a bar of stars, then the percentage.
void progressing(int i, int n) {
    static const char spinner[4] = {'|', '/', '-', '\\'};
    std::string bar(103, ' ');
    bar[1] = spinner[(i - 1) % 4];
    // One star stands for 1.92 %: half way gives int(26.04) = 26 stars and the end gives 52, well
    // inside the 103 characters. The line ends in a carriage return so that the next one
    // overwrites it.
    const int stars = static_cast<int>(100.0f * (static_cast<float>(i) / static_cast<float>(n)) / 1.92f);
    for (int s = 0; s < stars && 3 + s < 103; ++s) bar[static_cast<std::size_t>(3 + s)] = '*';
    say_raw("    " + rtrim(bar) + ff::F(100.0 * i / n, 7, 2) + " %\r");
}

void screening_picture() {
    say_blank();
    say4("   .  o     .      o  .     .  o");
    say4(" o  .  O  .   o  .  O   o  .  O  .");
    say4("   .  o     .      o  .     .  o");
    say_blank();
    say4("... Setting near-duplicate base spectra aside: this step can take some time");
    say_blank();
}

}  // namespace

// ncluster goes in as the number of clusters wanted and comes out as the number kept. On return
// column i of scluster and entry i of the cluster arrays describe final cluster i, and numbages(m)
// is the number of consecutive clusters in metallicity block m. A library of one spectrum, a
// request for at least as many clusters as spectra, and a library of near-duplicates alone return
// early without any pass.
void Kmeans(Span1<const double> grlambda, const Mat1<double>& s_fluxes, Mat1<double>& scluster,
            Span1<double> fluxnorm, Span1<const double> age_base, Span1<const double> met_base,
            Span1<const double> mst_base, Span1<const double> qhc_base, Span1<const double> alp_base,
            Span1<double> fcluster, Span1<double> ageclust, Span1<double> metclust, Span1<double> mstclust,
            Span1<double> qhcclust, Span1<double> alpclust, int& n_metals, Span1<int> numbages,
            Span1<int> indexbas, Span1<int> indclust, double lbd_norm, double del_mean, int nglambda, int num_base,
            int& ncluster, int seed_org, const std::string& arqglogs, int& iskeepon, int verbose) {
    const int n = nglambda, nb = num_base;
    {
        bool fits = n >= 1 && nb >= 1 && grlambda.size() >= n && s_fluxes.rows() >= n && s_fluxes.cols() >= nb;
        for (Span1<const double> a : {Span1<const double>(fluxnorm), age_base, met_base, mst_base, qhc_base, alp_base,
                                      Span1<const double>(fcluster), Span1<const double>(ageclust),
                                      Span1<const double>(metclust), Span1<const double>(mstclust),
                                      Span1<const double>(qhcclust), Span1<const double>(alpclust)})
            fits = fits && a.size() >= nb;
        fits = fits && numbages.size() >= nb && indexbas.size() >= nb && indclust.size() >= nb;
        if (!fits)
            fatal({"[LT] Severe problem in base elements @", msg38("[LT] arrays smaller than the base ")}, arqglogs,
                  iskeepon);
    }
    const std::size_t nn = static_cast<std::size_t>(n);
    // Divides by fluxnorm(b), so it may be called only after step 2 has filled that array; step 1
    // sets it to 0.
    auto normalised = [&](int b, double* out) {
        const double* s = s_fluxes.col(b);
        const double fn = fluxnorm(b);
        for (std::size_t k = 0; k < nn; ++k) out[k] = s[k] / fn;
    };

    // 1. Clearing.
    for (Span1<double> a : {fluxnorm, metclust, mstclust, qhcclust, alpclust, fcluster}) std::fill(a.begin(), a.end(), 0.0);
    std::fill(ageclust.begin(), ageclust.end(), -999.0);
    std::fill(indexbas.begin(), indexbas.end(), 0);
    std::fill(indclust.begin(), indclust.end(), 0);
    scluster.resize(nn, static_cast<std::size_t>(nb) + 2, 0.0);
    if (verbose == 1) echo_tag(kTag);

    // 2. Normalisation fluxes.
    for (int b = 1; b <= nb; ++b) {
        double value = 0.0;
        int keep = 1;
        StatsReNorm(grlambda, s_fluxes.column(b), lbd_norm, value, n, keep, 0);
        // The negated test also catches a NaN. Each later use of a spectrum divides by this flux,
        // so a value that is not positive ends the run here.
        if (!(value > 0.0))
            fatal({"[LT] Severe problem in base elements @", "[LT] fluxnorm = 0 @@@@@@@@@@@@@@@@@@@@",
                   msg38("[LT] base spectrum " + std::to_string(b) + " ")},
                  arqglogs, iskeepon);
        fluxnorm(b) = value;
    }

    // Base spectrum b as cluster c.
    auto take_base = [&](int c, int b) {
        normalised(b, scluster.col(c));
        ageclust(c) = age_base(b);
        metclust(c) = met_base(b);
        mstclust(c) = mst_base(b);
        qhcclust(c) = qhc_base(b);
        alpclust(c) = alp_base(b);
        fcluster(c) = fluxnorm(b);
    };
    auto cluster_lines = [&](int count) {
        const std::pair<const char*, Span1<double>> rows[5] = {
            {"ageclust   ", ageclust}, {"metclust   ", metclust}, {"Mstclust   ", mstclust},
            {"alpclust   ", alpclust}, {"QHcclust   ", qhcclust}};
        for (const auto& [label, a] : rows) {
            std::string line = label;
            for (int c = 1; c <= count; ++c) {
                double v = a(c);
                // The rows share one loop, so the array is recognised by its data pointer: ages
                // are printed in units of 1e9 and metallicities in units of 0.02, while the stored
                // values stay as they are.
                if (a.data() == ageclust.data()) v /= 1.0e9;
                if (a.data() == metclust.data()) v /= 0.02;
                line += ff::E(v, 15, 5);
            }
            say4(line);
        }
    };
    auto no_search = [&](const char* which) {
        if (verbose != 1) return;
        say4("... No need to search for Ncluster");
        say4(which);
        say4("... Ncluster: " + ff::tI(ncluster, 10));
        cluster_lines(std::min(ncluster, 10));
        echo_tag(kTag);
    };
    // One cluster, base spectrum 1.
    auto single = [&] {
        std::fill(numbages.begin(), numbages.end(), 0);
        n_metals = 1;
        numbages(1) = 1;
        ncluster = 1;
        take_base(1, 1);
        indclust(1) = indexbas(1) = 1;
        no_search("... Ncluster == 1");
    };

    // 3. Choice of path.
    if (nb == 1) {
        single();
        return;
    }
    if (ncluster >= nb) {
        std::fill(numbages.begin(), numbages.end(), 0);
        n_metals = 1;
        ncluster = nb;
        double running = met_base(1);
        for (int b = 1; b <= nb; ++b) {
            take_base(b, b);
            indclust(b) = indexbas(b) = b;
            // Counts runs of equal metallicity in library order, not distinct values: 0.02, 0.02,
            // 0.05, 0.02 gives n_metals = 3 and numbages 2, 1, 1. A library sorted by metallicity
            // makes the two the same.
            if (met_base(b) != running) {
                ++n_metals;
                running = met_base(b);
            }
            ++numbages(n_metals);
        }
        no_search("... Ncluster == Num_base");
        return;
    }

    // 4, 5. Near-duplicates: each unmarked spectrum in turn is a
    // representative and marks the later ones within del_mean of it.
    std::vector<double> ref(nn);
    if (verbose == 1) screening_picture();
    for (int i = 1; i <= nb; ++i) {
        // A marked spectrum never serves as a reference, so likeness does not chain: if 2 is close
        // to 1, and 3 is close to 2 but not to 1, then 3 becomes a representative of its own.
        if (indexbas(i) == 0) {
            indexbas(i) = i;
            normalised(i, ref.data());
            const int npos = positive_count(ref.data(), n);
            // Spectra already marked are compared again, so one close to several representatives
            // ends with the number of the last. If 3 is close to both 1 and 2, which differ from
            // each other, indexbas becomes 1, 2, -2.
            for (int j = i + 1; j <= nb; ++j)
                if (likeness(ref.data(), s_fluxes.col(j), fluxnorm(j), n, npos, del_mean) <= del_mean)
                    indexbas(j) = -i;
        }
        if (verbose == 1) progressing(i, nb);
    }

    // 6. Representatives.
    std::vector<int> indexlim;
    for (int b = 1; b <= nb; ++b)
        if (indexbas(b) > 0) indexlim.push_back(b);
    const int n_u = static_cast<int>(indexlim.size());
    // Spectrum 1 is always a representative, so a count of one means that all others lie within
    // del_mean of it, and it stands for the whole library.
    if (n_u < 2) {
        single();
        return;
    }

    // 7. Initial centres: distinct representatives drawn at random.
    ncluster = std::min(ncluster, n_u);
    // K is at most n_u, without which the redraw loop below could run out of free representatives
    // and never end. A request of zero or less gives K = 0: the passes are skipped and step 9 ends
    // the run.
    const int K = std::max(ncluster, 0);
    {
        // The starting centres come from a stream built here from seed_org, not from
        // platform::random_number, so they do not depend on how many draws the run has made
        // before.
        const std::int32_t seeds[1] = {seed_org};
        platform::UniformStream stream(seeds);
        std::vector<char> taken(static_cast<std::size_t>(n_u) + 1, 0);
        for (int c = 1; c <= K; ++c) {
            int p = 0;
            do {
                const double r = stream.next();
                // With n_u = 10, a draw of 0.37 gives int(4.7) = 4. The minimum covers a draw so
                // close to 1 that the sum rounds up to n_u + 1, which would lie beyond the table.
                p = std::min(static_cast<int>(n_u * r + 1.0), n_u);
            } while (taken[static_cast<std::size_t>(p)]);
            taken[static_cast<std::size_t>(p)] = 1;
            normalised(indexlim[static_cast<std::size_t>(p - 1)], scluster.col(c));
        }
    }

    // 8. Passes. The first computes every distance; later ones keep bounds
    // (the L1 distance obeys the triangle inequality): upper(a) >= the
    // distance of representative a to its cluster, lower(a, c) <= its
    // distance to cluster c, moved by each centre's shift. A cluster whose
    // lower bound exceeds the upper one is strictly farther than a's own and
    // cannot take a, so only the other distances are computed; the cluster
    // chosen among them is the one the full comparison chooses (ties to the
    // higher number included). The bounds keep a margin far above the
    // rounding of the sums.
    std::vector<int> member(static_cast<std::size_t>(n_u), 0), members(static_cast<std::size_t>(K) + 1, 0);
    // comparecl keeps the centres as they were before an update, for the shifts and the
    // convergence test, and later serves as the buffer for the final reordering. block holds up to
    // eight normalised spectra, one after the other.
    std::vector<double> comparecl(nn * static_cast<std::size_t>(K)), block(8 * nn);
    std::vector<char> arrived(static_cast<std::size_t>(K) + 1, 0);
    const std::size_t KK = static_cast<std::size_t>(K);
    std::vector<double> upper(static_cast<std::size_t>(n_u), 0.0), lower(static_cast<std::size_t>(n_u) * KK, 0.0),
        shift(KK + 1, 0.0);
    double xmax = 0.0, cmax = 0.0;  // largest sums |x| of the representatives and of the centres
    auto l1_norm = [&](const double* f) {
        double t = 0.0;
        for (std::size_t k = 0; k < nn; ++k) t += std::fabs(f[k]);
        return t;
    };
    for (int c = 1; c <= K; ++c) cmax = std::max(cmax, l1_norm(scluster.col(c)));
    std::vector<int> near;
    for (int i_test = 0; i_test < 20 && K > 0;) {
        ++i_test;
        if (i_test == 1) {
            // Assignment, eight representatives at a time against each centre.
            for (int a0 = 0; a0 < n_u; a0 += 8) {
                const int R = std::min(8, n_u - a0);
                const double* rows[8];
                for (int r = 0; r < 8; ++r) {
                    // The kernel reads eight rows whatever R is, so the unused pointers repeat the
                    // last real row and their results are ignored. With n_u = 19 the third batch
                    // has R = 3, and rows 3 to 7 point at row 2.
                    rows[r] = block.data() + static_cast<std::size_t>(std::min(r, R - 1)) * nn;
                    if (r < R) {
                        normalised(indexlim[static_cast<std::size_t>(a0 + r)], block.data() + r * nn);
                        xmax = std::max(xmax, l1_norm(block.data() + r * nn));
                    }
                }
                double d[8], dmin[8];
                int cmin[8] = {0, 0, 0, 0, 0, 0, 0, 0};
                for (int c = 1; c <= K; ++c) {
                    l1_distances8(rows, scluster.col(c), n, d);
                    for (int r = 0; r < R; ++r) {
                        lower[static_cast<std::size_t>(a0 + r) * KK + static_cast<std::size_t>(c - 1)] = d[r];
                        // The test is <= so that a tie goes to the higher cluster number:
                        // distances 3, 2, 2 choose cluster 3. The later passes must use the same
                        // rule to reach the same assignment.
                        if (c == 1 || d[r] <= dmin[r]) {
                            dmin[r] = d[r];
                            cmin[r] = c;
                        }
                    }
                }
                for (int r = 0; r < R; ++r) {
                    member[static_cast<std::size_t>(a0 + r)] = cmin[r];
                    upper[static_cast<std::size_t>(a0 + r)] = dmin[r];
                }
            }
        } else {
            // The margin scales with the largest sums that enter a distance, because the rounding
            // error of the bounds does too. It makes the test err towards computing a distance
            // that was not needed, never towards skipping one that was.
            const double tol = 1.0e-8 * (xmax + 2.0 * cmax);
            for (int a = 0; a < n_u; ++a) {
                const int c0 = member[static_cast<std::size_t>(a)];
                double& u = upper[static_cast<std::size_t>(a)];
                const Span1<double> lo(lower.data() + static_cast<std::size_t>(a) * KK, KK);  // lo(c), c = 1..K
                // A centre that moved by s can change a distance by at most s, so the upper bound
                // grows by the own centre's shift and each lower bound falls by its centre's. With
                // bounds 2.0 and 5.0 and shifts 0.5 and 1.0 they become 2.5 and 4.0: the
                // representative stays without a distance being computed.
                u += shift[static_cast<std::size_t>(c0)];
                bool open = false;
                for (int c = 1; c <= K; ++c) {
                    // The loop must not stop once open is true: each lower bound has to follow its
                    // centre in each pass, or it would be too high in the next one.
                    lo(c) -= shift[static_cast<std::size_t>(c)];
                    open = open || (c != c0 && lo(c) <= u + tol);
                }
                if (!open) continue;
                double* x = block.data();
                normalised(indexlim[static_cast<std::size_t>(a)], x);
                // The exact distance to the own centre replaces the loosened upper bound first,
                // which often rules out the remaining clusters before their distances are
                // computed.
                u = lo(c0) = l1_distance(x, scluster.col(c0), n);
                near.clear();
                for (int c = 1; c <= K; ++c)
                    if (c == c0 || lo(c) <= u + tol) near.push_back(c);
                if (near.size() == 1) continue;
                double dmin = 0.0;
                int cmin = 0;
                // near was filled in ascending cluster order and includes the present cluster, so
                // the <= below settles ties as in the first pass.
                for (int c : near) {
                    const double d = c == c0 ? u : (lo(c) = l1_distance(x, scluster.col(c), n));
                    if (cmin == 0 || d <= dmin) {
                        dmin = d;
                        cmin = c;
                    }
                }
                member[static_cast<std::size_t>(a)] = cmin;
                u = dmin;
            }
        }
        // Representatives now carry a positive cluster number. Near-duplicates keep the negative
        // mark from the screening and take no part in the means.
        for (int a = 0; a < n_u; ++a) indexbas(indexlim[static_cast<std::size_t>(a)]) = member[static_cast<std::size_t>(a)];
        // Update: each centre the mean of its members.
        std::copy(scluster.col(1), scluster.col(1) + nn * static_cast<std::size_t>(K), comparecl.begin());
        std::fill(scluster.col(1), scluster.col(1) + nn * static_cast<std::size_t>(K), 0.0);
        std::fill(ageclust.begin(), ageclust.end(), -999.0);
        for (Span1<double> a : {metclust, mstclust, qhcclust, alpclust, fcluster}) std::fill(a.begin(), a.end(), 0.0);
        std::fill(members.begin(), members.end(), 0);
        std::fill(arrived.begin(), arrived.end(), 0);
        // The counts must be complete before the sums start, because each term is divided by the
        // final number of members as it is added.
        for (int c : member) ++members[static_cast<std::size_t>(c)];
        for (int a = 0; a < n_u; ++a) {
            const int b = indexlim[static_cast<std::size_t>(a)], c = member[static_cast<std::size_t>(a)];
            const double nc = members[static_cast<std::size_t>(c)], fn = fluxnorm(b);
            const double* s = s_fluxes.col(b);
            double* centre = scluster.col(c);
            for (std::size_t k = 0; k < nn; ++k) centre[k] += s[k] / fn / nc;
            metclust(c) += met_base(b) / nc;
            mstclust(c) += mst_base(b) / nc;
            qhcclust(c) += qhc_base(b) / nc;
            alpclust(c) += alp_base(b) / nc;
            fcluster(c) += fluxnorm(b) / nc;
            // ageclust was reset to -999 as the sign of an empty cluster, so the first member has
            // to replace that value; adding to it would carry the -999 into the mean.
            if (arrived[static_cast<std::size_t>(c)]) {
                ageclust(c) += age_base(b) / nc;
            } else {
                ageclust(c) = age_base(b) / nc;
                arrived[static_cast<std::size_t>(c)] = 1;
            }
        }
        for (int c = 1; c <= K; ++c) {
            const double* old = comparecl.data() + static_cast<std::size_t>(c - 1) * nn;
            // A cluster that lost all its members now has a centre of zeros, and its shift is the
            // L1 norm of the old centre. The bounds therefore stay valid for it, and it can still
            // take members in a later pass.
            shift[static_cast<std::size_t>(c)] = l1_distance(old, scluster.col(c), n);
            cmax = std::max(cmax, l1_norm(scluster.col(c)));
        }
        // Convergence: no centre moved by more than del_mean.
        bool converged = true;
        // The old centre is the reference. One that has just become empty deviates by 100 %, which
        // blocks convergence for any smaller del_mean; one that was empty before and after has no
        // positive points and counts as 0.
        for (int c = 1; c <= K && converged; ++c) {
            const double* old = comparecl.data() + static_cast<std::size_t>(c - 1) * nn;
            converged = likeness(old, scluster.col(c), 1.0, n, positive_count(old, n), del_mean) <= del_mean;
        }
        if (i_test == 1 && !converged) {
            say_blank();
            say_blank();
            say4("... Clustering effect");
        }
        // 21 fails the loop condition and, being above 20, also skips the progress bar below.
        if (converged) i_test = 21;
        if (converged || i_test % 5 == 1) {
            say_blank();
            say4("... Running    i_test  === " + ff::I(i_test, 4) + " Maximum of 20");
        }
        if (verbose == 1 && i_test <= 20) {
            double step = 1.92;
            ProgressBar(20, i_test, step);
        }
    }

    // 9. At least two clusters must keep members.
    std::vector<int> order;
    for (int c = 1; c <= K; ++c)
        if (members[static_cast<std::size_t>(c)] > 0) order.push_back(c);
    if (order.size() < 2)
        fatal({"[LT] Severe problem in evaluations @@@", msg38("[LT] Ooops! evaluation went wrong ")}, arqglogs,
              iskeepon);

    // 10, 11. The non-empty clusters in their order, then sorted by
    // metallicity and, in blocks of close metallicity, by age: order(i) is
    // the pass number of final cluster i.
    const int Kf = static_cast<int>(order.size());
    auto rearrange = [&](int lo, int hi, Span1<const double> values) {
        // Sorts the stretch lo .. hi of order by the values of the clusters it names. pos travels
        // with key through the sort and then tells where each entry stood; part is a copy, since
        // order is overwritten while it is read.
        const std::size_t len = static_cast<std::size_t>(hi - lo + 1);
        std::vector<double> key(len), pos(len);
        for (std::size_t i = 0; i < len; ++i) {
            key[i] = values(order[static_cast<std::size_t>(lo - 1) + i]);
            pos[i] = static_cast<double>(i);
        }
        QuickNSort2(key, pos, 0);
        std::vector<int> part(order.begin() + (lo - 1), order.begin() + hi);
        for (std::size_t i = 0; i < len; ++i)
            order[static_cast<std::size_t>(lo - 1) + i] = part[static_cast<std::size_t>(pos[i])];
    };
    rearrange(1, Kf, metclust);
    std::fill(numbages.begin(), numbages.end(), 0);
    n_metals = 0;
    for (int lo = 1; lo <= Kf;) {
        // zref is the lowest metallicity of the block and is read before the sort by age moves it.
        // The loop below starts a new block at zref + 0.0002: for zref = 0.02, a value of 0.0201
        // gives 0.995 < 1 and stays, 0.0203 gives 1.005 and does not. Comparing with the first
        // entry, not the neighbour, keeps a slow drift from joining all into one block.
        const double zref = metclust(order[static_cast<std::size_t>(lo - 1)]);
        int hi = lo;
        while (hi < Kf && !(50.0 * metclust(order[static_cast<std::size_t>(hi)]) - 0.01 >= 50.0 * zref)) ++hi;
        rearrange(lo, hi, ageclust);
        ++n_metals;
        numbages(n_metals) = hi - lo + 1;
        lo = hi + 1;
    }
    // The arrays in the final order; nothing beyond the last cluster.
    for (Span1<double> a : {fcluster, ageclust, metclust, mstclust, qhcclust, alpclust}) {
        // The permutation needs a copy, because writing in place would overwrite entries still to
        // be read. order holds pass numbers counted from 1, hence the - 1. Entries beyond Kf end
        // as 0, for the ages too.
        std::vector<double> pass(a.begin(), a.end());
        std::fill(a.begin(), a.end(), 0.0);
        for (int i = 1; i <= Kf; ++i) a(i) = pass[static_cast<std::size_t>(order[static_cast<std::size_t>(i - 1)] - 1)];
    }
    std::copy(scluster.col(1), scluster.col(1) + nn * static_cast<std::size_t>(K), comparecl.begin());
    std::fill(scluster.col(1), scluster.col(1) + nn * static_cast<std::size_t>(K), 0.0);
    for (int i = 1; i <= Kf; ++i) {
        const double* from = comparecl.data() + static_cast<std::size_t>(order[static_cast<std::size_t>(i - 1)] - 1) * nn;
        std::copy(from, from + nn, scluster.col(i));
    }
    // 12.
    ncluster = Kf;
    // indexbas still holds pass numbers, and indclust is the link to the final order: the
    // representatives of final cluster i are those whose indexbas equals indclust(i). If order is
    // 3, 1, the spectra marked 3 form cluster 1.
    for (int i = 1; i <= Kf; ++i) indclust(i) = order[static_cast<std::size_t>(i - 1)];

    if (verbose == 1) {
        say_blank();
        say4("... Ncluster: " + ff::tI(ncluster, 10));
        say4("... fileleft: " + ff::tI(n_u, 10));
        say4("... N_metals: " + ff::tI(n_metals, 10));
        int last = 0;
        for (int m = 1; m <= n_metals; ++m) {
            // last is the index of the final cluster in block m: numbages 3 and 2 give 3 and then
            // 5. The metallicity printed is that cluster's own, not a mean over the block.
            last += numbages(m);
            say4("... Numbages: " + ff::I(numbages(m), 4) + " metclust: " + trim(ff::E(metclust(last), 15, 5)));
        }
        say_blank();
        const int shown = std::min(ncluster, 20);
        const std::pair<const char*, int> rows[5] = {
            {"... ind_real   ", 0}, {"... ageclust   ", 1}, {"... metclust   ", 2}, {"... Mstclust   ", 3},
            {"... QHcclust   ", 4}};
        for (const auto& [label, which] : rows) {
            std::string line = label;
            for (int c = 1; c <= shown; ++c) {
                const double v = which == 0   ? static_cast<double>(indclust(c))
                                 : which == 1 ? ageclust(c) / 1.0e9
                                 : which == 2 ? metclust(c) / 0.02
                                 : which == 3 ? mstclust(c)
                                              : qhcclust(c);
                line += ff::E(v, 15, 5);
            }
            say4(line);
        }
        echo_tag(kTag);
    }
}

}  // namespace vesk
