// Generates src/nebular/free_bound_tables.inc: the program's own free-bound
// (recombination) continuum tables of H I, He I and He II, computed here from
// atomic physics. The program writes them as the hidden text files
// "./.HIfbound_em.ascii", "./.HeIfboundem.ascii" and "./.HeII_fbound.ascii"
// and reads them back.
//
// What a table holds
// ------------------
// Rows of photon energy E (Rydberg, R_inf = 13.605693 eV), columns of
// electron temperature T (log10 T = 2.0 ... 5.0). A value v is the emission
// coefficient per unit frequency gamma_nu (4 pi j_nu / (n_e n_ion), in
// 1e-40 erg cm^3 s^-1 Hz^-1) in scaled form:
//     v = T4^1.5 * gamma_nu(E, T) * exp(15.7887 (E - E_ref) / T4),  T4 = T / 1e4 K,
// where E_ref is the energy of the edge that opens the row's region: the row
// itself for an edge row (the upper row of a pair, the first row), the next
// lower edge for the lower row of a pair, for the last row and for the rows
// between edges. The reader undoes the scaling with the nearest flagged row at
// or below E, so that the rows between edges interpolate a slowly varying
// function. 15.7887 = R_inf h c / (k * 1e4 K) is used on both sides, so the
// scaling cancels exactly.
//
// Physics
// -------
// Milne relation (detailed balance of photoionisation and radiative
// recombination with a Maxwellian electron gas): a level L of statistical
// weight g_L with threshold chi_L, recombined from an ion of weight g_+, emits
//     gamma_nu = 4 pi (g_L / g_+) (h^2 / (2 pi m_e k T))^1.5 (h nu^3 / c^2)
//                * a_nu(L) * exp(-(h nu - chi_L) / kT),
// a_nu(L) its photoionisation cross-section at h nu = E. The scaled value is
// then v = sum_L C_L(E) exp(-15.7887 (E_ref - chi_L) / T4) over the levels
// with chi_L <= E, with C_L independent of T and every exponent <= 0, so the
// values never decrease with temperature along a row.
//
// Hydrogenic levels (H I: Z = 1; He II: Z = 2; the excited terms of He I that
// are not treated below): exact non-relativistic dipole cross-sections of each
// n l -> kappa l+-1, from the three-term recurrences in l of the bound-free
// radial integrals (downward from l = n - 1, which is the stable direction),
// started from the closed form of the n, n-1 -> kappa, n integral. The
// recurrences are run on integrals normalised by their l-dependent factorial
// and Coulomb-product factors, so their coefficients stay of order one for n
// up to 1000; a common logarithmic scale absorbs the rest. In the code
//     sigma(n l -> kappa l') = (4 pi alpha a0^2 / 3) n^2 (1 + n^2 kappa^2)
//                              * max(l, l') / (2l + 1) * X(l, l')^2 / Z^2,
// X the normalised integral and kappa^2 the photoelectron energy in units of
// Z^2 R_M (R_M the reduced-mass Rydberg). Checked (mode --check) against the
// closed form of the 1s cross-section, against cross-sections from a direct
// numerical integration of the radial equations (tools/free_bound_refs.py,
// its output tools/free_bound_refs.txt) and against the model-potential
// solver below run on a pure Coulomb field; the l-summed threshold Gaunt
// factors come out as 0.7973 (n = 1) and 1 - 0.1728 n^-2/3 for large n.
// Every level n = 1 ... 1000 is summed (the levels beyond would add below
// 0.05 % to any H I row and below 0.2 % to He II's first rows).
//
// He I: terms 1s n l (2S+1)L of the He+ (1s) core, g_L = (2S+1)(2l+1),
// g_+ = 2. Energies from quantum defects, delta(n) = d0 + d2 / (n - d0)^2
// (series limits d0 of the S, P, D singlets and triplets; d2 from the
// measured n = 2 (S, P) and n = 3 (D) terms; F and higher from the dipole
// polarisability of He+, 9/32 a0^3: d_l = (3 alpha_d / 4) / ((l-1/2) l
// (l+1/2) (l+1) (l+3/2))). Cross-sections: hydrogenic n l at the same
// photoelectron energy, except the lowest terms, 1s n s and 1s n p with
// n <= 5, whose cores are penetrated: for them a single active electron
// moves in the field of the frozen He+ (1s) core, V(r) = -1/r - lambda (1/r + 2)
// exp(-4 r) (atomic units; lambda = 1 is the static field of the 1s
// electron), lambda fitted per term so that its measured energy is an
// eigenvalue and, for the continuum channels s and p of each spin, so that
// the n = 10 member of the series is (which fixes the phase shift just above
// threshold through the quantum-defect continuity); the d channel keeps the
// static field. Bound and continuum functions by Numerov on a logarithmic
// grid, the continuum normalised per unit energy from its WKB amplitude.
// This gives 5.3e-18 cm^2 (2 3S) and 9.1e-18 cm^2 (2 1S) at threshold.
// Recombination to 1s^2 is left out of every table, as it is from H I and
// He II (its photons ionise the gas again: case B).
//
// Layout (all three files): a header line, a line of temperatures, then rows
// "flag  energy  v(T_1) ... v(T_nT)" in order of increasing energy.
// - Edges: H I n = 1 ... 20, He II n = 1 ... 40, He I 150 excited-term edges
//   and the ground term. The first row lies at the lowest edge; every other
//   excited edge takes two rows 2e-8 Ryd apart in the energy's last printed
//   decimals (the upper one the edge rounded up, the lower one below the
//   threshold); the last row lies just below the ground threshold (the lower
//   row of its pair). He I edges: for n = 2 ... 20 the six terms 1S 3S 1P 3P
//   1D 3D, the F terms together (n >= 4) and the terms l >= 4 together
//   (n >= 5), 145 edges; and for n = 2 ... 6 the 3P0 component of 3P, which
//   lies above 3P1,2 by 1.04 cm^-1 at n = 2 (measured), the interval scaling
//   as n*^-3, more than 3e-7 Ryd up to n = 6 (weight 1/9 of the term). A group
//   of l is placed at the threshold of its lowest l.
// - Rows between edges (flag 0): in the region above each edge, at the edge
//   + 0.01, 0.03, 0.07, 0.15, ... Ryd, rounded to 0.01, below the next edge.
//   This gives H I's 12 rows. Adjustments: He II gets one more, 2.91 Ryd,
//   halving the widest gap (2.27 - 3.55 Ryd above n = 2), for 27; He I gets
//   five more in its top region (above 2 3S, where the rule leaves gaps of
//   0.32 - 0.64 Ryd), at 0.82, 1.14, 1.30, 1.46 and 1.78 Ryd, which completes
//   the 0.16 Ryd spacing from 0.66 Ryd up, for 23.
//
// Usage:
//   free_bound_gen OUTPUT.inc        writes the tables (target vesk_regenerate)
//   free_bound_gen --check REFS INC  checks the physics against REFS and that
//                                    INC holds what the generator computes
// Deterministic: the same source gives the same file byte for byte.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& why) {
    std::cerr << "free_bound_gen: " << why << "\n";
    std::exit(1);
}

