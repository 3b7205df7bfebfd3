#include "lines/gaussian_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/constants.h"
#include "common/platform.h"
#include "line_spectrum_fixture.h"
#include "lines/group_fit.h"

namespace vesk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// The widths this processor offers (2 always); the widest is left in use.
std::vector<int> widths() {
    std::set<int> w;
    for (int lanes : {2, 4, 8}) w.insert(detail::use_gaussian_lanes(lanes));
    return {w.begin(), w.end()};
}

// The model of one vector by its definition, pixel by pixel and line by
// line with the library's exponential, and the size of what it adds up at
// each pixel (the offset and the lines that reach it), against which the
// kernel's recurrence is measured. reached(i) tells whether any line reaches
// pixel i: where none does, the model is the offset exactly.
struct Reference {
    std::vector<double> model, scale;
    std::vector<bool> reached;
    double chi2 = 0.0, chi2_scale = 0.0;
};

Reference reference(const std::vector<double>& v, const std::vector<double>& x, const std::vector<double>& y,
                    const std::vector<double>& w) {
    const int n = static_cast<int>(x.size()), npar = static_cast<int>(v.size());
    const int nl = (npar - 3) / 3 + 1;
    Reference r;
    r.model.assign(x.size(), 0.0);
    r.scale.assign(x.size(), 0.0);
    r.reached.assign(x.size(), false);
    const double shift = 1.0 + kInvClightLines * v[npar - 1];
    for (int i = 0; i < n; ++i) {
        if (!(w[i] > 0.0)) continue;
        r.model[i] = v[npar - 2];
        r.scale[i] = std::fabs(v[npar - 2]);
        for (int k = 0; k < nl; ++k) {
            const double centre = v[3 * k] * shift, sigma = v[3 * k + 2], amp = v[3 * k + 1];
            const double d = x[i] - centre;
            // A pixel beside a line's stretch (its ends rounded) or beyond
            // 6 sigma is not reached.
            if (x[i] < centre - 6.0 * sigma || centre + 6.0 * sigma < x[i] || !(std::fabs(d) <= 6.0 * sigma)) continue;
            const double q = d / (sigma * std::sqrt(2.0));
            r.model[i] += amp * std::exp(-(q * q));
            r.scale[i] += std::fabs(amp);
            r.reached[i] = true;
        }
        const double term = w[i] * (y[i] - r.model[i]) * (y[i] - r.model[i]);
        r.chi2 += term;
        r.chi2_scale += w[i] * (std::fabs(y[i]) + r.scale[i]) * (std::fabs(y[i]) + r.scale[i]);
    }
    return r;
}

// Equal, or both not numbers, or within tol.
bool close(double a, double b, double tol) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b)) return a == b;
    return std::fabs(a - b) <= tol;
}

struct Data {
    std::string name;
    std::vector<double> x, y, w;
    bool even = true;  // the kernel takes the pixels as evenly spaced
    // Agreement with the definition, relative to what a pixel adds up: the
    // Gaussians of a chain of up to 400 pixels carry a rounding per pixel;
    // on a grid made as a running sum they are also taken where the pixels
    // would lie were the grid exact, some 1e-11 A off.
    double tol = 1e-12;
};

