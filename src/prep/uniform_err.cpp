/*
 * Gives the first n points of a spectrum one common error, taken from the scatter of the fluxes in
 * a wavelength window. stats4sn gathers the usable fluxes into one list, and avevar and medvar
 * both measure that list through scatter. Uniform_Err calls stats4sn once, or again with a wider
 * window when the first sigma is not positive, then fills the errors and the S/N.
 */
#include "prep/uniform_err.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "numeric/clearing.h"
#include "numeric/vector_stats.h"

namespace vesk {

namespace {

// Sample scatter of the m values about the centre c.
double scatter(Span1<const double> x, int m, double c) {
    double sd = 0.0, sd2 = 0.0;
    for (int i = 1; i <= m; ++i) {
        const double d = x(i) - c;
        sd += d;
        sd2 += d * d;
    }
    // The second term takes out the offset of c. For 1, 2, 6 about the mean 3 the numerator is 14
    // - 0; about the median 2 it is 17 - 9 / 3, again 14, so both give sqrt(7). m = 1 would divide
    // by zero.
    return std::sqrt((sd2 - sd * sd / m) / (m - 1));
}

}  // namespace

void avevar(Span1<const double> x, int m, double& mean, double& sigma) {
    double sum = 0.0;
    for (int i = 1; i <= m; ++i) sum += x(i);
    mean = sum / m;
    sigma = scatter(x, m, mean);
}

void medvar(Span1<const double> x, int m, double& median, double& sigma_med) {
    Med1_Vector(x.span(), 0.0, median, m, 1, 0);
    sigma_med = scatter(x, m, median);
}

void stats4sn(int n, Span1<const double> o_lambda, Span1<const double> o_fluxes, Span1<const double> o_weight,
              double llow_win, double lupp_win, double& mean, double& median, double& sigma, double& sigma_med) {
    // A negative n, or one beyond the shortest array, is cut back so that the 1-based reads stay
    // in range.
    n = std::clamp(n, 0, std::min({o_lambda.size(), o_fluxes.size(), o_weight.size()}));
    std::vector<double> flux_aux;
    flux_aux.reserve(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i)
        if (llow_win <= o_lambda(i) && o_lambda(i) <= lupp_win && o_weight(i) > 0.0) flux_aux.push_back(o_fluxes(i));
    const int m = static_cast<int>(flux_aux.size());
    // Set before the early return, so that too few points show up as sigma 0, which Uniform_Err
    // tests for.
    mean = median = sigma = sigma_med = 0.0;
    if (m < 2) return;
    avevar(flux_aux, m, mean, sigma);
    medvar(flux_aux, m, median, sigma_med);
}

void Uniform_Err(Span1<const double> o_lambda, Span1<const double> o_fluxes, Span1<const double> o_weight,
                 Span1<double> o_errors, double& llow_win, double& lupp_win, double& sn, int n, int& iskeepon,
                 int verbose) {
    n = std::clamp(n, 0, std::min({o_lambda.size(), o_fluxes.size(), o_weight.size(), o_errors.size()}));
    if (verbose == 1) {
        say_blank();
        echo_tag("[Uniform_Err]");
    }
    double mean = 0.0, median = 0.0, sigma = 0.0, sigma_med = 0.0;
    stats4sn(n, o_lambda, o_fluxes, o_weight, llow_win, lupp_win, mean, median, sigma, sigma_med);
    // The first and last points bound the spectrum only when wavelengths ascend; n >= 1 guards
    // both reads.
    if (sigma <= 0.0 && n >= 1) {
        llow_win = o_lambda(1);
        lupp_win = o_lambda(n);
        stats4sn(n, o_lambda, o_fluxes, o_weight, llow_win, lupp_win, mean, median, sigma, sigma_med);
    }

    double sn_mod = 0.0;
    // Errors past point n keep their old values.
    const auto errors = o_errors.head(static_cast<std::size_t>(n));
    if (sigma > 0.0) {
        sn = mean / sigma;
        sn_mod = median / sigma_med;
        std::fill(errors.begin(), errors.end(), sigma);
    } else {
        CleanRClear(sn);
        CleanRClear(sn_mod);
        CleanAClear(errors.span());
        // iskeepon is written only here; on success the caller's value stands.
        iskeepon = 0;
    }

    if (verbose == 1) {
        auto f5 = [](double v) { return ff::tF(v, 25, 5); };
        say4("... Computed uniform error");
        say4("... llow_win: " + f5(llow_win));
        say4("... lupp_win: " + f5(lupp_win));
        say4("...      S/N: " + f5(sn));
        say4("...  S/N_mod: " + f5(sn_mod));
        say4("... O_errors: " + ff::tE(sigma, 25, 5));
        echo_tag("[Uniform_Err]");
    }
}

}  // namespace vesk