// ---- Constants (CODATA 2018, cgs) -------------------------------------------
constexpr double kPi = 3.141592653589793238462643;
constexpr double kH = 6.62607015e-27;     // erg s
constexpr double kC = 2.99792458e10;      // cm s^-1
constexpr double kMe = 9.1093837015e-28;  // g
constexpr double kKB = 1.380649e-16;      // erg K^-1
constexpr double kAlpha = 7.2973525693e-3;
constexpr double kA0 = 5.29177210903e-9;       // cm
constexpr double kRydHz = 3.2898419602508e15;  // R_inf c, Hz
constexpr double kRydCm = 109737.31568160;     // R_inf, cm^-1
constexpr double kMpMe = 1836.15267343;        // proton / electron mass
constexpr double kMaMe = 7294.29954142;        // alpha particle / electron mass
constexpr double kExpo = 15.7887;              // R_inf h c / (k 1e4 K), as the reader uses it

// Reduced-mass Rydbergs in units of R_inf. The outer electron of He I moves
// about the He+ ion (nucleus and 1s electron).
const double kRH = 1.0 / (1.0 + 1.0 / kMpMe);
const double kRHe2 = 1.0 / (1.0 + 1.0 / kMaMe);
const double kRHe1 = 1.0 / (1.0 + 1.0 / (kMaMe + 1.0));

// 4 pi alpha a0^2 / 3: the cross-section unit of the radial integrals.
const double kSigma0 = 4.0 * kPi * kAlpha * kA0 * kA0 / 3.0;
// C_L = kCoef * nu^3 * (g_L / g_+) * a_nu, in 1e-40 erg cm^3 s^-1 Hz^-1 at
// T4 = 1: 4 pi (h^2 / (2 pi m_e k 1e4 K))^1.5 h / c^2 * 1e40.
const double kCoef = 4.0 * kPi * std::pow(kH * kH / (2.0 * kPi * kMe * kKB * 1e4), 1.5) * kH / (kC * kC) * 1e40;

// ---- Hydrogenic cross-sections -----------------------------------------------

