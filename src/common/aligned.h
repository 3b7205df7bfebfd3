#pragma once
// Storage that starts on a 64-byte boundary (a cache line, the width of the
// widest vector registers), for arrays that vector code reads in whole lines.
// Where the system gives large pages, arrays of 2 MiB or more start on a
// 2 MiB boundary and ask for them: the fit streams matrices of several
// megabytes in every generation, and with small pages the address
// translations of one pass no longer fit the processor's tables.

#include <cstddef>
#include <new>
#include <vector>

#include "common/platform.h"

namespace vesk {

template <class T>
struct Aligned64 {
    using value_type = T;
    Aligned64() = default;
    template <class U>
    Aligned64(const Aligned64<U>&) {}
    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < platform::kLargePage || !platform::large_pages())
            return static_cast<T*>(::operator new(bytes, std::align_val_t(64)));
        return static_cast<T*>(platform::map_large(bytes));
    }
    void deallocate(T* p, std::size_t n) {
        if (n * sizeof(T) < platform::kLargePage || !platform::large_pages())
            ::operator delete(p, std::align_val_t(64));
        else
            platform::unmap_large(p, n * sizeof(T));
    }
    template <class U>
    bool operator==(const Aligned64<U>&) const { return true; }
};

using AlignedDoubles = std::vector<double, Aligned64<double>>;

}  // namespace vesk
