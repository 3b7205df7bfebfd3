/*
 * Computes the level populations and line emissivities of a five-level ion, and searches for the
 * electron density or temperature that reproduces an observed line ratio. pari must fill the
 * AtomData first, because level_populations reads its energies, weights and decay rates; the
 * collision strengths depend on temperature and are renewed through parii at each solution. temden
 * repeats that solution while it narrows a bracket, comparing computed_ratio with the observed
 * value. input_values belongs before the search, as it may replace the temperature, and
 * print_output shows the final state. Level indices in the working arrays run from 1 to 5.
 */
#include "lines/five_level_atom.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/fortran_format.h"
#include "common/messages.h"

namespace vesk {

namespace {

constexpr double kHc = 1.9865e-8;          // erg Angstrom: transition energy per 1/Angstrom
constexpr double kBoltzmann = 1.3807e-16;  // erg/K
constexpr double kCollision = 8.629e-6;    // collision-rate constant
constexpr double kFloor = 1e-38;           // smallest emissivity

// A radiative transition with its collision strength
// (c0 + c1 t + c2 t^2) * num / den, t = Te / 1e4 K; the polynomial
// coefficients are single-precision constants.
struct Transition {
    int upper, lower;
    double a;
    // Widened to double only in parii, so 0.3981f enters as the nearest float; double literals
    // would change the last digits of the results.
    float c0, c1, c2;
    int num, den;
};

struct Ion {
    int base;  // codes base .. base + 2
    double e[5];
    int g[5];
    Transition tr[10];
};

// [O III]: the collision strengths of levels 4 and 5 with the ground term
// share the polynomials D and S.
constexpr float D0 = 1.835f, D1 = 0.3981f, D2 = -0.06f;
// Ground levels 1, 2 and 3 take 1/9, 1/3 and 5/9 of D and S, in proportion to their weights 1, 3
// and 5, so the shares add up to the whole.
constexpr float S0 = 0.2127f, S1 = 0.0767f, S2 = -0.013f;

constexpr Ion kIons[] = {
    {16010,
     {0.0, 1.4853e-4, 1.48848e-4, 2.45249e-4, 2.45718e-4},
     {4, 4, 6, 2, 4},
     {{2, 1, 8.82e-4, 3.06f, -0.29f, 0.02f, 1, 1},
      {3, 1, 2.6e-4, 4.592f, -0.437f, 0.03f, 1, 1},
      {4, 1, 0.0906, 0.78f, -0.0242f, 0.01f, 1, 1},
      {5, 1, 0.225, 1.33f, 0.264f, -0.08f, 1, 1},
      {3, 2, 3.35e-7, 8.79f, -1.36f, 0.16f, 1, 1},
      {4, 2, 0.163, 1.4575f, 0.111f, -0.05f, 1, 1},
      {5, 2, 0.133, 3.282f, 0.223f, -0.13f, 1, 1},
      {4, 3, 0.0779, 2.502f, 0.1431f, -0.09f, 1, 1},
      {5, 3, 0.179, 4.613f, 0.343f, -0.17f, 1, 1},
      {5, 4, 1.03e-6, 2.383f, 0.043f, -0.05f, 1, 1}}},
    {8020,
     {0.0, 1.132e-6, 3.062e-6, 2.02733e-4, 4.318577e-4},
     {1, 3, 5, 5, 1},
     {{2, 1, 2.62e-5, 0.4825f, 0.0806f, -0.022f, 1, 1},
      {3, 1, 3.02e-11, 0.2397f, 0.0381f, -0.007f, 1, 1},
      {4, 1, 2.74e-6, D0, D1, D2, 1, 9},
      {5, 1, 0.0, S0, S1, S2, 1, 9},
      {3, 2, 9.76e-5, 1.1325f, 0.203f, -0.05f, 1, 1},
      {4, 2, 6.74e-3, D0, D1, D2, 1, 3},
      {5, 2, 0.223, S0, S1, S2, 1, 3},
      {4, 3, 0.0196, D0, D1, D2, 5, 9},
      {5, 3, 7.85e-4, S0, S1, S2, 5, 9},
      {5, 4, 1.78, 0.3763f, 0.3375f, -0.105f, 1, 1}}},
};

// The last digit does not select the ion: 8020, 8021 and 8022 all find the second entry. temden
// uses that digit to choose what it searches for.
const Ion* find_ion(int ion_code) {
    for (const Ion& ion : kIons)
        if (ion_code >= ion.base && ion_code <= ion.base + 2) return &ion;
    return nullptr;
}

// x(2..5) of M x = b (4 x 4, rows and columns 2..5) by Gaussian elimination
// with partial pivoting. False when the system is singular.
bool solve(double M[6][6], double b[6], double x[6]) {
    for (int col = 2; col <= 5; ++col) {
        int piv = col;
        for (int r = col + 1; r <= 5; ++r)
            if (std::fabs(M[r][col]) > std::fabs(M[piv][col])) piv = r;
        // A NaN on the diagonal stays the pivot, since no comparison with it is true, and is
        // caught here together with a zero column. M and b are overwritten even when this fails.
        if (M[piv][col] == 0.0 || !std::isfinite(M[piv][col])) return false;
        if (piv != col) {
            for (int c = 2; c <= 5; ++c) std::swap(M[piv][c], M[col][c]);
            std::swap(b[piv], b[col]);
        }
        for (int r = col + 1; r <= 5; ++r) {
            const double f = M[r][col] / M[col][col];
            for (int c = col; c <= 5; ++c) M[r][c] -= f * M[col][c];
            b[r] -= f * b[col];
        }
    }
    // Runs upwards from the last row, because each x[r] needs the values already found for the
    // higher levels.
    for (int r = 5; r >= 2; --r) {
        double s = b[r];
        for (int c = r + 1; c <= 5; ++c) s -= M[r][c] * x[c];
        x[r] = s / M[r][r];
    }
    return true;
}

std::string e1p(double v) { return ff::E(v, 10, 3, 0, 1); }
std::string e8(double v) { return ff::tE(v, 15, 8); }

}  // namespace

// The matrices are cleared first so that nothing of a previous ion remains. For an unknown code
// they stay zero, while levels 2 to 5 keep their old energies and all levels their old weights.
void pari(int ion_code, AtomData& atom) {
    for (auto& row : atom.a)
        for (double& v : row) v = 0.0;
    for (auto& row : atom.omega)
        for (double& v : row) v = 0.0;
    atom.e[1] = 0.0;
    const Ion* ion = find_ion(ion_code);
    if (!ion) return;
    for (int i = 1; i <= 5; ++i) {
        atom.e[i] = ion->e[i - 1];
        atom.stat_weight[i] = ion->g[i - 1];
    }
    for (const Transition& t : ion->tr) atom.a[t.upper][t.lower] = t.a;
}

void parii(int ion_code, double Te, AtomData& atom) {
    const Ion* ion = find_ion(ion_code);
    if (!ion) return;
    const double t = Te / 1e4;
    for (const Transition& tr : ion->tr) {
        // For the 4 to 1 transition of [O III] at 10000 K, t = 1 and p = 1.835 + 0.3981 - 0.06 =
        // 2.1731, which times 1/9 gives 0.2415. Multiplying by num first keeps the division in
        // floating point; num / den alone would be 0 in integers.
        const double p = static_cast<double>(tr.c0) + static_cast<double>(tr.c1) * t + static_cast<double>(tr.c2) * t * t;
        atom.omega[tr.upper][tr.lower] = p * tr.num / tr.den;
    }
}

// False means a singular system: out is then untouched, but the collision strengths and critical
// densities in atom are already renewed.
bool level_populations(int ion_code, double ne, double Te, AtomData& atom, LevelResult& out) {
    parii(ion_code, Te, atom);
    const double kT = kBoltzmann * Te;
    const double rootT = std::sqrt(Te);
    double q[6][6] = {};  // q[i][j]: collision rate coefficient from level i to level j
    for (int i = 1; i <= 5; ++i)
        for (int j = i + 1; j <= 5; ++j) {
            const double dE = kHc * (atom.e[j] - atom.e[i]);
            q[j][i] = kCollision * atom.omega[j][i] / (atom.stat_weight[j] * rootT);
            // Upward collisions carry the Boltzmann factor and the lower level's weight, which
            // keeps both directions in detailed balance. dE is positive because the energies rise
            // with the level number.
            q[i][j] = kCollision * atom.omega[j][i] / (atom.stat_weight[i] * rootT) * std::exp(-dE / kT);
        }
    for (int j = 2; j <= 5; ++j) {
        double sa = 0.0, sq = 0.0;
        for (int i = 1; i < j; ++i) {
            sa += atom.a[j][i];
            sq += q[j][i];
        }
        // The density at which downward collisions empty level j as fast as radiation does. It
        // depends on Te but not on ne.
        atom.ncrit[j] = sa / sq;
    }
    double R[6][6] = {}, out_rate[6] = {};
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= 5; ++j)
            if (i != j) {
                R[i][j] = ne * q[i][j] + (i > j ? atom.a[i][j] : 0.0);
                out_rate[i] += R[i][j];
            }
    // Balance of levels 2 .. 5 with the ground population set to 1: row c
    // holds the rates into c from every level r, the loss of c on the diagonal.
    double M[6][6] = {}, b[6] = {}, x[6] = {};
    for (int c = 2; c <= 5; ++c) {
        for (int r = 2; r <= 5; ++r) M[c][r] = r == c ? -out_rate[c] : R[r][c];
        // The inflow from the ground level is known once its population is 1, so it moves to the
        // right-hand side. The five balance equations are not independent; the one for level 1 is
        // left out and the sum below fixes the scale.
        b[c] = -R[1][c];
    }
    if (!solve(M, b, x)) return false;
    double sum = 1.0;
    for (int r = 2; r <= 5; ++r) sum += x[r];
    out.pop[1] = 1.0 / sum;
    for (int r = 2; r <= 5; ++r) out.pop[r] = x[r] / sum;
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= 5; ++j) {
            out.emissivity[i][j] = 0.0;
            // The floor keeps the divisors in computed_ratio above zero. It also applies to
            // transitions without a decay rate, such as 5 to 1 of [O III].
            if (i > j) out.emissivity[i][j] = std::max(out.pop[i] * atom.a[i][j] * kHc * (atom.e[i] - atom.e[j]), kFloor);
        }
    return true;
}