// Vectors of nl lines around 6550 .. 6590 A: random ones within the bounds
// of a group fit, then the edges: a line that reaches no pixel, one wider
// than the window, one exactly 6 sigma from pixels, offset -0, values that
// are not numbers or infinite.
std::vector<std::vector<double>> vectors_for(int nl, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int npar = 3 * nl + 2;
    std::vector<std::vector<double>> vs;
    for (int r = 0; r < 21; ++r) {
        std::vector<double> v(static_cast<std::size_t>(npar));
        for (int k = 0; k < nl; ++k) {
            v[3 * k] = 6550.0 + 15.0 * k + 4.0 * (u(gen) - 0.5);
            v[3 * k + 1] = 40.0 * u(gen);
            v[3 * k + 2] = 0.75 + 9.25 * u(gen);
        }
        v[npar - 2] = 4.0 * (u(gen) - 0.5);
        v[npar - 1] = 600.0 * (u(gen) - 0.5);
        vs.push_back(v);
    }
    auto edge = [&](int slot, double value) {
        std::vector<double> v = vs[vs.size() % 5];
        v[static_cast<std::size_t>(slot)] = value;
        vs.push_back(v);
    };
    edge(2, 1e-3);    // reaches no pixel
    edge(2, 40.0);    // reaches every pixel
    edge(0, 6551.0);  // with v = 0 below: exactly 6 sigma from 6548 and 6554
    vs.back()[2] = 0.5;
    vs.back()[static_cast<std::size_t>(npar - 1)] = 0.0;
    edge(0, 6551.0);  // zero width on a pixel
    vs.back()[2] = 0.0;
    vs.back()[static_cast<std::size_t>(npar - 1)] = 0.0;
    edge(npar - 2, -0.0);
    edge(0, kNaN);
    edge(1, kNaN);
    edge(2, kNaN);
    edge(npar - 1, kNaN);
    edge(1, kInf);
    edge(0, 1e6);  // far outside the window
    return vs;
}

