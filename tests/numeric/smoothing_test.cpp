#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "numeric/smoothing.h"

namespace vesk {
namespace {

constexpr double c = kClightSmooth;

// The convolution written straight from its definition: one division per
// sample, the segment by truncation, the table index held to its end.
std::vector<double> losvd_reference(const std::vector<double>& lo, const std::vector<double>& fo,
                                    const std::vector<double>& ls, double v0, const std::vector<double>& sig, int ng) {
    const int no = static_cast<int>(lo.size()), ns = static_cast<int>(ls.size());
    std::vector<double> out(ns, 0.0), a(no), b(no);
    for (int k = 0; k < no; ++k) {
        int k0 = k + 1 < no ? k : no - 2;
        a[k] = (fo[k0 + 1] - fo[k0]) / (lo[k0 + 1] - lo[k0]);
        b[k] = fo[k] - a[k] * lo[k];
    }
    const double d = 12.0 / (ng - 1);
    const double lower = lo[0] * (1 + v0 / c + sig[0] / c);
    const double upper = lo[ns - 1] * (1 - sig[ns - 1] / c);
    for (int j = 0; j < ns; ++j) {
        if (!(ls[j] > lower && ls[j] < upper)) continue;
        double s = 0;
        for (int i = 1; i <= ng; ++i) {
            double w = -6 + i * d;
            double phi = std::exp(-w * w / 2) * d / 2.5066282746310002;
            double q = ls[j] / (1 + v0 / c + w / c * sig[j]);
            if (q <= lo[0] || q >= lo[no - 1]) continue;
            int k = std::min(static_cast<int>((q - lo[0]) / (lo[1] - lo[0])), no - 1);
            s += phi * (a[k] * q + b[k]);
        }
        out[j] = s;
    }
    return out;
}

struct Grid {
    std::vector<double> lam, flux;
};

Grid noisy_spectrum(int n, double l0, double step, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.5, 1.5);
    Grid g;
    for (int i = 0; i < n; ++i) {
        g.lam.push_back(l0 + i * step);
        g.flux.push_back(u(gen));
    }
    return g;
}

TEST(LOSVDSmooth, MatchesItsDefinition) {
    struct Case {
        const char* what;
        int ng;
        double v0;
        bool varying;
    };
    const Case cases[] = {
        {"kinematic search kernel", 41, 0.0, false},
        {"statistics kernel, shifted", 301, 350.0, false},
        {"per-pixel dispersion", 41, -200.0, true},
        {"two samples", 2, 0.0, false},
    };
    const Grid g = noisy_spectrum(400, 4000.0, 1.0, 7);
    for (const Case& cs : cases) {
        std::vector<double> sig(g.lam.size());
        for (std::size_t i = 0; i < sig.size(); ++i) sig[i] = cs.varying ? 50.0 + 0.5 * i : 150.0;
        std::vector<double> out(g.lam.size(), -1.0);
        const int n = static_cast<int>(g.lam.size());
        LOSVDSmooth(g.lam, g.flux, g.lam, out, cs.v0, sig, cs.ng, n, n, 1);
        const auto ref = losvd_reference(g.lam, g.flux, g.lam, cs.v0, sig, cs.ng);
        for (int j = 0; j < n; ++j) ASSERT_NEAR(out[j], ref[j], 1e-12) << cs.what << " at " << j;
    }
}

TEST(LOSVDSmooth, FlatSpectrumWindowAndShift) {
    const int n = 301;
    std::vector<double> lam(n), flat(n, 2.0), sig(n, 100.0), out(n);
    for (int i = 0; i < n; ++i) lam[i] = 5000.0 + i;
    LOSVDSmooth(lam, flat, lam, out, 0.0, sig, 301, n, n, 1);
    double wsum = 0;
    for (int i = 1; i <= 301; ++i) {
        double w = -6 + i * 12.0 / 300;
        wsum += std::exp(-w * w / 2) * (12.0 / 300) / 2.5066282746310002;
    }
    EXPECT_NEAR(out[150], 2.0 * wsum, 1e-12);
    EXPECT_NEAR(out[150], 2.0, 1e-6);
    EXPECT_EQ(out[0], 0.0);        // below the window
    EXPECT_EQ(out[n - 1], 0.0);    // above it
    EXPECT_LT(out[3], out[150]);   // some source wavelengths outside the input

    // A point exactly on the lower window limit stays 0.
    std::vector<double> ls = lam;
    ls[5] = lam[0] * (1.0 + 0.0 / c + sig[0] / c);
    LOSVDSmooth(lam, flat, ls, out, 0.0, sig, 41, n, n, 1);
    EXPECT_EQ(out[5], 0.0);

    // A positive systemic velocity moves a line to the red.
    std::vector<double> line(n, 1.0);
    line[150] = 0.0;
    LOSVDSmooth(lam, line, lam, out, 600.0, sig, 301, n, n, 1);
    int jmin = 100;
    for (int j = 100; j < 250; ++j)
        if (out[j] < out[jmin]) jmin = j;
    EXPECT_NEAR(lam[jmin], 5150.0 * (1 + 600.0 / c), 1.0);
}

TEST(LOSVDSmooth, SkipFlagAndRefusedInputs) {
    const Grid g = noisy_spectrum(50, 4000.0, 1.0, 3);
    std::vector<double> sig(50, 100.0), out(50, 7.0);
    testing::internal::CaptureStdout();
    LOSVDSmooth(g.lam, g.flux, g.lam, out, 0.0, sig, 41, 50, 50, 0, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n    [LOSVDSmooth]\n    ... Failed becuase IsKeepOn != 1\n");
    for (double v : out) EXPECT_EQ(v, 0.0);

    struct Bad {
        int ng, ns, no;
        const char* message;
    };
    const Bad bad[] = {
        {1, 50, 50, "[LOSVDSmooth] Ni_gauss is less than 02"},
        {0, 50, 50, "[LOSVDSmooth] Ni_gauss is less than 02"},
        {41, 50, 1, "[LOSVDSmooth] Nlambdao is less than 02"},
        {41, 60, 50, "[LOSVDSmooth] array shorter than count"},
    };
    for (const Bad& b : bad) {
        std::fill(out.begin(), out.end(), 7.0);
        testing::internal::CaptureStdout();
        LOSVDSmooth(g.lam, g.flux, g.lam, out, 0.0, sig, b.ng, b.ns, b.no, 1);
        std::string text = testing::internal::GetCapturedStdout();
        EXPECT_NE(text.find(b.message), std::string::npos) << text;
        EXPECT_EQ(out[10], 0.0);
    }
}

TEST(LOSVDSmooth, UnevenGridStaysInsideTheTable) {
    // The step of the first two points is far smaller than the others, so
    // the offsets of most source wavelengths point past the table.
    std::vector<double> lam = {1000.0, 1000.1};
    for (int i = 0; i < 60; ++i) lam.push_back(1001.0 + i);
    std::vector<double> flux(lam.size(), 1.0), sig(lam.size(), 300.0), out(lam.size());
    const int n = static_cast<int>(lam.size());
    LOSVDSmooth(lam, flux, lam, out, 0.0, sig, 41, n, n, 1);
    const auto ref = losvd_reference(lam, flux, lam, 0.0, sig, 41);
    for (int j = 0; j < n; ++j) EXPECT_NEAR(out[j], ref[j], 1e-12);
}

TEST(Smooth_Lamb, DispersionFromWidthAndSkipFlag) {
    const Grid g = noisy_spectrum(200, 3000.0, 2.0, 11);
    const int n = 200;
    std::vector<double> out(n, 5.0), sig(n), ref(n);
    for (int i = 0; i < n; ++i) sig[i] = c / g.lam[i] * 4.0;
    LOSVDSmooth(g.lam, g.flux, g.lam, ref, 0.0, sig, 301, n, n, 1);
    Smooth_Lamb(g.lam, g.flux, out, 4.0, 301, n, 1);
    for (int i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(out[i], ref[i]);

    std::vector<double> untouched(n, 5.0);
    Smooth_Lamb(g.lam, g.flux, untouched, 4.0, 301, n, 0);
    for (double v : untouched) EXPECT_EQ(v, 5.0);
}

TEST(smooth_ok, ThreePointWeights) {
    struct Case {
        std::vector<double> x, y, expect;
    };
    const Case cases[] = {
        {{1, 2, 3}, {0, 4, 0}, {1, 2, 1}},
        // Uneven: the middle point sees the line through its neighbours at 1.
        {{0, 1, 4}, {0, 4, 8}, {1, 3, 7}},
        {{0, 1, 2, 3}, {4, 0, 0, 8}, {3, 1, 2, 6}},
    };
    for (const Case& cs : cases) {
        std::vector<double> out(cs.x.size(), -1.0);
        smooth_ok(static_cast<int>(cs.x.size()), cs.x, cs.y, out);
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_DOUBLE_EQ(out[i], cs.expect[i]) << i;
    }
    std::vector<double> x = {1, 2}, y = {3, 4}, out = {-1, -1};
    smooth_ok(2, x, y, out);
    EXPECT_EQ(out, (std::vector<double>{-1, -1}));
}

TEST(GaussSmooth, InputChecks) {
    const Grid g = noisy_spectrum(100, 4000.0, 1.0, 5);
    std::vector<double> out(100);
    struct Case {
        const char* what;
        double sigma;
        int ng;
        bool uneven;
        const char* expect;  // nullptr: accepted
    };
    const Case cases[] = {
        {"kernel too small", 1600.0, 301, false, "    [GaussSmooth] Ni_gauss too small ===>  301\n"},
        {"kernel just large enough", 1500.0, 301, false, nullptr},
        {"negative dispersion", -10.0, 41, false, "[GaussSmooth] σ is not positive @@@@@@"},
        {"one kernel sample", 1.0, 1, false, "[GaussSmooth] Ni_gauss is less than 02"},
        {"last bit uneven", 10.0, 41, true, "[GaussSmooth] λ is not equaly spaced @"},
    };
    for (const Case& cs : cases) {
        std::vector<double> lam = g.lam, sig(100, cs.sigma);
        if (cs.uneven) lam[50] = std::nextafter(lam[50], 1e9);
        int keep = 1;
        testing::internal::CaptureStdout();
        GaussSmooth(lam, g.flux, lam, out, 0.0, sig, cs.ng, 100, 100, keep);
        std::string text = testing::internal::GetCapturedStdout();
        if (cs.expect == nullptr) {
            EXPECT_EQ(keep, 1) << cs.what;
            EXPECT_EQ(text, "") << cs.what;
        } else {
            EXPECT_EQ(keep, 0) << cs.what;
            EXPECT_NE(text.find(cs.expect), std::string::npos) << cs.what << ": " << text;
        }
    }
}

TEST(GaussSmooth, FlatAndEndFluxes) {
    std::vector<double> lam(100), flat(100, 3.0), sig(100, 200.0), out(100);
    for (int i = 0; i < 100; ++i) lam[i] = 6000.0 + i;
    int keep = 1;
    GaussSmooth(lam, flat, lam, out, 0.0, sig, 201, 100, 100, keep);
    // Sources beyond the ends take the end flux, so every point keeps 3.
    for (double v : out) EXPECT_NEAR(v, 3.0, 1e-9);

    // A step: far left stays at the left flux, the middle averages.
    std::vector<double> step(100);
    for (int i = 0; i < 100; ++i) step[i] = i < 50 ? 1.0 : 3.0;
    GaussSmooth(lam, step, lam, out, 0.0, sig, 201, 100, 100, keep);
    EXPECT_NEAR(out[0], 1.0, 1e-9);
    EXPECT_NEAR(out[99], 3.0, 1e-9);
    EXPECT_GT(out[50], 1.5);
    EXPECT_LT(out[49], 2.5);
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

// The partial convolution gives, at its points, the very values of the full
// one, for shifts and dispersions that keep the kernel inside the grid, push
// it across an end and leave the window.
TEST(LOSVDPartial, EqualsTheFullConvolutionBitForBit) {
    const int n = 3001;
    Vec1<double> lam(n), flux(n), full(n), part(n, -7.0);
    for (int i = 1; i <= n; ++i) {
        lam(i) = 3500.0 + 1.0 * (i - 1);
        flux(i) = 1.0 + 0.3 * std::sin((i - 1) * 0.013) - 0.6 * std::exp(-std::pow(((i - 1) % 211) - 105, 2) / 20.0);
    }
    std::vector<int> points;
    for (int i = 1; i <= n; i += 3) points.push_back(i);
    points.push_back(n);
    LOSVDPartial partial;
    ASSERT_TRUE(partial.set_input(lam, flux, n));
    struct Case {
        double v, sigma;
    };
    for (const Case c : {Case{0, 100}, Case{120, 250}, Case{-80, 60}, Case{-900, 400}, Case{3000, 5}, Case{0, 0}}) {
        const Vec1<double> sig(n, c.sigma);
        LOSVDSmooth(lam, flux, lam, full, c.v, sig, 41, n, n, 1);
        partial.convolve(lam, points, part, c.v, c.sigma, 41, n, 1);
        for (int p : points) ASSERT_EQ(part(p), full(p)) << c.v << " " << c.sigma << " at " << p;
        EXPECT_EQ(part(2), -7.0);  // not a point: untouched
        // The points fixed once, their values in a list of their own.
        partial.set_points(lam, points, n);
        std::vector<double> listed(points.size(), -7.0);
        partial.convolve_points(listed.data(), c.v, c.sigma, 41, 1);
        for (std::size_t t = 0; t < points.size(); ++t) ASSERT_EQ(listed[t], full(points[t])) << c.v << " " << t;
    }
    // One dispersion for all points takes the several-points-at-once path; a
    // dispersion array that differs only at the first point (outside the
    // window) takes the point-by-point one: the same bits.
    for (const Case c : {Case{0, 100}, Case{250, 180}, Case{10, 450}}) {
        Vec1<double> sig(n, c.sigma), one(n), each(n);
        LOSVDSmooth(lam, flux, lam, one, c.v, sig, 41, n, n, 1);
        sig(1) = c.sigma * (1.0 + 1e-9);
        LOSVDSmooth(lam, flux, lam, each, c.v, sig, 41, n, n, 1);
        for (int j = 2; j <= n; ++j) ASSERT_EQ(one(j), each(j)) << c.v << " " << c.sigma << " at " << j;
    }
    partial.convolve(lam, points, part, 0.0, 100.0, 41, n, 0);
    for (int p : points) EXPECT_EQ(part(p), 0.0);
    std::vector<double> listed(points.size(), -7.0);
    partial.convolve_points(listed.data(), 0.0, 100.0, 41, 0);
    for (double x : listed) EXPECT_EQ(x, 0.0);
    EXPECT_FALSE(partial.set_input(lam, flux, 1));
}

// The vector forms a processor may take: none (the scalar code), the AVX2
// ones alone (as where AVX-512 is missing), or all it has.
enum class Forms { scalar, avx2, all };
void use_forms(Forms f) {
    detail::allow_wide_kernels(f != Forms::scalar);
    detail::allow_avx512(f == Forms::all);
}

// The AVX-512 and AVX2 forms (several points per register, positions by
// window and permutation or lane by lane, a division per lane where the
// dispersion varies) against the scalar code they stand for, bit for bit:
// one dispersion for all points (41 and 301 kernel samples), a dispersion
// that varies smoothly (as Smooth_Lamb makes it) or from point to point, and
// partial lists whose points are one, two and three steps apart (each
// spacing takes another form). Where the processor lacks a form, its side
// is the scalar code.
TEST(LOSVDSmooth, WideFormsGiveTheScalarBits) {
    const int n = 3001;
    Vec1<double> lam(n), flux(n);
    for (int i = 1; i <= n; ++i) {
        lam(i) = 3500.0 + (i - 1);
        flux(i) = 1.0 + 0.3 * std::sin((i - 1) * 0.013) - 0.6 * std::exp(-std::pow(((i - 1) % 211) - 105, 2) / 20.0);
    }
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(20.0, 400.0);
    Vec1<double> lamb(n), jumpy(n);
    for (int i = 1; i <= n; ++i) {
        lamb(i) = c / lam(i) * 3.0;
        jumpy(i) = u(gen);
    }
    struct Case {
        double v;
        Vec1<double> sig;
        int ng;
    };
    const Case cases[] = {{0.0, Vec1<double>(n, 100.0), 41},  {120.0, Vec1<double>(n, 250.0), 41},
                          {-80.0, Vec1<double>(n, 60.0), 301}, {-900.0, Vec1<double>(n, 400.0), 41},
                          {3000.0, Vec1<double>(n, 5.0), 41},  {0.0, lamb, 301},
                          {150.0, jumpy, 41}};
    // The scalar values, then those of the AVX2 forms and of all forms.
    auto each = [](auto&& run) {
        use_forms(Forms::scalar);
        std::vector<Vec1<double>> r{run()};
        use_forms(Forms::avx2);
        r.push_back(run());
        use_forms(Forms::all);
        r.push_back(run());
        return r;
    };
    for (const Case& k : cases) {
        const auto r = each([&] {
            Vec1<double> out(n);
            LOSVDSmooth(lam, flux, lam, out, k.v, k.sig, k.ng, n, n, 1);
            return out;
        });
        for (int f = 1; f < 3; ++f)
            for (int j = 1; j <= n; ++j) ASSERT_EQ(r[f](j), r[0](j)) << k.v << " " << k.sig(j) << " " << f << " at " << j;
    }
    LOSVDPartial partial;
    ASSERT_TRUE(partial.set_input(lam, flux, n));
    for (int spacing : {1, 2, 3}) {
        std::vector<int> points;
        for (int i = 1; i <= n; i += spacing) points.push_back(i);
        for (const double sigma : {100.0, 350.0}) {
            const auto r = each([&] {
                Vec1<double> out(n, 0.0);
                partial.convolve(lam, points, out, 40.0, sigma, 41, n, 1);
                return out;
            });
            for (int f = 1; f < 3; ++f)
                for (int p : points) ASSERT_EQ(r[f](p), r[0](p)) << spacing << " " << sigma << " " << f << " at " << p;
        }
    }
}

// Runs of points whose table positions are consecutive for most kernel
// samples read the tables without computing positions; the rest (a sample
// with no shift and no dispersion, whose positions step exactly by one
// grid step; samples whose positions skip or repeat an entry inside a run)
// are summed as before. Both against the scalar code, bit for bit: grids
// whose steps are exact, rounded (a step of 0.3 Å added up) or slightly
// uneven, outputs on the input grid or between its points, lists with
// gaps, and shifts and dispersions from none to far beyond the searches
// (the searches' own shifts up to 1500 km/s either way among them); the
// AVX2 forms alone (runs of 16 points) as well as all forms. A list
// fixed once (set_points) takes the shape of its runs from a table made for
// it: the same lists so, and one whose two halves come in swapped order
// (runs that start inside the list, at a gap and at the descent).
TEST(LOSVDSmooth, RunsOfConsecutivePositionsGiveTheScalarBits) {
    const int n = 2600;
    struct GridCase {
        const char* what;
        double l0, step, wobble, out_shift;
    };
    const GridCase grids[] = {
        {"1 A", 3500.0, 1.0, 0.0, 0.0},
        {"0.5 A, output between the points", 4000.0, 0.5, 0.0, 0.2},
        {"0.3 A added up", 3000.1, 0.3, 0.0, 0.0},
        {"uneven", 3500.0, 1.0, 1e-3, 0.0},
    };
    struct Kin {
        double v, sigma;
    };
    const Kin kins[] = {{0, 0},       {0, 150},    {37, 180},   {-250, 450}, {1200, 5},
                        {-3.5, 61.25}, {1500, 500}, {-1500, 90}, {-640, 1300}, {30000, 200}};
    for (const GridCase& g : grids) {
        Vec1<double> lam(n), flux(n), out_lam(n);
        double l = g.l0;
        for (int i = 1; i <= n; ++i) {
            lam(i) = g.wobble > 0.0 ? g.l0 + g.step * (i - 1) + g.wobble * std::sin(0.37 * i) : l;
            l += g.step;
            flux(i) = 1.0 + 0.3 * std::sin((i - 1) * 0.013) - 0.6 * std::exp(-std::pow(((i - 1) % 211) - 105, 2) / 20.0);
            out_lam(i) = lam(i) + g.out_shift;
        }
        std::vector<int> gappy;
        for (int i = 1; i <= n; ++i)
            if ((i - 1) % 300 >= 25) gappy.push_back(i);
        std::vector<int> every_other;
        for (int i = 1; i <= n; i += 2) every_other.push_back(i);
        std::vector<int> swapped;
        for (int i = 1; i <= n; ++i)
            if ((i - 1) % 300 >= 25) swapped.push_back(i);
        std::rotate(swapped.begin(), swapped.begin() + static_cast<std::ptrdiff_t>(swapped.size() / 2 + 3),
                    swapped.end());
        // One point twice and, further on, one left out: a step of none and
        // one of two in the same run, whose positions still span one entry
        // per point.
        std::vector<int> twice_and_none;
        for (int i = 1; i <= n; ++i) {
            if (i % 100 == 70) continue;
            twice_and_none.push_back(i);
            if (i % 100 == 40) twice_and_none.push_back(i);
        }
        const std::vector<int>* fixed[] = {&gappy, &every_other, &swapped, &twice_and_none};
        LOSVDPartial partial;
        ASSERT_TRUE(partial.set_input(lam, flux, n));
        std::vector<LOSVDPartial> listed(4);
        for (int f = 0; f < 4; ++f) {
            ASSERT_TRUE(listed[f].set_input(lam, flux, n));
            listed[f].set_points(out_lam, *fixed[f], n);
        }
        for (const Kin& k : kins) {
            auto run = [&](Forms forms) {
                use_forms(forms);
                std::vector<Vec1<double>> r(8, Vec1<double>(n, -7.0));
                LOSVDSmooth(lam, flux, out_lam, r[0], k.v, Vec1<double>(n, k.sigma), 41, n, n, 1);
                partial.convolve(out_lam, gappy, r[1], k.v, k.sigma, 41, n, 1);
                partial.convolve(out_lam, every_other, r[2], k.v, k.sigma, 41, n, 1);
                partial.convolve(out_lam, twice_and_none, r[3], k.v, k.sigma, 41, n, 1);
                // The fixed lists' values back in place of their points.
                for (int f = 0; f < 4; ++f) {
                    std::vector<double> values(fixed[f]->size());
                    listed[f].convolve_points(values.data(), k.v, k.sigma, 41, 1);
                    for (std::size_t t = 0; t < values.size(); ++t) r[4 + f]((*fixed[f])[t]) = values[t];
                }
                use_forms(Forms::all);
                return r;
            };
            const auto scalar = run(Forms::scalar);
            for (const Forms forms : {Forms::avx2, Forms::all}) {
                const auto wide = run(forms);
                for (int f = 0; f < 8; ++f)
                    for (int j = 1; j <= n; ++j)
                        ASSERT_EQ(wide[f](j), scalar[f](j)) << g.what << " v " << k.v << " sigma " << k.sigma
                                                            << " call " << f << " forms " << static_cast<int>(forms)
                                                            << " at " << j;
            }
        }
    }
}

// A partial convolution given the input and the points of a grid with
// another step, then asked for the same kinematics, gives what a fresh one
// gives, in every form: none of the first grid's step stays in the
// dispersion's factors (a stale step would also put the AVX2 form's table
// positions past the tables).
TEST(LOSVDPartial, AGridOfAnotherStepLeavesNothingOfTheFirst) {
    const int n = 800;
    const Grid fine = noisy_spectrum(n, 4000.0, 1.0, 5), coarse = noisy_spectrum(n, 4000.0, 2.0, 5);
    std::vector<int> points;
    for (int i = 1; i <= n; ++i) points.push_back(i);
    const Vec1<double> fine_lam(fine.lam), fine_flux(fine.flux), lam(coarse.lam), flux(coarse.flux);
    for (const Forms forms : {Forms::scalar, Forms::avx2, Forms::all}) {
        use_forms(forms);
        LOSVDPartial reused, fresh;
        std::vector<double> first(points.size()), again(points.size(), -7.0), want(points.size(), -8.0);
        Vec1<double> again_at(n, -7.0), want_at(n, -8.0);
        ASSERT_TRUE(reused.set_input(fine_lam, fine_flux, n));
        reused.set_points(fine_lam, points, n);
        reused.convolve_points(first.data(), 30.0, 200.0, 41, 1);
        reused.convolve(fine_lam, points, again_at, 30.0, 200.0, 41, n, 1);
        ASSERT_TRUE(reused.set_input(lam, flux, n));
        reused.set_points(lam, points, n);
        reused.convolve_points(again.data(), 30.0, 200.0, 41, 1);
        reused.convolve(lam, points, again_at, 30.0, 200.0, 41, n, 1);
        ASSERT_TRUE(fresh.set_input(lam, flux, n));
        fresh.set_points(lam, points, n);
        fresh.convolve_points(want.data(), 30.0, 200.0, 41, 1);
        fresh.convolve(lam, points, want_at, 30.0, 200.0, 41, n, 1);
        use_forms(Forms::all);
        for (int i = 1; i <= n; ++i) {
            const std::size_t t = static_cast<std::size_t>(i - 1);
            ASSERT_EQ(again[t], want[t]) << "forms " << static_cast<int>(forms) << " at " << i;
            ASSERT_EQ(again_at(i), want_at(i)) << "forms " << static_cast<int>(forms) << " at " << i;
        }
    }
}

// Several spectra at once: each one's output is what LOSVDSmooth gives it,
// bit for bit, for any number of spectra (groups of four and a remainder)
// and kinematics that push kernels across the ends of the grid; refused
// input is refused spectrum by spectrum.
TEST(LOSVDSmoothColumns, EachSpectrumAsLOSVDSmoothGivesIt) {
    const int n = 2001, C = 9;
    Vec1<double> lam(n);
    for (int i = 1; i <= n; ++i) lam(i) = 4000.0 + 0.5 * (i - 1);
    std::vector<Vec1<double>> in(C, Vec1<double>(n)), out(C, Vec1<double>(n));
    std::mt19937 gen(9);
    std::uniform_real_distribution<double> u(0.5, 1.5);
    for (Vec1<double>& col : in)
        for (int i = 1; i <= n; ++i) col(i) = u(gen);
    struct Case {
        double v, sigma;
    };
    for (const Case k : {Case{0, 150}, Case{-700, 320}, Case{2500, 40}}) {
        for (int count : {1, 3, 4, 9}) {
            std::vector<const double*> from;
            std::vector<double*> to;
            for (int col = 0; col < count; ++col) {
                out[col].fill(-1.0);
                from.push_back(in[col].data());
                to.push_back(out[col].data());
            }
            LOSVDSmoothColumns(lam, from, lam, to, k.v, k.sigma, 41, n, n, 1);
            const Vec1<double> sig(n, k.sigma);
            for (int col = 0; col < count; ++col) {
                Vec1<double> one(n);
                LOSVDSmooth(lam, in[col], lam, one, k.v, sig, 41, n, n, 1);
                for (int j = 1; j <= n; ++j) ASSERT_EQ(out[col](j), one(j)) << k.v << " " << count << " " << col << " " << j;
            }
        }
    }
    std::vector<const double*> from{in[0].data(), in[1].data()};
    std::vector<double*> to{out[0].data(), out[1].data()};
    out[1].fill(7.0);
    LOSVDSmoothColumns(lam, from, lam, to, 0.0, 150.0, 41, n, n, 0);
    for (int j = 1; j <= n; ++j) ASSERT_EQ(out[1](j), 0.0);
    testing::internal::CaptureStdout();
    LOSVDSmoothColumns(lam, from, lam, to, 0.0, 150.0, 41, n, 1, 1);
    const std::string text = testing::internal::GetCapturedStdout();
    const std::string refusal = "[LOSVDSmooth] Nlambdao is less than 02";
    EXPECT_NE(text.find(refusal), text.rfind(refusal)) << text;  // once per spectrum
    EXPECT_EQ(out[0](100), 0.0);
}

}  // namespace
}  // namespace vesk