// The energy differences give the lines: 1 / 1.48848e-4 is about 6718 Å for level 3 to 1, and 1 /
// 1.4853e-4 about 6733 Å for level 2 to 1. An unknown code yields 0.
double computed_ratio(int ion_code, const LevelResult& r) {
    if (ion_code == kSiiDensity) return r.emissivity[3][1] / r.emissivity[2][1];
    if (ion_code == kOiiiTemperature) return (r.emissivity[4][2] + r.emissivity[4][3]) / r.emissivity[5][4];
    return 0.0;
}

bool temden(int ion_code, double& ne, double& Te, double robs, LevelResult& out, AtomData& atom,
            const std::string& logfile) {
    const int k = ion_code % 10;
    const bool density = k == 1;
    double xlo = density ? 1.0 : 1000.0, xhi = density ? 1e8 : 40000.0;
    // An alias of the caller's variable: each trial value written to it is what level_populations
    // receives, while the other quantity stays fixed.
    double& searched = density ? ne : Te;
    const double entry = searched;
    const std::string first = density ? "Density" : "Temperature", second = density ? "Temperature" : "Density";
    say4("Iteration #" + std::string(6, ' ') + first + std::string(6, ' ') + "XLO" + std::string(6, ' ') + second +
         std::string(4, ' ') + "XHI" + std::string(4, ' ') + " (RCAL-ROBS)/ROBS");

    double r_lo = -999.0, r_hi = -999.0;
    for (int n = 1; n <= 100; ++n) {
        // The first two passes evaluate the ends of the bracket, the later ones its geometric
        // mean, which suits a range of many decades: the first middle density is sqrt(1 * 1e8) =
        // 1e4.
        const double x = n == 1 ? xlo : n == 2 ? xhi : std::sqrt(xlo * xhi);
        searched = x;
        if (!level_populations(ion_code, ne, Te, atom, out)) {
            const std::string message = "... Divide by 0 during T1 normalization in SOLVE";
            say4(message);
            log_block(logfile, {message});
            searched = entry;
            return false;
        }
        const double rcal = computed_ratio(ion_code, out);
        const double v1 = density ? ne : Te, v3 = density ? Te : ne;
        say("       " + ff::I(n, 3) + "      " + "   " + e1p(v1) + " " + e1p(xlo) + "   " + e1p(v3) + " " +
            e1p(xhi) + "         " + ff::F((rcal - robs) / robs, 9, 2));
        if (n == 1) {
            r_lo = rcal;
            continue;
        }
        if (n == 2) {
            // A positive q puts both ends on the same side of robs, so no solution lies between
            // them. Ends of 1.4 and 0.4 with robs = 1.6 give -1.2 / -0.2 = 6; the nearer end, 1.4,
            // is then taken and the call still returns true.
            const double q = (rcal - robs) / (r_lo - robs);
            if (q > 0.0) {
                say4("");
                say4("(Minimum Ratio-Observed Ratio)/(Maximum Ratio-Observed Ratio) > 0");
                say4("The allowable RATIO range is: " + e8(std::min(r_lo, rcal)) + " -- " + e8(std::max(r_lo, rcal)));
                say4("Minimum Ratio = " + e8(rcal) + " Observed Ratio = " + e8(robs) + " Maximum Ratio = " + e8(r_lo));
                // The end of the bracket whose ratio lies nearer the observed one.
                if (std::fabs(r_lo - robs) < std::fabs(rcal - robs)) {
                    searched = xlo;
                    // The last solution was made at xhi, so it is repeated here to make out and
                    // atom match the value returned.
                    level_populations(ion_code, ne, Te, atom, out);
                }
                return true;
            }
            if (q < 0.0) r_hi = rcal;
            continue;
        }
        // Stops when the bracket is about 0.4 % wide. The solution just computed belongs to x, so
        // searched and out agree on return.
        if (std::fabs(0.5 * (xhi - xlo) / (xlo + xhi)) < 0.001) return true;
        // A negative q means x and xhi lie on opposite sides of robs, so the lower end moves up; a
        // positive q moves the upper end down. This works whether the ratio rises or falls with x.
        const double q = (rcal - robs) / (r_hi - robs);
        if (q < 0.0) {
            xlo = x;
            r_lo = rcal;
        } else if (q > 0.0) {
            xhi = x;
            r_hi = rcal;
        }
        if (n == 100) say4("...Did not converge after 100 iterations; stopping");
    }
    return true;
}

