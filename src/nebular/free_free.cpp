/*
 * Evaluates the free-free Gaunt factor from a two-dimensional Chebyshev series and turns it into
 * emission coefficients over a wavelength array. The work is split by variable: gamma_coefficients
 * sums the table over its x_gamma degree for one charge and temperature, and gaunt_at sums the
 * eight resulting b[i] for one frequency. FreeFree_EM runs the first step once and the second for
 * each wavelength, while FreeFree_Gaunt runs both for its single frequency.
 */
#include "nebular/free_free.h"

#include <cmath>

namespace vesk {
namespace {

// D[k][i]: k the degree in x_gamma, i the degree in x_u.
constexpr double kD[11][8] = {
    {8.986940175, -4.009515855, 0.8808871266, 0.02640245111, -0.04580645915, -0.003568055702, 0.002827798067,
     0.0003365860195},
    {-0.8006936989, 0.9466021705, 0.09043402532, -0.0960845145, -0.01885629865, 0.0105031389, 0.002800889961,
     -0.001078209202},
    {-0.3781305103, 0.1102726332, -0.0154361918, 0.008310561114, 0.02179620525, 0.004259726289, -0.004181588794,
     -0.00177020833},
    {0.01877213132, -0.1004885705, -0.05483366378, -0.004520154409, 0.008366530426, 0.00370027393, 0.0006889320423,
     9.460313195e-05},
    {0.07300158392, 0.003576785497, -0.004545307025, -0.01017965604, -0.009530211924, -0.003450186162, 0.001040482914,
     0.001407073544},
    {-0.00174467155, 0.02864013856, 0.01903394837, 0.007091074494, -0.0009668371391, -0.002999107465, -0.00182064223,
     -0.0003874082085},
    {-0.01707268366, -0.004694254776, 0.001311691517, 0.005316703136, 0.005178193095, 0.002451228935, -2.277321615e-05,
     -0.0008182359057},
    {0.0002567331664, -0.00915533997, -0.006997479192, -0.003571518641, -0.0002096101038, 0.001553822487,
     0.001509584686, 0.0006212627837},
    {0.004098322531, 0.001635218463, -0.0005918883504, -0.002333091048, -0.002484138313, -0.00135999606,
     -5.371426147e-05, 0.0005553549563},
    {3.837562402e-05, 0.00293832523, 0.002393747064, 0.001328839809, 9.135013312e-05, -0.0007137252303,
     -0.0007656848158, -0.0003504683798},
    {-0.000849199182, -0.0003615327726, 0.0003148015257, 0.000890920765, 0.0009869737522, 0.0006134671184,
     0.0001068883394, -0.00020460801},
};

constexpr double kBoltzmannEv = 8.6173324e-5;         // eV / K
constexpr double kPlanckEv = 4.1357e-15;              // eV s
constexpr double kPiRydbergEv = 42.74354369924953;    // pi * 13.60569253 eV
constexpr double kFreeFreeUnit = 1.6825538878480284;  // 32 e^4 h / (3 m_e^2 c^3) * 1e40
constexpr double kLogGamma2 = 5.1983649;              // log10(Ry / k) in K
constexpr double kLimit = 2.0001;                     // the Chebyshev variables live on [-2, 2]

double nu_of(double lambda) { return 299792458.0 / lambda * 1e10; }

// b_i = 1/2 sum'_k D[k][i] T_k(x_gamma / 2), by Clenshaw over k; false when
// x_gamma lies outside the series.
bool gamma_coefficients(double charge, double L, double b[8]) {
    const double xg = (2.0 * std::log10(charge) + L) * 0.66666667;
    // The negated comparison refuses not-a-number too; b is then left unset. At T = 1e4 K, L =
    // 1.1984, so charge 1 gives xg = 0.799 and charge 2 gives 1.200.
    if (!(std::fabs(xg) <= kLimit)) return false;
    for (int i = 0; i < 8; ++i) {
        double r[13] = {};  // r[k] for k = 0 ... 10; r[11] = r[12] = 0
        for (int k = 10; k >= 0; --k) r[k] = xg * r[k + 1] - r[k + 2] + kD[k][i];
        // With xg standing for twice the Chebyshev argument, (r[0] - r[2]) / 2 is the sum with its
        // first term halved. The further factor 1/2 is undone by gaunt_at, which returns s[0] -
        // s[2] without halving, so the two must change together.
        b[i] = (r[0] - r[2]) * 0.25;
    }
    return true;
}

// g = 2 sum'_i b_i T_i(x_u / 2), by Clenshaw over i; 0 outside the series.
double gaunt_at(const double b[8], double L, double nu) {
    const double xu = L * 0.72727273 - 10.376127 + std::log10(nu) * 0.72727273;
    // A frequency that is zero, negative or infinite gives a logarithm that fails this test, so it
    // yields 0. At 5000 Angstrom and 1e4 K, xu = 1.243.
    if (!(std::fabs(xu) <= kLimit)) return 0.0;
    double s[10] = {};  // s[i] for i = 0 ... 7; s[8] = s[9] = 0
    for (int i = 7; i >= 0; --i) s[i] = xu * s[i + 1] - s[i + 2] + b[i];
    return s[0] - s[2];
}

}  // namespace

double FreeFree_Gaunt(double nu, double charge, double temperature) {
    const double L = kLogGamma2 - std::log10(temperature);
    double b[8];
    if (!gamma_coefficients(charge, L, b)) return 0.0;
    return gaunt_at(b, L, nu);
}

void FreeFree_EM(Span1<const double> wavelength, Span1<double> emission, double charge, double temperature, int n,
                 int& iskeepon, int /*verbose*/) {
    if (n < 1 || n > wavelength.size() || n > emission.size() || !(temperature > 0.0) || !(charge >= 1.0) ||
        !(charge <= 126.0)) {
        iskeepon = 0;
        return;
    }
    const double kT = std::fabs(temperature) * kBoltzmannEv;
    const double G = std::sqrt(kPiRydbergEv / (3.0 * kT));
    const double scale = G * kFreeFreeUnit * charge * charge;
    const double L = kLogGamma2 - std::log10(temperature);
    double b[8];
    // b depends on charge and temperature alone, so one set serves the whole array. Outside the
    // series b is unset, and the loop stores zeros without touching iskeepon.
    const bool inside = gamma_coefficients(charge, L, b);
    for (int i = 1; i <= n; ++i) {
        if (!inside) {
            emission(i) = 0.0;
            continue;
        }
        const double nu = nu_of(wavelength(i));
        const double g = gaunt_at(b, L, nu);
        // The test on g matters for a negative wavelength: its exponential can overflow, and
        // infinity times 0 is not a number.
        emission(i) = g == 0.0 ? 0.0 : std::exp(-nu * kPlanckEv / kT) * scale * g;
    }
}

}  // namespace vesk
