#include "prep/mask_spectro.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/text.h"
#include "numeric/clearing.h"
#include "prep/emission_mask.h"
#include "prep/grid_index.h"

namespace vesk {

namespace {

// Pixels of the grid the step works on: the grid arrays as far as they all reach.
int grid_size(const modvariabletype& s) {
    return std::max(0, std::min({s.nglambda, s.grlambda.size(), s.grfluxes.size(), s.grerrors.size(),
                                 s.g1errors.size(), s.grmasked.size()}));
}

int count_code(const modvariabletype& s, int n, double code) {
    int count = 0;
    for (int i = 1; i <= n; ++i)
        if (s.grmasked(i) == code) ++count;
    return count;
}

// A block in the spectrum's log (its date stamp becomes string_t).
void spectrum_log(modvariabletype& s, const std::vector<std::string>& lines) {
    log_problem(s.arq_logs, Banner::FIT, lines);
    s.string_t = mv.string_t;
}

// What a masking step masks, in words.
std::string what_step_masks(int MaskFlag) {
    switch (MaskFlag) {
        case 3: return "errors below 1/100 or above 100 times the smoothed errors";
        case 4: return "the 10 \u00c5 at either end of the range with flux";
        case 5:
        case 55:
        case 66: return "the emission lines and their wings";
        case 6: return "the velocity margin at the ends of the model grid";
        case 7: return "errors below 1/50 or above 50 times their mean";
        default: return "masking step " + std::to_string(MaskFlag);
    }
}

// The count check of a step: the pixels of its code must stay below the
// pixels with an error still counted in counterr.
void count_check(modvariabletype& s, int MaskFlag, int count_a) {
    const bool echo = s.verbose5 == 1;
    if (echo) echo_kv("count_a ", ff::tI(count_a, 5));
    if (count_a >= s.counterr) {
        if (echo) echo_kv("count_a ", "SEVERE ERROR");
        if (s.iskeepon == 1) {
            const std::string why = "the masking of " + what_step_masks(MaskFlag) + " leaves no usable point";
            spectrum_log(s, {msg38("[MaskSpectro] masks every error point"), "... MaskFlag: " + ff::tI(MaskFlag, 5),
                             "... count_a : " + ff::tI(count_a, 15), "... counterr: " + ff::tI(s.counterr, 15),
                             "... " + why});
            drop_reason(why);
        }
        s.iskeepon = 0;
    }
    s.counterr -= count_a;
}

// Why fewer than 50 usable errors are left, in words a user can act on.
// Errors a thousand times off the noise the flux itself shows were all
// replaced by that noise level (code 10) and no longer count as given:
// the usual cause is an error column far too small or too large for the
// fluxes (other units, a variance, a relative error).
std::string why_few_errors(const modvariabletype& s, int n) {
    std::vector<double> ratio;  // furnished error over flux, at the replaced pixels
    const int m = std::min(n, s.goerrors.size());
    for (int i = 1; i <= m; ++i)
        if (s.grmasked(i) == 10.0 && s.goerrors(i) > 0.0 && s.grfluxes(i) > 0.0)
            ratio.push_back(s.goerrors(i) / s.grfluxes(i));
    const std::string few = "only " + std::to_string(s.npterror) + " usable errors are left after masking, fewer than 50";
    if (ratio.size() < 50 || !(s.signal_n > 0.0)) return few;
    std::nth_element(ratio.begin(), ratio.begin() + static_cast<std::ptrdiff_t>(ratio.size() / 2), ratio.end());
    const double given = ratio[ratio.size() / 2], noise = 1.0 / s.signal_n;
    const std::string figures = " (errors about " + trim(ff::tES(given, 15, 1)) + " of the flux, its noise about " +
                                trim(ff::tES(noise, 15, 1)) + "): check the error column";
    if (given < noise / 1000.0) return "every error is below a thousandth of the noise the flux shows" + figures;
    if (given > noise * 1000.0) return "every error is above a thousand times the noise the flux shows" + figures;
    return few;
}

// Flux floor: code 1.
int flux_floor(modvariabletype& s, int n) {
    for (int i = 1; i <= n; ++i) {
        if (s.grfluxes(i) <= 0.001) {
            s.grmasked(i) = 1.0;
            s.grerrors(i) = 0.0;
            s.grfluxes(i) = 0.0;
        }
    }
    const int count_a = count_code(s, n, 1.0);
    if (s.verbose5 == 1) echo_kv("count_a", ff::tI(count_a, 5));
    return count_a;
}

// Flags of the observed spectrum: code 2. A stretch of flagged samples
// masks the grid from its first sample up to the first unflagged sample
// after it (the last sample when the stretch ends at it or next to it).
int observed_flags(modvariabletype& s, int n) {
    CleanAClear(s.grmasked.span());
    const int n_obs = std::max(0, std::min({s.n_lambda, s.g_lambda.size(), s.g_masked.size()}));
    const Span1<const double> lam = Span1<const double>(s.grlambda).head(static_cast<std::size_t>(n));
    int j = 1;
    while (j <= n_obs) {
        if (s.g_masked(j) != 0.0) {
            const int first = j;
            while (s.g_masked(j) != 0.0 && j < n_obs) ++j;
            const int last = j == n_obs - 1 ? n_obs : j;
            const grid::Range covered = grid::closed(lam, s.g_lambda(first), s.g_lambda(last));
            for (int i = covered.lo; i <= covered.hi; ++i) {
                s.grmasked(i) = 2.0;
                s.grerrors(i) = 0.0;
            }
        }
        ++j;
    }
    return count_code(s, n, 2.0);
}

// Errors far from the smoothed errors: code 3.
int smoothed_error_outliers(modvariabletype& s, int n) {
    bool any = false;
    for (int i = 1; i <= n; ++i) any = any || s.g1errors(i) > 0.0;
    if (any) {
        for (int i = 1; i <= n; ++i) {
            if (s.grmasked(i) == 0.0 && s.grerrors(i) <= s.g1errors(i) / 100.0) {
                s.grmasked(i) = 3.0;
                s.grerrors(i) = 0.0;
            }
        }
        for (int i = 1; i <= n; ++i) {
            if (s.grmasked(i) == 0.0 && s.grerrors(i) >= 100.0 * s.g1errors(i)) {
                s.grmasked(i) = 3.0;
                s.grerrors(i) = 0.0;
            }
        }
    }
    return count_code(s, n, 3.0);
}

// Marks with `code`, zero flux and error, the pixels whose code is one of
// `from` and whose wavelength is at or below `below` or (in a second pass)
// at or above `above`.
void mark_ends(modvariabletype& s, int n, double code, std::initializer_list<double> from, double below,
               double above) {
    auto may = [&](int i) { return std::find(from.begin(), from.end(), s.grmasked(i)) != from.end(); };
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 1; i <= n; ++i) {
            const bool inside = pass == 0 ? s.grlambda(i) <= below : s.grlambda(i) >= above;
            if (inside && may(i)) {
                s.grmasked(i) = code;
                s.grfluxes(i) = 0.0;
                s.grerrors(i) = 0.0;
            }
        }
    }
}