// Sums over l of (2l + 1) sigma(n l), sigma(n l) summed over the final
// l' = l +- 1, for unit charge, in cm^2: out[b] sums l from lows[b] up to the
// previous bin's low (lows descending; the first bin reaches l = n - 1). kappa^2 is the photoelectron
// energy in units of the level scale (kappa = 0 at threshold).
//
// X_up(l) (l -> l+1) and X_dn(l) (l -> l-1) satisfy, for l from n down,
//   X_up(l-2) = [A X_up(l-1) - 2n sqrt((n^2-l^2)(1+(l+1)^2 k^2)) X_up(l)] / (2n sqrt((n^2-(l-1)^2)(1+l^2 k^2)))
//   X_dn(l-1) = [A' X_dn(l) - 2n sqrt((n^2-(l+1)^2)(1+l^2 k^2)) X_dn(l+1)] / (2n sqrt((n^2-l^2)(1+(l-1)^2 k^2)))
// with A = 4n^2 - 4l^2 + l(2l-1)(1+n^2 k^2), A' = 4n^2 - 4l^2 + l(2l+1)(1+n^2 k^2),
// X_up(n) = X_dn(n) = 0, and
//   X_up(n-1) = exp(off),
//   X_dn(n-1) = X_up(n-1) sqrt((1+n^2 k^2) / (1+(n-1)^2 k^2)) / (2n),
//   off = ln[ sqrt(pi/2) 8n (4n)^n e^-2n / (2n-1)! ] + 2n - (2/k) atan(nk)
//         - (n+2) ln(1+n^2 k^2) - ln(1 - e^(-2 pi/k)) / 2
//         + ln((2n-1)!) / 2 + sum_{s=0..n} ln(1+s^2 k^2) / 2 - ln(2n).
void hydrogenic_bins(int n, double kappa, const std::vector<int>& lows, std::vector<double>& out) {
    out.assign(lows.size(), 0.0);
    if (lows.empty()) return;
    kappa = std::max(kappa, 1e-12);
    const double dn = n, kk = kappa * kappa, nk = 1.0 + dn * dn * kk;
    const int lmin = std::max(lows.back(), 0);

    // ln of the Coulomb product, kept in range by a running scale.
    double prod = 1.0, prod_ln = 0.0;
    for (int s = 1; s <= n; ++s) {
        prod *= 1.0 + static_cast<double>(s) * s * kk;
        if (prod > 1e200) {
            prod_ln += std::log(prod);
            prod = 1.0;
        }
    }
    prod_ln += std::log(prod);
    double off = 0.5 * std::log(kPi / 2.0) + std::log(8.0 * dn) + dn * std::log(4.0 * dn) - 2.0 * dn -
                 std::lgamma(2.0 * dn) + 2.0 * dn - 2.0 / kappa * std::atan(dn * kappa) - (dn + 2.0) * std::log(nk) -
                 0.5 * std::log1p(-std::exp(-2.0 * kPi / kappa)) + 0.5 * std::lgamma(2.0 * dn) + 0.5 * prod_ln -
                 std::log(2.0 * dn);
    auto physical = [&](double sum) {
        return sum > 0.0 ? std::exp(std::log(kSigma0 * dn * dn * nk * sum) + 2.0 * off) : 0.0;
    };

    double up = 1.0, up_next = 0.0;  // X_up(m), X_up(m+1)
    double dn_cur = n >= 2 ? std::sqrt(nk / (1.0 + (dn - 1.0) * (dn - 1.0) * kk)) / (2.0 * dn) : 0.0;
    double dn_next = 0.0;       // X_dn(m+1)
    double root_up_prev = 0.0;  // sqrt((n^2-(m+1)^2)(1+(m+2)^2 k^2))
    double root_dn_prev = 0.0;  // sqrt((n^2-(m+1)^2)(1+m^2 k^2))
    double sum = 0.0;
    std::size_t bin = 0;
    for (int m = n - 1; m >= lmin; --m) {
        while (bin < lows.size() && m < lows[bin]) {
            out[bin++] = physical(sum);
            sum = 0.0;
        }
        const double dm = m;
        sum += (dm + 1.0) * up * up + dm * dn_cur * dn_cur;
        if (m == lmin) break;
        const double n2m2 = dn * dn - dm * dm;
        // X_up(m-1), from the recurrence at l = m + 1.
        const double l = dm + 1.0;
        const double root_up = std::sqrt(n2m2 * (1.0 + l * l * kk));
        const double A = 4.0 * dn * dn - 4.0 * l * l + l * (2.0 * l - 1.0) * nk;
        // Reciprocals off the recurrence's dependency chain.
        const double inv_up = 1.0 / (2.0 * dn * root_up);
        const double up_prev = (A * up - 2.0 * dn * root_up_prev * up_next) * inv_up;
        // X_dn(m-1), from the recurrence at l = m (m >= 2).
        double dn_prev = 0.0;
        const double root_dn = std::sqrt(n2m2 * (1.0 + (dm - 1.0) * (dm - 1.0) * kk));
        if (m >= 2) {
            const double Ap = 4.0 * dn * dn - 4.0 * dm * dm + dm * (2.0 * dm + 1.0) * nk;
            dn_prev = (Ap * dn_cur - 2.0 * dn * root_dn_prev * dn_next) * (1.0 / (2.0 * dn * root_dn));
        }
        up_next = up;
        up = up_prev;
        dn_next = dn_cur;
        dn_cur = dn_prev;
        root_up_prev = root_up;
        root_dn_prev = root_dn;
        const double big =
            std::max(std::max(std::fabs(up), std::fabs(up_next)), std::max(std::fabs(dn_cur), std::fabs(dn_next)));
        if (big > 1e150) {
            const double sc = 1.0 / big;
            up *= sc;
            up_next *= sc;
            dn_cur *= sc;
            dn_next *= sc;
            sum *= sc * sc;
            off += std::log(big);
        }
    }
    if (bin < lows.size()) out[bin] = physical(sum);
}

double hydrogenic_sum(int n, double kappa, int lmin, int lmax) {
    lmax = std::min(lmax, n - 1);
    lmin = std::max(lmin, 0);
    if (lmin > lmax) return 0.0;
    std::vector<double> out;
    if (lmax == n - 1) {
        hydrogenic_bins(n, kappa, {lmin}, out);
        return out[0];
    }
    hydrogenic_bins(n, kappa, {lmax + 1, lmin}, out);
    return out[1];
}

// ---- Single active electron in the field of the He+ (1s) core -----------------
// Atomic units (infinite nuclear mass: the quantum defects carry the physics).
// V(r) = -1/r - lambda (1/r + 2) exp(-4r); y = u / sqrt(r) on x = ln r obeys
// y'' = Q y with Q = (l + 1/2)^2 + 2 r^2 (V - E), integrated by Numerov.

struct LogGrid {
    double x0 = std::log(1e-6), h = 2.5e-4;
    int N = 0;
    std::vector<double> r, core;  // core(r) = (1/r + 2) exp(-4r): V = -1/r - lambda core
    LogGrid() {
        N = static_cast<int>((std::log(500.0) - x0) / h) + 1;
        r.resize(static_cast<std::size_t>(N));
        core.resize(static_cast<std::size_t>(N));
        for (int i = 0; i < N; ++i) {
            const auto k = static_cast<std::size_t>(i);
            r[k] = std::exp(x0 + h * i);
            core[k] = (1.0 / r[k] + 2.0) * std::exp(-4.0 * r[k]);
        }
    }
    int index_of(double radius) const {
        int i = static_cast<int>(std::ceil((std::log(radius) - x0) / h));
        return std::clamp(i, 2, N - 1);
    }
};

