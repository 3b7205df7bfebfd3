#include "blas_kernels.h"

#include <cblas.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

// Exported by an OpenBLAS built for many processors (DYNAMIC_ARCH): the
// library's own start-up and shut-down of its kernel choice. Weak, so a
// library built without them links and is simply left alone.
extern "C" {
void gotoblas_dynamic_init(void) __attribute__((weak));
void gotoblas_dynamic_quit(void) __attribute__((weak));
}

namespace vesk {

namespace {

bool processor_takes_avx512_kernels() {
    // GCC's test also asks the operating system whether it saves the AVX-512
    // registers.
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
}

// The library's kernel sets that use AVX2 but not AVX-512.
bool avx2_kernels(const char* name) { return std::strcmp(name, "Haswell") == 0 || std::strcmp(name, "Zen") == 0; }

std::string choose() {
    const char* now = openblas_get_corename();
    if (now == nullptr) return {};
    if (gotoblas_dynamic_init == nullptr || gotoblas_dynamic_quit == nullptr || !avx2_kernels(now) ||
        !processor_takes_avx512_kernels())
        return now;
    // The library reads its choice from the environment when it starts; the
    // variable holds the AVX-512 kernels only for that moment.
    const char* set = std::getenv("OPENBLAS_CORETYPE");
    const std::string before = set != nullptr ? set : "";
    if (setenv("OPENBLAS_CORETYPE", "SkylakeX", 1) != 0) return now;
    gotoblas_dynamic_quit();
    gotoblas_dynamic_init();
    if (set != nullptr)
        setenv("OPENBLAS_CORETYPE", before.c_str(), 1);
    else
        unsetenv("OPENBLAS_CORETYPE");
    const char* after = openblas_get_corename();
    return after != nullptr ? after : std::string();
}

}  // namespace

std::string use_fastest_blas_kernels() {
    static std::once_flag once;
    static std::string name;
    std::call_once(once, [] { name = choose(); });
    return name;
}

}  // namespace vesk
