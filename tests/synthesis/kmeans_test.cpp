/*
 * Runs Kmeans on small made-up libraries of spectra and checks the clusters, index maps, printed
 * lines and failures. A Library carries the inputs together with the output arrays, so one object
 * goes through a run and is then inspected, and a second run on it overwrites the first results.
 * Expected values are worked by hand where the library is simple; for random libraries they come
 * from literal_passes, a plain rewrite of the algorithm that repeats the draws and sums in the
 * same order. That rewrite reads the normalisation fluxes a run has stored, so the run has to come
 * first.
 */
#include "synthesis/kmeans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/run_end.h"
#include "synth_problem.h"
#include "testkit.h"

namespace vesk {
namespace {

// A small library on a grid of n points from 4000 Å in 1 Å steps, the
// normalisation wavelength at point 11; every output array of the
// clustering with the program's capacities.
struct Library {
    int n = 64;
    double lbd_norm = 4010.0;
    Vec1<double> lambda;
    Mat1<double> flux;
    Vec1<double> age, met, mst, qhc, alp;
    // Outputs.
    Mat1<double> scluster;
    // The outputs start at 7 rather than 0, so a check for 0 or -999 beyond the last cluster
    // passes only if the clustering wrote that entry itself.
    Vec1<double> fluxnorm = Vec1<double>(2000, 7.0), fcluster = Vec1<double>(2000, 7.0),
                 ageclust = Vec1<double>(2000, 7.0), metclust = Vec1<double>(2000, 7.0),
                 mstclust = Vec1<double>(2000, 7.0), qhcclust = Vec1<double>(2000, 7.0),
                 alpclust = Vec1<double>(2000, 7.0);
    Vec1<int> numbages = Vec1<int>(2000, 7), indexbas = Vec1<int>(2000, 7), indclust = Vec1<int>(2000, 7);
    // ncluster goes in as the number asked for and comes back as the number found. iskeepon starts
    // at 1 and is expected to be 0 after a failure.
    int n_metals = -1, ncluster = 0, iskeepon = 1;