const LogGrid& grid() {
    static const LogGrid g;
    return g;
}

double model_V(double r, double lam) { return -1.0 / r - lam * (1.0 / r + 2.0) * std::exp(-4.0 * r); }
double model_dV(double r, double lam) {
    return 1.0 / (r * r) + lam * std::exp(-4.0 * r) * (1.0 / (r * r) + 4.0 / r + 8.0);
}

// Outward Numerov over points 0 ... last; the number of sign changes.
int numerov_out(int l, double lam, double E, int last, std::vector<double>& y) {
    const LogGrid& g = grid();
    const double h2 = g.h * g.h / 12.0, ll = (l + 0.5) * (l + 0.5);
    y.assign(static_cast<std::size_t>(last) + 1, 0.0);
    auto f = [&](int i) {
        const auto k = static_cast<std::size_t>(i);
        const double r = g.r[k];
        return 1.0 - h2 * (ll + 2.0 * r * r * (-1.0 / r - lam * g.core[k] - E));
    };
    auto start = [&](int i) {
        const double r = g.r[static_cast<std::size_t>(i)];
        return std::pow(r, l + 0.5) * (1.0 - (1.0 + lam) * r / (l + 1.0));
    };
    y[0] = start(0);
    y[1] = start(1);
    double fm = f(0), f0 = f(1);
    int nodes = 0;
    for (int i = 1; i < last; ++i) {
        const double fp = f(i + 1);
        const auto k = static_cast<std::size_t>(i);
        y[k + 1] = ((12.0 - 10.0 * f0) * y[k] - fm * y[k - 1]) / fp;
        if ((y[k + 1] < 0.0) != (y[k] < 0.0) && y[k + 1] != 0.0) ++nodes;
        if (std::fabs(y[k + 1]) > 1e200)
            for (std::size_t j = 0; j <= k + 1; ++j) y[j] *= 1e-200;
        fm = f0;
        f0 = fp;
    }
    return nodes;
}