std::vector<Data> data_sets() {
    std::mt19937_64 gen(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    Data grid{"ascending", {}, {}, {}};
    for (int i = 0; i < 47; ++i) {
        grid.x.push_back(6530.0 + i);
        grid.y.push_back(3.0 * std::exp(-0.5 * std::pow((6530.0 + i - 6562.0) / 2.0, 2)) + noise(gen));
        grid.w.push_back(i % 11 == 3 ? 0.0 : i % 13 == 5 ? -1.0 : 1.0 + 0.1 * (i % 3));
    }
    Data reversed{"descending",
                  {grid.x.rbegin(), grid.x.rend()},
                  {grid.y.rbegin(), grid.y.rend()},
                  {grid.w.rbegin(), grid.w.rend()},
                  false};
    Data repeated = grid;  // non-decreasing, with equal abscissae
    repeated.name = "repeated abscissae";
    repeated.even = false;
    for (std::size_t i = 10; i < 20; ++i) repeated.x[i] = repeated.x[i - i % 2];
    Data missing = grid;  // a value and an abscissa that are not numbers
    missing.name = "not-a-number data";
    missing.y[20] = kNaN;
    Data missing_x = grid;
    missing_x.name = "not-a-number abscissa";
    missing_x.even = false;
    missing_x.x[30] = kNaN;
    Data odd{"one pixel", {6562.0}, {1.0}, {1.0}, false};
    // Points of a grid left out, as pixels of weight 0 are in a group's data.
    Data gaps{"points left out", {}, {}, {}};
    for (std::size_t i = 0; i < grid.x.size(); ++i)
        if (i % 7 != 2 && (i < 30 || i > 33)) {
            gaps.x.push_back(grid.x[i]);
            gaps.y.push_back(grid.y[i]);
            gaps.w.push_back(grid.w[i]);
        }
    // A grid of 0.1 A made as a running sum, each point rounded.
    Data fine{"running sum of 0.1", {}, {}, {}, true, 2e-11};
    for (double x = 6540.0; fine.x.size() < 400; x += 0.1) {
        fine.x.push_back(x);
        fine.y.push_back(2.0 * std::exp(-0.5 * std::pow((x - 6560.0) / 1.5, 2)) + 0.3 * noise(gen));
        fine.w.push_back(4.0);
    }
    // Steps that are not whole numbers of one step.
    Data uneven = grid;
    uneven.name = "uneven steps";
    uneven.even = false;
    for (std::size_t i = 0; i < uneven.x.size(); ++i) uneven.x[i] += 0.3 * std::sin(static_cast<double>(i));
    // Longer than the kernel's chunk of pixels, the lines crossing the
    // chunk ends.
    Data wide{"several chunks", {}, {}, {}};
    for (int i = 0; i < 300; ++i) {
        wide.x.push_back(6420.0 + i);
        wide.y.push_back(2.0 * std::exp(-0.5 * std::pow((6420.0 + i - 6548.0) / 3.0, 2)) + noise(gen));
        wide.w.push_back(i % 17 == 4 ? 0.0 : 1.0 + 0.05 * (i % 5));
    }
    return {grid, reversed, repeated, missing, missing_x, odd, gaps, fine, uneven, wide};
}

TEST(GaussianLanes, EveryWidthAndGroupingGivesTheModelOfEachVectorBitForBit) {
    // Every width and every grouping of the vectors gives, bit for bit, what
    // the objective gives for each vector alone; that agrees with the
    // definition to rounding (the Gaussians of evenly spaced pixels being
    // products of their neighbours'), is the offset exactly where no line
    // reaches, and is not a number where the definition is not.
    const std::vector<int> ws = widths();
    for (const Data& d : data_sets()) {
        const int n = static_cast<int>(d.x.size());
        const detail::GaussianData data = detail::gaussian_data(d.x, d.y, d.w, n);
        EXPECT_EQ(data.even, d.even) << d.name;
        for (int nl : {1, 2, 3, 4, 5}) {
            const std::vector<std::vector<double>> vs = vectors_for(nl, static_cast<unsigned>(nl));
            const int npar = 3 * nl + 2, count = static_cast<int>(vs.size());
            // Member-major with a stride longer than the vector.
            const std::size_t stride = static_cast<std::size_t>(npar) + 3;
            std::vector<double> packed(stride * vs.size(), -7.0);
            std::vector<double> want(vs.size());
            std::vector<std::vector<double>> want_model(vs.size());
            for (std::size_t j = 0; j < vs.size(); ++j) {
                std::copy(vs[j].begin(), vs[j].end(), packed.begin() + static_cast<std::ptrdiff_t>(j * stride));
                std::vector<double> model(d.x.size());
                double value = -1;
                gaussian(vs[j], d.x, d.y, d.w, model, n, npar, value);
                want[j] = value;
                want_model[j] = model;
                const Reference r = reference(vs[j], d.x, d.y, d.w);
                EXPECT_TRUE(close(value, r.chi2, d.tol * r.chi2_scale))
                    << d.name << " nl " << nl << " vector " << j << ": " << value << " vs " << r.chi2;
                for (int i = 0; i < n; ++i) {
                    if (r.reached[i] || std::isnan(r.model[i]))
                        EXPECT_TRUE(close(model[i], r.model[i], d.tol * r.scale[i]))
                            << d.name << " nl " << nl << " vector " << j << " pixel " << i << ": " << model[i] << " vs "
                            << r.model[i];
                    else
                        ASSERT_EQ(model[i], r.model[i]) << d.name << " " << j << " pixel " << i;
                }
            }
            for (int lanes : ws) {
                detail::use_gaussian_lanes(lanes);
                for (int c : {1, 3, 7, 9, 17, count}) {
                    std::vector<double> values(static_cast<std::size_t>(c), -1.0);
                    std::vector<double> models(static_cast<std::size_t>(c * n), -1.0);
                    detail::gaussian_values(data, npar, packed.data(), stride, c, values.data(), models.data(),
                                            static_cast<std::size_t>(c));
                    for (int j = 0; j < c; ++j) {
                        EXPECT_EQ(bits(values[j]), bits(want[j]))
                            << d.name << " lanes " << lanes << " nl " << nl << " count " << c << " vector " << j;
                        for (int i = 0; i < n; ++i)
                            ASSERT_EQ(bits(models[static_cast<std::size_t>(i * c + j)]), bits(want_model[j][i]))
                                << d.name << " lanes " << lanes << " vector " << j << " pixel " << i;
                    }
                }
                // Values alone.
                std::vector<double> values(vs.size());
                detail::gaussian_values(data, npar, packed.data(), stride, count, values.data(), nullptr, 0);
                for (int j = 0; j < count; ++j) EXPECT_EQ(bits(values[j]), bits(want[j])) << d.name << " " << j;
            }
            detail::use_gaussian_lanes(8);
        }
    }
}

TEST(GaussianLanes, APointLeftOutIsAPixelOfWeightZero) {
    // On a grid with some points left out the Gaussians are carried over
    // the missing pixels: the values are those of the whole grid with
    // weight 0 at the missing points, bit for bit, and so are the models
    // at the points there are.
    const std::vector<Data> sets = data_sets();
    const Data& grid = sets[0];
    Data zeroed = grid, gaps{"gaps", {}, {}, {}};
    std::vector<int> kept;
    for (std::size_t i = 0; i < grid.x.size(); ++i) {
        if (i % 5 == 2 || (i > 20 && i < 26)) {
            zeroed.w[i] = 0.0;
            continue;
        }
        kept.push_back(static_cast<int>(i));
        gaps.x.push_back(grid.x[i]);
        gaps.y.push_back(grid.y[i]);
        gaps.w.push_back(grid.w[i]);
    }
    const int n_all = static_cast<int>(grid.x.size()), n_gaps = static_cast<int>(gaps.x.size());
    const detail::GaussianData all = detail::gaussian_data(zeroed.x, zeroed.y, zeroed.w, n_all);
    const detail::GaussianData left_out = detail::gaussian_data(gaps.x, gaps.y, gaps.w, n_gaps);
    ASSERT_TRUE(left_out.even);
    ASSERT_EQ(left_out.filled_index.size(), grid.x.size());
    for (int nl : {1, 3}) {
        const std::vector<std::vector<double>> vs = vectors_for(nl, 40u + static_cast<unsigned>(nl));
        const int npar = 3 * nl + 2, count = static_cast<int>(vs.size());
        std::vector<double> packed;
        for (const auto& v : vs) packed.insert(packed.end(), v.begin(), v.end());
        std::vector<double> v_all(vs.size()), v_gaps(vs.size());
        std::vector<double> m_all(vs.size() * grid.x.size()), m_gaps(vs.size() * gaps.x.size());
        detail::gaussian_values(all, npar, packed.data(), static_cast<std::size_t>(npar), count, v_all.data(),
                                m_all.data(), vs.size());
        detail::gaussian_values(left_out, npar, packed.data(), static_cast<std::size_t>(npar), count, v_gaps.data(),
                                m_gaps.data(), vs.size());
        for (std::size_t j = 0; j < vs.size(); ++j) {
            EXPECT_EQ(bits(v_all[j]), bits(v_gaps[j])) << nl << " " << j;
            for (std::size_t k = 0; k < kept.size(); ++k)
                EXPECT_EQ(bits(m_all[static_cast<std::size_t>(kept[k]) * vs.size() + j]),
                          bits(m_gaps[k * vs.size() + j]))
                    << nl << " " << j << " point " << k;
        }
    }
}

// The [NII] + Halpha group with its noise, its bounds and pass 1.
struct GroupCase {
    testlines::LineSpectrumData spectrum =
        testlines::make_line_spectrum({{6548.0, 30.0}, {6562.8, 150.0}, {6583.5, 90.0}}, 40.0, 1.0, 3, 6400.0, 6700.0);
    GroupFit g;
    GroupCase() {
        g.ig = 0;
        g.partofit = Vec1<double>{6548.0, 6562.8, 6583.5};
        g.flag2fit = Vec1<int>{1, 0, 1};
    }
};

struct GroupResult {
    Vec1<double> best;
    double best_val = 0;
    int isuccess = 0, evaluations = 0, gens[3] = {0, 0, 0};
    Mat1<double> pop, curves;
};

bool same_bits(std::span<const double> a, std::span<const double> b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](double p, double q) { return bits(p) == bits(q); });
}

