#pragma once
// The stages of OpenVESKstatistics and the helpers they share. Each stage
// works on the state it is given, in the order of statistics.cpp, on the
// results of the stages before it.

#include <cmath>
#include <vector>

#include "common/array1.h"
#include "common/constants.h"
#include "common/run_state.h"
#include "stats/statistics.h"

namespace vesk::stats {

inline constexpr double kLogLsun = 33.582744965691276;  // log10 3.826e33 erg/s
inline constexpr double kLogPhot = 6.417255034308723;   // -log10 3.826e-7
inline constexpr double kLsun7 = 3.826e-7;              // line energy scale of the photon rates
inline constexpr double kZsun = 0.02;                   // solar metallicity
inline constexpr double kPostAgbAge = 1.0e9;    // years: at least this old counts as post-AGB, younger as < 1 Gyr
inline constexpr double kAgeLimit5Gyr = 5.0e9;  // years: age limit of the < 5 Gyr figures
inline constexpr int kBroadeningPoints = 301;   // points of the Gaussian kernels of the broadening

// One solution's parameter vector as a contiguous one-based copy, padded
// with zeros up to the last slot the statistics read, so that a row of
// popx_now shorter than that (the fit stores numparam slots) reads 0 there.
class Solution {
public:
    Solution(const modvariabletype& s, int row);  // row i of popx_now (zeros beyond its rows); row 0: exploded
    // Slot k; 0 outside the vector (a degenerate layout never reads past it).
    double operator()(int k) const {
        return k >= 1 && static_cast<std::size_t>(k) <= p_.size() ? p_[static_cast<std::size_t>(k - 1)] : 0.0;
    }
    Span1<const double> view() const { return Span1<const double>(p_.data(), p_.size()); }
    bool operator==(const Solution&) const = default;

private:
    std::vector<double> p_;
};

// Entry k of a table that may not be filled in this run (the nebular line
// set and its extinction values exist only where the nebular continuum is
// made); 0 when absent.
inline double entry(const Vec1<double>& v, int k) { return k >= 1 && k <= v.size() ? v(k) : 0.0; }

// Slots of the layout: k0 = num_base + isnebcpl (extinctions at k0+2, k0+3,
// kinematics k0+4..k0+7, filling factor k0+8); kneb = num_base - isnebcpl
// (the nebular-continuum element).
inline int k0_of(const modvariabletype& s) { return s.num_base + s.isnebcpl; }
inline int kneb_of(const modvariabletype& s) { return s.num_base - s.isnebcpl; }
inline int stellar_count(const modvariabletype& s) { return s.stellar_count > 0 ? s.stellar_count : 0; }

// Average and deviation of the values v(i), i = 1..n, that take(i) accepts:
// a = sum / m, deviation = sqrt(|sum (v - a)^2 / m|), m the number accepted
// (never m - 1). The sum is taken about the first accepted value, which is
// the same average and makes it exact for equal values (deviation 0).
struct AveDev {
    double ave = 0.0, dev = 0.0;
    int count = 0;
};
template <class Value, class Take>
AveDev ave_dev(int n, Value v, Take take) {
    AveDev r;
    double first = 0.0, sum = 0.0;
    for (int i = 1; i <= n; ++i)
        if (take(i)) {
            if (r.count == 0) first = v(i);
            sum += v(i) - first;
            ++r.count;
        }
    if (r.count == 0) return r;
    r.ave = first + sum / static_cast<double>(r.count);
    double sq = 0.0;
    for (int i = 1; i <= n; ++i)
        if (take(i)) sq += (v(i) - r.ave) * (v(i) - r.ave);
    r.dev = std::sqrt(std::fabs(sq / static_cast<double>(r.count)));
    return r;
}
// Over the entries of a that are not the marker; both the marker when none is.
void ave_dev_valid(const Vec1<double>& a, int n, double marker, double& ave, double& dev);
// Over every entry.
void ave_dev_all(const Vec1<double>& a, int n, double& ave, double& dev);

// log10(x) + add when x > 0, else the marker.
inline double log_or(double x, double add, double marker) { return x > 0.0 ? std::log10(x) + add : marker; }
// a / b when b > 0, else the marker.
inline double ratio_or(double a, double b, double marker) { return b > 0.0 ? a / b : marker; }

// Ionising photon rates of solution p (linear, in the units of the base's
// photon numbers per unit of normalised flux): hydrogen, neutral and
// ionised helium, hydrogen from the post-AGB elements (age >= kPostAgbAge);
// attenuated like the stellar light at lbd_norm (A_V av) and, with leakage
// on, multiplied by the filling factor fill.
struct PhotonRates {
    double qh = 0.0, qhe1 = 0.0, qhe2 = 0.0, qhp = 0.0;
};
PhotonRates photon_rates(const modvariabletype& s, const Solution& p, double av, double fill);

// Over the stellar elements younger than limit: the sum of the weights of
// p, and the sum of weight * qhc_base / fluxnorm.
struct YoungLight {
    double weight = 0.0, photons = 0.0;
};
YoungLight young_light(const modvariabletype& s, const Solution& p, double limit);

// The nebular element's strength as the model uses it, per unit of the
// solution's scale |p(1)|. With self_con 0 it is the element's own slot;
// otherwise the model takes it from the stellar photons and never reads the
// slot, which the optimiser leaves wherever its bounds (0 to 1e8) allow: a
// figure made from that slot would follow no fit. nebular_photons is the
// sum the model uses then, sum over the stellar elements of
// weight * qhc_base / fluxnorm.
double nebular_photons(const modvariabletype& s, const Solution& p);
double nebular_weight(const modvariabletype& s, const Solution& p);

// A linear photon rate to log10 photons per second (galscorr the corrected
// normalisation flux of the solution); -1.0e7 when it cannot be formed.
inline double log_photon_rate(const modvariabletype& s, double rate) {
    return rate > 0.0 && s.corrected_normalisation > 0.0 ? std::log10(rate) + std::log10(s.corrected_normalisation) +
                                                               std::log10(s.fluxunit) + kLogPhot + s.log4pid2
                                                         : kStatsNoLogLum;
}

// Flux at a line centre and side-window continuum of Balmer line k (1..4)
// on spectrum flux: from the three fitted blocks of its line when the line
// fit found it, else at the nebular wavelength shifted by v_neb when that
// lies strictly inside the grid. Leaves the work values lcentral, lambda_c,
// bilambda .. rflambda, cauxilia in s; ccentral and cobserve receive the
// results, 0 when nothing is measured and -999 when a measurement failed.
void measure_balmer(modvariabletype& s, Span1<const double> flux, int k, double v_neb);

// ---- Stages -----------------------------------------------------------------------------
void solution_spectra(modvariabletype& s);  // extinctions, kinematics and spectra of the solutions and the best
void log_base_ages(modvariabletype& s);     // log_ages and ageb_min
void allocate_figures(modvariabletype& s);  // the per-solution and best-solution arrays
void solution_figures(modvariabletype& s);  // per solution: masses, ages, photons, lines, ratios, luminosities
void best_balmer(modvariabletype& s);       // best solution's photons and Balmer lines, line averages
void halpha_budget(modvariabletype& s);     // Hα budget, luminosities, log photon rates
void masses_ages(modvariabletype& s);       // masses, ages and metallicities
void histories(modvariabletype& s);         // star-formation histories, smoothing, mass assembly
void fit_quality(modvariabletype& s);       // kinematic and extinction summaries, chi-square, deviations

}  // namespace vesk::stats