// lambda for which E is the eigenvalue with nr nodes.
double fit_lambda(int l, int nr, double E, int last) {
    std::vector<double> y;
    double lo = -5.0, hi = 1.0;
    if (numerov_out(l, lo, E, last, y) > nr) fail("model potential: no lower bracket");
    while (numerov_out(l, hi, E, last, y) <= nr) {
        hi += 1.0;
        if (hi > 50.0) fail("model potential: no upper bracket");
    }
    for (int it = 0; it < 200 && hi - lo > 1e-14 * std::max(1.0, std::fabs(hi)); ++it) {
        const double mid = 0.5 * (lo + hi);
        (numerov_out(l, mid, E, last, y) <= nr ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// Bound function y (unit norm: integral r^2 y^2 dx = 1) of energy E < 0.
std::vector<double> bound_function(int l, double lam, double E, int last) {
    const LogGrid& g = grid();
    std::vector<double> out;
    numerov_out(l, lam, E, last, out);
    const double ll = (l + 0.5) * (l + 0.5), h2 = g.h * g.h / 12.0;
    auto Q = [&](int i) {
        const auto k = static_cast<std::size_t>(i);
        const double r = g.r[k];
        return ll + 2.0 * r * r * (-1.0 / r - lam * g.core[k] - E);
    };
    int m = last - 2;  // matching point: the outer classical turning point
    while (m > 2 && Q(m) > 0.0) --m;
    std::vector<double> in(static_cast<std::size_t>(last) + 1, 0.0);
    in[static_cast<std::size_t>(last - 1)] = 1e-100;
    for (int i = last - 1; i > m - 1; --i) {
        const auto k = static_cast<std::size_t>(i);
        in[k - 1] =
            ((12.0 - 10.0 * (1.0 - h2 * Q(i))) * in[k] - (1.0 - h2 * Q(i + 1)) * in[k + 1]) / (1.0 - h2 * Q(i - 1));
        if (std::fabs(in[k - 1]) > 1e200)
            for (std::size_t j = k - 1; j <= static_cast<std::size_t>(last); ++j) in[j] *= 1e-200;
    }
    const double s = out[static_cast<std::size_t>(m)] / in[static_cast<std::size_t>(m)];
    for (int i = m + 1; i <= last; ++i) out[static_cast<std::size_t>(i)] = s * in[static_cast<std::size_t>(i)];
    double norm = 0.0;
    for (int i = 0; i <= last; ++i) {
        const double r = g.r[static_cast<std::size_t>(i)], v = out[static_cast<std::size_t>(i)];
        norm += (i == 0 || i == last ? 0.5 : 1.0) * r * r * v * v;
    }
    norm = std::sqrt(norm * g.h);
    for (double& v : out) v /= norm;
    return out;
}

// Continuum function y of energy E > 0, normalised per unit energy (hartree):
// u -> sqrt(2 / (pi p)) sin(...), from the WKB amplitude over r in [0.75 R, R].
std::vector<double> continuum_function(int l, double lam, double E, int last) {
    const LogGrid& g = grid();
    std::vector<double> y;
    numerov_out(l, lam, E, last, y);
    const double ll = (l + 0.5) * (l + 0.5);
    const double R = g.r[static_cast<std::size_t>(last - 1)];
    double acc = 0.0;
    int count = 0;
    for (int i = g.index_of(0.75 * R); i < last - 1; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double r = g.r[k], sr = std::sqrt(r);
        const double u = sr * y[k];
        const double dy = (8.0 * (y[k + 1] - y[k - 1]) - (y[k + 2] - y[k - 2])) / (12.0 * g.h);
        const double du = (dy + 0.5 * y[k]) / sr;
        const double p = std::sqrt(2.0 * (E - model_V(r, lam)) - ll / (r * r));
        const double dp = (-model_dV(r, lam) + ll / (r * r * r)) / p;
        const double w = du / p + dp * u / (2.0 * p * p);
        acc += p * (u * u + w * w);
        ++count;
    }
    const double scale = std::sqrt(2.0 / kPi) / std::sqrt(acc / count);
    for (double& v : y) v *= scale;
    return y;
}

// Dipole radial integral of two functions on the grid, over points 0 ... last.
double dipole(const std::vector<double>& a, const std::vector<double>& b, int last) {
    const LogGrid& g = grid();
    double s = 0.0;
    for (int i = 0; i <= last; ++i) {
        const double r = g.r[static_cast<std::size_t>(i)];
        s += (i == 0 || i == last ? 0.5 : 1.0) * r * r * r * a[static_cast<std::size_t>(i)] *
             b[static_cast<std::size_t>(i)];
    }
    return s * g.h;
}

// A bound term of the model and its continuum channels.
struct ModelTerm {
    int l = 0;
    std::vector<double> y;                 // bound function
    int last = 0;                          // extent of the bound function
    double lam_chan[3] = {1.0, 1.0, 1.0};  // channel strengths for l' = 0, 1, 2
};

// Photoionisation cross-section (cm^2) of a model term at photoelectron energy
// eps_au (hartree) and photon energy omega_au (hartree), summed over l' = l +- 1.
double model_sigma(const ModelTerm& t, double eps_au, double omega_au) {
    const LogGrid& g = grid();
    const int last_c = std::max(t.last, g.index_of(150.0));
    double total = 0.0;
    for (int lp : {t.l - 1, t.l + 1}) {
        if (lp < 0) continue;
        const std::vector<double> c = continuum_function(lp, t.lam_chan[lp], std::max(eps_au, 1e-12), last_c + 1);
        const double D = dipole(t.y, c, t.last);
        total += 4.0 * kPi * kPi / 3.0 * kAlpha * omega_au * std::max(t.l, lp) / (2.0 * t.l + 1.0) * D * D * kA0 * kA0;
    }
    return total;
}

// ---- He I terms ------------------------------------------------------------------
// Series limits of the quantum defects and measured binding energies (cm^-1,
// below the He+ (1s) limit) of the lowest member of each series.
struct SeriesData {
    int l, mult;
    double d0;
    int n_anchor;
    double binding_cm;
};
const SeriesData kSeries[] = {
    {0, 1, 0.139777, 2, 32033.2269}, {0, 3, 0.296669, 2, 38454.6927}, {1, 1, -0.012141, 2, 27175.7702},
    {1, 3, 0.068353, 2, 29223.7569}, {2, 1, 0.002113, 3, 12205.7006}, {2, 3, 0.002887, 3, 12209.1200},
};
constexpr double kHeIGroundCm = 198310.6672;    // ionisation energy of He I, cm^-1
constexpr double kPolarisability = 9.0 / 32.0;  // dipole polarisability of He+ (1s), a0^3

double quantum_defect(int l, int mult, int n) {
    if (l >= 3) return 0.75 * kPolarisability / ((l - 0.5) * l * (l + 0.5) * (l + 1.0) * (l + 1.5));
    for (const SeriesData& s : kSeries) {
        if (s.l != l || s.mult != mult) continue;
        const double rhe_cm = kRydCm * kRHe1;
        const double da = s.n_anchor - std::sqrt(rhe_cm / s.binding_cm);
        const double d2 = (da - s.d0) * (s.n_anchor - s.d0) * (s.n_anchor - s.d0);
        return s.d0 + d2 / ((n - s.d0) * (n - s.d0));
    }
    fail("no quantum defect");
}

// ---- Levels and tables -----------------------------------------------------------
// A level group: the terms n l (lmin ... lmax) of one spin (mult 1 or 3) or of
// both (mult 0), at one threshold chi (Rydberg), carrying the fraction frac of
// their statistical weight (a fine-structure component). Its cross-section is
// hydrogenic at its own photoelectron energy, or from the model potential
// (model >= 0), or, for shared groups, hydrogenic from one pass per shell at
// the shell's hydrogenic threshold.
struct Level {
    int lmin = 0, lmax = 0, mult = 0;
    double chi = 0.0;
    double frac = 1.0;
    int model = -1;
};

// All groups of one principal quantum number.
struct Shell {
    int n = 0;
    bool shared = false;  // one hydrogenic pass at chi_hyd serves every group
    double chi_hyd = 0.0;
    std::vector<Level> groups;
};

struct Species {
    std::string header;
    int decimals = 8, temp_cols = 31, temp_indent = 9;
    double temp_step = 0.1;
    int Z = 1;
    double rm = 1.0;      // reduced-mass Rydberg
    double g_plus = 1.0;  // statistical weight of the recombining ion
    std::vector<Shell> shells;
    std::vector<double> edges;  // excited edges, ascending (the lowest is the first row)
    double ground = 0.0;
    std::vector<double> extra_rows;  // flag-0 rows beyond the rule
    int flag0_count = 0, rows = 0;
    std::vector<ModelTerm> model_terms;
};

constexpr int kMaxN = 1000;

Species hydrogenic_species(int Z, double rm, int n_edges) {
    Species s;
    s.Z = Z;
    s.rm = rm;
    for (int n = 1; n <= kMaxN; ++n) {
        const double chi = Z * Z * rm / (static_cast<double>(n) * n);
        s.shells.push_back({n, true, chi, {{0, n - 1, 0, chi, 1.0, -1}}});
    }
    for (int n = n_edges; n >= 2; --n) s.edges.push_back(Z * Z * rm / (static_cast<double>(n) * n));
    s.ground = Z * Z * rm;
    return s;
}

Species species_HI() {
    Species s = hydrogenic_species(1, kRH, 20);
    s.header = "Te = 31  N_points = 50";
    s.flag0_count = 12;
    s.rows = 50;
    return s;
}

Species species_HeII() {
    Species s = hydrogenic_species(2, kRHe2, 40);
    s.header = "Te = 31  N_points = 105";
    s.extra_rows = {2.91};
    s.flag0_count = 27;
    s.rows = 105;
    return s;
}

// Fine structure of 1s np 3P: 3P0 lies above 3P1,2 by 1.0356 cm^-1 at n = 2
// (measured), the interval scaling as n*^-3.
constexpr double kFineStructure2P0 = 1.0356;  // cm^-1, 2 3P0 above the centroid of 2 3P1,2
constexpr int kFineStructureMaxN = 6;         // above n = 6 the interval falls below 3e-7 Ryd

Species species_HeI() {
    Species s;
    s.header = "Te = 76  N_points =  323";
    s.decimals = 9;
    s.temp_cols = 76;
    s.temp_indent = 10;
    s.temp_step = 0.04;
    s.Z = 1;
    s.rm = kRHe1;
    s.g_plus = 2.0;
    s.ground = kHeIGroundCm / kRydCm;
    s.extra_rows = {0.82, 1.14, 1.30, 1.46, 1.78};
    s.flag0_count = 23;
    s.rows = 323;
    auto chi = [](int n, int l, int mult) {
        const double nstar = n - quantum_defect(l, mult, n);
        return kRHe1 / (nstar * nstar);
    };
    const double nstar2p = 2 - quantum_defect(1, 3, 2);
    for (int n = 2; n <= kMaxN; ++n) {
        Shell sh{n, n > 20, kRHe1 / (static_cast<double>(n) * n), {}};
        for (int l = 0; l <= std::min(2, n - 1); ++l)
            for (int mult : {1, 3}) {
                const double c = chi(n, l, mult);
                if (l == 1 && mult == 3 && n <= kFineStructureMaxN) {
                    const double nstar = n - quantum_defect(1, 3, n);
                    const double fs = kFineStructure2P0 / kRydCm * std::pow(nstar2p / nstar, 3);
                    sh.groups.push_back({1, 1, 3, c + fs / 9.0, 8.0 / 9.0, -1});
                    sh.groups.push_back({1, 1, 3, c - 8.0 * fs / 9.0, 1.0 / 9.0, -1});
                } else {
                    sh.groups.push_back({l, l, mult, c, 1.0, -1});
                }
            }
        if (n > 20) {
            if (n >= 4) sh.groups.push_back({3, n - 1, 0, chi(n, 3, 0), 1.0, -1});
        } else {
            if (n >= 4) sh.groups.push_back({3, 3, 0, chi(n, 3, 0), 1.0, -1});
            if (n >= 5) sh.groups.push_back({4, n - 1, 0, chi(n, 4, 0), 1.0, -1});
            for (const Level& v : sh.groups) s.edges.push_back(v.chi);
        }
        s.shells.push_back(std::move(sh));
    }
    std::sort(s.edges.begin(), s.edges.end());
    if (s.edges.size() != 150) fail("He I: " + std::to_string(s.edges.size()) + " excited edges, 150 expected");

    // The penetrating terms: 1s ns and 1s np, n <= 5, in the model potential.
    const LogGrid& gr = grid();
    double lam_chan[2][2];  // [l'][singlet, triplet]
    for (int l = 0; l <= 1; ++l)
        for (int t = 0; t <= 1; ++t) {
            const int mult = t ? 3 : 1, n = 10;
            const double nstar = n - quantum_defect(l, mult, n);
            const int last = gr.index_of(4.0 * nstar * nstar + 40.0 * nstar);
            lam_chan[l][t] = fit_lambda(l, n - l - 1, -0.5 / (nstar * nstar), last);
        }
    for (Shell& sh : s.shells) {
        if (sh.n > 5) break;
        for (int l = 0; l <= 1; ++l)
            for (int mult : {1, 3}) {
                const double nstar = sh.n - quantum_defect(l, mult, sh.n);
                ModelTerm t;
                t.l = l;
                t.last = gr.index_of(4.0 * nstar * nstar + 40.0 * nstar);
                const double E = -0.5 / (nstar * nstar);
                t.y = bound_function(l, fit_lambda(l, sh.n - l - 1, E, t.last), E, t.last);
                const int st = mult == 3 ? 1 : 0;
                t.lam_chan[0] = lam_chan[0][st];
                t.lam_chan[1] = lam_chan[1][st];
                t.lam_chan[2] = 1.0;
                for (Level& v : sh.groups)
                    if (v.lmin == l && v.lmax == l && v.mult == mult) v.model = static_cast<int>(s.model_terms.size());
                s.model_terms.push_back(std::move(t));
            }
    }
    return s;
}

// Spin weight over g_+ of a group of unit orbital weight: (2S+1) / g_+ for
// one spin; for both, 2 / 1 for an electron about a bare nucleus and
// (1 + 3) / 2 about He+ (1s), 2 either way.
double spin_weight(const Species& s, const Level& v) { return v.mult == 0 ? 2.0 : v.mult / s.g_plus; }

// Sum over the groups of a shell with chi <= E of C_L(E) * exp(-15.7887
// (Eref - chi_L) / T4) for every temperature column.
void add_shell(const Species& s, const Shell& sh, double E, double Eref, const std::vector<double>& t4,
               std::vector<double>& v) {
    const double z2 = static_cast<double>(s.Z) * s.Z;
    const double nu3 = std::pow(E * kRydHz, 3);
    auto kappa_of = [&](double chi) { return std::sqrt(std::max(E - chi, 0.0) / (z2 * s.rm)); };
    // Shared pass: (2l+1) sigma for l >= 3, l = 2, 1, 0 (a one-group shell: all l).
    std::vector<double> part;
    if (sh.shared && sh.chi_hyd <= E) {
        if (sh.groups.size() == 1)
            hydrogenic_bins(sh.n, kappa_of(sh.chi_hyd), {0}, part);
        else
            hydrogenic_bins(sh.n, kappa_of(sh.chi_hyd), {3, 2, 1, 0}, part);
    }
    for (const Level& L : sh.groups) {
        if (L.chi > E) continue;
        if (L.chi > Eref) fail("a level above the reference edge");
        double sigma;
        if (L.model >= 0) {
            sigma = L.mult * (2.0 * L.lmin + 1.0) / s.g_plus *
                    model_sigma(s.model_terms[static_cast<std::size_t>(L.model)], (E - L.chi) / (2.0 * s.rm), E / 2.0);
        } else if (sh.shared) {
            const double orbital =
                sh.groups.size() == 1 ? part[0] : part[static_cast<std::size_t>(3 - std::min(L.lmin, 3))];
            sigma = spin_weight(s, L) * orbital / z2;
        } else {
            sigma = spin_weight(s, L) * hydrogenic_sum(sh.n, kappa_of(L.chi), L.lmin, L.lmax) / z2;
        }
        const double C = kCoef * nu3 * L.frac * sigma;
        for (std::size_t j = 0; j < t4.size(); ++j) v[j] += C * std::exp(-kExpo * (Eref - L.chi) / t4[j]);
    }
}

struct Row {
    long long e = 0;  // energy in units of 10^-decimals Rydberg
    int flag = 0;
    long long ref = 0;  // energy of the edge the value is scaled to
};

std::vector<Row> layout(const Species& s) {
    const double scale = std::pow(10.0, s.decimals);
    auto up = [&](double chi) { return static_cast<long long>(std::ceil(chi * scale)); };
    // Pairs stand 2e-8 Ryd apart: 2 or 20 units of the last printed decimal.
    const long long gap = std::llround(2e-8 * scale);
    std::vector<Row> rows;
    const std::size_t K = s.edges.size();
    rows.push_back({up(s.edges[0]), 1, up(s.edges[0])});
    int flag0 = 0;
    for (std::size_t k = 0; k < K; ++k) {
        const long long ref = up(s.edges[k]);
        const long long next_low = (k + 1 < K ? up(s.edges[k + 1]) : up(s.ground)) - gap;
        if (next_low <= ref) fail("two edges closer than their pair rows");
        if (k + 1 < K) {
            rows.push_back({next_low, 1, ref});
            rows.push_back({next_low + gap, 1, next_low + gap});
        } else {
            rows.push_back({next_low, 1, ref});
        }
        std::vector<double> points;
        for (double off = 0.01; s.edges[k] + off < 10.0; off = 2.0 * off + 0.01) points.push_back(s.edges[k] + off);
        for (double x : s.extra_rows)
            if (x > s.edges[k] && (k + 1 == K || x < s.edges[k + 1])) points.push_back(x);
        for (double x : points) {
            const long long e = std::llround(x * 100.0) * static_cast<long long>(scale / 100.0);
            if (e > ref && e < next_low) {
                rows.push_back({e, 0, ref});
                ++flag0;
            }
        }
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.e < b.e; });
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i].e == rows[i - 1].e) fail("two rows at one energy");
    if (flag0 != s.flag0_count)
        fail(s.header + ": " + std::to_string(flag0) + " rows between edges, " + std::to_string(s.flag0_count) +
             " expected");
    if (static_cast<int>(rows.size()) != s.rows) fail(s.header + ": " + std::to_string(rows.size()) + " rows");
    return rows;
}

