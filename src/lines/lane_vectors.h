#pragma once
// Vectors of W doubles and of W 64-bit integers (masks, bit patterns,
// shuffle orders), W = 2, 4 or 8. Types only, no code, so a source built
// for any vector unit may include this header.

namespace vesk::detail {

template <int W>
struct LaneVectors;
template <>
struct LaneVectors<2> {
    typedef double D __attribute__((vector_size(16)));
    typedef long I __attribute__((vector_size(16)));
};
template <>
struct LaneVectors<4> {
    typedef double D __attribute__((vector_size(32)));
    typedef long I __attribute__((vector_size(32)));
};
template <>
struct LaneVectors<8> {
    typedef double D __attribute__((vector_size(64)));
    typedef long I __attribute__((vector_size(64)));
};

}  // namespace vesk::detail
