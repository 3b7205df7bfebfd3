#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "synthesis/batched_kernels.h"

namespace vesk {
namespace {

// The distance of v from the exact exp(x) in units in the last place of the
// correctly rounded value (long double as the reference).
double ulps_from_exp(double x, double v) {
    const long double exact = std::exp(static_cast<long double>(x));
    const double near = static_cast<double>(exact);
    const double ulp = std::nextafter(near, std::numeric_limits<double>::infinity()) - near;
    return static_cast<double>(std::fabs(static_cast<long double>(v) - exact) / ulp);
}

// The kernel's exponential done one element at a time, in the same
// operations and order: separate multiplications and additions (the tests
// are built without fused ones), x split into multiples of ln2 / 32 and a
// rest r, exp(r) - 1 in Horner's form from the highest power, then the
// table entry and 2^n put into the exponent bits.
double exp_one_by_one(double y) {
    const double magic = 0x1.8p52;
    const double t = y * 0x1.71547652b82fep+5 + magic;
    const double n = t - magic;
    double r = y - n * 0x1.62e42fee00000p-6;
    r = r - n * 0x1.a39ef35793c76p-38;
    double p = 1.0 / 720.0;
    for (const double c : {1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 1.0 / 2.0, 1.0}) p = p * r + c;
    std::uint64_t bits;
    std::memcpy(&bits, &t, sizeof bits);
    double hi = 0.0, lo = 0.0;
    batched::exp2_table(static_cast<int>(bits & 31), hi, lo);
    bits = ((bits >> 5) + 1023) << 52;
    double scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return (hi + (lo + hi * (p * r))) * scale;
}

// The factors exp(a x) of the extinction and the power law, in every version
// the processor runs: within one ulp of exp over |a x| <= 700, exactly
// std::exp beyond and for values that are not numbers, whatever the length
// (the last elements go through the vector code too); all versions agree to
// the bit, and the one-argument form is one of them.
TEST(BatchedKernels, ExponentialFactors) {
    std::vector<double> x;
    for (int i = 0; i <= 200001; ++i) x.push_back(-700.0 + 1400.0 * i / 200001.0);
    for (double v : {0.0, -0.0, 1e-300, -1e-17, 0.5 * std::log(2.0), 700.0, 709.0, 710.0, -745.0, -800.0,
                     std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::nan("")})
        x.push_back(v);
    std::vector<std::vector<double>> results;
    for (batched::Isa isa : {batched::Isa::avx512, batched::Isa::avx2, batched::Isa::baseline}) {
        if (!batched::supported(isa)) continue;
        SCOPED_TRACE(static_cast<int>(isa));
        std::vector<double> out(x.size(), -1.0);
        batched::exp_scaled(isa, 1.0, x.data(), out.data(), x.size());
        const double bound = 1.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (std::fabs(x[i]) <= 700.0) {
                ASSERT_LE(ulps_from_exp(x[i], out[i]), bound) << x[i];
            } else if (std::isnan(x[i])) {
                ASSERT_TRUE(std::isnan(out[i]));
            } else {
                ASSERT_EQ(out[i], std::exp(x[i])) << x[i];
            }
        }
        // A scale a and a length that is no multiple of any width.
        std::vector<double> y(37), scaled(37);
        for (int i = 0; i < 37; ++i) y[i] = 0.1 * i - 2.0;
        batched::exp_scaled(isa, -2.5, y.data(), scaled.data(), 37);
        for (int i = 0; i < 37; ++i) ASSERT_LE(ulps_from_exp(-2.5 * y[i], scaled[i]), bound) << i;
        results.push_back(out);
    }
    std::vector<double> best(x.size());
    batched::exp_scaled(1.0, x.data(), best.data(), x.size());
    results.push_back(best);
    for (std::size_t r = 1; r < results.size(); ++r) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!std::isnan(x[i])) {
                ASSERT_EQ(results[0][i], results[r][i]) << x[i];
            }
        }
    }
}

