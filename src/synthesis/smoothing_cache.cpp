/*
 * Keeps smoothed columns and hands one back when the same column is asked for at the same
 * kinematics. keep replaces the whole store; find filters by key and length, then compares every
 * byte, so two columns with equal keys cost time but cannot be confused.
 */
#include "synthesis/smoothing_cache.h"

#include <cstring>

namespace vesk {

std::uint64_t SmoothingCache::key_of(const double* a, int n) {
    constexpr int kSamples = 16;
    std::uint64_t h = 1469598103934665603ULL ^ static_cast<std::uint64_t>(n);
    if (n < 1) return h;
    for (int q = 0; q < kSamples; ++q) {
        // The samples run from index 0 to n - 1: for n = 31, q = 0, 1 and 15 read 0, 2 and 30.
        // Below 16 values some are read twice.
        const std::size_t k = static_cast<std::size_t>(n - 1) * static_cast<std::size_t>(q) / (kSamples - 1);
        std::uint64_t w;
        std::memcpy(&w, a + k, sizeof w);
        h = (h ^ w) * 1099511628211ULL;
        h ^= h >> 29;
    }
    return h;
}

const double* SmoothingCache::find(const double* column, int n, double v, double sigma) const {
    if (kept_.empty() || !(v == v_) || !(sigma == sigma_)) return nullptr;
    const std::uint64_t key = key_of(column, n);
    const std::size_t count = kept_.size();
    for (std::size_t t = 0; t < count; ++t) {
        const std::size_t i = (next_ + t) % count;
        const Entry& e = kept_[i];
        if (e.key != key || static_cast<int>(e.src.size()) != n) continue;
        if (std::memcmp(e.src.data(), column, sizeof(double) * static_cast<std::size_t>(n)) != 0) continue;
        ++hits_;
        next_ = (i + 1) % count;
        // The pointer is into the cache's own storage, so it must not be used after the next keep
        // or clear.
        return e.out.data();
    }
    return nullptr;
}

void SmoothingCache::keep(const Mat1<double>& base, const Mat1<double>& smoothed, int n, int N, double v,
                          double sigma) {
    kept_.resize(static_cast<std::size_t>(N));
    for (int j = 1; j <= N; ++j) {
        Entry& e = kept_[static_cast<std::size_t>(j - 1)];
        e.src.assign(base.col(j), base.col(j) + n);
        e.out.assign(smoothed.col(j), smoothed.col(j) + n);
        e.key = key_of(e.src.data(), n);
    }
    v_ = v;
    sigma_ = sigma;
    next_ = 0;
}

}  // namespace vesk
