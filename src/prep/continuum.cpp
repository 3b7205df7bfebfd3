/*
 * Derives a smooth continuum and an error spectrum from an observed spectrum. Continuum_G drives
 * the steps in a fixed order: find the usable range, scale the fluxes to order one, replace line
 * regions by levels taken from their sides, clip each chunk, smooth, and redraw the two series
 * limits for emission spectra. The scatter of the residual about that curve then gives the errors.
 * The helpers change one shared array of scaled fluxes in place, so each step sees the result of
 * the one before, and the scale is multiplied back only at the end.
 */
#include "prep/continuum.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "numeric/clearing.h"
#include "numeric/smoothing.h"
#include "numeric/vector_stats.h"
#include "prep/grid_index.h"

namespace vesk {

namespace continuum {

namespace {

// The five numbers of a slot are the line centre, then the bounds of the left and of the right
// side window. Left and right may be the same window, as for emission slot 12, or be swapped, as
// for common slot 38.
struct TableRow {
    int slot;
    LineSlot s;
};

// Emission-line spectra: every slot.
constexpr TableRow kEmission[] = {
    {1, {3692.0, 3660.18, 3682.34, 3811.75, 3824.62}},
    {2, {3698.0, 3660.18, 3682.34, 3811.75, 3824.62}},
    {3, {3704.0, 3660.18, 3682.34, 3811.75, 3824.62}},
    {4, {3713.0, 3660.18, 3682.34, 3811.75, 3824.62}},
    {5, {3723.0, 3660.18, 3682.34, 3811.75, 3824.62}},
    {6, {3728.0, 3671.0, 3720.0, 3811.75, 3824.62}},
    {7, {3735.0, 3660.18, 3682.34, 3811.75, 3824.62}},
    {8, {3750.0, 3660.18, 3682.34, 3811.75, 3824.62}},
    {9, {3770.0, 3660.18, 3682.34, 3811.75, 3824.62}},
    {10, {3797.91, 3775.0, 3790.0, 3812.0, 3830.0}},
    {11, {3835.4, 3805.0, 3828.0, 3842.0, 3855.0}},
    {12, {3869.06, 3917.5, 3950.0, 3917.5, 3950.0}},
    {13, {3889.049, 3848.79, 3857.85, 3910.75, 3951.745}},
    {14, {3970.0, 3930.0, 3950.0, 3985.0, 4005.0}},
    {15, {4026.199, 3987.89, 4001.0, 4040.0, 4058.0}},
    {16, {4071.3, 4050.0, 4060.0, 4085.0, 4095.0}},
    {17, {4076.35, 4050.0, 4060.0, 4085.0, 4095.0}},
    {18, {4101.735, 4020.0, 4055.0, 4144.0, 4178.0}},
    {19, {4340.0, 4301.0, 4324.0, 4489.93, 4618.62}},
    {20, {4363.21, 4301.0, 4334.0, 4301.0, 4334.0}},
    {21, {4471.0, 4430.0, 4455.0, 4482.0, 4505.0}},
    {22, {4686.0, 4620.0, 4650.0, 4756.0, 4800.0}},
    {23, {4711.0, 4620.0, 4650.0, 4756.0, 4800.0}},
    {24, {4740.0, 4620.0, 4650.0, 4756.0, 4800.0}},
    {25, {4861.32, 4800.0, 4840.0, 4890.0, 4935.0}},
    {26, {4921.93, 4768.0, 4831.0, 4768.0, 4831.0}},
    {27, {4959.92, 4807.71, 4850.14, 5115.0, 5175.0}},
    {28, {4988.56, 4927.59, 4947.61, 5034.83, 5058.42}},
    {29, {5006.85, 4807.71, 4850.14, 5115.0, 5175.0}},
    {30, {5015.68, 4895.0, 4933.0, 5044.0, 5090.0}},
    {31, {5078.5, 5115.0, 5175.0, 5115.0, 5175.0}},
    {32, {5199.2, 5140.0, 5170.0, 5230.0, 5260.0}},
    {33, {5519.25, 5447.27, 5463.95, 5646.25, 5726.07}},
    {34, {5755.0, 5648.74, 5726.68, 5794.6, 5852.5}},
    {35, {5875.68, 5820.0, 5860.0, 5892.0, 5934.0}},
    {36, {6300.32, 6230.0, 6270.0, 6330.0, 6350.0}},
    {37, {6312.1, 6230.0, 6270.0, 6330.0, 6350.0}},
    {38, {6363.78, 6326.36, 6350.07, 6377.11, 6397.85}},
    {39, {6567.5, 6464.0, 6515.0, 6833.6, 6998.72}},
    {40, {6678.15, 6464.0, 6515.0, 6620.0, 6645.0}},
    {41, {6725.0, 6464.0, 6515.0, 6833.6, 6998.72}},
    {42, {7065.0, 7020.0, 7050.0, 7080.0, 7110.0}},
    {43, {7136.0, 7085.0, 7120.0, 7150.0, 7190.0}},
    {44, {7262.7, 7162.62, 7221.72, 7361.35, 7397.11}},
    {45, {7278.0, 7162.62, 7221.72, 7361.35, 7397.11}},
    {46, {7327.5, 7290.0, 7315.0, 7345.0, 7370.0}},
    {47, {7751.1, 7710.0, 7730.0, 7770.0, 7780.0}},
    {48, {8438.1, 8693.63, 8720.81, 8890.4, 8992.29}},
    {49, {8502.63, 8693.63, 8720.81, 8890.4, 8992.29}},
    {50, {8545.55, 8693.63, 8720.81, 8890.4, 8992.29}},
    {51, {8598.55, 8693.63, 8720.81, 8890.4, 8992.29}},
    {52, {8665.15, 8693.63, 8720.81, 8890.4, 8992.29}},
    {53, {8750.65, 8693.63, 8720.81, 8890.4, 8992.29}},
    {54, {8862.92, 8693.63, 8720.81, 8890.4, 8992.29}},
    {55, {9009.28, 8693.63, 8730.81, 8693.63, 8730.81}},
    {56, {9068.6, 8693.63, 8730.81, 8693.63, 8730.81}},
    {57, {3934.777, 3886.85, 3910.04, 3992.29, 4013.73}},
    {58, {3969.591, 3886.85, 3910.04, 3992.29, 4013.73}},
    {59, {5876.0, 5768.0, 5842.04, 6100.0, 6141.0}},
    {60, {5890.0, 5768.85, 5842.04, 6100.0, 6141.0}},
    {61, {6086.3, 5768.85, 5842.04, 6100.0, 6141.0}},
    {62, {6036.86, 5768.85, 5842.04, 6100.0, 6141.0}},
    {63, {6046.42, 5768.85, 5842.04, 6100.0, 6141.0}},
};

// Absorption spectra that are blue (P > 1.2): these slots and the common ones.
constexpr TableRow kBlue[] = {
    {1, {3728.0, 3671.0, 3720.0, 3811.75, 3824.62}},
    {2, {3797.91, 3775.0, 3790.0, 3812.0, 3830.0}},
    {3, {3835.4, 3805.0, 3828.0, 3842.0, 3855.0}},
    {4, {3970.0, 3930.0, 3950.0, 3985.0, 4005.0}},
    {6, {4101.735, 4015.0, 4055.0, 4162.0, 4272.0}},
    {7, {4340.0, 4301.0, 4324.0, 4489.93, 4618.62}},
    {8, {4471.0, 4430.0, 4455.0, 4482.0, 4505.0}},
    {12, {4861.32, 4800.0, 4840.0, 4890.0, 4935.0}},
    {13, {4959.92, 4807.71, 4850.14, 5115.0, 5175.0}},
    {14, {5006.85, 4807.71, 4850.14, 5115.0, 5175.0}},
    {18, {6567.5, 6464.0, 6515.0, 6833.6, 6998.72}},
    {19, {6725.0, 6464.0, 6515.0, 6833.6, 6998.72}},
    {25, {3869.06, 3917.5, 3950.0, 3917.5, 3950.0}},
};

// Absorption spectra: always these.
constexpr TableRow kCommon[] = {
    {31, {5176.0, 5040.0, 5120.0, 5229.0, 5250.0}},
    {32, {5890.0, 5756.0, 5850.0, 5960.0, 6050.0}},
    {33, {8498.0, 8466.0, 8494.0, 8466.0, 8494.0}},
    {34, {8542.0, 8466.0, 8494.0, 8466.0, 8494.0}},
    {35, {8665.15, 8693.63, 8720.81, 8890.4, 8992.29}},
    {36, {3934.777, 3886.85, 3910.04, 3992.29, 4013.73}},
    {37, {3969.591, 3886.85, 3910.04, 3992.29, 4013.73}},
    {38, {4298.875, 4330.98, 4359.56, 4177.27, 4239.84}},
    {39, {6567.5, 6464.0, 6515.0, 6833.6, 6998.72}},
};

// Rows go where their slot number says, so their order is free, but the table must reach the
// highest slot in use. The blue and common tables share no slot number; a shared one would be
// overwritten by the later put.
template <std::size_t N>
void put(Vec1<LineSlot>& table, const TableRow (&rows)[N]) {
    for (const TableRow& r : rows) table(r.slot) = r.s;
}

// Mean of the values over the pixels of a range; not a number when empty.
double mean_over(Span1<const double> v, grid::Range r) {
    double sum = 0.0;
    for (int i = r.lo; i <= r.hi; ++i) sum += v(i);
    return sum / r.count();
}

// Mean of a - b over the pixels of a range; not a number when empty.
double mean_diff_over(Span1<const double> a, Span1<const double> b, grid::Range r) {
    double sum = 0.0;
    for (int i = r.lo; i <= r.hi; ++i) sum += a(i) - b(i);
    return sum / r.count();
}

void set_level(Span1<double> c, grid::Range r, double level) {
    for (int i = r.lo; i <= r.hi; ++i) c(i) = level;
}

}  // namespace

// An emission value other than 0 or 1 leaves every slot at its default. The test on P is false for
// -999 and for a value that is not a number, so a spectrum without a usable colour gets the common
// slots only.
Vec1<LineSlot> line_table(int emission, double P) {
    Vec1<LineSlot> table(kSlots);
    if (emission == 1) {
        put(table, kEmission);
    } else if (emission == 0) {
        if (P > 1.2) put(table, kBlue);
        put(table, kCommon);
    }
    return table;
}

// A line region runs from the centre minus h_blue to the centre plus h_red. Outside emission
// spectra an R of 3 gives 18, which stands for slot 6 but is raised to 25 elsewhere. For emission
// slot 39 the fixed widths give 6567.5 - 42.5 = 6525 to 6567.5 + 120 = 6687.5.
void half_widths(int emission, int slot, double R, double& h_blue, double& h_red) {
    R = std::fabs(R);
    if (emission != 1) {
        const double floor = slot == 6 ? 15.0 : 25.0;
        const double w = 6.0 * R;
        h_blue = h_red = w > floor ? w : floor;  // the floor also when 6 R is not a number
        return;
    }
    h_blue = h_red = 3.0 * R;
    switch (slot) {
        case 14: h_blue = h_red = 25.5; break;
        case 18: case 19: case 22: case 27: case 29: h_blue = h_red = 42.5; break;
        case 31: h_blue = h_red = 12.5; break;
        case 39: h_blue = 42.5; h_red = 120.0; break;
        case 40: h_blue = 25.0; h_red = 15.0; break;
        case 41: h_blue = h_red = 18.0; break;
        case 46: h_blue = 16.0; h_red = 12.5; break;
        case 48: case 54: case 55: case 56: h_blue = h_red = 6.0 * R; break;
        case 59: case 60: h_blue = h_red = 70.5; break;
        default: break;
    }
}

namespace {

double scale_factor(double mean) {
    if (mean == 0.0 || !std::isfinite(mean)) return 1.0;
    // The exponent as the five-digit mantissa form writes it: rounding may
    // carry the mantissa up to the next power of ten.
    const std::string text = ff::E(mean, 20, 5);
    // The last sign in the text belongs to the exponent, so a minus before the mantissa is not
    // picked up.
    const int e = std::stoi(text.substr(text.find_last_of("+-")));
    return std::pow(10.0, e);
}

}  // namespace

// The mean takes in masked pixels too. Dividing by a power of ten gives the fixed limits, 1e-6
// here and 1e-8 on the errors, a meaning relative to the flux level. The caller needs the returned
// scale to restore the units.
double scale_fluxes(Span1<const double> lam, Span1<const double> f, Span1<double> c, int n, double lo, double hi) {
    const double scale = scale_factor(mean_over(f, grid::closed(lam.head(static_cast<std::size_t>(n)), lo, hi)));
    for (int i = 1; i <= n; ++i) {
        c(i) = f(i) / scale;
        if (lam(i) <= lo || lam(i) >= hi || c(i) <= 1.0e-6) c(i) = 0.0;
    }
    return scale;
}

// Mean of the blue half over mean of the red half, split by pixel number, with pixel H counted in
// both. For c = 4, 3, 2, 1 within the wavelength limits, H is 2, the blue sum is 7 over 2 pixels
// and the red sum 6 over 3, so the result is (3 * 7 / 6) / 2 = 1.75.
double pseudo_colour(Span1<const double> lam, Span1<const double> c, int n) {
    const int H = n / 2;
    int n_blue = 0, n_red = 0, candidates = 0;
    double sum_blue = 0.0, sum_red = 0.0;
    for (int i = 1; i <= n; ++i) {
        if (!(c(i) > 0.0 && lam(i) > 3400.0 && lam(i) < 9000.0)) continue;
        ++candidates;
        if (i <= H) {
            ++n_blue;
            sum_blue += c(i);
        }
        if (i >= H) {
            ++n_red;
            sum_red += c(i);
        }
    }
    if (candidates == 0) return -999.0;
    if (n_blue == 0 || n_red == 0) return std::numeric_limits<double>::quiet_NaN();
    return (n_red * sum_blue / sum_red) / n_blue;
}

void substitutec(Span1<double> c, int lo, int hi, double mL, double mR) {
    const double level = (mL + mR) / 2.0;
    for (int i = lo; i <= hi; ++i) c(i) = level;
}

// Straight line through (xL, mL) and (xR, mR), not held to the span between them; xL may exceed xR
// but must differ from it. With windows centred at 4820 and 4912.5 and means 1.0 and 1.2, the
// value at 4861.32 is 1 + 41.32 * 0.2 / 92.5, about 1.089.
void interpolate(Span1<const double> lam, Span1<double> c, int lo, int hi, double mL, double mR, double xL,
                 double xR) {
    for (int i = lo; i <= hi; ++i) c(i) = mL + (lam(i) - xL) * (mR - mL) / (xR - xL);
}

// Masked pixels do not enter the statistics, but they are clipped like the others. Unmasked values
// 1, 1, 1, 1, 6 have mean 2 and deviation 2.24, so 6 lies above 4.24 and becomes 2; the next pass
// starts from mean 1.2 and pulls it down again.
void clip_chunks(Span1<const double> lam, Span1<double> c, Span1<const double> mask, int n, double lo, double d,
                 int n_chunks, Vec1<double>& chunkspc) {
    const auto grid_lam = lam.head(static_cast<std::size_t>(n));
    chunkspc.assign(static_cast<std::size_t>(std::max(n_chunks, 0)), 0.0);
    std::vector<int> unmasked;
    std::vector<double> values;
    double a = lo;
    for (int j = 1; j <= n_chunks; ++j, a += d) {
        const grid::Range chunk = grid::closed(grid_lam, a, a + d);
        unmasked.clear();
        for (int i = chunk.lo; i <= chunk.hi; ++i)
            if (mask(i) == 0.0) unmasked.push_back(i);
        const int u = static_cast<int>(unmasked.size());
        // Stats_Array reports -999 as the deviation of fewer than two values. Such a chunk, like
        // one without spread, keeps its pixels and a chunkspc of 0.
        if (u <= 1) continue;
        double mu = 0.0, sigma = 0.0, mn = 0.0, mx = 0.0, var = 0.0, sum = 0.0;
        auto measure = [&] {
            values.clear();
            for (int i : unmasked) values.push_back(c(i));
            Stats_Array(values, mn, mx, mu, sigma, var, sum, u, 0);
        };
        measure();
        if (sigma <= 0.0) continue;
        for (int pass = 1; pass <= 10; ++pass) {
            const double below = mu - sigma, above = mu + sigma;
            for (int i = chunk.lo; i <= chunk.hi; ++i)
                if (c(i) < below || c(i) > above) c(i) = mu;
            chunkspc(j) = mu;
            measure();
        }
    }
}

// Windows are half a chunk wide, so 2 * n_chunks of them span the usable range. Both ends are
// closed, and a pixel on a shared edge keeps the deviation of the later window. A window with one
// pixel gets -999 from Stats_Array, which Continuum_G replaces where the curve is positive.
void error_windows(Span1<const double> lam, Span1<const double> flat, Span1<double> s, int n, double lo, double d,
                   int n_chunks) {
    const auto grid_lam = lam.head(static_cast<std::size_t>(n));
    CleanAClear(s.head(static_cast<std::size_t>(n)).span());
    const double half = d / 2.0;
    double b = lo;
    for (int k = 1; k <= 2 * n_chunks; ++k, b += half) {
        const grid::Range w = grid::closed(grid_lam, b, b + half);
        if (w.empty()) continue;
        double mn = 0.0, mx = 0.0, mean = 0.0, sigma = 0.0, var = 0.0, sum = 0.0;
        Stats_Array(flat.sub(w.lo, static_cast<std::size_t>(w.count())).span(), mn, mx, mean, sigma, var, sum,
                    w.count(), 0);
        for (int i = w.lo; i <= w.hi; ++i) s(i) = sigma;
    }
}

// The mean is taken once, before any replacement, over the positive errors only; zero or negative
// ones stay as they are. With a mean of 2, errors of 60 or more, and positive ones of 2 / 30 or
// less, become 2.
void clip_error_outliers(Span1<double> s, int n) {
    double sum = 0.0;
    int count = 0;
    for (int i = 1; i <= n; ++i) {
        if (s(i) > 0.0) {
            sum += s(i);
            ++count;
        }
    }
    if (count == 0) return;
    const double M = sum / count;
    for (int i = 1; i <= n; ++i)
        if (s(i) > 0.0 && (s(i) >= 30.0 * M || s(i) <= M / 30.0)) s(i) = M;
}

}  // namespace continuum

// The outputs are written through views. s_masked is only set to 1 here and later tested for 0, so
// the caller must pass it in with 0 at the free pixels.
void Continuum_G(Span1<const double> o_lambda, Span1<const double> o_fluxes, Span1<const double> mask,
                 Span1<double> continuum, Span1<double> s_errors, Span1<double> s_masked, double resolution, int n,
                 int n_chunks, int emission, int iskeepon, int verbose) {
    using namespace continuum;
    n = std::clamp(n, 0,
                   std::min({o_lambda.size(), o_fluxes.size(), mask.size(), continuum.size(), s_errors.size(),
                             s_masked.size()}));
    const auto un = static_cast<std::size_t>(n);
    const auto lam = o_lambda.head(un);
    const auto F = o_fluxes.head(un);
    const auto M = mask.head(un);
    const auto C = continuum.head(un);
    const auto S = s_errors.head(un);
    const auto W = s_masked.head(un);

    if (verbose == 1) {
        say_blank();
        echo_tag("[Continuum_G]");
    }
    std::copy(F.begin(), F.end(), C.begin());

    // Usable range.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (int i = 1; i <= n; ++i) {
        if (M(i) == 0.0 && F(i) > 0.0) {
            lo = std::min(lo, lam(i));
            hi = std::max(hi, lam(i));
        }
    }
    // Without a usable pixel lo stays infinite and hi minus infinite, and with just one they are
    // equal; both fail the test, which also keeps d above 0. The continuum is then the plain copy
    // of the fluxes.
    if (!(lo < hi) || n_chunks < 1) return;

