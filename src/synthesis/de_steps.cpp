/*
 * Turns draws into the permutations and shifted index vectors that pick members for a generation,
 * and builds the generator's seed.
 */
#include "synthesis/de_steps.h"

#include <algorithm>
#include <cmath>

#include "common/platform.h"

namespace vesk {

std::vector<std::int32_t> seed_vector(int seed_pop, int D) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(std::max(D, 12)));
    // The sum is formed in 64 bits, so a seed_pop near the int limit does not overflow before the
    // narrowing.
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<std::int32_t>(static_cast<std::int64_t>(seed_pop) + 10 * static_cast<std::int64_t>(i));
    return v;
}

Vec1<int> rank_draws(const Vec1<double>& r) {
    const int m = r.size();
    Vec1<int> p(static_cast<std::size_t>(m), 0);
    for (int i = 1; i <= m; ++i) {
        int rank = 1;
        for (int j = 1; j <= m; ++j)
            if (r(i) > r(j)) ++rank;
        // Equal draws rank in order of position, which keeps p a permutation: 0.3, 0.7, 0.3 give
        // 1, 3, 2.
        for (int j = 1; j < i; ++j)
            if (r(j) == r(i)) ++rank;
        p(i) = rank;
    }
    return p;
}

Vec1<int> randperm(int m) {
    Vec1<double> r(static_cast<std::size_t>(std::max(m, 0)));
    for (int i = 1; i <= m; ++i) r(i) = platform::random_number();
    return rank_draws(r);
}

std::array<Vec1<int>, 5> index_vectors(const Vec1<int>& a1, const Vec1<int>& s) {
    std::array<Vec1<int>, 5> a;
    a[0] = a1;
    const int NP = a1.size();
    // With NP = 5 and a shift of 2, position 4 takes the previous vector's position 1.
    for (int k = 1; k <= 4; ++k) {
        a[static_cast<std::size_t>(k)].assign(static_cast<std::size_t>(NP), 0);
        for (int i = 1; i <= NP; ++i)
            a[static_cast<std::size_t>(k)](i) = a[static_cast<std::size_t>(k - 1)](((i - 1 + s(k)) % NP) + 1);
    }
    return a;
}

}  // namespace vesk
