#pragma once
// The ion as an atom of five levels in statistical equilibrium: the electron
// density from the [SII] 6717/6731 ratio at a given temperature, and the
// electron temperature from the [OIII] (4959 + 5007)/4363 ratio at a given
// density, by bisection in the logarithm over a fixed bracket.
//
// Ion codes: 1000 * atomic number + 10 * (ionisation stage - 1) + k, where
// k = 1 asks for the density and k = 2 for the temperature; the codes
// base .. base + 2 of one ion share its atomic data.

#include <string>

namespace vesk {

inline constexpr int kSiiDensity = 16011;
inline constexpr int kOiiiTemperature = 8022;

// The atomic data of one evaluation (levels 1 .. 5, index 0 unused).
struct AtomData {
    double e[6] = {};              // level energies, 1/Angstrom
    double a[6][6] = {};           // transition probabilities a(upper, lower), 1/s
    double omega[6][6] = {};       // collision strengths, stored at (upper, lower)
    int stat_weight[6] = {};
    double ncrit[6] = {};          // critical densities of levels 2 .. 5, 1/cm^3
};

struct LevelResult {
    double pop[6] = {};            // fractional populations, summing to 1
    double emissivity[6][6] = {};  // erg/s per ion, (upper, lower), at least 1e-38
};

// Loads energies, weights and transition probabilities of the ion (all
// zero for a code no ion has).
void pari(int ion_code, AtomData& atom);
// Collision strengths of the ion at the temperature Te (K).
void parii(int ion_code, double Te, AtomData& atom);

// One evaluation at ne and Te: populations, emissivities, critical
// densities. False when the level system is singular.
bool level_populations(int ion_code, double ne, double Te, AtomData& atom, LevelResult& out);
// The ratio the ion's diagnostic uses, from the emissivities.
double computed_ratio(int ion_code, const LevelResult& r);

// The search: overwrites ne (k = 1) or Te (k = 2) with the value whose
// computed ratio equals robs, printing its iteration table. A ratio the
// bracket cannot produce prints the out-of-range block and leaves the end
// of the bracket whose ratio lies nearer robs. A singular level system
// prints its message (also into logfile when named), restores the searched
// value and returns false.
bool temden(int ion_code, double& ne, double& Te, double robs, LevelResult& out, AtomData& atom,
            const std::string& logfile = std::string());

// Checks (a temperature outside 1000 .. 36000 K for a density diagnostic
// becomes 10000 K, with a message) and echoes the observed ratio.
void input_values(int ion_code, double ne, double& Te, double robs);
// Echoes the populations, critical densities and the result.
void print_output(int ion_code, double ne, double Te, const LevelResult& r, const AtomData& atom);

}  // namespace vesk