TEST(GaussianLanes, AGroupFitIsTheSameAtEveryWidth) {
    std::vector<GroupResult> results;
    for (int lanes : widths()) {
        detail::use_gaussian_lanes(lanes);
        GroupCase c;
        ReadHeader rh;
        platform::random_seed(17);
        GroupResult r;
        r.isuccess = 1;
        fit_group(c.g, c.spectrum.grid, c.spectrum.flux, c.spectrum.weight, c.spectrum.n, rh, r.isuccess);
        r.best = rh.best_ind;
        r.best_val = rh.best_val;
        r.evaluations = c.g.evaluations;
        std::copy(c.g.generations, c.g.generations + 3, r.gens);
        r.pop = rh.popxbest;
        r.curves = c.g.curves_f;
        results.push_back(r);
    }
    detail::use_gaussian_lanes(8);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results[0].isuccess, 1);
    EXPECT_EQ(results[0].curves.rows(), kLinePop);
    for (std::size_t k = 1; k < results.size(); ++k) {
        const GroupResult &a = results[0], &b = results[k];
        EXPECT_EQ(a.evaluations, b.evaluations);
        EXPECT_TRUE(std::equal(a.gens, a.gens + 3, b.gens));
        EXPECT_EQ(bits(a.best_val), bits(b.best_val));
        EXPECT_TRUE(same_bits(a.best.span(), b.best.span()));
        EXPECT_TRUE(same_bits(a.pop.span(), b.pop.span()));
        EXPECT_TRUE(same_bits(a.curves.span(), b.curves.span()));
    }
}

