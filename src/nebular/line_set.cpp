/*
 * Interpolates built-in tables into the intensities of 63 emission lines relative to H-beta, then
 * scales them to energies per ionising photon. The work has two steps: NebularLineIntensities
 * fills a NebularLines value, and NebularLineStore turns that value into the caller's wavelength
 * and energy arrays. Between the two a caller can test iskeepon and stop before its arrays are
 * written. Hydrogen lines follow temperature and density, metal lines the metallicity alone.
 */
#include "nebular/line_set.h"

#include <algorithm>
#include <span>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "numeric/interpolation.h"

namespace vesk {
namespace {

// The end nodes of both tables are repeated as the limits in NebularLineIntensities, so a change
// to a first or last node must be made there as well.
constexpr double kTempNodes[3] = {5000.0, 10000.0, 20000.0};
constexpr double kDensNodes[3] = {100.0, 1.0e4, 1.0e6};
constexpr double kHc = 1.9864456832693032e-8;  // h c, erg Angstrom (6.62606957e-27 erg s * 2.99792458e18 A/s)

constexpr double kAlphaB[3] = {4.54, 2.59, 1.43};  // by temperature node
// [density node][temperature node]
constexpr double kAlphaHbeta[3][3] = {{0.537, 0.302, 0.161}, {0.543, 0.303, 0.161}, {0.559, 0.307, 0.162}};

struct HydrogenLine {
    double lambda;
    double I[3][3];  // [density node][temperature node], relative to H-beta
};
// Position fixes the line number: entry k - 1 is line k. Entry 2 must stay H-beta, with
// intensities of 1, because NebularLineStore takes the photon energy from its wavelength.
constexpr HydrogenLine kHydrogen[25] = {
    {4101.734, {{0.251, 0.259, 0.264}, {0.253, 0.26, 0.264}, {0.258, 0.262, 0.266}}},
    {4340.464, {{0.458, 0.468, 0.475}, {0.46, 0.469, 0.476}, {0.465, 0.471, 0.476}}},
    {4861.33, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},
    {6562.82, {{3.041, 2.863, 2.747}, {3.001, 2.847, 2.739}, {2.918, 2.806, 2.725}}},
    {3970, {{0.154, 0.159, 0.163}, {0.155, 0.159, 0.163}, {0.161, 0.163, 0.164}}},
    {3889, {{0.102, 0.105, 0.107}, {0.102, 0.105, 0.107}, {0.109, 0.11, 0.11}}},
    {3835, {{0.0709, 0.0731, 0.0746}, {0.0714, 0.0734, 0.0746}, {0.0798, 0.0786, 0.0778}}},
    {3797, {{0.0515, 0.053, 0.054}, {0.052, 0.0533, 0.0541}, {0.0614, 0.059, 0.0574}}},
    {3770, {{0.0387, 0.0397, 0.0404}, {0.0392, 0.04, 0.0405}, {0.0492, 0.046, 0.0438}}},
    {3750, {{0.0298, 0.0305, 0.031}, {0.0304, 0.0309, 0.0311}, {0.041, 0.0369, 0.0342}}},
    {3735, {{0.0235, 0.024, 0.0243}, {0.0241, 0.0244, 0.0245}, {0.0348, 0.0303, 0.0273}}},
    {3723, {{0.0188, 0.0192, 0.0194}, {0.0196, 0.0197, 0.0197}, {0.0299, 0.0253, 0.0222}}},
    {3713, {{0.0153, 0.0156, 0.0158}, {0.0163, 0.0162, 0.0161}, {0.0259, 0.0214, 0.0183}}},
    {3704, {{0.0127, 0.0129, 0.013}, {0.0137, 0.0135, 0.0134}, {0.0226, 0.0183, 0.0153}}},
    {3698, {{0.0106, 0.0107, 0.0108}, {0.0118, 0.0115, 0.0113}, {0.0198, 0.0158, 0.013}}},
    {3692, {{0.00895, 0.00905, 0.0091}, {0.0103, 0.00987, 0.00959}, {0.0175, 0.0137, 0.011}}},
    {18751, {{0.41, 0.338, 0.284}, {0.396, 0.332, 0.281}, {0.366, 0.317, 0.275}}},
    {12818.1, {{0.184, 0.163, 0.145}, {0.182, 0.162, 0.145}, {0.174, 0.158, 0.143}}},
    {10938.1, {{0.0987, 0.0904, 0.0823}, {0.0981, 0.0901, 0.0821}, {0.0961, 0.0889, 0.0816}}},
    {10049.4, {{0.0596, 0.0555, 0.0511}, {0.0594, 0.0553, 0.051}, {0.059, 0.055, 0.0508}}},
    {9546, {{0.039, 0.0366, 0.0339}, {0.0389, 0.0365, 0.0338}, {0.0394, 0.0366, 0.0338}}},
    {9229, {{0.027, 0.0254, 0.0236}, {0.027, 0.0254, 0.0236}, {0.0281, 0.0259, 0.0238}}},
    {9014.9, {{0.0195, 0.0184, 0.0172}, {0.0196, 0.0184, 0.0171}, {0.0212, 0.0192, 0.0175}}},
    {8862.8, {{0.0146, 0.0138, 0.0128}, {0.0147, 0.0138, 0.0128}, {0.0167, 0.0148, 0.0133}}},
    {8750.5, {{0.0112, 0.0106, 0.00987}, {0.0113, 0.0106, 0.00988}, {0.0135, 0.0118, 0.0104}}},
};

// The metal lines: wavelength and intensities relative to H-beta at gas
// metallicities 0.0004, 0.004 and 0.008, held in single precision.
struct MetalLine {
    // Widening to double keeps the single-precision rounding: 4068.6f becomes 4068.60009765625, so
    // an equality test against the double 4068.6 fails.
    float lambda;
    float I[3];
};
// clang-format off
constexpr MetalLine kMetal[38] = {
    {1335.f, {0.f, 0.f, 0.11f}},           // 26
    {1663.f, {0.f, 0.058f, 0.01f}},        // 27
    {1909.f, {0.f, 0.f, 0.18f}},           // 28
    {2141.f, {0.f, 0.f, 0.01f}},           // 29
    {2326.f, {0.f, 0.f, 0.29f}},           // 30
    {2798.f, {0.f, 0.31f, 0.07f}},         // 31
    {3727.f, {0.489f, 1.791f, 3.01f}},     // 32
    {3869.f, {0.295f, 0.416f, 0.3f}},      // 33
    {3889.f, {0.203f, 0.192f, 0.107f}},    // 34
    {3970.f, {0.27f, 0.283f, 0.159f}},     // 35
    {4026.f, {0.015f, 0.015f, 0.015f}},    // 36
    {4068.6f, {0.005f, 0.017f, 0.029f}},   // 37
    {4076.35f, {0.002f, 0.007f, 0.011f}},  // 38
    {4363.f, {0.109f, 0.066f, 0.01f}},     // 39
    {4471.f, {0.036f, 0.036f, 0.05f}},     // 40
    {4711.f, {0.01f, 0.014f, 0.f}},        // 41
    {4958.91f, {1.097f, 1.617f, 1.399f}},  // 42
    {5006.84f, {3.159f, 4.752f, 4.081f}},  // 43
    {5199.f, {0.003f, 0.01f, 0.03f}},      // 44
    {5755.f, {0.f, 0.f, 0.01f}},           // 45
    {5876.f, {0.096f, 0.108f, 0.14f}},     // 46
    {6300.f, {0.008f, 0.041f, 0.13f}},     // 47
    {6312.f, {0.009f, 0.017f, 0.03f}},     // 48
    {6548.05f, {0.005f, 0.059f, 0.136f}},  // 49
    {6583.45f, {0.015f, 0.175f, 0.404f}},  // 50
    {6678.f, {0.026f, 0.03f, 0.03f}},      // 51
    {6716.f, {0.037f, 0.188f, 0.3f}},      // 52
    {6730.f, {0.029f, 0.138f, 0.21f}},     // 53
    {7065.f, {0.028f, 0.023f, 0.04f}},     // 54
    {7135.79f, {0.027f, 0.071f, 0.035f}},  // 55
    {7319.99f, {0.012f, 0.027f, 0.026f}},  // 56
    {7330.73f, {0.007f, 0.014f, 0.014f}},  // 57
    {7751.11f, {0.067f, 0.176f, 0.086f}},  // 58
    {9068.6f, {0.f, 0.51f, 0.945f}},       // 59
    {9530.85f, {0.f, 0.f, 0.365f}},        // 60
    {10286.73f, {0.f, 0.f, 0.048f}},       // 61
    {10320.49f, {0.f, 0.f, 0.058f}},       // 62
    {10336.41f, {0.f, 0.f, 0.054f}},       // 63
};
// clang-format on

// Straight-line interpolation in a three-node table, the last node included.
double interp3(const double nodes[3], const double values[3], double x) {
    // The array parameters are plain pointers here, so the compiler does not check their length;
    // each must point to three values. The callers pass an x already limited to the range of the
    // nodes.
    return SPLINE1_Deg(2, std::span<const double>(nodes, 3), std::span<const double>(values, 3), x, 0);
}

// Each density row in temperature, then the three results in density.
double interp33(const double table[3][3], double t, double d) {
    // H-alpha at 7500 K and density 5050 shows the steps: halfway between the first two
    // temperatures the rows give 2.952, 2.924 and 2.862, and halfway between densities 100 and 1e4
    // the result is 2.938. The third row then has no weight.
    const double by_density[3] = {interp3(kTempNodes, table[0], t), interp3(kTempNodes, table[1], t),
                                  interp3(kTempNodes, table[2], t)};
    return interp3(kDensNodes, by_density, d);
}

}  // namespace

double NebularLineWavelength(int k) {
    return k <= 25 ? kHydrogen[k - 1].lambda : static_cast<double>(kMetal[k - 26].lambda);
}

NebularLines NebularLineIntensities(double telectro, double delectro, double z_metals, int& iskeepon) {
    NebularLines s;
    // Limiting comes first because every table lookup below uses the limited values, which are
    // also kept in the result for the caller to print.
    s.Temp_cor = std::clamp(telectro, 5000.0, 20000.0);
    s.Dens_cor = std::clamp(delectro, 100.0, 1.0e6);
    s.alp_H_Te = interp3(kTempNodes, kAlphaB, s.Temp_cor);
    s.alp_HBTe = interp33(kAlphaHbeta, s.Temp_cor, s.Dens_cor);
    // The negated tests also catch not-a-number. The function still goes on and returns a full
    // result, and it never sets iskeepon back to 1, so the caller has to test the flag before
    // using the coefficients.
    if (!(s.alp_H_Te > 0.0) || !(s.alp_HBTe > 0.0)) iskeepon = 0;

    for (int k = 26; k <= NumTNebl; ++k) {
        const float* I = kMetal[k - 26].I;
        const double s1 = I[0], s2 = I[1], s3 = I[2];
        double v;
        // The pieces meet at the nodes, and beyond 0.0004 and 0.008 the end values hold. For the
        // 5006.84 line at z_metals = 0.002, v = 3.159 + 1.593 * 0.0016 / 0.0036 = 3.867.
        if (z_metals <= 0.0004)
            v = s1;
        else if (z_metals <= 0.004)
            v = s1 + (s2 - s1) * (z_metals - 0.0004) / 0.0036;
        else if (z_metals <= 0.008)
            v = s2 + (s3 - s2) * (z_metals - 0.004) / 0.004;
        else
            v = s3;
        s.intensity[static_cast<std::size_t>(k - 1)] = v;
    }
    for (int k = 1; k <= 25; ++k)
        s.intensity[static_cast<std::size_t>(k - 1)] = interp33(kHydrogen[k - 1].I, s.Temp_cor, s.Dens_cor);
    return s;
}

double NebularLineStore(const NebularLines& lines, Span1<double> oel_nebl, Span1<double> oel_nebf) {
    // Both coefficients are in units of 1e-13, which cancel in the ratio. At 1e4 K and density 100
    // the photon energy 4.086e-12 erg times 0.302 / 2.59 gives 4.765e-13 erg, and H-alpha then
    // stores 2.863 times that. The division relies on alp_H_Te having passed the check in
    // NebularLineIntensities.
    const double e_beta = kHc / kHydrogen[2].lambda * lines.alp_HBTe / lines.alp_H_Te;
    for (int k = 1; k <= NumTNebl; ++k) {
        oel_nebl(k) = NebularLineWavelength(k);
        oel_nebf(k) = lines.intensity[static_cast<std::size_t>(k - 1)] * e_beta;
    }
    // Printed on every call, since the function takes no verbosity argument.
    say4("... Control test for Hβ: " + ff::tE(e_beta, 15, 5) + " [erg/s/NLyC]");
    return e_beta;
}

}  // namespace vesk