std::string format_value(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%13.3E", v);
    return buf;
}

// The table's lines; data rows for which keep(row index from 0) is false are
// left empty (the check computes a sample of rows only).
std::vector<std::string> make_table(const Species& s, const std::function<bool(std::size_t)>& keep = {}) {
    const double scale = std::pow(10.0, s.decimals);
    const std::vector<Row> rows = layout(s);
    std::vector<double> t4(static_cast<std::size_t>(s.temp_cols));
    std::vector<std::string> lines{s.header};
    std::string temps(static_cast<std::size_t>(s.temp_indent), ' ');
    for (int j = 0; j < s.temp_cols; ++j) {
        const double logt = 2.0 + j * s.temp_step;
        t4[static_cast<std::size_t>(j)] = std::pow(10.0, logt - 4.0);
        char buf[32];
        // The He I line keeps its 41st value, 3.600, one column left of its field.
        if (s.temp_cols == 76 && j == 40)
            std::snprintf(buf, sizeof buf, "%12.3f ", logt);
        else
            std::snprintf(buf, sizeof buf, "%13.3f", logt);
        temps += buf;
    }
    lines.push_back(temps);

    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        if (keep && !keep(r)) {
            lines.emplace_back();
            continue;
        }
        const double E = row.e / scale, Eref = row.ref / scale;
        std::vector<double> v(static_cast<std::size_t>(s.temp_cols), 0.0);
        for (const Shell& sh : s.shells) add_shell(s, sh, E, Eref, t4, v);
        char head[32];
        std::snprintf(head, sizeof head, "%d  %.*f", row.flag, s.decimals, E);
        std::string line = head;
        for (double x : v) {
            if (!(x > 0.0) || !std::isfinite(x)) fail("a value that is not positive");
            line += format_value(x);
        }
        lines.push_back(line);
    }
    return lines;
}