// The exponential's table: 2^(j/32) = hi + lo, hi the nearest double, lo
// the rest (long double has 11 bits more than double, so the sum is checked
// to its precision; the values' own digits come from 60-digit arithmetic).
TEST(BatchedKernels, ExponentialTable) {
    for (int j = 0; j < 32; ++j) {
        double hi = 0.0, lo = 0.0;
        batched::exp2_table(j, hi, lo);
        const long double exact = std::exp2(static_cast<long double>(j) / 32.0L);
        EXPECT_EQ(hi, static_cast<double>(exact)) << j;
        EXPECT_LE(std::fabs(static_cast<long double>(hi) + static_cast<long double>(lo) - exact), 0x1p-62L * exact) << j;
        EXPECT_LE(std::fabs(lo), 0x1p-53 * hi) << j;
    }
}

// Every version computes each element exactly as the arithmetic above, however
// long the array and wherever the element stands in it (the vector steps,
// the last partial step and the values beyond the range alike).
TEST(BatchedKernels, ExponentialFactorsToTheBit) {
    std::mt19937_64 gen(17);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x;
    for (int i = 0; i < 20000; ++i) x.push_back(720.0 * u(gen));
    for (int i = 0; i < 2000; ++i) x.push_back(1e-3 * u(gen));
    for (double v : {700.0, -700.0, std::nextafter(700.0, 0.0), std::nextafter(-700.0, 0.0), 0.0, -0.0})
        x.push_back(v);
    auto expected = [](double a, double xi) {
        const double y = a * xi;
        return std::fabs(y) <= 700.0 ? exp_one_by_one(y) : std::exp(y);
    };
    for (batched::Isa isa : {batched::Isa::avx512, batched::Isa::avx2, batched::Isa::baseline}) {
        if (!batched::supported(isa)) continue;
        SCOPED_TRACE(static_cast<int>(isa));
        for (double a : {1.0, -0.93}) {
            std::vector<double> out(x.size());
            batched::exp_scaled(isa, a, x.data(), out.data(), x.size());
            for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(out[i], expected(a, x[i])) << a << " " << x[i];
        }
        // Every length up to a few vector steps, from several starting points;
        // nothing past the end is written.
        for (std::size_t n = 0; n <= 140; ++n) {
            for (std::size_t from : {std::size_t(0), std::size_t(3), std::size_t(20001)}) {
                std::vector<double> out(n + 1, -1.0);
                batched::exp_scaled(isa, 1.7, x.data() + from, out.data(), n);
                for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], expected(1.7, x[from + i])) << n << " " << i;
                ASSERT_EQ(out[n], -1.0) << n;
            }
        }
    }
}

