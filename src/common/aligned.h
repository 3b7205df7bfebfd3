#pragma once
// Storage that starts on a 64-byte boundary (a cache line, the width of the
// widest vector registers), for arrays that vector code reads in whole lines.

#include <cstddef>
#include <new>
#include <vector>

namespace vesk {

template <class T>
struct Aligned64 {
    using value_type = T;
    Aligned64() = default;
    template <class U>
    Aligned64(const Aligned64<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64))); }
    void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t(64)); }
    template <class U>
    bool operator==(const Aligned64<U>&) const { return true; }
};

using AlignedDoubles = std::vector<double, Aligned64<double>>;

}  // namespace vesk
