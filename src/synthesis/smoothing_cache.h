#pragma once
// Smoothed base columns kept from one optimiser call to the next.
//
// Each call smooths its base with the kinematics of the previous call's best
// vector, which are those its own final smoothing used. A fit driver that
// hands one cache to its calls lets a column be smoothed once for both: a
// column is taken from the cache only when its content, bit for bit, and the
// kinematics are those of a kept one, so results are the same with or
// without the cache (a refreshed nebular column or a new library misses).

#include <cstdint>
#include <vector>

#include "common/array1.h"

namespace vesk {

class SmoothingCache {
public:
    // The kept smoothing of this column (n values) at (v, sigma), or nullptr.
    const double* find(const double* column, int n, double v, double sigma) const;
    // Keeps the n x N columns of `base` smoothed into `smoothed` at (v, sigma),
    // in place of what the previous call kept.
    void keep(const Mat1<double>& base, const Mat1<double>& smoothed, int n, int N, double v, double sigma);
    void clear() { kept_.clear(); }
    long hits() const { return hits_; }

private:
    struct Entry {
        std::uint64_t key = 0;
        std::vector<double> src, out;
    };
    // A key of a column from a few of its values: columns whose keys differ
    // differ; equal keys are then compared in full.
    static std::uint64_t key_of(const double* a, int n);
    std::vector<Entry> kept_;
    double v_ = 0.0, sigma_ = 0.0;
    mutable long hits_ = 0;
    // Where the next search starts: the base's columns are asked for in the
    // order they were kept, so the entry after the last one found is
    // usually the one.
    mutable std::size_t next_ = 0;
};

}  // namespace vesk