// The score sums: pixel r goes to lane r mod 8, each lane adds its pixels in
// their order, whatever the version and however the pixels are split into
// calls; the lanes are then added in one fixed order. Checked against the
// sums done one pixel at a time, for each form of the model.
TEST(BatchedKernels, ScoreLanesInPixelOrder) {
    const std::size_t n = 1000;
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto column = [&](double lo, double hi) {
        std::vector<double> v(n);
        for (double& e : v) e = lo + (hi - lo) * u(gen);
        return v;
    };
    // Stellar sums of both signs, so some models are not positive and drop out.
    const std::vector<double> T = column(-0.3, 2.0), O = column(0.2, 2.0), w = column(0.0, 4.0),
                              es = column(0.3, 1.0), en = column(0.2, 1.0), pl = column(0.5, 2.0),
                              neb = column(0.0, 1.0);
    std::vector<double> O2(n), inv_O(n);
    for (std::size_t r = 0; r < n; ++r) {
        O2[r] = 2.0 * O[r];
        inv_O[r] = 1.0 / O[r];
    }
    struct Form {
        bool nebular, power_law, leak;
    };
    for (const Form f : {Form{false, false, false}, Form{true, false, false}, Form{true, false, true},
                         Form{false, true, false}, Form{true, true, true}}) {
        const batched::Pixels px{O.data(), O2.data(), w.data(), inv_O.data(), f.nebular ? neb.data() : nullptr};
        batched::MemberModel m;
        m.es = es.data();
        if (f.nebular) {
            m.en = en.data();
            m.nw = 0.3;
            m.fn = 1.1;
            m.fill = 0.7;
            m.leak = f.leak;
        }
        if (f.power_law) {
            m.pl = pl.data();
            m.pl_amp = -0.4;
        }
        double expected[16] = {};
        for (std::size_t r = 0; r < n; ++r) {
            double M = T[r] * es[r];
            if (f.nebular) {
                double nk = (neb[r] * m.nw) * (en[r] * m.fn);
                if (f.leak) nk = nk * m.fill;
                M = M + nk;
            }
            if (f.power_law) M = M + m.pl_amp * pl[r];
            if (!(M > 0.0)) continue;
            expected[r % 8] += w[r] * (M * M - O2[r] * M);
            expected[8 + r % 8] += std::fabs(O[r] - M) * inv_O[r];
        }
        for (batched::Isa isa : {batched::Isa::avx512, batched::Isa::avx2, batched::Isa::baseline}) {
            if (!batched::supported(isa)) continue;
            for (std::size_t split : {n, std::size_t(8), std::size_t(24), std::size_t(128)}) {
                SCOPED_TRACE(std::to_string(static_cast<int>(isa)) + " split " + std::to_string(split));
                double lanes[16] = {};
                for (std::size_t r0 = 0; r0 < n; r0 += split)
                    batched::add_scores(isa, T.data() + r0, r0, std::min(split, n - r0), px, m, lanes);
                for (int l = 0; l < 16; ++l) ASSERT_EQ(lanes[l], expected[l]) << "lane " << l;
                const batched::Score sc = batched::total(lanes);
                EXPECT_EQ(sc.s, ((expected[0] + expected[1]) + (expected[2] + expected[3])) +
                                    ((expected[4] + expected[5]) + (expected[6] + expected[7])));
            }
        }
    }
}

// The stellar sums of a generation: each pixel's sum of each vector is one
// chain in column order from 0, fused (std::fma, one rounding per column) in
// the AVX-512 and AVX2 versions, two roundings per column in the plain one;
// for every height of a block and every number of vectors, more than one
// tile of each, and written only where asked.
TEST(BatchedKernels, StellarSumsAreChainsInColumnOrder) {
    std::mt19937_64 gen(17);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int ncols = 37;
    for (std::size_t rows : {std::size_t(8), std::size_t(16), std::size_t(24)}) {
        std::vector<double> G(rows * ncols);
        for (double& g : G) g = u(gen);
        for (int nv : {1, 3, 4, 7, 8, 11, 15}) {
            const std::size_t ldw = ncols + 3, ldt = rows + 5;
            std::vector<double> W(ldw * static_cast<std::size_t>(nv));
            for (double& w : W) w = u(gen) / ncols;
            for (batched::Isa isa : {batched::Isa::avx512, batched::Isa::avx2, batched::Isa::baseline}) {
                if (!batched::supported(isa)) continue;
                SCOPED_TRACE(std::to_string(static_cast<int>(isa)) + " rows " + std::to_string(rows) + " vectors " +
                             std::to_string(nv));
                std::vector<double> T(ldt * static_cast<std::size_t>(nv), -7.0);
                batched::stellar_sums(isa, G.data(), rows, ncols, W.data(), ldw, nv, T.data(), ldt);
                for (int m = 0; m < nv; ++m) {
                    for (std::size_t r = 0; r < ldt; ++r) {
                        const double got = T[static_cast<std::size_t>(m) * ldt + r];
                        if (r >= rows) {
                            ASSERT_EQ(got, -7.0) << "past the block, vector " << m;
                            continue;
                        }
                        double want = 0.0;
                        for (int j = 0; j < ncols; ++j) {
                            const double g = G[static_cast<std::size_t>(j) * rows + r];
                            const double w = W[static_cast<std::size_t>(m) * ldw + static_cast<std::size_t>(j)];
                            want = isa == batched::Isa::baseline ? want + g * w : std::fma(g, w, want);
                        }
                        ASSERT_EQ(got, want) << "vector " << m << " pixel " << r;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace vesk
