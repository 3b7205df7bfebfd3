#pragma once
// Statistics of the final population of solutions of one spectrum's fit.

#include <vector>

#include "common/run_state.h"

namespace vesk {

// The Balmer lines the statistics measure, Hδ, Hγ, Hβ, Hα (k = 1 .. 4):
// rest centre (single-precision constants widened), the blue and red
// continuum windows of the measurement (Å), and the line's row in the
// 51-line table of the line fit.
struct BalmerLine {
    double centre, blue_start, blue_end, red_start, red_end;
    int row;
};
inline constexpr BalmerLine kBalmerLines[4] = {
    {static_cast<double>(4101.734f), 4060.0, 4080.0, 4120.0, 4140.0, 15},
    {static_cast<double>(4340.464f), 4300.0, 4320.0, 4360.0, 4480.0, 16},
    {static_cast<double>(4861.33f), 4770.0, 4830.0, 4890.0, 4910.0, 24},
    {static_cast<double>(6562.82f), 6480.0, 6530.0, 6600.0, 6670.0, 41},
};
inline const BalmerLine& balmer_line(int k) { return kBalmerLines[k - 1]; }

// Rebuilds the model spectrum of every solution of the final population
// (popx_now, nindivid rows) and of the best solution (exploded), then derives
// per solution, for the best solution and as average and deviation over the
// population: extinctions and kinematics, masses, mean ages and
// metallicities, ionising photon rates, luminosities, the predicted Balmer
// lines with their equivalent widths and the Hα budget, the star-formation
// histories with their smoothed forms and half-mass age, and the fit
// quality. Every array of the statistics is sized to this spectrum; the
// results stay in the state for the result page and the products until
// closeveskstatistics. Prints the per-solution table and the report of the
// distinct ages at every call, the frame's tags under verbose2. Never changes
// iskeepon: a line measurement that fails only makes its figure -999. A
// figure that would divide by a non-positive value or take the logarithm of
// one holds its marker (state_stats.h). An allocation that cannot be made
// ends the run. Works on the state s (the run state in the program).
void OpenVESKstatistics(modvariabletype& s = mv);

// Sum over the stellar elements j = 1 .. ns of slot(j + 1) * qhc_base(j) /
// fluxnorm(j), those with fluxnorm(j) > 0 only, in that order: the ionising
// photons per unit scale of a parameter vector (slot(k): its element k). With
// self_con 1 or 2 the model's nebular strength is fluxnorm(nebular) times it.
template <class Slot, class Fluxnorm, class Photons>
double stellar_photon_sum(const Slot& slot, int ns, const Fluxnorm& fluxnorm, const Photons& qhc_base) {
    double q = 0.0;
    for (int j = 1; j <= ns; ++j)
        if (fluxnorm(j) > 0.0) q += slot(j + 1) * qhc_base(j) / fluxnorm(j);
    return q;
}

// Releases every array of the statistics; silent, and harmless when they
// are released already. Touches nothing else.
void closeveskstatistics(modvariabletype& s = mv);

// The 94 arrays of the statistics in s: 76 one-dimensional and 18
// two-dimensional (the solution first).
struct StatsArrays {
    std::vector<Vec1<double>*> vectors;
    std::vector<Mat1<double>*> matrices;
};
StatsArrays stats_arrays(modvariabletype& s);

}  // namespace vesk
