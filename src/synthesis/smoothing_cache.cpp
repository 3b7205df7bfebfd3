#include "synthesis/smoothing_cache.h"

#include <cstring>

namespace vesk {

std::uint64_t SmoothingCache::hash_of(const double* a, int n) {
    std::uint64_t h = 1469598103934665603ULL;
    for (int k = 0; k < n; ++k) {
        std::uint64_t w;
        std::memcpy(&w, a + k, sizeof w);
        h = (h ^ w) * 1099511628211ULL;
        h ^= h >> 29;
    }
    return h;
}

const double* SmoothingCache::find(const double* column, int n, double v, double sigma) const {
    if (kept_.empty() || !(v == v_) || !(sigma == sigma_)) return nullptr;
    const std::uint64_t h = hash_of(column, n);
    for (const Entry& e : kept_) {
        if (e.hash != h || static_cast<int>(e.src.size()) != n) continue;
        if (std::memcmp(e.src.data(), column, sizeof(double) * static_cast<std::size_t>(n)) != 0) continue;
        ++hits_;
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
        e.hash = hash_of(e.src.data(), n);
    }
    v_ = v;
    sigma_ = sigma;
}

}  // namespace vesk