    const double scale = scale_fluxes(lam, F, C, n, lo, hi);

    const double P = pseudo_colour(lam, C, n);
    if (verbose == 1) echo_kv("pseudocolor", ff::tF(P, 25, 5));

    const double d = (hi - lo) / n_chunks;

    // Line regions.
    const Vec1<LineSlot> table = line_table(emission, P);
    for (int k = 1; k <= kSlots; ++k) {
        const LineSlot& slot = table(k);
        if (!(lo < slot.c && slot.c < hi)) continue;
        double L1 = slot.l1, L2 = slot.l2, R1 = slot.r1, R2 = slot.r2;
        // A side window reaching past the usable range is moved to start 5 inside its edge and
        // made 50 wide. A moved window always passes the edge test below, so it leads to a flat
        // level instead of a sloped line.
        if (L1 < lo) {
            L1 = lo + 5.0;
            L2 = L1 + 50.0;
        }
        if (R2 > hi) {
            R2 = hi - 5.0;
            R1 = R2 - 50.0;
        }
        double h_blue = 0.0, h_red = 0.0;
        half_widths(emission, k, resolution, h_blue, h_red);
        const grid::Range region = grid::closed(lam, slot.c - h_blue, slot.c + h_red);
        const grid::Range left = grid::open(lam, L1, L2), right = grid::open(lam, R1, R2);
        // Both windows must hold pixels, as an empty one would give a mean that is not a number. A
        // region that fails is not replaced but is still flagged in W below.
        if (n >= 1 && lam(1) < L1 + 1.0 && lam(n) > R2 - 1.0 && !left.empty() && !right.empty()) {
            const double mL = mean_over(C, left), mR = mean_over(C, right);
            if (lo + 50.0 > L1 || R2 > hi - 50.0) {
                substitutec(C, region.lo, region.hi, mL, mR);
            } else {
                double xL = (L1 + L2) / 2.0, xR = (R1 + R2) / 2.0;
                // Here both sides name the same window, so the two means agree and the line is
                // level; any two different positions avoid dividing by zero.
                if (xL == xR) {
                    xL = L1;
                    xR = L2;
                }
                interpolate(lam, C, region.lo, region.hi, mL, mR, xL, xR);
            }
        }
        set_level(W, region, 1.0);
    }

