/*
 * Fills an array with the two-photon emission coefficient at each wavelength. Entry checks come
 * first, then the factors that depend on temperature and density alone, and last one pass that
 * multiplies them by the spectral shape. A rejected call returns before emission is cleared, so
 * its old contents survive.
 */
#include "nebular/two_photon.h"

#include <algorithm>
#include <cmath>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "numeric/clearing.h"

namespace vesk {
namespace {

constexpr double kLymanAlpha = 1215.7;  // Angstrom
constexpr double kDecayRate = 8.2249;   // s^-1
constexpr double kPlanck = 6.62606957;  // 1e-27 erg s

// A(y), s^-1; 0 at y = 0 and y = 1.
double spectral_distribution(double y) {
    // A y outside 0 to 1 would make w negative and the fractional powers NaN. At y = 0.5, w is
    // 0.25 and F is 1, so only the second term counts, giving about 21.3.
    if (y <= 0.0 || y >= 1.0) return 0.0;
    const double w = y * (1.0 - y);
    const double F = std::pow(4.0 * w, 0.8);
    return 202.0 * (w * (1.0 - F) + 0.88 * std::pow(w, 1.53) * F);
}

}  // namespace

void PhotonDecay(Span1<const double> wavelength, Span1<double> emission, double temperature, double density, int n,
                 const std::string& logfile, int& iskeepon, int verbose) {
    if (iskeepon != 1) {
        iskeepon = 0;
        problem(Banner::FIT, {"[PhotonDecay] IsKeepOn not equal to 1@"}, logfile);
        return;
    }
    // Written as negated comparisons so that a NaN is rejected too.
    if (!(temperature > 0.0) || !(density >= 0.0)) {
        iskeepon = 0;
        return;
    }
    const double alphaeff = 6.47e-11 * std::pow(temperature, -0.722);
    const double q2t_coll = std::max(0.0, 0.000592 - 6.1e-9 * temperature);
    n = std::max(0, std::min({n, wavelength.size(), emission.size()}));
    if (verbose == 1) {
        echo_tag("[PhotonDecay]");
        echo_kv("Telectro", ff::tE(temperature, 25, 5));
        echo_kv("alphaeff", ff::tE(alphaeff, 25, 5));
        echo_kv("q2t_coll", ff::tE(q2t_coll, 25, 5));
        echo_kv("Nlambdas", ff::tI(n, 15));
        echo_tag("[PhotonDecay]");
    }
    CleanAClear(emission);
    // The 1e13 joins with kPlanck's unit of 1e-27 to give the 1e-40 of the result.
    const double factor = alphaeff * 1e13 / (1.0 + density * q2t_coll / kDecayRate);
    for (int i = 1; i <= n; ++i) {
        const double lambda = wavelength(i);
        // Below Lyman alpha y is set to 0, which makes the emission 0 and avoids dividing by a
        // zero wavelength.
        const double y = lambda >= kLymanAlpha ? kLymanAlpha / lambda : 0.0;
        emission(i) = factor * (y / kDecayRate * spectral_distribution(y) * kPlanck);
    }
}

}  // namespace vesk
