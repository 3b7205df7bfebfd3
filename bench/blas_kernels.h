#pragma once
// The matrix kernels of the BLAS library, chosen for the processor, for the
// benchmarks that hold the synthesis objective's own product against the
// library's dgemm.
//
// OpenBLAS built for many processors picks its kernels when it is loaded,
// or takes the kernels named by OPENBLAS_CORETYPE. Machines set up for other
// software often name the AVX2 kernels there ("Haswell"), and a library that
// does not know a processor falls back to them too; on a processor with
// AVX-512 that makes its products about 2.4 times slower, and a comparison
// with them unfair. When the processor and the operating system support
// every AVX-512 extension those kernels use (F, CD, BW, DQ, VL) and the
// library runs its AVX2 kernels, it is initialised again with its AVX-512
// ones. Any other choice is kept, and so is the environment.
//
// A library built for one processor only, or without this
// re-initialisation, is left as it is. Must run before the library is used
// from more than one thread.

#include <string>

namespace vesk {

// Once per process; later calls return at once. Returns the name of the
// kernels the library now uses (empty when it cannot tell).
std::string use_fastest_blas_kernels();

}  // namespace vesk