    // Copied before clipping and smoothing, so the later residual keeps the scatter that those
    // steps take out.
    std::vector<double> flat_store(C.begin(), C.end());
    const Span1<double> flat(flat_store);

    // Chunk clipping and the levels beyond the usable range.
    Vec1<double> chunkspc;
    clip_chunks(lam, C, M, n, lo, d, n_chunks, chunkspc);
    const int first_three = std::min(3, n_chunks);
    double left_level = 0.0, right_level = 0.0;
    for (int j = 1; j <= first_three; ++j) {
        left_level += chunkspc(j);
        right_level += chunkspc(n_chunks + 1 - j);
    }
    left_level /= first_three;
    right_level /= first_three;
    for (int i = 1; i <= n; ++i) {
        if (lam(i) <= lo) C(i) = left_level;
        if (lam(i) >= hi) C(i) = right_level;
    }

    // Smoothing: the Gaussian leaves its output alone when it does not run.
    std::vector<double> three_point(C.begin(), C.end());
    smooth_ok(n, lam.span(), C.span(), three_point);
    std::vector<double> smoothed(three_point);
    Smooth_Lamb(lam.span(), three_point, smoothed, d / 3.0, 301, n, iskeepon, 0);
    std::copy(smoothed.begin(), smoothed.end(), C.begin());

