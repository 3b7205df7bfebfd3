#include "run/prepare_spectrum.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/run_end.h"
#include "common/run_state.h"
#include "common/text.h"
#include "nebular/extinction_select.h"
#include "numeric/clearing.h"
#include "numeric/cosmology.h"
#include "numeric/rebinning.h"
#include "numeric/timers.h"
#include "prep/continuum.h"
#include "prep/det_redshift.h"
#include "prep/mask_spectro.h"
#include "prep/normalise.h"
#include "prep/uniform_err.h"
#include "run/spectrum_outcome.h"
#include "run/step_m_fits.h"

namespace vesk {

namespace {

// The first n entries of a one-based array.
Span1<const double> first(const Vec1<double>& a, int n) {
    return Span1<const double>(a).head(static_cast<std::size_t>(std::clamp(n, 0, a.size())));
}

std::string tag() { return trim(mv.fcomment); }

// A step that drops the spectrum without a message of its own on the
// terminal leaves one block in the spectrum's log.
void log_dropped(const std::vector<std::string>& lines) {
    log_problem(mv.arq_logs, Banner::FIT, lines);
    mv.iskeepon = 0;
}

void reject_sampling() {
    say4("... Error in spectrum - Aborting");
    say4("... arq_obs: " + trim(mv.arq_gals));
    drop_reason("its wavelengths do not increase, or are too finely spaced for a uniform copy");
    mv.iskeepon = 0;
}

// The time since redshift 100 at the redshift found, and the end of the run.
[[noreturn]] void cosmology_mode() {
    mv.omega_m0 = 0.3;
    mv.omega_l0 = 0.7;
    mv.omega_k0 = 0.0;
    mv.aceleraq = mv.omega_m0 / 2.0 - mv.omega_l0;
    mv.n_type_c = 1;
    mv.red_form = 100.0;
    mv.h0_const = 70.0;
    mv.agesspcosmocut = AgeOfGalaxy(mv.z_output, mv.red_form, mv.h0_const, mv.omega_m0, mv.omega_l0, mv.omega_k0,
                                    mv.aceleraq, mv.n_type_c, mv.prolixon);
    say(ff::listed({mv.agesspcosmocut, mv.agesspcosmocut / 1000000000.0, mv.z_output}));
    // Nothing was made for the spectrum: its placeholder goes, so that a
    // later run treats it.
    spectrum_abandoned();
    end_run(kExitOk);
}

// Normalised fluxes at or below this are negligible: masked, never data.
constexpr double kNegligibleFlux = 0.001;

// Whether the fluxes on the model grid that hold data (above 0) are all
// the same, to rounding: such a spectrum shows no noise and no feature.
bool constant_flux() {
    double lo = 0.0, hi = 0.0;
    bool any = false;
    // The pixels at the ends of a stretch with data are only partly
    // covered by it: left out.
    for (int i = 2; i < std::min(mv.nglambda, mv.grfluxes.size()); ++i) {
        const double f = mv.grfluxes(i);
        if (!(f > 0.0 && mv.grfluxes(i - 1) > 0.0 && mv.grfluxes(i + 1) > 0.0)) continue;
        lo = any ? std::min(lo, f) : f;
        hi = any ? std::max(hi, f) : f;
        any = true;
    }
    return any && hi - lo <= 1e-9 * hi;
}

// Why the masking before the line fit found no usable error, in words a
// user can act on.
std::string why_no_error_left() {
    if (mv.countflu == 0) return "no flux is above a thousandth of the normalisation flux";
    if (constant_flux()) return "the flux is constant";
    // A level of noise this low (an error below 1e-7 of the flux) is below
    // the floor under which errors are unusable.
    if (mv.iserroon == 1 && mv.signal_n >= 1e7)
        return "no noise can be measured from the flux (S/N " + trim(ff::tES(mv.signal_n, 15, 2)) +
               " in the normalisation window): a flux without noise, or one sampled far more coarsely than the "
               "model grid";
    return "no usable error is left on the model grid (" + std::to_string(mv.counterr) + " errors for " +
           std::to_string(mv.countall) + " usable points)";
}

// Divides the first n values of the array by d.
void divide(Vec1<double>& a, int n, double d) {
    for (int i = 1; i <= n; ++i) a(i) /= d;
}

}  // namespace

bool uniform_errors(const std::vector<bool>& flagged) {
    const int n = mv.nglambda;
    Vec1<double> gauxilia(static_cast<std::size_t>(n), 0.0), guerrors(gauxilia);
    // A flux the negligible-flux step masks right after sets no noise level:
    // a stretch without data holds, once rebinned, rounding residues of
    // about 1e-14, and a level measured on them makes every error "far" from it.
    for (int i = 1; i <= n; ++i)
        gauxilia(i) =
            mv.grfluxes(i) > kNegligibleFlux && mv.grerrors(i) > 0.0 && mv.grmasked(i) == 0.0 ? 100.0 : -100.0;
    // The window is measured on copies: the shared one is not widened here.
    double llow = mv.llownorm, lupp = mv.luppnorm;
    Uniform_Err(mv.grlambda, mv.grfluxes, gauxilia, guerrors, llow, lupp, mv.signal_n, n, mv.iskeepon, mv.verbose2);
    if (mv.iskeepon != 1) {
        // Fewer than two usable fluxes, or no scatter among them: the level
        // says nothing of its failure, the spectrum's log does.
        log_dropped({msg38(tag() + " No uniform error level ")});
        drop_reason(constant_flux() ? "the flux is constant"
                                    : "no noise level can be measured from the flux (fewer than two usable points)");
        return false;
    }
    for (int i = 1; i <= n; ++i) gauxilia(i) = mv.grerrors(i) / guerrors(i);
    if (mv.verbose2 == 1) {
        double sum = 0.0;
        int count = 0;
        for (int i = 1; i <= n; ++i) {
            if (mv.grerrors(i) > 0.0) {
                sum += mv.grerrors(i);
                ++count;
            }
        }
        say4("... Frac Err: " + ff::F(sum / count / guerrors(1), 25, 5));
    }
    auto replace = [&](auto far) {
        for (int i = 1; i <= n; ++i) {
            const auto k = static_cast<std::size_t>(i);
            if (far(gauxilia(i)) && !(k < flagged.size() && flagged[k])) {
                mv.grerrors(i) = guerrors(i);
                mv.grmasked(i) = 10.0;
            }
        }
    };
    replace([](double r) { return r < 0.001; });
    replace([](double r) { return r > 1000.0; });
    return true;
}

namespace {

// Every pixel of flux at or below 0.001: flux, errors and smoothed errors 0, code 1.
void negligible_flux() {
    for (int i = 1; i <= mv.nglambda; ++i) {
        if (mv.grfluxes(i) <= kNegligibleFlux) {
            mv.grfluxes(i) = mv.grerrors(i) = mv.g1errors(i) = 0.0;
            mv.grmasked(i) = 1.0;
        }
    }
}

// A spectrum wholly outside the synthesis range (wavelengths in nm, say, or
// a -s range that misses it) fails in the normalisation, whose message does
// not say why: the two ranges are said beside it. False when it lies within.
bool say_if_outside(double lo, double hi) {
    if (hi > mv.olsynini && lo < mv.olsynfin) return false;
    auto a = [](double v) { return ff::tF(v, 15, 2); };
    problem(Banner::FIT,
            {msg38(tag() + " \u03bb outside the -s range "),
             "... spectrum (rest frame): " + a(lo) + " -- " + a(hi) + " \u00c5",
             "... model range (-s): " + a(mv.olsynini) + " -- " + a(mv.olsynfin) + " \u00c5"},
            mv.arq_logs, true);
    drop_reason("the spectrum (" + trim(a(lo)) + " -- " + trim(a(hi)) + " \u00c5 at rest) lies outside the -s range (" +
                trim(a(mv.olsynini)) + " -- " + trim(a(mv.olsynfin)) + " \u00c5)");
    return true;
}

void model_grid_spectrum() {
    const int n = mv.n_lambda, ng = mv.nglambda;
    const bool points = n >= 1 && n <= mv.g_lambda.size();
    const double lambda_first = points ? mv.g_lambda(1) : 0.0, lambda_last = points ? mv.g_lambda(n) : 0.0;
    ReBin1_Spec(first(mv.g_lambda, n), first(mv.g_fluxes, n), mv.grlambda, mv.grfluxes, mv.per_bins, mv.slow_int,
                mv.arq_logs, mv.iskeepon, mv.verbose2);
    if (mv.iskeepon != 1) return;

    // Observed errors: the furnished ones, cleaned, or none.
    int left = clip_observed_errors(mv.g_errors, n, mv.npterror, mv.aveerror);
    if (mv.npterror == 0) {
        mv.iserroon = 0;
    } else if (left == 0) {
        mv.iserroon = 0;
        log_dropped({msg38(tag() + " All errors clipped ")});
        // Only errors above the fixed ceiling can all go: none lies below a
        // twentieth of their mean.
        drop_reason("every error is above 100000 in the file's units, where errors are discarded: write the "
                    "spectrum in a larger unit (fluxes and errors divided alike) and give that unit with -u");
        return;
    } else {
        ReBin1_Spec(first(mv.g_lambda, n), first(mv.g_errors, n), mv.grlambda, mv.grerrors, mv.per_bins,
                    mv.slow_int, mv.arq_logs, mv.iskeepon, mv.verbose2);
        if (mv.iskeepon != 1) return;
        mv.goerrors = mv.grerrors;
    }

    // The user's flags: their pixels lose their code with the next clearing
    // but never enter the fit, so they are remembered here.
    MaskSpectro(2);
    std::vector<bool> flagged(static_cast<std::size_t>(ng) + 1, false);
    for (int i = 1; i <= ng; ++i) flagged[static_cast<std::size_t>(i)] = mv.grmasked(i) == 2.0;
    release_observed();
    CleanAClear(mv.grmasked);
    if (mv.iskeepon != 1) return;

    Continuum_G(mv.grlambda, mv.grfluxes, mv.grmasked, mv.grsmooth, mv.g1errors, mv.grweight, mv.resolved, ng,
                mv.n_chunks, mv.emission, mv.iskeepon, mv.verbose2);
    if (mv.iserroon == 0) {
        for (int i = 1; i <= ng; ++i) mv.grerrors(i) = flagged[static_cast<std::size_t>(i)] ? 0.0 : mv.g1errors(i);
        mv.goerrors = mv.grerrors;
    }
    for (int i = 1; i <= ng; ++i) {
        if (mv.grlambda(i) <= mv.olmodini || mv.grlambda(i) >= mv.olmodfin)
            mv.grsmooth(i) = mv.grerrors(i) = mv.goerrors(i) = 0.0;
    }

    NormaliSpec(mv.verbose5);
    if (mv.iskeepon != 1) {
        // The normalisation tells its failure on the terminal only; a run
        // over a list is read in its logs, so the reason goes there too.
        if (!(points && say_if_outside(lambda_first, lambda_last)) && !(mv.galsnorm > 0.0))
            normalisation_flux_usable();
        return;
    }
    if (!normalisation_flux_usable()) return;
    CleanAClear(mv.grmasked);
    for (Vec1<double>* a : {&mv.grfluxes, &mv.grerrors, &mv.goerrors, &mv.g1errors, &mv.grsmooth})
        divide(*a, ng, mv.galsnorm);

    if (mv.iserroon == 1 && !uniform_errors(flagged)) return;
    negligible_flux();
}

}  // namespace

void measure_redshift(RedshiftSearch* detail) {
    RedshiftSearch mine;
    if (detail == nullptr) detail = &mine;
    mv.near_pts = 1;
    mv.type_red = 1;
    mv.ni_gauss = 61;
    mv.slow_int = 1;
    mv.deltalbd = mv.resolved;
    mv.arq_lixo = mv.red_plot == 1 ? product_name(".redshift") : "NONE";
    mv.per_bins = 1;
    mv.n_points = mv.nglambda;

    const int n = mv.n_lambda;
    const UniformGrid g = uniform_grid(mv.g_lambda, n);
    // Flagged points bridged, then the hot pixels no flag marks taken out,
    // on the spectrum's own sampling (a uniform copy would spread them).
    Vec1<double> fluxes;
    const int hot = clean_hot_pixels(bridged_fluxes(mv.g_lambda, mv.g_fluxes, mv.g_masked, n), n, fluxes);
    double delta__v = mv.delta__v;  // a step the search writes back holds for this spectrum only
    int emission = 0;
    if (g.uniform) {
        DetRedshift(first(mv.g_lambda, n), first(fluxes, n), mv.z_output, mv.z_errors, mv.vel_zmin,
                    mv.vel_zmax, delta__v, mv.deltalbd, n, mv.near_pts, mv.ni_gauss, mv.slow_int, mv.type_red,
                    emission, mv.arq_logs, mv.arq_lixo, mv.iskeepon, mv.verbose2, detail);
    } else {
        if (!g.usable) {
            reject_sampling();
            return;
        }
        mv.deltared = g.deltared;
        mv.lamb_min = g.lamb_min;
        mv.lamb_max = g.lamb_max;
        mv.n_points = g.n_points;
        Vec1<double> gauxilia(static_cast<std::size_t>(mv.n_points), 0.0), gnewflux(gauxilia);
        for (int i = 1; i <= mv.n_points; ++i) gauxilia(i) = mv.lamb_min + (i - 1) * mv.deltared;
        ReBin1_Spec(first(mv.g_lambda, n), first(fluxes, n), gauxilia, gnewflux, mv.per_bins, mv.slow_int,
                    mv.arq_logs, mv.iskeepon, mv.verbose5);
        // Nothing to search in when the copy could not be made.
        if (mv.iskeepon != 1) return;
        DetRedshift(gauxilia, gnewflux, mv.z_output, mv.z_errors, mv.vel_zmin, mv.vel_zmax, delta__v, mv.deltalbd,
                    mv.n_points, mv.near_pts, mv.ni_gauss, mv.slow_int, mv.type_red, emission, mv.arq_logs,
                    mv.arq_lixo, mv.iskeepon, mv.verbose2, detail);
    }
    mv.emission = std::max(emission, 0);
    detail->hot_pixels = hot;
    // The search said why in the spectrum's log; the run log names the file.
    if (!detail->page_not_written.empty()) product_not_written(detail->page_not_written);
    // A redshift the search could not decide is used, but never silently.
    if (mv.iskeepon == 1 && detail->uncertain) {
        auto f1 = [](double v) { return ff::tF(v, 15, 1); };
        const std::string line = "redshift uncertain: " + trim(mv.arq_gals) + " " + f1(detail->cz_best) + " " +
                                 f1(detail->s_best) + " " + f1(detail->cz_second) + " " + f1(detail->s_second);
        say4(line);
        log_block(mv.arq_logs, {line});
        log_block(mv.arqglogs, {line});
    }
}

Vec1<double> bridged_fluxes(const Vec1<double>& lambda, const Vec1<double>& fluxes, const Vec1<double>& flags,
                            int n) {
    n = std::clamp(n, 0, std::min(lambda.size(), fluxes.size()));
    Vec1<double> out(std::vector<double>(fluxes.begin(), fluxes.begin() + n));
    auto usable = [&](int i) { return i > flags.size() || flags(i) == 0.0; };
    int last = 0;  // the latest point of flag 0 so far
    for (int i = 1; i <= n; ++i) {
        if (!usable(i)) continue;
        if (last == 0) {
            for (int k = 1; k < i; ++k) out(k) = fluxes(i);
        } else {
            const double span = lambda(i) - lambda(last), rise = fluxes(i) - fluxes(last);
            for (int k = last + 1; k < i; ++k) out(k) = fluxes(last) + rise * ((lambda(k) - lambda(last)) / span);
        }
        last = i;
    }
    if (last == 0) return out;
    for (int k = last + 1; k <= n; ++k) out(k) = fluxes(last);
    return out;
}

bool normalisation_flux_usable() {
    if (mv.galsnorm > 0.0) return true;
    problem(Banner::FIT, {msg38(tag() + " Error in galsnorm "), "... galsnorm: " + ff::tF(mv.galsnorm, 15, 5)},
            mv.arq_logs, true);
    drop_reason("the flux at the normalisation wavelength (" + trim(ff::tF(mv.lbd_norm, 15, 1)) +
                " \u00c5 at rest) is not positive: " + trim(ff::tF(mv.galsnorm, 15, 5)));
    mv.iskeepon = 0;
    return false;
}

UniformGrid uniform_grid(const Vec1<double>& lambda, int n) {
    UniformGrid g;
    n = std::min(n, lambda.size());
    if (n < 2) {
        g.uniform = true;
        return g;
    }
    const double step1 = lambda(2) - lambda(1);
    double smallest = step1;
    g.uniform = true;
    for (int i = 2; i <= n; ++i) {
        const double step = lambda(i) - lambda(i - 1);
        if (step != step1) g.uniform = false;
        smallest = std::min(smallest, step);
    }
    if (g.uniform) return g;
    g.deltared = smallest;
    g.lamb_min = std::ceil(lambda(1)) - 1.0;
    g.lamb_max = std::ceil(lambda(n));
    const double range = g.lamb_max - g.lamb_min;
    double count = range / g.deltared;
    // A step far finer than the rest of the sampling (a point a hundredth of
    // an Ångström from its neighbour, where two arms or exposures overlap)
    // would ask for a copy of half a million points or more. The copy then
    // takes the finest step its bound allows, a few hundredths of an
    // Ångström over an optical range, still far finer than any feature the
    // search resolves.
    if (g.deltared > 0.0 && std::isfinite(range) && !(count + 1.0 <= kMaxUniformPoints)) {
        g.deltared = range / (kMaxUniformPoints - 1);
        // The quotient may round a hair above the bound.
        count = std::min(range / g.deltared, kMaxUniformPoints - 1.0);
    }
    g.usable = g.deltared > 0.0 && std::isfinite(count) && count + 1.0 <= kMaxUniformPoints;
    if (g.usable) g.n_points = static_cast<int>(count) + 1;
    return g;
}

int clip_observed_errors(Vec1<double>& errors, int n, int& npterror, double& aveerror) {
    n = std::min(n, errors.size());
    double sum = 0.0;
    npterror = 0;
    for (int i = 1; i <= n; ++i) {
        if (errors(i) > 0.0) {
            sum += errors(i);
            ++npterror;
        }
    }
    if (npterror == 0) return 0;
    aveerror = sum / npterror;
    int left = 0;
    for (int i = 1; i <= n; ++i) {
        if (errors(i) < aveerror / 20.0 || errors(i) > 100000.0) errors(i) = 0.0;
        if (errors(i) > 0.0) ++left;
    }
    return left;
}

void redshift_and_model_grid() {
    if (mv.iskeepon != 1) return;
    measure_redshift();
    if (mv.iskeepon != 1) return;
    // A redshift at or below -1 has no rest frame (a search range reaching -c).
    if (!(mv.z_output > -1.0)) {
        problem(Banner::FIT, {msg38(tag() + " z_output <= -1 "), "... z_output: " + ff::tE(mv.z_output, 25, 5)},
                mv.arq_logs, true);
        drop_reason("the redshift found is at or below -1: narrow the -z range");
        mv.iskeepon = 0;
        return;
    }
    for (int i = 1; i <= mv.n_lambda; ++i) mv.g_lambda(i) /= 1.0 + mv.z_output;
    if (mv.cosmo_on == 1) cosmology_mode();
    model_grid_spectrum();
}

void release_observed() {
    mv.g_lambda.clear();
    mv.g_fluxes.clear();
    mv.g_errors.clear();
    mv.g_masked.clear();
}

void final_masking() {
    SystemClock(mv.strltr_d, mv.endltr_d, mv.rteltr_d, mv.prolixof);
    if (mv.iskeepon != 1) return;
    const int ng = mv.nglambda;
    negligible_flux();
    for (int i = 1; i <= ng; ++i) {
        if (mv.grsmooth(i) <= 0.001 || mv.grerrors(i) <= 1e-8) {
            mv.grerrors(i) = mv.g1errors(i) = 0.0;
            mv.grmasked(i) = 1.0;
        }
    }
    mv.counterr = mv.countflu = mv.countall = 0;
    for (int i = 1; i <= ng; ++i) {
        if (mv.grerrors(i) > 0.0) ++mv.counterr;
        if (mv.grfluxes(i) > 0.0) ++mv.countflu;
        if (mv.grmasked(i) == 0.0 || mv.grmasked(i) == 10.0) ++mv.countall;
    }
    if (mv.verbose1 == 1) {
        say4("... countall:" + std::to_string(mv.countall));
        say4("... counterr:" + std::to_string(mv.counterr));
        say4("... countflu:" + std::to_string(mv.countflu));
        say4("    ┌-┐(◣_◢)┌-┐");
    }
    if (mv.counterr != mv.countall || mv.counterr < 1) {
        const std::string why = why_no_error_left();
        log_dropped({msg38(tag() + " Error counts differ "), "... counterr: " + std::to_string(mv.counterr),
                     "... countall: " + std::to_string(mv.countall), "... " + why});
        drop_reason(why);
        return;
    }
    mv.gomasked = mv.grmasked;
    for (int code : {7, 3, 4, 55, 6}) {
        MaskSpectro(code);
        if (mv.iskeepon != 1) return;
    }
}

void reddening_law() {
    SystemClock(mv.strltr_i, mv.endltr_i, mv.rteltr_i, mv.prolixof);
    if (mv.iskeepon != 1) return;
    EvalRedTerm(mv.grlambda, mv.red_term, mv.lbd_norm, mv.qlbdnorm, mv.r_lawopt, mv.arqglogs, mv.iskeepon,
                mv.verbose2);
    if (mv.iskeepon != 1) return;
    SystemClock(mv.strltr_i, mv.endltr_i, mv.rteltr_i, mv.prolixon);
    say4("i) Processing reddening law");
}

}  // namespace vesk
