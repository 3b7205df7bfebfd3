/*
 * Computes the nebular continuum for each column of s_fluxes and stores the nebular line set
 * beside it. Checked input first goes through NebularLineIntensities, whose recombination
 * coefficient later normalises the continuum. Two-photon, free-free and free-bound coefficients
 * are then gathered on the wavelength grid, summed with ion weights and scaled by each
 * qhc_base(j). The flag iskeepon passes through every stage, and the first failure ends the call
 * with a logged message.
 */
#include "nebular/nebular_continuum.h"

#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "nebular/free_bound.h"
#include "nebular/free_free.h"
#include "nebular/line_set.h"
#include "nebular/two_photon.h"
#include "numeric/clearing.h"

namespace vesk {
namespace {

// Tied to the units of the emission coefficients, alp_H_Te and kSolarLuminosity: changing the
// power of ten in one of them means changing this factor too.
constexpr double kLightUnits = 0.0299792458;  // c in A/s times the unit factors
constexpr double kHeIWeight = 0.0897;         // He+ / H+
constexpr double kHeIIWeight = 1.667e-6;      // He2+ / H+
constexpr double kSolarLuminosity = 3.826;    // 1e33 erg/s

// Counts positive entries wherever they stand, so the result serves as a length only when the data
// come first and the padding after them.
int count_positive(Span1<const double> a) {
    int n = 0;
    for (double v : a)
        if (v > 0.0) ++n;
    return n;
}

}  // namespace

void NebEmission(Span1<const double> s_lambda, Span2<double> s_fluxes, Span1<const double> qhc_base,
                 Span1<double> oel_nebl, Span1<double> oel_nebf, double telectro, double delectro, double z_metals,
                 const std::string& logfile, int& iskeepon, int verbose) {
    auto fail = [&](const char* message) {
        problem(Banner::FIT, {message}, logfile);
        iskeepon = 0;
    };
    if (iskeepon != 1) {
        fail("[NebEmission] IsKeepOn not equal to 1@");
        return;
    }
    // Done before the remaining checks and on the whole array, whereas the loops below write only
    // rows 1 ... n and columns 1 ... M.
    CleanAClear(s_fluxes.all());

    const int M = count_positive(qhc_base);
    if (M == 0) return fail("[NebEmission] QHc_base has no positive");
    // The grid is the first n entries: positive (the data stand first) and not decreasing.
    const int n = count_positive(s_lambda);
    if (n >= 1 && !(s_lambda(1) > 0.0)) return fail("[NebEmission] λ is not increasing @@@@");
    // Equal neighbours pass. With a positive first entry this makes the whole grid positive, which
    // the division by lam * lam needs. An empty grid passes here but is refused by FreeFree_EM at
    // the latest.
    for (int k = 1; k <= n - 1; ++k)
        if (!(s_lambda(k) <= s_lambda(k + 1))) return fail("[NebEmission] λ is not increasing @@@@");
    if (oel_nebl.size() < NumTNebl || oel_nebf.size() < NumTNebl) return fail("[NebEmission] OEL_nebl--f < NumTNebl @");
    if (s_fluxes.rows() < n || s_fluxes.cols() < M) return fail("[NebEmission] S_fluxes is too small @@");

    const NebularLines lines = NebularLineIntensities(telectro, delectro, z_metals, iskeepon);
    if (iskeepon != 1) return fail("[NebEmission] alp_H_Te or HB <= 0 @@@@");

    if (verbose == 1) {
        echo_tag("[NebEmission]");
        say4("... Default Nebular parameters");
        echo_kv("Telectro", ff::tF(telectro, 25, 5));
        echo_kv("Delectro", ff::tF(delectro, 25, 5));
        echo_kv("Temp_cor", ff::tF(lines.Temp_cor, 25, 5));
        echo_kv("Dens_cor", ff::tF(lines.Dens_cor, 25, 5));
        echo_kv("alp_H_Te", ff::tE(lines.alp_H_Te, 15, 5));
        echo_kv("alp_HBTe", ff::tE(lines.alp_HBTe, 15, 5));
        say4("... Resample: ɣ emission coefficients");
        say4("... Interpol: ==> LINEAR interpolation");
    }

    // Emission coefficients on the n grid points.
    const auto un = static_cast<std::size_t>(n);
    std::vector<double> gamma_2q(un), gamma_h(un), gamma_he1(un), gamma_he2(un), free_free(un);
    const Span1<const double> lambda = s_lambda.head(un);
    PhotonDecay(lambda, gamma_2q, telectro, delectro, n, logfile, iskeepon, verbose);
    if (iskeepon != 1) return fail("[NebEmission] PhotonDecay failed @@@@@");
    // Holds a reference, so adding to ion.gamma changes the vectors declared above, even through a
    // const Ion.
    struct Ion {
        std::vector<double>& gamma;
        double charge;
        int species;
    };
    // He I recombines from He+, whose free-free emission is that of charge 1.
    for (const Ion& ion : {Ion{gamma_h, 1.0, 1}, Ion{gamma_he1, 1.0, 2}, Ion{gamma_he2, 2.0, 3}}) {
        FreeFree_EM(lambda, free_free, ion.charge, telectro, n, iskeepon, verbose);
        if (iskeepon != 1) return fail("[NebEmission] FreeFree_EM failed @@@@@");
        FreeBoundEM(lambda, ion.gamma, telectro, n, ion.species, logfile, iskeepon, verbose);
        if (iskeepon != 1) return fail("[NebEmission] FreeBoundEM failed @@@@@");
        // The sum must follow FreeBoundEM, which assigns its output rather than adding to it.
        // free_free is overwritten for the next ion.
        for (std::size_t i = 0; i < un; ++i) ion.gamma[i] += free_free[i];
    }

    // Stored only after all coefficients have succeeded, so an earlier failure leaves both line
    // arrays as they were.
    NebularLineStore(lines, oel_nebl, oel_nebf);

    if (verbose == 1) say4("... Computing nebular continuum for base");
    for (int i = 1; i <= n; ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        const double lam = s_lambda(i);
        // Dividing by alp_H_Te turns emission per ion and electron into emission per
        // recombination, and c / lam^2 converts from per Hz to per Angstrom. At 5000 Angstrom and
        // alp_H_Te = 2.59 the factor before the sum is 4.63e-10.
        const double per_photon = kLightUnits *
                                  (gamma_h[k] + gamma_2q[k] + kHeIWeight * gamma_he1[k] + kHeIIWeight * gamma_he2[k]) /
                                  (lines.alp_H_Te * lam * lam);
        for (int j = 1; j <= M; ++j) s_fluxes(i, j) = per_photon * qhc_base(j) / kSolarLuminosity;
    }
    // Comes after the main loop, which would otherwise refill the end rows. A grid of one or two
    // points therefore ends up all zero.
    if (n >= 1)
        for (int j = 1; j <= M; ++j) s_fluxes(1, j) = s_fluxes(n, j) = 0.0;
    if (verbose == 1) echo_tag("[NebEmission]");
}

}  // namespace vesk
