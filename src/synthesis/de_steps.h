#pragma once
// The small rules of the differential evolution, one function each, so that
// the optimiser and its tests use the same code.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/array1.h"

namespace vesk {

// The generator's seed for one call: max(D, 12) elements, seed_pop + 10 (i - 1).
std::vector<std::int32_t> seed_vector(int seed_pop, int D);

// Ranks of the given draws: p(i) = 1 + the number of draws below draw i +
// the number of earlier draws equal to it (a permutation of 1..m).
Vec1<int> rank_draws(const Vec1<double>& r);
// m uniform draws taken in one batch, ranked.
Vec1<int> randperm(int m);

// The five index vectors of a generation: a(1) as given, each next one the
// previous shifted cyclically by s(k) places: a(k+1)(i) = a(k)(((i-1+s(k)) mod NP) + 1).
std::array<Vec1<int>, 5> index_vectors(const Vec1<int>& a1, const Vec1<int>& s);

// Mutant slot of member i by strategy (1 best/1, 3 current-to-best/1,
// 4 best/2, 5 rand/2, 6 blend, any other value rand/1 on a3). p: the old
// member's value; b: the best member's; q1..q5: the members a1..a5.
// The form with the strategy fixed at compile time lets a loop over many
// slots leave the choice out of its body.
template <int Strategy>
inline double mutant_of(double F, double Fcr, double p, double b, double q1, double q2, double q3, double q4,
                        double q5) {
    switch (Strategy) {
        case 1: return b + F * (q1 - q2);
        case 3: return p + F * (b - p + q1 - q2);
        case 4: return b + F * (q1 - q2 + q3 - q4);
        case 5: return q5 + F * (q1 - q2 + q3 - q4);
        case 6: return p + Fcr * (b - p) + F * (q1 - q2);
        default: return q3 + F * (q1 - q2);
    }
}
inline double mutant_value(int strategy, double F, double Fcr, double p, double b, double q1, double q2, double q3,
                           double q4, double q5) {
    switch (strategy) {
        case 1: return mutant_of<1>(F, Fcr, p, b, q1, q2, q3, q4, q5);
        case 3: return mutant_of<3>(F, Fcr, p, b, q1, q2, q3, q4, q5);
        case 4: return mutant_of<4>(F, Fcr, p, b, q1, q2, q3, q4, q5);
        case 5: return mutant_of<5>(F, Fcr, p, b, q1, q2, q3, q4, q5);
        case 6: return mutant_of<6>(F, Fcr, p, b, q1, q2, q3, q4, q5);
        default: return mutant_of<0>(F, Fcr, p, b, q1, q2, q3, q4, q5);
    }
}

// Binomial crossover of one slot: the mutant where cruzover > u, else the old value.
inline double cross(double mutant, double old, double cruzover, double u) {
    // 1 or 0 from the bits of 1.0 under a mask rather than by a choice, so
    // the compiler keeps the arithmetic instead of a branch the draws make
    // unpredictable.
    const std::uint64_t mask = std::uint64_t{0} - static_cast<std::uint64_t>(cruzover > u);
    const double m = std::bit_cast<double>(mask & std::bit_cast<std::uint64_t>(1.0));
    return mutant * m + old * (1.0 - m);
}

// A slot held inside its bounds: above the upper bound or not a number gives
// the upper bound; then below the lower bound gives the lower bound (so
// lower > upper gives the lower bound).
inline double hold_in_bounds(double v, double low, double upp) {
    if (v > upp || std::isnan(v)) v = upp;
    if (low > v) v = low;
    return v;
}

}  // namespace vesk