std::string c_literal(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

void write_inc(const std::string& path, const std::vector<std::vector<std::string>>& tables) {
    static const char* names[] = {"kFreeBoundHI", "kFreeBoundHeI", "kFreeBoundHeII"};
    std::ostringstream out;
    out << "// Generated by tools/free_bound_gen.cpp (cmake --build build --target vesk_regenerate); do not edit.\n"
           "// The free-bound coefficient tables of H I, He I and He II, one entry per line of their files.\n"
           "// clang-format off\n";
    for (std::size_t t = 0; t < tables.size(); ++t) {
        out << "static const char* const " << names[t] << "[] = {\n";
        for (const std::string& l : tables[t]) out << c_literal(l) << ",\n";
        out << "};\n";
    }
    out << "// clang-format on\n";
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << out.str();
    if (!f) fail("cannot write " + path);
}

std::vector<std::vector<std::string>> all_tables() {
    return {make_table(species_HI()), make_table(species_HeI()), make_table(species_HeII())};
}

// ---- Check mode ---------------------------------------------------------------------

// The table literals of an .inc file written by write_inc, in order.
std::vector<std::vector<std::string>> read_inc(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) fail("cannot read " + path);
    std::vector<std::vector<std::string>> tables;
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("static const char* const ", 0) == 0) {
            tables.emplace_back();
        } else if (!tables.empty() && line.size() >= 3 && line.front() == '"') {
            std::string text;
            for (std::size_t i = 1; i + 2 < line.size(); ++i) {
                if (line[i] == '\\') ++i;
                text += line[i];
            }
            tables.back().push_back(text);
        }
    }
    return tables;
}

