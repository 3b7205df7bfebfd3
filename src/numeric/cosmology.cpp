/*
 * Turns density parameters and a Hubble constant into ages and luminosity distances by summing
 * over redshift in fixed steps. AgeOfGalaxy and cosmol_dist first call Cosmo_Param, which
 * completes the parameters through references, so the caller's variables change. Both then take
 * the expansion rate from OL and q0, and divide by H0 at the end. hdistlinear stands apart and
 * needs only the redshift.
 */
#include "numeric/cosmology.h"

#include <algorithm>
#include <cmath>

#include "common/constants.h"
#include "common/fortran_format.h"
#include "common/messages.h"

namespace vesk {

namespace {

constexpr double kLightSpeed = kSpeedOfLight;  // km/s
constexpr double kStep = 1e-5;
constexpr double kMaxPoints = 500000000.0;

// E^2(z) in the form of the age integral and in that of the distance integral.
double e2a(double z, double OL, double q0) { return (2.0 * (OL + q0) * z + 1.0 - OL) * (1.0 + z) * (1.0 + z) + OL; }
// For OL = 0.7, q0 = -0.55 and z = 1 this gives 4 * 1.3 - 3 * 0.7 = 3.1, and e2a gives 0.6 * 4 +
// 0.7 = 3.1.
double e2b(double z, double OL, double q0) {
    return (1.0 + z) * (1.0 + z) * (1.0 + 2.0 * (q0 + OL) * z) - z * (2.0 + z) * OL;
}

}  // namespace

double argumendtdz(double z, double Omega_L0, double aceleraq) {
    return 1.0 / ((1.0 + z) * std::sqrt(e2a(z, Omega_L0, aceleraq)));
}

// Takes q0 before OL, the reverse of argumendtdz; both are doubles, so the compiler cannot catch a
// swap.
double luminosityd(double z, double aceleraq, double Omega_L0) {
    const double e2 = e2b(z, Omega_L0, aceleraq);
    return e2 > 0.0 ? 1.0 / std::sqrt(e2) : 0.0;
}

void Cosmo_Param(double& Om, double& OL, double& Ok, double& q0, int N_type_C, int verbose) {
    switch (N_type_C) {
        case 1:
            Ok = 1.0 - Om - OL;
            q0 = 0.5 * Om - OL;
            break;
        case 2:
            OL = 1.0 - Om - Ok;
            q0 = (Ok - 1.0) + 1.5 * Om;
            break;
        case 3:
            Om = 1.0 - OL - Ok;
            q0 = 0.5 - 0.5 * Ok - 1.5 * OL;
            break;
        case 4:
            Ok = 1.0 + q0 - 1.5 * Om;
            OL = 0.5 * Om - q0;
            break;
        case 5:
            // Ok must come first, since the next line uses it. OL = 0.7 and q0 = -0.55 give Ok =
            // 0, then Om = 0.3.
            Ok = 1.0 - 2.0 * q0 - 3.0 * OL;
            Om = 1.0 - OL - Ok;
            break;
        case 6:
            Om = 2.0 * (1.0 + q0 - Ok) / 3.0;
            OL = 1.0 - Om - Ok;
            break;
        default:
            break;
    }
    if (verbose == 1) {
        echo_tag("[Cosmo_Param]");
        echo_kv("N_type_C", ff::tI(N_type_C));
        echo_kv("Omega_m0", ff::tF(Om, 25, 5));
        echo_kv("Omega_L0", ff::tF(OL, 25, 5));
        echo_kv("Omega_k0", ff::tF(Ok, 25, 5));
        echo_kv("aceleraq", ff::tF(q0, 25, 5));
        echo_tag("[Cosmo_Param]");
    }
}

double AgeOfGalaxy(double z1, double z2, double H0, double& Om, double& OL, double& Ok, double& q0, int N_type_C,
                   int verbose) {
    Cosmo_Param(Om, OL, Ok, q0, N_type_C, verbose);
    double result = 0.0;
    // A NaN would fail the z1 < z2 test and come out as an age of 0, so it is caught first.
    if (std::isnan(z1) || std::isnan(z2)) {
        result = std::nan("");
    } else if (z1 < z2) {
        // The point count is formed in double precision: the redshift span
        // is unbounded and must not wrap a 4-byte integer.
        double points = std::floor((z2 - z1) / kStep) + 1.0;
        if (points > kMaxPoints) {
            problem_terminal(Banner::FIT, {"[AgeOfGalaxy] N_p   > 500000000 points"});
            points = kMaxPoints;
        }
        const long long n = static_cast<long long>(points);
        double sum = 0.0;
        double z = z1;
        for (long long i = 0; i < n; ++i) {
            sum = sum + (1.0 / ((1.0 + z) * std::sqrt(e2a(z, OL, q0)))) * kStep;
            // The redshift is built up by repeated addition; computing it as z1 + i * kStep would
            // change the rounding of the sum.
            z = z + kStep;
        }
        result = kHubbleTimeYears * sum;
    }
    result = result / H0;
    if (verbose == 1) {
        echo_tag("[AgeOfGalaxy]");
        echo_kv("AgeOfGalaxy", ff::tF(result, 25, 5));
        echo_tag("[AgeOfGalaxy]");
    }
    return result;
}

double cosmol_dist(double z, double H0, double& Ok, double& OL, double& Om, double& q0) {
    Cosmo_Param(Om, OL, Ok, q0, 1, 0);
    // Om = 1 gives q0 = 0.5 here, and z = 3 then yields 3 * (1 + 1.5 / 4.5) = 4 times c / H0.
    if (OL == 0.0) {
        return kLightSpeed * z / H0 * (1.0 + (1.0 - q0) * z / (std::sqrt(1.0 + 2.0 * q0 * z) + 1.0 + q0 * z));
    }
    double sum = 0.0;
    if (z > 0.0) {
        // Step count in double precision and capped as in AgeOfGalaxy, so a
        // huge or infinite redshift neither wraps the count nor hangs.
        const double steps = std::min(std::floor(z / kStep), kMaxPoints - 1.0);
        const long long k = static_cast<long long>(steps);
        double zz = 0.0;
        // The bound is inclusive, so even a redshift smaller than one step contributes one full
        // term.
        for (long long i = 0; i <= k; ++i) {
            const double e2 = e2b(zz, OL, q0);
            if (e2 > 0.0) sum = sum + kStep / std::sqrt(e2);
            zz = zz + kStep;
        }
    }
    if (Ok > 0.0) {
        const double s = std::sqrt(Ok);
        sum = std::sinh(s * sum) / s;
    } else if (Ok < 0.0) {
        const double s = std::sqrt(-Ok);
        // In a closed universe the sine turns negative once its argument passes pi; the distance
        // is then held at 0.
        sum = std::max(0.0, std::sin(s * sum) / s);
    }
    return (1.0 + z) * kLightSpeed * sum / H0;
}

double hdistlinear(double z) {
    if (!(z > 0.0)) return 0.0;
    const double b = (1.0 + z) * (1.0 + z);
    // At z = 1, b is 4 and the velocity 0.6 c, which gives about 2570 Mpc.
    return (b - 1.0) * kLightSpeed / (b + 1.0) / 70.0;
}

}  // namespace vesk