void input_values(int ion_code, double /*ne*/, double& Te, double robs) {
    // Only a density search needs a usable Te from the caller; a temperature search overwrites it.
    // The replacement goes back through the reference, so it holds for the search that follows.
    if (ion_code % 10 == 1 && (Te < 1000.0 || Te > 36000.0)) {
        say4("... Indicated Te temperature outside permitted range");
        Te = 10000.0;
    }
    say_blank();
    const char* label = ion_code == kSiiDensity ? "[SII] ne evaluation from the ratio L(6717Å) / L(6731Å) = "
                                                : "[O III] Te evaluation from the ratio L(4959Å+5007Å) / L(4363Å) = ";
    say4(std::string(label) + ff::tF(robs, 10, 5));
}

void print_output(int ion_code, double ne, double Te, const LevelResult& r, const AtomData& atom) {
    auto e2 = [](double v) { return ff::E(v, 8, 2, 0, 1); };
    say_blank();
    say4("Level Populations - Critical Densities [cm⁻³]:");
    say4("Level 1: " + e2(r.pop[1]));
    // Level 1 has no critical density because nothing lies below it to decay to.
    for (int j = 2; j <= 5; ++j) say4("Level " + std::to_string(j) + ": " + e2(r.pop[j]) + std::string(13, ' ') + e2(atom.ncrit[j]));
    say_blank();
    if (ion_code == kSiiDensity)
        say4("ne([SII]) = ne([S+]) = " + ff::tF(ne, 25, 5));
    else
        say4("Te([OIII]) = Te([O++]) = " + ff::tF(Te, 25, 5));
    // With ne = 100 and Te = 10000 the quotient is 100 / 100 = 1 and the logarithm 0.
    say4("log x = log( ne/√Te ) = " + ff::tF(std::log10(ne / std::sqrt(Te)), 25, 5));
}

}  // namespace vesk