int check(const std::string& refs_path, const std::string& inc_path) {
    int failures = 0;
    auto report = [&](bool ok, const std::string& what) {
        if (!ok) ++failures;
        std::cout << (ok ? "ok    " : "FAIL  ") << what << "\n";
    };

    // 1. The recurrences against the closed 1s form and the numerical integrals.
    std::ifstream refs(refs_path);
    if (!refs) fail("cannot read " + refs_path);
    std::string kind;
    int n = 0, l = 0, count = 0;
    double kappa = 0.0, want = 0.0, worst = 0.0;
    while (refs >> kind >> n >> l >> kappa >> want) {
        const double got = hydrogenic_sum(n, kappa, l, l) / (2.0 * l + 1.0);
        const double dev = std::fabs(got / want - 1.0);
        if (dev > (kind == "closed" ? 1e-10 : 2e-5))
            report(false, kind + " n " + std::to_string(n) + " l " + std::to_string(l));
        worst = std::max(worst, dev);
        ++count;
    }
    report(count > 0, "hydrogenic cross-sections: " + std::to_string(count) + " references, largest deviation " +
                          std::to_string(worst));

    // 2. The model-potential solver on a pure Coulomb field against the recurrences.
    worst = 0.0;
    for (int nn : {2, 3}) {
        for (int ll = 0; ll < nn; ++ll) {
            ModelTerm t;
            t.l = ll;
            t.last = grid().index_of(4.0 * nn * nn + 40.0 * nn);
            t.y = bound_function(ll, 0.0, -0.5 / (nn * nn), t.last);
            t.lam_chan[0] = t.lam_chan[1] = t.lam_chan[2] = 0.0;
            t.lam_chan[0] = 0.0;
            for (double k : {0.02, 0.3, 1.2}) {
                if (ll + 1 > 2) continue;  // channels up to l' = 2
                const double got = model_sigma(t, 0.5 * k * k, 0.5 * (1.0 / (nn * nn) + k * k));
                const double ref = hydrogenic_sum(nn, k, ll, ll) / (2.0 * ll + 1.0);
                worst = std::max(worst, std::fabs(got / ref - 1.0));
            }
        }
    }
    report(worst < 1e-4, "model potential on a Coulomb field: largest deviation " + std::to_string(worst));

    // 3. The checked-in tables: H I whole, He I and He II by a sample of rows.
    const std::vector<std::vector<std::string>> inc = read_inc(inc_path);
    if (inc.size() != 3) fail(inc_path + ": three tables expected");
    auto sample = [](std::size_t r) { return r < 3 || r % 16 == 0 || r % 100 == 49; };
    const std::vector<std::vector<std::string>> made = {make_table(species_HI()), make_table(species_HeI(), sample),
                                                        make_table(species_HeII(), sample)};
    const char* names[] = {"H I", "He I", "He II"};
    for (std::size_t t = 0; t < 3; ++t) {
        bool same = made[t].size() == inc[t].size();
        std::size_t compared = 0;
        for (std::size_t i = 0; same && i < made[t].size(); ++i) {
            if (made[t][i].empty()) continue;
            same = made[t][i] == inc[t][i];
            ++compared;
            if (!same) std::cout << "      line " << i + 1 << " differs\n";
        }
        report(same, std::string(names[t]) + " table: " + std::to_string(compared) + " lines as computed");
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) {
        write_inc(argv[1], all_tables());
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--check") return check(argv[2], argv[3]);
    fail("usage: free_bound_gen OUTPUT.inc | free_bound_gen --check REFS INC");
}