    if (emission == 1) {
        // Paschen limit.
        const grid::Range A = grid::closed(lam, 8147.0, 8172.0), B = grid::closed(lam, 8279.0, 8314.0);
        if (!A.empty() && !B.empty()) {
            const double mA = mean_over(C, A), mB = mean_over(C, B);
            const double rA = mean_diff_over(flat, C, A), rB = mean_diff_over(flat, C, B);
            // Each mean residual must be positive and at most a fifteenth of the curve: 1.5 over
            // 0.05 gives 30 and passes. The two levels then form a step, with the pixels between
            // 8206 and 8208 left as smoothed.
            if (rA > 0.0 && rB > 0.0 && mA / rA >= 15.0 && mB / rB >= 15.0) {
                set_level(C, grid::closed(lam, 8175.0, 8206.0), mA);
                set_level(C, grid::closed(lam, 8208.0, 8270.0), mB);
            }
        }
        // Balmer limit.
        if (!grid::closed(lam, 3580.0, 3607.0).empty() && !grid::closed(lam, 3690.0, 3763.0).empty()) {
            const grid::Range A2 = grid::closed(lam, 3417.0, 3480.0), B2 = grid::closed(lam, 3511.0, 3590.0);
            const double mA = mean_over(C, A2), mB = mean_over(C, B2);
            const double rA = mean_diff_over(flat, C, A2), rB = mean_diff_over(flat, C, B2);
            // An empty window gives means that are not numbers; the comparison then fails, the
            // ratio becomes 0 and the limit is left alone.
            const double qA = rA > 0.0 ? mA / rA : 0.0, qB = rB > 0.0 ? mB / rB : 0.0;
            if (qA >= 15.0 && mA > mB && qB >= 15.0) {
                const grid::Range jump = grid::closed(lam, 3580.0, 3644.0);
                // 3448.5 and 3550.5 are the centres of A2 and B2, 102 apart, so this extends their
                // trend toward the red. With mA = 1.2 and mB = 1.1, the value at 3644 is 1.2 -
                // 195.5 * 0.1 / 102, about 1.008.
                for (int i = jump.lo; i <= jump.hi; ++i) C(i) = mA + (lam(i) - 3448.5) * (mB - mA) / 102.0;
                const grid::Range E = grid::closed(lam, 3730.0, 3750.0), Fw = grid::closed(lam, 3766.0, 3781.0);
                if (!E.empty() && !Fw.empty()) {
                    const double mE = mean_over(C, E), mF = mean_over(C, Fw);
                    // The same is done toward the blue from the centres of E and Fw, 3740 and
                    // 3773.5, which are 33.5 apart.
                    const grid::Range series = grid::closed(lam, 3647.0, 3720.0);
                    for (int i = series.lo; i <= series.hi; ++i)
                        C(i) = mE + (lam(i) - 3740.0) * (mF - mE) / 33.5;
                }
            }
        }
    }

