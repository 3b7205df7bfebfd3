#pragma once
// Scenario A of the synthesis benchmarks: a base library of 150 synthetic
// spectra (tools/make_testdata --library 150, written once into the build
// tree) on a 7001-point model grid, one nebular-like column after them, and
// an observed galaxy with about 5000 usable points.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/array1.h"
#include "common/state/state_lines.h"
#include "numeric/smoothing.h"
#include "synth_problem.h"

namespace vesk::bench {

using vesk::testing_synth::ccm_q;

// The model grid of the benchmarks: n points from 2750 Å in 1 Å steps.
inline Vec1<double> model_grid(int n) {
    Vec1<double> lambda(static_cast<std::size_t>(n), 0.0);
    for (int k = 1; k <= n; ++k) lambda(k) = 2750.0 + (k - 1);
    return lambda;
}

// Each spectrum of lib interpolated linearly onto lambda: column j of base
// (which is given `columns` columns, at least as many as lib has spectra).
inline void library_on_grid(const testing_synth::Library& lib, const Vec1<double>& lambda, Mat1<double>& base,
                            int columns) {
    const int n = lambda.size();
    base.resize(static_cast<std::size_t>(n), static_cast<std::size_t>(columns));
    const std::vector<double>& lam = lib.lambda;
    for (std::size_t j = 1; j <= lib.flux.size(); ++j) {
        const std::vector<double>& flux = lib.flux[j - 1];
        std::size_t i = 0;
        for (int k = 1; k <= n; ++k) {
            while (i + 2 < lam.size() && lam[i + 1] < lambda(k)) ++i;
            const double t = (lambda(k) - lam[i]) / (lam[i + 1] - lam[i]);
            base(k, static_cast<std::ptrdiff_t>(j)) = flux[i] + t * (flux[i + 1] - flux[i]);
        }
    }
}

// The library on the model grid (2750..9750 Å, 1 Å), each spectrum divided
// by its flux at 4020 Å; a nebular-like column last; an observed galaxy.
struct Scenario {
    int n = 7001, N = 0;
    double lbd_norm = 4020.0, qlbdnorm = 0.0;
    Vec1<double> lambda, fluxes, errors, red_term, fluxnorm, qhc;
    Mat1<double> base;
    Vec1<double> oel_nebf{1.5, 2.0, 1.0, 2.86}, qlbdline{1.4, 1.3, 1.2, 0.8};
    Vec1<double> paramfit = Vec1<double>(kLineRows * kLineValues, -999.0);
    Vec1<double> paramerr = Vec1<double>(kLineRows * kLineValues, -999.0);
    Vec1<int> physical = Vec1<int>(kLineRows, -999);
    bool ok = false;

    Scenario() {
        const std::string dir = std::string(VESK_BENCH_DATA) + "/library150";
        const std::string list_path = dir + "/base/base_list.txt";
        if (!std::ifstream(list_path)) {
            const std::string cmd = std::string(VESK_MAKE_TESTDATA) + " --library 150 " + dir + " > /dev/null";
            if (std::system(cmd.c_str()) != 0) return;
        }
        const testing_synth::Library lib = testing_synth::read_library(dir + "/base");
        const int count = static_cast<int>(lib.flux.size());
        lambda = model_grid(n);
        N = count + 1;
        library_on_grid(lib, lambda, base, N);
        for (int j = 1; j <= count; ++j) {
            const double fn = base(static_cast<int>(lbd_norm - 2750.0) + 1, j);
            for (int k = 1; k <= n; ++k) base(k, j) /= fn;
        }
        for (int k = 1; k <= n; ++k) base(k, N) = 0.3 + 0.1 * std::sin(lambda(k) / 500.0);
        fluxnorm.assign(static_cast<std::size_t>(N), 1.0);
        qhc.assign(static_cast<std::size_t>(N), 1e-8);
        qlbdnorm = ccm_q(lbd_norm);
        red_term.assign(static_cast<std::size_t>(n), 0.0);
        for (int k = 1; k <= n; ++k) red_term(k) = -0.4 * (ccm_q(lambda(k)) - qlbdnorm);
        // The galaxy: three spectra, reddened, broadened, S/N 30, usable over 5000 points.
        std::vector<double> mixed(static_cast<std::size_t>(n), 0.0), smooth(static_cast<std::size_t>(n), 0.0);
        const int comp[3] = {20, 70, 140};
        const double light[3] = {0.25, 0.35, 0.4};
        for (int c = 0; c < 3; ++c)
            for (int k = 1; k <= n; ++k)
                mixed[static_cast<std::size_t>(k - 1)] += light[c] * base(k, comp[c]) * std::pow(10.0, 0.5 * red_term(k));
        const std::vector<double> sig(static_cast<std::size_t>(n), 150.0);
        LOSVDSmooth(lambda.span(), mixed, lambda.span(), smooth, 0.0, sig, 41, n, n, 1);
        fluxes.assign(static_cast<std::size_t>(n), 0.0);
        errors.assign(static_cast<std::size_t>(n), 0.0);
        std::uint64_t s = 12345;
        for (int k = 1; k <= n; ++k) {
            if (lambda(k) < 3750.0 || lambda(k) > 8749.0) continue;
            s = s * 6364136223846793005ULL + 1442695040888963407ULL;
            const double u = static_cast<double>(s >> 11) * 0x1.0p-53 - 0.5;
            const double m = smooth[static_cast<std::size_t>(k - 1)];
            errors(k) = m / 30.0;
            fluxes(k) = m + errors(k) * 3.4641016 * u;  // uniform noise of the same spread
        }
        ok = true;
    }
    int usable() const {
        int u = 0;
        for (int k = 1; k <= n; ++k) u += errors(k) > 0.0 && fluxes(k) > 0.0;
        return u;
    }
    // The base reduced to its first `stellar` columns and the nebular one.
    Mat1<double> reduced(int stellar) const {
        Mat1<double> r(static_cast<std::size_t>(n), static_cast<std::size_t>(stellar + 1));
        for (int j = 1; j <= stellar; ++j)
            for (int k = 1; k <= n; ++k) r(k, j) = base(k, 2 * j - 1 <= N - 1 ? 2 * j - 1 : j);
        for (int k = 1; k <= n; ++k) r(k, stellar + 1) = base(k, N);
        return r;
    }
};

inline const Scenario& scenario() {
    static const Scenario s;
    return s;
}


}  // namespace vesk::bench