// Ends of the range with flux: code 4.
int flux_ends(modvariabletype& s, int n) {
    grid::positive_range(s.grlambda, s.grfluxes, n, s.lamb_min, s.lamb_max);
    mark_ends(s, n, 4.0, {0.0}, s.lamb_min + 10.0, s.lamb_max - 10.0);
    if (s.verbose5 == 1) {
        echo_kv("lamb_min", ff::tF(s.lamb_min, 25, 5));
        echo_kv("lamb_max", ff::tF(s.lamb_max, 25, 5));
    }
    return count_code(s, n, 4.0);
}

// The velocity cushion at the grid ends: code 6 (also over code 4).
int velocity_cushion(modvariabletype& s, int n) {
    if (n < 1) return count_code(s, n, 6.0);
    const auto lam = Span1<const double>(s.grlambda).head(static_cast<std::size_t>(n));
    s.lamb_min = *std::min_element(lam.begin(), lam.end());
    s.lamb_max = *std::max_element(lam.begin(), lam.end());
    const double a = 2.0 * s.paramupp(4) / 299792.458;
    s.dcushion = std::max(std::fabs((1.0 + a) * s.lamb_min - s.grlambda(1)),
                          std::fabs((1.0 - a) * s.lamb_max - s.grlambda(n)));
    mark_ends(s, n, 6.0, {0.0, 4.0}, s.lamb_min + s.dcushion, s.lamb_max - s.dcushion);
    return count_code(s, n, 6.0);
}