    // Residual about the curve, nothing within a chunk width of the ends.
    auto near_end = [&](int i) { return lam(i) <= lo + d || lam(i) >= hi - d; };
    // From here on flat holds the residual, no longer the fluxes. The zeros set in C near the ends
    // also keep those pixels out of the fallback error T below.
    for (int i = 1; i <= n; ++i) {
        flat(i) -= C(i);
        if (near_end(i)) C(i) = flat(i) = 0.0;
    }
    double T = 0.0;
    for (int i = 1; i <= n; ++i)
        if (F(i) > 0.0) T += flat(i);

    // Error spectrum.
    error_windows(lam, flat, S, n, lo, d, n_chunks);
    // Catches a deviation of 0 as well as the -999 of a one-pixel window.
    for (int i = 1; i <= n; ++i)
        if (S(i) <= 1.0e-8 && C(i) > 0.0) S(i) = T;

    // A line region takes the mean error of the unflagged pixels on its two
    // sides: the 51 pixels reaching toward it from the nearest unflagged
    // pixel on each side. The grid increases strictly, so the nearest
    // unflagged pixel above (below) a flagged one is the next (previous)
    // unflagged index.
    // next_free(i), prev_free(i): that index, 0 when there is none.
    Vec1<int> next_free(un, 0), prev_free(un, 0);
    for (int i = n; i >= 1; --i) next_free(i) = W(i) == 0.0 ? i : i < n ? next_free(i + 1) : 0;
    for (int i = 1; i <= n; ++i) prev_free(i) = W(i) == 0.0 ? i : i > 1 ? prev_free(i - 1) : 0;
    auto free_mean = [&](int from, int to) {
        double sum = 0.0;
        int count = 0;
        for (int m = from; m <= to; ++m) {
            if (W(m) == 0.0) {
                sum += S(m);
                ++count;
            }
        }
        // The count is at least 1, since each call has an unflagged pixel at one end of its span.
        return sum / count;
    };
    for (int i = 1; i <= n; ++i) {
        // Only flagged pixels are written and only unflagged ones read, so the order of the loop
        // does not affect the result. A region with no free pixel on one side keeps the errors it
        // has.
        if (W(i) != 1.0) continue;
        const int jR = next_free(i), jL = prev_free(i);
        if (jR == 0 || jL == 0) continue;
        // Each span reaches across the region to the far side. With pixels 181 to 199 flagged and
        // the rest free, jL is 180 and jR is 200: aR averages 150 to 180 and 200, aL averages 180
        // and 200 to 230.
        const double aR = free_mean(std::max(1, jR - 50), jR);
        const double aL = free_mean(jL, std::min(n, jL + 50));
        S(i) = (aL + aR) / 2.0;
    }
    // This follows the line fill, which can write near the ends, and precedes the outlier test,
    // whose mean skips zeros.
    for (int i = 1; i <= n; ++i)
        if (near_end(i)) S(i) = 0.0;
    clip_error_outliers(S, n);

    for (int i = 1; i <= n; ++i) {
        C(i) *= scale;
        S(i) *= scale;
    }
    if (verbose == 1) echo_tag("[Continuum_G]");
}

}  // namespace vesk
