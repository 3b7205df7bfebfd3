/*
 * Forms two emission-line ratios from the fitted fluxes and lets a five-level atom turn them into
 * a density and a temperature. Each ratio is averaged over the three result blocks and limited to
 * a fixed range before solve_ion uses it. estimate_te_ne solves once per usable ion, then
 * alternates the two, so that each solution is the starting point of the next. The two running
 * values are shared by reference, and the flags in c.physical decide which ions take part and are
 * cleared when a result is rejected.
 */
#include "lines/line_physics.h"

#include <cmath>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/text.h"
#include "lines/five_level_atom.h"
#include "lines/line_results.h"

namespace vesk {

namespace {

using namespace row;

constexpr double kSiiLow = 0.441, kSiiHigh = 1.4537;
constexpr double kOiiiLow = 18.62, kOiiiHigh = 3.8602e9;

std::string value(double v) { return ff::tF(v, 25, 5); }

// Mean over the three blocks of num(b) / den(b); false when a denominator
// flux is not positive (no ratio is formed).
template <class Num>
bool mean_ratio(const LineFitCall& c, Num num, int den, double& robs) {
    // This is the mean of the ratios, not the ratio of the mean fluxes: 1.2, 1.3 and 1.4 give 1.3.
    // The negated comparison also rejects a NaN flux, and robs is written only after all three
    // blocks pass.
    double sum = 0.0;
    for (int b = 1; b <= 3; ++b) {
        const double d = c.fit(den, b, off::flux);
        if (!(d > 0.0)) return false;
        sum += num(b) / d;
    }
    robs = sum / 3.0;
    return true;
}

bool sii_ratio(const LineFitCall& c, double& robs) {
    if (!mean_ratio(c, [&](int b) { return c.fit(SII6716, b, off::flux); }, SII6731, robs)) return false;
    if (robs > kSiiHigh)
        robs = kSiiHigh;
    else if (robs < kSiiLow)
        robs = kSiiLow;
    return true;
}

bool oiii_ratio(const LineFitCall& c, double& robs) {
    // The two strong lines are added block by block, so each sum is divided by the 4363 flux of
    // the same block.
    auto num = [&](int b) { return c.fit(OIII4959, b, off::flux) + c.fit(OIII5007, b, off::flux); };
    if (!mean_ratio(c, num, OIII4363, robs)) return false;
    if (robs < kOiiiLow)
        robs = kOiiiLow;
    else if (robs > kOiiiHigh)
        robs = kOiiiHigh;
    return true;
}

}  // namespace

std::vector<std::string> diagnostics_table() {
    // Borders, titles and cell rows all come to 76 characters; for a cell row that is 1 + 36 + 1 +
    // 37 + 1. A change to one padding width needs the matching change in the others.
    const std::string s1 = "|" + std::string(73, '-') + " |", s2 = "|" + std::string(74, '-') + "|";
    auto title = [](const char* t) { return "|   " + pad_right(t, 71) + "|"; };
    auto cells = [](const char* l, const char* r) { return "|" + pad_right(l, 36) + "|" + pad_right(r, 37) + "|"; };
    return {
        s1,
        title("Carbon   - UV-lines"),
        cells("   C III]  1909,1907           ne", ""),
        s1,
        title("Nitrogen - Optical lines"),
        cells("   [N I]   5200,5198           ne", ""),
        cells("", "   [N II]   6548,6583,5755      Te"),
        s2,
        title("Oxygen   - UV, Optical & IR lines"),
        cells("", "   [O I]    145,63 µm           Te"),
        cells("   [O II]  3726,3729           ne", "   [O II]   3727,7324           Te"),
        cells("", "   [O III]  4959,5007,4363      Te"),
        s2,
        title("Neon     - UV lines"),
        cells("", "   [Ne III] 3869,3968,3343      Te"),
        cells("   [Ne IV] 2423,2425           ne", "   [Ne V]   3426,3346,2975      Te"),
        s2,
        title("Sulfur (Sulphur) - Optical & NIR lines"),
        cells("", ""),
        cells("   [S II] 6717,6731            ne", "   [S II]   6717,6731,4069,4076 Te"),
        cells("", "   [S III]  9069,9532,6312      Te"),
        s2,
        title("Chlorine"),
        cells("   [Cl III] 5518,5538          ne", "   [Cl IV]  7530,8045,5323      Te"),
        s2,
        title("Argon    - UV, Optical and NIR lines"),
        cells("", "   [Ar III] 7136,7751,5192      Te"),
        cells("   [Ar IV]  4711,4740          ne", "   [Ar IV]  4711,4740,2854,2868 Te"),
        cells("", "   [Ar V]   6435,7006,4626      Te"),
        s2,
    };
}

bool solve_ion(int ion_code, double robs, double& ne, double& Te, const std::string& logfile) {
    AtomData atom;
    LevelResult levels;
    input_values(ion_code, ne, Te, robs);
    // The atomic data must be loaded before temden, which solves with them; the result is printed
    // only when that succeeds.
    pari(ion_code, atom);
    if (!temden(ion_code, ne, Te, robs, levels, atom, logfile)) return false;
    print_output(ion_code, ne, Te, levels, atom);
    return true;
}

// The incoming temperature and density are the initial guess. With neither ion usable, the density
// leaves unchanged and the temperature only passes the range test at the end.
void estimate_te_ne(LineFitCall& c, double& telectro, double& delectro, const std::string& logfile) {
    auto& ph = c.physical;
    say_blank();
    say4("... Compute gaseous physical conditions");
    say4("... Initial guess");
    say4("... Telectro: " + value(telectro) + " K");
    say4("... Delectro: " + value(delectro) + " cm⁻³");
    say4("... Estimate ne or Te if the ions bellow are observed");
    say_blank();
    for (const std::string& line : diagnostics_table()) say4(line);

    // Taken before the loop, because the passes below can clear the [SII] flags.
    const bool all_five = ph(SII6716) == 1 && ph(SII6731) == 1 && ph(OIII4363) == 1 && ph(OIII4959) == 1 &&
                          ph(OIII5007) == 1;
    bool both_formed = true;
    double robs = 0.0;
    // Density comes first, so the temperature solution after it already uses the updated delectro.
    if (ph(SII6716) == 1 && ph(SII6731) == 1) {
        if (sii_ratio(c, robs))
            solve_ion(kSiiDensity, robs, delectro, telectro, logfile);
        else
            both_formed = false;
    }
    if (ph(OIII4363) == 1 && ph(OIII4959) == 1 && ph(OIII5007) == 1) {
        if (oiii_ratio(c, robs))
            solve_ion(kOiiiTemperature, robs, delectro, telectro, logfile);
        else
            both_formed = false;
    }

    // Both ratios have been formed once by now, so their denominators are positive. The fluxes do
    // not change in the loop, which is why it can ignore the results of sii_ratio and oiii_ratio.
    if (all_five && both_formed && telectro >= 1e-5 && delectro >= 1e-5) {
        double t_prev = telectro, n_prev = delectro;
        for (int pass = 1;; ++pass) {
            sii_ratio(c, robs);
            solve_ion(kSiiDensity, robs, delectro, telectro, logfile);
            // A density above 1e7 is tried again at 10000 K, in case the current temperature
            // caused it. If it stays that high, it is replaced by 100 and both [SII] flags are
            // cleared.
            if (delectro > 1e7) {
                telectro = 10000.0;
                solve_ion(kSiiDensity, robs, delectro, telectro, logfile);
                if (delectro > 1e7) {
                    delectro = 100.0;
                    ph(SII6716) = ph(SII6731) = 0;
                }
            }
            if (ph(OIII4363) == 1 && ph(OIII4959) == 1 && ph(OIII5007) == 1) {
                oiii_ratio(c, robs);
                solve_ion(kOiiiTemperature, robs, delectro, telectro, logfile);
            }
            // One of the two values settling is enough to stop, and ten passes is the limit. A
            // solution that fails keeps its value, so it counts as settled too.
            if (pass >= 10 || std::fabs(telectro - t_prev) < 1e-5 || std::fabs(delectro - n_prev) < 1e-5) break;
            t_prev = telectro;
            n_prev = delectro;
        }
    }

    // A temperature outside 1000 to 36000 K is replaced, so 40000 becomes 10000, and the 4363 flag
    // is cleared. The density solved with it is kept.
    if (telectro < 1000.0 || telectro > 36000.0) {
        ph(OIII4363) = 0;
        telectro = 10000.0;
    }
    say_blank();
    say4("... Final Estimation");
    say4("... Telectro: " + value(telectro) + " K");
    say4("... Delectro: " + value(delectro) + " cm⁻³");
}

}  // namespace vesk