// Usable errors: above 0 on a pixel of code 0.
int usable_errors(const modvariabletype& s, int n) {
    int count = 0;
    for (int i = 1; i <= n; ++i)
        if (s.grerrors(i) > 0.0 && s.grmasked(i) == 0.0) ++count;
    return count;
}

// Errors far from their mean: code 7, and the survival of the errors.
int mean_error_outliers(modvariabletype& s, int n) {
    s.npterror = usable_errors(s, n);
    if (s.npterror < 50) {
        const std::string why = why_few_errors(s, n);
        spectrum_log(s, {msg38("[MaskSpectro] Less than 50 error pts"), "... npterror: " + ff::tI(s.npterror, 15),
                         "... " + why});
        drop_reason(why);
        s.iskeepon = 0;
        return count_code(s, n, 7.0);
    }
    double sum = 0.0;
    for (int i = 1; i <= n; ++i)
        if (s.grerrors(i) > 0.0 && s.grmasked(i) == 0.0) sum += s.grerrors(i);
    s.errormed = sum / s.npterror;
    for (int i = 1; i <= n; ++i) {
        if (s.grmasked(i) == 0.0 && s.grerrors(i) <= s.errormed / 50.0) {
            s.grmasked(i) = 7.0;
            s.grerrors(i) = 0.0;
        }
    }
    for (int i = 1; i <= n; ++i) {
        if (s.grmasked(i) == 0.0 && s.grerrors(i) >= 50.0 * s.errormed) {
            s.grmasked(i) = 7.0;
            s.grerrors(i) = 0.0;
        }
    }
    s.npterror = usable_errors(s, n);

    int positive = 0;
    for (int i = 1; i <= n; ++i)
        if (s.grfluxes(i) > 0.0) ++positive;
    // Fewer survivors than 40 % of the pixels with flux, counted exactly.
    if (2LL * positive > 5LL * s.npterror) {
        const std::string survived = "... Less than 40% of the pts survived@";
        const std::string use_own = "... Use stats from VESK @@@@@@@@@@@@@@";
        problem_terminal(Banner::FIT, {survived, use_own, "... Changed furnished error to inside@"});
        // The question marks and the parenthesis are kept apart: together
        // they would read as a trigraph.
        spectrum_log(s, {trim(s.fcomment) + " Error in \"error\" spectrum (?????????" ")", survived, use_own});
        for (int i = 1; i <= n; ++i) {
            if (s.grmasked(i) == 7.0) s.grmasked(i) = 0.0;
            s.grerrors(i) = s.g1errors(i);
        }
    }
    return count_code(s, n, 7.0);
}

}  // namespace

void MaskSpectro(int MaskFlag, modvariabletype& s) {
    int count_a = 0;
    CleanIClear(count_a);
    const bool echo = s.verbose5 == 1;
    if (echo) {
        say_blank();
        echo_tag("[MaskSpectro]");
        echo_kv("MaskFlag", ff::tI(MaskFlag, 5));
    }

    if (s.iskeepon == 1) {
        const int n = grid_size(s);
        bool checked = true;  // the step ends with the count check
        switch (MaskFlag) {
            case 0:
                count_a = flux_floor(s, n);
                checked = false;
                break;
            case 2:
                checked = false;
                if (s.ismaskon == 1) count_a = observed_flags(s, n);
                break;
            case 3:
                checked = s.iserroon == 1;
                if (checked) count_a = smoothed_error_outliers(s, n);
                break;
            case 4:
                count_a = flux_ends(s, n);
                break;
            case 5:
                mask_emission_peaks(s);
                count_a = count_code(s, n, 5.0);
                break;
            case 6:
                count_a = velocity_cushion(s, n);
                break;
            case 7:
                count_a = mean_error_outliers(s, n);
                break;
            case 55:
                mask_emission_lines(s, s.verbose5);
                count_a = count_code(s, n, 5.0);
                break;
            case 66:
                mask_fitted_lines(s);
                count_a = count_code(s, n, 5.0);
                break;
            default:
                checked = false;
                break;
        }
        if (checked) count_check(s, MaskFlag, count_a);
    }

    if (echo) {
        say4("... # of points Masked: " + ff::tI(count_a, 5));
        echo_tag("[MaskSpectro]");
    }
}

}  // namespace vesk
