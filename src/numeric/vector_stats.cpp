/*
 * Computes summary statistics of one-based vectors. StatsVector sorts copies of its three inputs
 * by wavelength, shifts out the points below the window, and marks the points to use twice,
 * without and with the mask. Both selections go through moments, which takes its median from
 * Med1_Vector; the masked one supplies the outputs and the other is only echoed. A selected flux
 * must exceed Sgreater, and the median relies on it, because unselected points are set to that
 * floor. Stats_Array and ave_abs_dev stand on their own.
 */
#include "numeric/vector_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/array1.h"
#include "common/fortran_format.h"
#include "common/messages.h"
#include "numeric/sorting.h"

namespace vesk {

namespace {

std::string e4(double v) { return ff::tE(v, 25, 4); }
std::string e8(double v) { return ff::tE(v, 25, 8); }

// mo2 is the sum of squared deviations from the mean, and mo1 the square of their plain sum over
// count. In exact arithmetic mo1 is 0; it takes out the rounding error left in the mean.
struct Moments {
    double ave = 0, med = 0, var = 0, sig = 0, mo1 = 0, mo2 = 0;
    int count = 0;
};

// Mean, median, variance and deviation of the fluxes of the selected
// positions among the first nkept; fewer than two give the floor in all.
Moments moments(const Vec1<double>& flux, const Vec1<char>& selected, int nkept, double floor) {
    Moments r;
    for (char s : selected) r.count += s ? 1 : 0;
    if (r.count < 2) {
        r.ave = r.med = r.var = r.sig = r.mo1 = r.mo2 = floor;
        return r;
    }
    const int n = selected.size();
    double sum = 0.0;
    for (int i = 1; i <= n; ++i)
        if (selected(i)) sum += flux(i);
    r.ave = sum / r.count;
    double sd = 0.0, sd2 = 0.0;
    for (int i = 1; i <= n; ++i) {
        if (!selected(i)) continue;
        const double d = flux(i) - r.ave;
        sd += d;
        sd2 += d * d;
    }
    r.mo1 = sd * sd / r.count;
    r.mo2 = sd2;
    // The median of the selected fluxes: everything else is put at the floor.
    Vec1<double> for_median(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) for_median(i) = selected(i) ? flux(i) : floor;
    // Method 0 is quicksort here. Reading only the first nkept positions is enough, because the
    // tail freed by the shift is never selected. Med1_Vector counts values strictly above the
    // floor, so the points set to it drop out.
    Med1_Vector(for_median, floor, r.med, nkept, 0, 0);
    // Equal fluxes leave var and sig at 0. For fluxes 1, 2 and 3 the mean is 2, mo1 is 0 and mo2
    // is 2, so var is 2 / (3 - 1) = 1 and sig is 1.
    if (r.mo2 != r.mo1) {
        r.var = (r.mo2 - r.mo1) / (r.count - 1);
        r.sig = std::sqrt(std::fabs(r.var));
    }
    return r;
}

void echo_moments(const char* title, const char* count_name, const char* names[6], const Moments& m, double floor,
                  double lo, double up) {
    say4(title);
    echo_kv(count_name, ff::tI(m.count));
    echo_kv("Sgreater", e4(floor));
    echo_kv("llow_lim", e4(lo));
    echo_kv("lupp_lim", e4(up));
    // The order here must match that of the names array each caller passes.
    const double v[6] = {m.ave, m.med, m.var, m.sig, m.mo1, m.mo2};
    for (int i = 0; i < 6; ++i) echo_kv(names[i], e8(v[i]));
    say4(title);
}

}  // namespace

void StatsVector(Span1<const double> wavelengths, Span1<const double> fluxes, Span1<const double> mask,
                 double llow_lim, double lupp_lim, double Sgreater, double& faux_ave, double& faux_med,
                 double& faux_var, double& faux_sig, int sort_method, int& iskeepon, int verbose) {
    faux_ave = faux_med = faux_var = faux_sig = 0.0;
    const bool echo = verbose == 1;
    const int Nvecsize = wavelengths.size();
    if (fluxes.size() != wavelengths.size() || mask.size() != wavelengths.size()) {
        problem_terminal(Banner::FIT, {"[StatsVector] Nvecsize are not equal @"});
        iskeepon = 0;
        return;
    }

    // Wavelengths in ascending order, each flux and mask value beside its own.
    Vec1<double> s1(std::vector<double>(wavelengths.begin(), wavelengths.end()));
    Vec1<double> s2(std::vector<double>(fluxes.begin(), fluxes.end()));
    Vec1<double> s3(std::vector<double>(mask.begin(), mask.end()));
    if (Nvecsize >= 1) {
        if (sort_method == 1) {
            QuickNSort2(s1, s2);
            QuickCheck1(s1, iskeepon, verbose);
            // The first sort left s1 in order, so the original wavelengths are put back before
            // they serve as the key for the mask; otherwise the mask would not follow its
            // wavelengths.
            s1 = Vec1<double>(std::vector<double>(wavelengths.begin(), wavelengths.end()));
            QuickNSort2(s1, s3);
            QuickCheck1(s1, iskeepon, verbose);
        } else {
            ShellNSort2(s1, s2);
            ShellCheck1(s1, iskeepon, verbose);
            s1 = Vec1<double>(std::vector<double>(wavelengths.begin(), wavelengths.end()));
            ShellNSort2(s1, s3);
            ShellCheck1(s1, iskeepon, verbose);
        }
    }

    // Drop the points below the window; the freed tail never qualifies.
    int Nnegatif = 0;
    for (int i = 1; i <= Nvecsize; ++i)
        if (s1(i) < llow_lim) ++Nnegatif;
    if (Nnegatif > 0) {
        // The copy runs upward and reads ahead of where it writes, so it can work in place. With 5
        // points and 2 below the window, positions 1 to 3 take 3 to 5, and positions 4 and 5 get a
        // flux equal to Sgreater, which fails the strict test further down.
        for (int i = 1; i <= Nvecsize; ++i) {
            const int src = i + Nnegatif;
            const bool filled = src > Nvecsize;
            s1(i) = filled ? -999.0 : s1(src);
            s2(i) = filled ? Sgreater : s2(src);
            s3(i) = filled ? 1.0 : s3(src);
        }
    }
    const int Nvecauxs = Nvecsize - Nnegatif;

    if (echo) {
        echo_tag("[StatsVector]");
        echo_kv("Nvecsize", ff::tI(Nvecsize));
        echo_kv("Nnegatif", ff::tI(Nnegatif));
        echo_kv("Nvecauxs", ff::tI(Nvecauxs));
        // With no kept point, the filler wavelength -999 stands in.
        say4("... S_stats1[1] ==> " + ff::tF(Nvecsize >= 1 ? s1(1) : -999.0, 25, 4));
        say4("... S_stats1[2] ==> " + ff::tF(Nvecauxs >= 1 ? s1(Nvecauxs) : -999.0, 25, 4));
    }

    if (Nvecsize < 2) {
        problem_terminal(Banner::FIT, {"[StatsVector] Nvecsize is less than 02"});
        iskeepon = 0;
        return;
    }
    for (int i = 1; i <= Nvecauxs - 1; ++i) {
        // Written as a negated less-than so that equal wavelengths and values that are not numbers
        // are refused too. The outputs are still 0 at this point.
        if (!(s1(i) < s1(i + 1))) {
            problem_terminal(Banner::FIT, {"[StatsVector] λ is not increasing @@@@"});
            iskeepon = 0;
            return;
        }
    }

    // Every point lies below the window, so the floor is returned, as for a selection of fewer
    // than two.
    if (Nnegatif == Nvecsize) {
        faux_ave = faux_med = faux_var = faux_sig = Sgreater;
        if (echo) {
            for (const char* nm : {"fauxAave", "fauxAmed", "fauxAvar", "fauxAsig"}) echo_kv(nm, e8(0.0));
            echo_kv("faux_ave", e8(faux_ave));
            echo_kv("faux_med", e8(faux_med));
            echo_kv("faux_var", e8(faux_var));
            echo_kv("faux_sig", e8(faux_sig));
            echo_tag("[StatsVector]");
        }
        return;
    }

    const auto n = static_cast<std::size_t>(Nvecsize);
    Vec1<char> all(n), unmasked(n);
    for (int i = 1; i <= Nvecsize; ++i) {
        // Both ends of the window count as inside. A flux that is not a number fails the
        // comparison and is left out.
        const bool sel = llow_lim <= s1(i) && s1(i) <= lupp_lim && s2(i) > Sgreater;
        all(i) = sel;
        unmasked(i) = sel && s3(i) == 0.0;
    }

    const Moments A = moments(s2, all, Nvecauxs, Sgreater);
    if (echo) {
        const char* names[6] = {"fauxAave", "fauxAmed", "fauxAvar", "fauxAsig", "fauxAmo1", "fauxAmo2"};
        echo_moments("### Statistics", "NLawaves", names, A, Sgreater, llow_lim, lupp_lim);
    }
    const Moments U = moments(s2, unmasked, Nvecauxs, Sgreater);
    faux_ave = U.ave;
    faux_med = U.med;
    faux_var = U.var;
    faux_sig = U.sig;
    if (echo) {
        const char* names[6] = {"faux_ave", "faux_med", "faux_var", "faux_sig", "faux_mo1", "faux_mo2"};
        echo_moments("### Statistics with Masks", "Nlambdas", names, U, Sgreater, llow_lim, lupp_lim);
        echo_tag("[StatsVector]");
    }
}

void Stats_Array(Span1<const double> array, double& minarray, double& maxarray, double& avearray,
                 double& stdarray, double& vararray, double& sumarray, int n, int verbose) {
    n = std::min(n, array.size());
    if (n < 1) {
        minarray = std::numeric_limits<double>::max();
        maxarray = -std::numeric_limits<double>::max();
        sumarray = 0.0;
        avearray = 0.0 / n;
        vararray = stdarray = -999.0;
    } else {
        const auto a = array.head(static_cast<std::size_t>(n));
        // Not-a-number marks that no value has been taken yet, so the first real number replaces
        // it. Such elements are skipped for the extremes only; they still enter the sum, and with
        // it the mean and variance.
        minarray = maxarray = std::numeric_limits<double>::quiet_NaN();
        for (double v : a) {
            if (std::isnan(v)) continue;
            if (std::isnan(minarray) || v < minarray) minarray = v;
            if (std::isnan(maxarray) || v > maxarray) maxarray = v;
        }
        sumarray = 0.0;
        for (double v : a) sumarray += v;
        avearray = sumarray / n;
        if (n >= 2) {
            double sd = 0.0, sd2 = 0.0;
            for (double v : a) {
                const double d = v - avearray;
                sd += d;
                sd2 += d * d;
            }
            vararray = (sd2 - sd * sd / n) / (n - 1);
            stdarray = std::sqrt(std::fabs(vararray));
        } else {
            vararray = stdarray = -999.0;
        }
    }
    if (verbose == 1) {
        auto e7 = [](double v) { return ff::tE(v, 25, 7); };
        say_blank();
        echo_tag("[Stats_Array]");
        echo_kv("minarray", e7(minarray));
        echo_kv("maxarray", e7(maxarray));
        echo_kv("sumarray", e7(sumarray));
        echo_kv("avearray", e7(avearray) + " +/- " + e7(stdarray));
        echo_tag("[Stats_Array]");
    }
}

void Med1_Vector(Span1<const double> somedian, double Sgreater, double& Saux_med, int n, int sort_method,
                 int verbose) {
    Saux_med = -999.0;
    n = std::max(0, std::min(n, somedian.size()));
    // Values that are not numbers count on neither side of the floor and are
    // left out of the sorted copy, so positions below stay meaningful.
    std::vector<double> copy;
    copy.reserve(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i)
        if (!std::isnan(somedian(i))) copy.push_back(somedian(i));
    Vec1<double> sorted(std::move(copy));
    if (sorted.size() >= 1) {
        if (sort_method == 0)
            QuickNSort1(sorted);
        else
            ShellNSort1(sorted);
    }
    // After the ascending sort the N2 values at or below the floor come first, and those above it
    // fill positions N2 + 1 to N2 + N1.
    int N1 = 0, N2 = 0;
    for (double v : sorted) {
        if (v > Sgreater)
            ++N1;
        else
            ++N2;
    }
    const int N3 = N1 + N2;
    if (N1 == 0) {
        if (verbose == 1)
            problem_terminal(Banner::BAS,
                             {"[Med1_Vector] No elements  >  Sgreater", "[Med1_Vector] Setting Saux_med == -999"});
        return;
    }
    // For values -1, 3, 5 and 8 with floor 0, N2 is 1, N1 is 3 and N4 is 1, so the median is at
    // position 3, which holds 5. With a 10 added, N1 is 4 and N4 is 2, and positions 3 and 4 give
    // (5 + 8) / 2 = 6.5.
    const int N4 = N1 / 2;
    if (N1 % 2 == 1)
        Saux_med = sorted(N2 + N4 + 1);
    else
        Saux_med = (sorted(N2 + N4) + sorted(N2 + N4 + 1)) * 0.5;
    if (verbose == 1) {
        echo_tag("[Med1_Vector]");
        echo_kv("Number 1", ff::tI(N1));
        echo_kv("Number 2", ff::tI(N2));
        echo_kv("Number 3", ff::tI(N3));
        // With a single element above the floor there is no position N2+N4:
        // the element itself is shown.
        say4("... S_median: " + e4(sorted(N2 + 1)) + " ||    (N2+1)");
        say4("... S_median: " + e4(sorted(std::max(N2 + N4, 1))) + " ||   (N2+N4)");
        say4("... S_median: " + e4(sorted(N2 + N4 + 1)) + " || (N2+N4+1)");
        echo_kv("Saux_med", e4(Saux_med));
        echo_tag("[Med1_Vector]");
    }
}

double ave_abs_dev(Span1<const double> o_fluxes, Span1<const double> synthesy, Span1<const double> o_weight, int n,
                   int m) {
    // Points that fail the test below add nothing to the sum, yet the divisor stays the caller's
    // m. With o = 2 and s = 1.5 at one point, no deviation elsewhere and m = 5, the result is 100
    // * 0.25 / 5 = 5 percent.
    const int count = std::max(0, std::min({n, o_fluxes.size(), synthesy.size(), o_weight.size()}));
    double sum = 0.0;
    for (int i = 1; i <= count; ++i) {
        const double o = o_fluxes(i), s = synthesy(i), w = o_weight(i);
        if (o > 0.0 && s > 0.0 && w > 0.0) sum += std::fabs((o - s) / o);
    }
    // No caller passes a zero divisor; it gives 0 rather than a division by zero.
    if (m == 0) return 0.0;
    return 100.0 * sum / m;
}

}  // namespace vesk
