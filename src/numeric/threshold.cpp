#include "numeric/threshold.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/text.h"

namespace vesk {

void Threshold_c(std::span<const double> popx_ori, std::span<double> popx_aux, std::span<const double> age_base,
                 std::span<const double> fluxnorm, std::span<const double> mst_base, std::span<int> indexori,
                 std::span<int> indexnew, double threshold, double& ave_lage, double& ave_mage, double gextinct,
                 double qlbdnorm, double galsnorm, int numparam, int num_ssps, int num_mets, int& numfinal,
                 int verbose) {
    const bool echo = verbose == 1;
    const int n = num_ssps;
    if (echo) {
        say_blank();
        echo_tag("[Threshold_c]");
    }
    ave_lage = 0.0;
    ave_mage = 0.0;
    numfinal = 0;
    const auto un = static_cast<std::size_t>(std::max(n, 0));
    if (n < 0 || numparam < n + 1 || popx_ori.size() < static_cast<std::size_t>(std::max(numparam, 0)) ||
        popx_aux.size() < static_cast<std::size_t>(std::max(numparam, 0)) || age_base.size() < un ||
        fluxnorm.size() < un || mst_base.size() < un || indexori.size() < un || indexnew.size() < un) {
        problem_terminal(Banner::BAS, {msg38("[Threshold_c] array shorter than count")});
        return;
    }
    // A library whose metallicities are all negative ([M/H]) is counted with
    // no metallicity at all; it still holds one at least.
    if (num_mets < 1) {
        problem_terminal(Banner::BAS, {msg38("[Threshold_c] num_mets < 1: taken as 1")});
        num_mets = 1;
    }
    std::fill(indexnew.begin(), indexnew.end(), 0);
    auto P = [&](int k) { return popx_ori[static_cast<std::size_t>(k - 1)]; };

    double S = 0.0;
    for (int k = 2; k <= n + 1; ++k) S += P(k);
    const double f = std::pow(10.0, 0.4 * gextinct * qlbdnorm);

    auto retain_all = [&]() {
        for (int k = 1; k <= n; ++k) indexnew[static_cast<std::size_t>(k - 1)] = k;
        numfinal = n;
    };
    if (S <= 0.0) {
        retain_all();
        return;
    }

    std::vector<double> log_ages(un);
    auto LA = [&](int k) -> double& { return log_ages[static_cast<std::size_t>(k - 1)]; };
    double mass_total = 0.0;
    for (int k = 1; k <= n; ++k) {
        const double age = age_base[static_cast<std::size_t>(k - 1)];
        if (age < 0.0) {
            retain_all();
            return;
        }
        LA(k) = age == 0.0 ? 4.0 : std::log10(age);
        ave_lage += P(k + 1) * LA(k) / S;
        const double M = P(1) * P(k + 1) * galsnorm * f / S / fluxnorm[static_cast<std::size_t>(k - 1)] *
                         mst_base[static_cast<std::size_t>(k - 1)];
        mass_total += M;
        ave_mage += M * LA(k);
    }
    ave_mage = ave_mage / mass_total;

    for (int k = 1; k <= numparam; ++k) popx_aux[static_cast<std::size_t>(k - 1)] = P(k) / S;
    // Index sort by increasing normalised light weight; equal weights keep
    // their library order.
    std::iota(indexori.begin(), indexori.begin() + static_cast<std::ptrdiff_t>(un), 1);
    std::stable_sort(indexori.begin(), indexori.begin() + static_cast<std::ptrdiff_t>(un),
                     [&](int a, int b) { return popx_aux[static_cast<std::size_t>(a)] < popx_aux[static_cast<std::size_t>(b)]; });

    // Age window around the light-weighted mean.
    int j = 0;
    double L = 0.0;
    while (j <= 100000 && L <= 1.0 - threshold) {
        ++j;
        const double w = 0.01 * j;
        L = 0.0;
        for (int k = 1; k <= n; ++k)
            if (ave_lage - w <= LA(k) && LA(k) <= ave_lage + w) L += popx_aux[static_cast<std::size_t>(k)];
        if (echo)
            say(ff::listed({j, L, 1.0 - threshold, ave_lage - w, ave_lage + w, std::pow(10.0, ave_lage - w),
                            std::pow(10.0, ave_lage + w)}));
    }
    const int J = j + 1;

    double D = 0.1;
    if (num_mets > 1)
        for (int k = 2; k <= std::min(num_mets, n); ++k) D = std::max(D, std::fabs(LA(k) - LA(k - 1)));

    if (echo) {
        echo_kv("Threshold", ff::tF(threshold, 25, 5));
        echo_kv("meanLage", ff::tF(ave_lage, 25, 5));
        echo_kv("meanMage", ff::tF(ave_mage, 25, 5));
        echo_kv("mindLage", ff::tF(D, 25, 5));
        echo_kv("       j", ff::tI(J));
    }

    auto select = [&](double lo, double hi) {
        numfinal = 0;
        std::fill(indexnew.begin(), indexnew.end(), 0);
        for (int k = 1; k <= n; ++k)
            if (lo <= LA(k) && LA(k) <= hi) indexnew[static_cast<std::size_t>(numfinal++)] = k;
    };
    select(0.0, ave_lage + 0.01 * J);
    if (numfinal / num_mets <= 2) select(ave_lage - 2.0 * D, ave_lage + 2.0 * D);

    if (echo) {
        echo_kv("Numfinal", ff::tI(numfinal));
        echo_kv("Comp cut", ff::tI(J));
        echo_tag("[Threshold_c]");
    }
    if (numfinal <= 2) say(ff::listed({std::string("Something wrong check.... "), numfinal}));
}

}  // namespace vesk