TEST(GaussianLanes, AWholeGenerationAtOnceSearchesAsOneVectorAtATime) {
    // Pass 1 of the group with the objective called vector by vector, and
    // with the same objective taking the generation at once: the same
    // draws, the same path, the same results.
    GroupCase c;
    select_group_data(c.g, c.spectrum.grid, c.spectrum.flux, c.spectrum.weight, c.spectrum.n);
    ReadHeader rh;
    set_group_bounds(c.g, rh);
    const detail::GaussianData data = detail::gaussian_data(c.g.x_fitted, c.g.y_fitted, c.g.w_fitted, c.g.n);
    struct Context {
        detail::GaussianData data;
        int npar;
    } context{data, c.g.npar};
    const LineBatchObjective batch{[](const void* p, const double* v, std::size_t stride, int count, double* values,
                                      double* models, std::size_t ld) {
                                       const auto& ctx = *static_cast<const Context*>(p);
                                       detail::gaussian_values(ctx.data, ctx.npar, v, stride, count, values, models,
                                                               ld);
                                   },
                                   &context};
    struct Run {
        Vec1<double> best = Vec1<double>(kLineParMax, 0.0);
        double best_val = 0, K = 0;
        int num_eval = 0, n_gen = 0;
        Mat1<double> curves, pop, sums, sumsq;
        double next_draw = 0;
    };
    auto run = [&](bool at_once, int random_start) {
        Run r;
        platform::random_seed(23);
        r.best(1) = 6548.5;  // a seed for member 1 of a seeded call
        if (at_once)
            de_optimized(batch, c.g.npar, rh.parv_min, rh.parv_max, kLinePop, 200, 0.9, 0.5, r.K, r.best, r.best_val,
                         r.num_eval, 1.0, c.g.x_fitted, c.g.y_fitted, c.g.w_fitted, r.curves, c.g.n, r.pop, r.sums,
                         r.sumsq, random_start, r.n_gen, 1.2);
        else
            de_optimized(gaussian, c.g.npar, rh.parv_min, rh.parv_max, kLinePop, 200, 0.9, 0.5, r.K, r.best, r.best_val,
                         r.num_eval, 1.0, c.g.x_fitted, c.g.y_fitted, c.g.w_fitted, r.curves, c.g.n, r.pop, r.sums,
                         r.sumsq, random_start, r.n_gen, 1.2);
        r.next_draw = platform::random_number();
        return r;
    };
    for (int random_start : {1, 0}) {
        const Run a = run(false, random_start), b = run(true, random_start);
        EXPECT_EQ(a.num_eval, 30 + 30 * a.n_gen);
        EXPECT_EQ(a.n_gen, b.n_gen);
        EXPECT_EQ(a.num_eval, b.num_eval);
        EXPECT_EQ(bits(a.K), bits(b.K));
        EXPECT_EQ(bits(a.best_val), bits(b.best_val));
        EXPECT_EQ(bits(a.next_draw), bits(b.next_draw));  // the same number of draws
        EXPECT_TRUE(same_bits(a.best.span(), b.best.span()));
        EXPECT_TRUE(same_bits(a.pop.span(), b.pop.span()));
        EXPECT_TRUE(same_bits(a.curves.span(), b.curves.span()));
        EXPECT_TRUE(same_bits(a.sums.span(), b.sums.span()));
        EXPECT_TRUE(same_bits(a.sumsq.span(), b.sumsq.span()));
    }
}

}  // namespace
}  // namespace vesk