    // Starts with flat spectra of 1, a single metallicity and properties that grow with the index,
    // so a test overrides just the arrays it is about.
    explicit Library(int count) {
        lambda.assign(static_cast<std::size_t>(n), 0.0);
        for (int k = 1; k <= n; ++k) lambda(k) = 4000.0 + (k - 1);
        flux.resize(static_cast<std::size_t>(n), static_cast<std::size_t>(count), 1.0);
        for (Vec1<double>* v : {&age, &met, &mst, &qhc, &alp}) v->assign(static_cast<std::size_t>(count), 0.0);
        for (int b = 1; b <= count; ++b) {
            age(b) = 1.0e8 * b;
            met(b) = 0.02;
            mst(b) = 0.5 + b;
            qhc(b) = 1.0e50 * b;
            alp(b) = 0.1 * b;
        }
    }
    int count() const { return flux.cols(); }
    // Sets ncluster again on each call because the previous run may have lowered it; iskeepon is
    // not reset. del_mean is compared with mean_percentage, so it is in per cent: 1.0e-5 means a
    // mean relative difference of 1e-7.
    void run(int asked, double del_mean = 1.0e-5, int seed = -12345, const std::string& log = "", int verbose = 0) {
        ncluster = asked;
        Kmeans(lambda, flux, scluster, fluxnorm, age, met, mst, qhc, alp, fcluster, ageclust, metclust, mstclust,
               qhcclust, alpclust, n_metals, numbages, indexbas, indclust, lbd_norm, del_mean, n, count(), ncluster,
               seed, log, iskeepon, verbose);
    }
};

// Smooth positive spectra, each its own shape.
Library random_library(int count, std::uint64_t seed) {
    Library L(count);
    testing_synth::TestRng rng(seed);
    for (int b = 1; b <= count; ++b) {
        // With draws between 0 and 1 the level is at least 0.5 and the two waves take away at most
        // 0.3 + 0.2 of it, so a flux stays at or above 0.25 and the normalisation never divides by
        // zero.
        const double a1 = rng.uniform(), a2 = rng.uniform(), ph = 6.0 * rng.uniform(), lvl = 0.5 + rng.uniform();
        for (int k = 1; k <= L.n; ++k)
            L.flux(k, b) = lvl * (1.0 + 0.3 * a1 * std::sin(0.2 * k + ph) + 0.2 * a2 * std::cos(0.05 * k * k / L.n));
        // Gives one of four metallicities, 0.004, 0.008, 0.012 or 0.016, so that many spectra
        // share one.
        L.met(b) = 0.004 * (1 + static_cast<int>(4 * rng.uniform()));
        L.age(b) = 1.0e6 * (1.0 + 1000.0 * rng.uniform());
    }
    return L;
}

std::string run_captured(Library& L, int asked, double del_mean = 1.0e-5, int seed = -12345,
                         const std::string& log = "", int verbose = 0) {
    // GoogleTest allows one capture of stdout at a time, and an exception from the run would leave
    // this one open. Runs expected to fail therefore do their own capture around a try block.
    testing::internal::CaptureStdout();
    L.run(asked, del_mean, seed, log, verbose);
    return testing::internal::GetCapturedStdout();
}

TEST(KmeansLocal, DistanceAndLikeness) {
    const std::vector<double> a{1.0, 2.0, 0.0, 4.0, -1.0, 1.0, 1.0, 1.0, 1.0, 2.0}, b{1.5, 1.0, 3.0, 4.0, 1.0,
                                                                                         1.0, 1.0, 1.0, 1.0, 1.0};
    // The distance is the plain sum of absolute differences, 7.5 here, and it counts the points
    // where a is zero or negative, which mean_percentage leaves out.
    EXPECT_DOUBLE_EQ(kmeans_distance(a, b, 10), 0.5 + 1.0 + 3.0 + 0.0 + 2.0 + 1.0);
    // Over the 8 points where a > 0: |(a - b)/a| = 0.5, 0.5, 0, 0, 0, 0, 0, 0.5.
    EXPECT_DOUBLE_EQ(mean_percentage(a, b, 10), 100.0 * 1.5 / 8.0);
    const std::vector<double> none(10, 0.0);
    // With no positive point in the first spectrum there is nothing to average, and the result is
    // 0 instead of a division by zero. An all-zero centre therefore counts as unchanged.
    EXPECT_EQ(mean_percentage(none, b, 10), 0.0);
    // Longer than one group of lanes, with a tail.
    std::vector<double> x(1037), y(1037);
    double want = 0.0;
    for (std::size_t k = 0; k < x.size(); ++k) {
        x[k] = std::sin(0.01 * k) + 2.0;
        y[k] = std::cos(0.02 * k) + 2.0;
        want += std::fabs(x[k] - y[k]);
    }
    // The tolerance is relative because adding in groups of lanes rounds differently from this
    // one-by-one sum.
    EXPECT_NEAR(kmeans_distance(x, y, 1037), want, 1e-12 * want);
}

TEST(Kmeans, EveryBaseSpectrumItsOwnCluster) {
    Library L(3);
    // Two spectra share 0.02 and one has 0.004, which makes two metallicity blocks holding 2 and 1
    // clusters.
    L.met = Vec1<double>{0.02, 0.02, 0.004};
    for (int k = 1; k <= L.n; ++k) {
        L.flux(k, 1) = 2.0 + 0.01 * k;
        L.flux(k, 2) = 3.0;
        L.flux(k, 3) = 0.5 * k;
    }
    const std::string out = run_captured(L, 3);
    EXPECT_EQ(out, "");
    EXPECT_EQ(L.ncluster, 3);
    EXPECT_EQ(L.n_metals, 2);
    EXPECT_EQ(L.numbages(1), 2);
    EXPECT_EQ(L.numbages(2), 1);
    EXPECT_EQ(L.numbages(3), 0);
    // These are the fluxes at point 11: 2 + 0.01 * 11, 3 and 0.5 * 11.
    const double fn[3] = {2.0 + 0.11, 3.0, 5.5};
    for (int b = 1; b <= 3; ++b) {
        EXPECT_EQ(L.indexbas(b), b);
        EXPECT_EQ(L.indclust(b), b);
        EXPECT_NEAR(L.fluxnorm(b), fn[b - 1], 1e-12);
        EXPECT_EQ(L.fcluster(b), L.fluxnorm(b));
        EXPECT_EQ(L.ageclust(b), L.age(b));
        EXPECT_EQ(L.metclust(b), L.met(b));
        EXPECT_EQ(L.qhcclust(b), L.qhc(b));
        // Exact equality is right here: each cluster is one spectrum divided once by its own
        // normalisation flux, with no averaging to round.
        for (int k = 1; k <= L.n; k += 9) EXPECT_EQ(L.scluster(k, b), L.flux(k, b) / L.fluxnorm(b));
    }
    // Nothing beyond: ageclust keeps its marker, the rest 0, two spare
    // columns for the components the main program appends.
    EXPECT_EQ(L.ageclust(4), -999.0);
    EXPECT_EQ(L.metclust(4), 0.0);
    EXPECT_EQ(L.indexbas(4), 0);
    EXPECT_EQ(L.fluxnorm(4), 0.0);
    EXPECT_EQ(L.scluster.rows(), L.n);
    EXPECT_EQ(L.scluster.cols(), 5);
    EXPECT_EQ(L.scluster(5, 4), 0.0);

    // One base spectrum: the same path, and a metallicity block of one.
    Library one(1);
    // Asking for 360 clusters from one spectrum brings ncluster back as 1.
    EXPECT_EQ(run_captured(one, 360), "");
    EXPECT_EQ(one.ncluster, 1);
    EXPECT_EQ(one.n_metals, 1);
    EXPECT_EQ(one.numbages(1), 1);
    EXPECT_EQ(one.indexbas(1), 1);
    EXPECT_EQ(one.scluster(3, 1), 1.0);
}

TEST(Kmeans, IdentityEchoLines) {
    Library L(2);
    L.met = Vec1<double>{0.02, 0.004};
    L.age = Vec1<double>{1.0e9, 2.5e9};
    L.mst = Vec1<double>{0.5, 1.0};
    L.alp = Vec1<double>{0.0, 0.4};
    L.qhc = Vec1<double>{1.0e50, 2.0e52};
    const std::string out = run_captured(L, 2, 1e-5, 1, "", 1);
    // Ages are echoed in units of 1e9 and metallicities in units of 0.02, so 2.5e9 prints as
    // 0.25000E+01 and 0.004 as 0.20000E+00. The other three are printed as stored, with a mantissa
    // below 1: 1.0e50 becomes 0.10000E+51.
    EXPECT_EQ(out,
              "    [Semi-supervised learning technique]\n"
              "    ... No need to search for Ncluster\n"
              "    ... Ncluster == Num_base\n"
              "    ... Ncluster: 2\n"
              "    ageclust       0.10000E+01    0.25000E+01\n"
              "    metclust       0.10000E+01    0.20000E+00\n"
              "    Mstclust       0.50000E+00    0.10000E+01\n"
              "    alpclust       0.00000E+00    0.40000E+00\n"
              "    QHcclust       0.10000E+51    0.20000E+53\n"
              "    [Semi-supervised learning technique]\n");
}

TEST(Kmeans, NearDuplicatesOfTheFirstLeaveOneCluster) {
    Library L(5);
    // The factor b cancels in the normalisation. What remains differs from spectrum 1 by at most
    // about 8e-9 (spectrum 5, where k % 3 is 0), or 8e-7 per cent, well under the 1e-5 per cent
    // limit.
    for (int b = 1; b <= 5; ++b)
        for (int k = 1; k <= L.n; ++k) L.flux(k, b) = (1.0 + 0.001 * k) * b * (1.0 + 1e-9 * b * (k % 3));
    const std::string out = run_captured(L, 2, 1.0e-5);
    EXPECT_EQ(out, "");
    EXPECT_EQ(L.ncluster, 1);
    EXPECT_EQ(L.n_metals, 1);
    EXPECT_EQ(L.indexbas(1), 1);
    // A negative entry marks a duplicate and holds minus the index of the spectrum it matches; a
    // positive entry is a cluster number.
    for (int b = 2; b <= 5; ++b) EXPECT_EQ(L.indexbas(b), -1) << b;
    EXPECT_EQ(L.indclust(1), 1);
    // The duplicates are not averaged in: the cluster keeps the age of spectrum 1, 1e8, where the
    // mean of all five would be 3e8.
    EXPECT_EQ(L.ageclust(1), L.age(1));
    EXPECT_EQ(L.ageclust(2), -999.0);

    // A later representative takes over the marks it matches: 3 and 4 are
    // copies of 2, 5 of 1.
    Library M(5);
    for (int k = 1; k <= M.n; ++k) {
        M.flux(k, 1) = M.flux(k, 5) = 1.0 + 0.01 * k;
        M.flux(k, 2) = M.flux(k, 3) = M.flux(k, 4) = 2.0 - 0.01 * k;
    }
    run_captured(M, 2);
    EXPECT_EQ(M.indexbas(3), -2);
    EXPECT_EQ(M.indexbas(4), -2);
    EXPECT_EQ(M.indexbas(5), -1);
    EXPECT_EQ(M.ncluster, 2);
    // Each representative is a cluster of its own, found through the maps.
    EXPECT_NE(M.indexbas(1), M.indexbas(2));
    // indexbas holds the cluster numbers used during the passes, while the output columns are
    // sorted afterwards. indclust(c) gives the pass number of output column c, so the two maps
    // have to be read together.
    for (int b = 1; b <= 2; ++b) EXPECT_TRUE(M.indexbas(b) == M.indclust(1) || M.indexbas(b) == M.indclust(2)) << b;
}

// The two initial centres are drawn from the clustering's own generator;
// the test finds seeds that draw them in each order.
int seed_drawing(int first, int second, int n_u) {
    for (int seed = 1; seed < 1000; ++seed) {
        const std::int32_t s[1] = {seed};
        platform::UniformStream stream(s);
        std::vector<int> picks;
        while (picks.size() < 2) {
            // Turns a draw from 0 up to 1 into a position from 1 to n_u: with n_u = 3, a draw of
            // 0.5 gives int(2.5) = 2.
            const int p = static_cast<int>(n_u * stream.next() + 1.0);
            if (picks.empty() || picks[0] != p) picks.push_back(p);
        }
        if (picks[0] == first && picks[1] == second) return seed;
    }
    return 0;
}

TEST(Kmeans, TiesGoToTheHigherCluster) {
    // Spectrum 1 lies exactly as far from 2 as from 3 (the differences are
    // powers of two); 2 and 3 are the two centres, drawn in either order.
    Library L(3);
    for (int k = 1; k <= L.n; ++k) {
        // Point 11 gets no offset so that all three normalisation fluxes are exactly 1 and the
        // division changes nothing. Spectrum 1 is then 32 * 0.5 + 31 * 0.25 = 23.75 from either
        // centre, without rounding.
        const double g = k == 11 ? 0.0 : (k % 2 == 0 ? 0.5 : 0.25);
        L.flux(k, 1) = 1.0;
        L.flux(k, 2) = 1.0 + g;
        L.flux(k, 3) = 1.0 - g;
    }
    for (const auto& [first, second] : {std::pair{2, 3}, std::pair{3, 2}}) {
        const int seed = seed_drawing(first, second, 3);
        ASSERT_GT(seed, 0);
        // In the first pass the tie puts spectrum 1 in cluster 2. That centre then moves halfway
        // towards it, to a distance of 11.875 against 23.75, so later passes keep it there. Trying
        // both draw orders shows that the cluster number decides, not the spectrum's index.
        run_captured(L, 2, 1.0e-5, seed);
        EXPECT_EQ(L.indexbas(first), 1);
        EXPECT_EQ(L.indexbas(second), 2);
        EXPECT_EQ(L.indexbas(1), 2) << "drawn " << first << ", " << second;
    }
}

// The passes written out without the bounds that spare distances: every
// representative against every centre, in order, each pass.
struct Reference {
    // Indexed from 1 with element 0 unused, as is members; the values follow the sign rule of the
    // clustering's own indexbas.
    std::vector<int> indexbas;
    // One column per cluster in pass numbering, unsorted and with empty clusters still present as
    // columns of zeros.
    Mat1<double> centres;
    std::vector<int> members;
};

Reference literal_passes(const Library& L, int asked, double del_mean, int seed) {
    const int nb = L.count(), n = L.n;
    Reference R;
    R.indexbas.assign(static_cast<std::size_t>(nb) + 1, 0);
    // Needs L to have been run already: before that, fluxnorm still holds its fill value of 7.
    auto norm = [&](int b, int k) { return L.flux(k, b) / L.fluxnorm(b); };
    std::vector<double> f1(static_cast<std::size_t>(n)), f2(static_cast<std::size_t>(n));
    for (int i = 1; i <= nb; ++i) {
        // A spectrum already marked as a duplicate never becomes a representative, so nothing is
        // compared against it.
        if (R.indexbas[static_cast<std::size_t>(i)] != 0) continue;
        R.indexbas[static_cast<std::size_t>(i)] = i;
        for (int j = i + 1; j <= nb; ++j) {
            for (int k = 1; k <= n; ++k) {
                f1[static_cast<std::size_t>(k - 1)] = norm(i, k);
                f2[static_cast<std::size_t>(k - 1)] = norm(j, k);
            }
            // Marks already set are not skipped, so the last matching representative wins: a
            // spectrum that matches 1 and then 2 ends at -2. The difference is taken relative to
            // the representative, and swapping the arguments would change it.
            if (mean_percentage(f1, f2, n) <= del_mean) R.indexbas[static_cast<std::size_t>(j)] = -i;
        }
    }
    // Lists the representatives' spectrum numbers in ascending order. It must be built before the
    // passes, which overwrite these positive entries with cluster numbers.
    std::vector<int> lim;
    for (int b = 1; b <= nb; ++b)
        if (R.indexbas[static_cast<std::size_t>(b)] > 0) lim.push_back(b);
    const int n_u = static_cast<int>(lim.size()), K = std::min(asked, n_u);
    R.centres.resize(static_cast<std::size_t>(n), static_cast<std::size_t>(K), 0.0);
    const std::int32_t s[1] = {seed};
    platform::UniformStream stream(s);
    std::vector<char> taken(static_cast<std::size_t>(n_u) + 1, 0);
    for (int c = 1; c <= K; ++c) {
        int p = 0;
        // Draws again until the position is free, which ends because K never exceeds n_u. The min
        // covers a product that rounds up to n_u. Each rejected draw still uses up a number, so
        // the retries must match the clustering's for the later centres to agree.
        do p = std::min(static_cast<int>(n_u * stream.next() + 1.0), n_u);
        while (taken[static_cast<std::size_t>(p)]);
        taken[static_cast<std::size_t>(p)] = 1;
        for (int k = 1; k <= n; ++k) R.centres(k, c) = norm(lim[static_cast<std::size_t>(p - 1)], k);
    }
    std::vector<int> member(static_cast<std::size_t>(n_u));
    for (int pass = 1; pass <= 20; ++pass) {
        for (int a = 0; a < n_u; ++a) {
            for (int k = 1; k <= n; ++k) f1[static_cast<std::size_t>(k - 1)] = norm(lim[static_cast<std::size_t>(a)], k);
            double dmin = 0.0;
            for (int c = 1; c <= K; ++c) {
                const double d = kmeans_distance(f1, R.centres.column(c), n);
                // The <= lets a later cluster win a tie, and c == 1 sets the first minimum
                // whatever its size.
                if (c == 1 || d <= dmin) {
                    dmin = d;
                    member[static_cast<std::size_t>(a)] = c;
                }
            }
            R.indexbas[static_cast<std::size_t>(lim[static_cast<std::size_t>(a)])] = member[static_cast<std::size_t>(a)];
        }
        const Mat1<double> old = R.centres;
        R.centres.fill(0.0);
        R.members.assign(static_cast<std::size_t>(K) + 1, 0);
        // The counts must be complete before the sums below, since each term is divided by its
        // cluster's count as it is added. Summing first and dividing once would round differently
        // and break the bit-for-bit comparison. An empty cluster receives no term, so nothing is
        // divided by zero.
        for (int c : member) ++R.members[static_cast<std::size_t>(c)];
        for (int a = 0; a < n_u; ++a) {
            const int b = lim[static_cast<std::size_t>(a)], c = member[static_cast<std::size_t>(a)];
            for (int k = 1; k <= n; ++k)
                R.centres(k, c) += L.flux(k, b) / L.fluxnorm(b) / R.members[static_cast<std::size_t>(c)];
        }
        bool converged = true;
        // Change is measured relative to the old centre. When a cluster of positive spectra
        // empties, its centre drops to zero, which counts as 100 per cent and forces another pass;
        // after that the old centre is all zero, gives 0 and no longer holds up convergence.
        for (int c = 1; c <= K && converged; ++c) converged = mean_percentage(old.column(c), R.centres.column(c), n) <= del_mean;
        if (converged) break;
    }
    return R;
}

TEST(Kmeans, PassesAgreeWithTheFullComparison) {
    // Random libraries, several seeds and cluster counts, some with empty
    // clusters: the same assignment and the same cluster spectra, bit for bit.
    int dropped = 0;
    for (std::uint64_t lib_seed : {11u, 12u, 13u}) {
        Library L = random_library(90, lib_seed);
        // Scaling by 1.5 disappears in the normalisation, so spectrum 7 has to be marked -3 and
        // takes no part in the passes.
        for (int k = 1; k <= L.n; ++k) L.flux(k, 7) = L.flux(k, 3) * 1.5;  // a near-duplicate
        for (int asked : {5, 17, 40}) {
            const int seed = static_cast<int>(lib_seed) * 7 + asked;
            run_captured(L, asked, 1.0e-5, seed);
            const Reference R = literal_passes(L, asked, 1.0e-5, seed);
            ASSERT_EQ(L.iskeepon, 1);
            EXPECT_EQ(L.indexbas(7), -3);
            for (int b = 1; b <= L.count(); ++b) EXPECT_EQ(L.indexbas(b), R.indexbas[static_cast<std::size_t>(b)]) << b;
            int nonempty = 0;
            for (std::size_t c = 1; c < R.members.size(); ++c) nonempty += R.members[c] > 0;
            // members has an unused element 0, so its size less one is the number of clusters the
            // passes started with.
            dropped += static_cast<int>(R.members.size()) - 1 - nonempty;
            EXPECT_EQ(L.ncluster, nonempty);
            for (int c = 1; c <= L.ncluster; ++c) {
                // Translates the sorted output column into the pass number under which the
                // reference keeps the same centre.
                const int pass_number = L.indclust(c);
                ASSERT_GT(R.members[static_cast<std::size_t>(pass_number)], 0);
                for (int k = 1; k <= L.n; ++k) EXPECT_EQ(L.scluster(k, c), R.centres(k, pass_number)) << c << " " << k;
            }
        }
    }
    // Guards the test itself: without at least one emptied cluster, the renumbering that closes
    // such gaps would go untested.
    EXPECT_GT(dropped, 0) << "no case dropped an empty cluster";
}

TEST(Kmeans, ClustersTheirMeansAndTheirOrder) {
    // Three groups of four spectra, far apart in shape, each member tilted a
    // little; metallicities 0.0201 and 0.02 (one block: less than 0.0002
    // apart) and 0.004. By metallicity alone the order would be groups 2,
    // 1, 0; the ages (group 0 the youngest) reorder the block.
    Library L(12);
    for (int b = 1; b <= 12; ++b) {
        const int g = (b - 1) / 4;
        // The tilt is zero at point 11, so it leaves the normalisation fluxes alone. Its largest
        // value, for spectrum 12 at point 64, is 0.002 * 12 * 53 / 64, about 2 per cent, small
        // beside the differences between groups.
        for (int k = 1; k <= L.n; ++k)
            L.flux(k, b) = (1.0 + 0.002 * b * (k - 11) / L.n) *
                           (g == 0 ? 1.0 + 0.02 * k : g == 1 ? 3.0 - 0.02 * k : 1.0 + std::sin(0.3 * k));
        L.met(b) = g == 0 ? 0.0201 : g == 1 ? 0.02 : 0.004;
        L.age(b) = (g == 0 ? 1.0e9 : g == 1 ? 5.0e9 : 3.0e9) + 1.0e6 * b;
    }
    // The output is kept because the passes print progress even with verbose at 0, unlike the runs
    // above that end without any pass.
    const std::string out = run_captured(L, 3);
    ASSERT_EQ(L.ncluster, 3);
    // The lowest metallicity comes first, group 2 at 0.004. Groups 0 and 1 share the next block
    // and go by age, about 1e9 before 5e9.
    const int group_of[3] = {2, 0, 1};
    for (int c = 1; c <= 3; ++c) {
        const int g = group_of[c - 1];
        double age = 0.0, met = 0.0, fn = 0.0;
        for (int b = 4 * g + 1; b <= 4 * g + 4; ++b) {
            EXPECT_EQ(L.indexbas(b), L.indclust(c)) << b;
            age += L.age(b) / 4.0;
            met += L.met(b) / 4.0;
            fn += L.fluxnorm(b) / 4.0;
        }
        EXPECT_NEAR(L.ageclust(c), age, 1e-6 * age);
        EXPECT_NEAR(L.metclust(c), met, 1e-15);
        EXPECT_NEAR(L.fcluster(c), fn, 1e-12);
        for (int k = 1; k <= L.n; k += 7) {
            double mean = 0.0;
            for (int b = 4 * g + 1; b <= 4 * g + 4; ++b) mean += L.flux(k, b) / L.fluxnorm(b) / 4.0;
            EXPECT_NEAR(L.scluster(k, c), mean, 1e-12);
        }
    }
    EXPECT_EQ(L.n_metals, 2);
    EXPECT_EQ(L.numbages(1), 1);
    EXPECT_EQ(L.numbages(2), 2);
    // After the clustering nothing stands beyond the last cluster.
    EXPECT_EQ(L.ageclust(4), 0.0);
    EXPECT_EQ(L.indclust(4), 0);
    EXPECT_EQ(L.scluster(5, 4), 0.0);
    // Converged passes report the counter 21.
    EXPECT_NE(out.find("    ... Running    i_test  ===   21 Maximum of 20\n"), std::string::npos) << out;
}

TEST(Kmeans, OwnGeneratorLeavesTheRunsAlone) {
    Library L = random_library(60, 5);
    platform::random_seed(77);
    const double untouched = platform::random_number();

    platform::random_seed(77);
    run_captured(L, 9, 1.0e-5, 4242);
    // The first number after reseeding is unchanged, so the clustering neither drew from the
    // shared generator nor reseeded it.
    EXPECT_EQ(platform::random_number(), untouched);
    // Copies are needed because the next run writes into the same arrays.
    const Vec1<int> first = L.indexbas;
    const Mat1<double> clusters = L.scluster;

    // Whatever the run's generator has drawn: the same clusters.
    platform::random_seed(3);
    for (int i = 0; i < 1000; ++i) platform::random_number();
    run_captured(L, 9, 1.0e-5, 4242);
    EXPECT_EQ(L.indexbas, first);
    EXPECT_EQ(L.scluster.count(), clusters.count());
    EXPECT_TRUE(std::equal(clusters.data(), clusters.data() + clusters.count(), L.scluster.data()));

    // Another seed origin, other initial centres.
    run_captured(L, 9, 1.0e-5, 4243);
    // Clusters are numbered in the order their centres are drawn, so different draws can show here
    // even where the grouping is the same.
    EXPECT_NE(L.indexbas, first);
}

TEST(Kmeans, FailuresEndTheRun) {
    struct Case {
        const char* what;
        int asked;
        bool zero_flux;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"no flux at the normalisation wavelength", 2, true,
         {"[LT] Severe problem in base elements @", "[LT] fluxnorm = 0 @@@@@@@@@@@@@@@@@@@@",
          "[LT] base spectrum 3 @@@@@@@@@@@@@@@@@"}},
        {"a single cluster asked for", 1, false,
         {"[LT] Severe problem in evaluations @@@", "[LT] Ooops! evaluation went wrong @@@@"}},
    };
    for (const Case& c : cases) {
        // Each case gets its own directory, so its log holds nothing from the case before and can
        // be checked from the first character.
        testkit::TempDir dir;
        Library L = random_library(8, 9);
        // Point 11 of spectrum 3 is where its normalisation flux is read, and the message expected
        // above names that spectrum.
        if (c.zero_flux) L.flux(11, 3) = 0.0;
        // Stays at -1 if the run returns normally, so a missing failure is caught by the status
        // check.
        int status = -1;
        testing::internal::CaptureStdout();
        try {
            L.run(c.asked, 1.0e-5, 1, dir.file("run.LOG"));
        } catch (const RunEnded& e) {
            status = e.status;
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, kExitError) << c.what;
        EXPECT_EQ(L.iskeepon, 0) << c.what;
        std::string block = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n";
        for (const auto& l : c.lines) block += "    " + l + "\n";
        EXPECT_NE(out.find(block), std::string::npos) << c.what << "\n" << out;
        const std::string log = testkit::slurp(dir.file("run.LOG"));
        // rfind with position 0 can match only at the start: the log must open with the block,
        // while on stdout it may follow other lines.
        EXPECT_EQ(log.rfind(block, 0), 0u) << c.what << "\n" << log;
        EXPECT_NE(log.find("    VESK - "), std::string::npos) << c.what;
    }
}

}  // namespace
}  // namespace vesk
