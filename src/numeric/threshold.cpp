/*
 * Selects the components of a population vector by log age and lists their numbers in
 * indexnew(1..numfinal). The weights are first normalised and give the light- and mass-weighted
 * mean log ages. A window around the light-weighted mean then widens until it holds enough light,
 * and its final width sets the upper age cut. The ranking by weight goes out in indexori and plays
 * no part in the selection.
 */
#include "numeric/threshold.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/text.h"

namespace vesk {

void Threshold_c(Span1<const double> popx_ori, Span1<double> popx_aux, Span1<const double> age_base,
                 Span1<const double> fluxnorm, Span1<const double> mst_base, Span1<int> indexori, Span1<int> indexnew,
                 double threshold, double& ave_lage, double& ave_mage, double gextinct, double qlbdnorm,
                 double galsnorm, int numparam, int num_ssps, int num_mets, int& numfinal, int verbose) {
    const bool echo = verbose == 1;
    const int n = num_ssps;
    if (echo) {
        say_blank();
        echo_tag("[Threshold_c]");
    }
    ave_lage = 0.0;
    ave_mage = 0.0;
    numfinal = 0;
    const int un = std::max(n, 0), np = std::max(numparam, 0);
    if (n < 0 || numparam < n + 1 || popx_ori.size() < np || popx_aux.size() < np || age_base.size() < un ||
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
    const Span1<const double> P = popx_ori;

    // Component k has its weight at P(k + 1); P(1) is no weight and enters only as a factor of the
    // masses.
    double S = 0.0;
    for (int k = 2; k <= n + 1; ++k) S += P(k);
    const double f = std::pow(10.0, 0.4 * gextinct * qlbdnorm);

    // The exits using this come before popx_aux and indexori are filled.
    auto retain_all = [&]() {
        for (int k = 1; k <= n; ++k) indexnew(k) = k;
        numfinal = n;
    };
    if (S <= 0.0) {
        retain_all();
        return;
    }

    Vec1<double> LA(static_cast<std::size_t>(un));  // log ages
    double mass_total = 0.0;
    for (int k = 1; k <= n; ++k) {
        const double age = age_base(k);
        if (age < 0.0) {
            retain_all();
            return;
        }
        // Age 0 has no finite logarithm, so it counts as 10^4.
        LA(k) = age == 0.0 ? 4.0 : std::log10(age);
        ave_lage += P(k + 1) * LA(k) / S;
        const double M = P(1) * P(k + 1) * galsnorm * f / S / fluxnorm(k) * mst_base(k);
        mass_total += M;
        ave_mage += M * LA(k);
    }
    ave_mage = ave_mage / mass_total;

    for (int k = 1; k <= numparam; ++k) popx_aux(k) = P(k) / S;
    // Index sort by increasing normalised light weight (component k's is
    // popx_aux(k + 1)); equal weights keep their library order.
    std::iota(indexori.begin(), indexori.begin() + un, 1);
    std::stable_sort(indexori.begin(), indexori.begin() + un,
                     [&](int a, int b) { return popx_aux(a + 1) < popx_aux(b + 1); });

    // Age window around the light-weighted mean.
    int j = 0;
    double L = 0.0;
    // The half-width grows by 0.01 dex a pass and L is summed afresh. With threshold = 0.02 the
    // loop ends once L exceeds 0.98; the cap on j ends it when that share is never reached.
    while (j <= 100000 && L <= 1.0 - threshold) {
        ++j;
        const double w = 0.01 * j;
        L = 0.0;
        for (int k = 1; k <= n; ++k)
            if (ave_lage - w <= LA(k) && LA(k) <= ave_lage + w) L += popx_aux(k + 1);
        if (echo)
            say(ff::listed({j, L, 1.0 - threshold, ave_lage - w, ave_lage + w, std::pow(10.0, ave_lage - w),
                            std::pow(10.0, ave_lage + w)}));
    }
    // One step wider than the window found: j = 30 puts the cut at ave_lage + 0.31.
    const int J = j + 1;

    // Largest log age step among the first num_mets components, at least 0.1.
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
            if (lo <= LA(k) && LA(k) <= hi) indexnew(++numfinal) = k;
    };
    // The lower bound is 0, not the window's edge, so younger components stay in.
    select(0.0, ave_lage + 0.01 * J);
    // Integer division: with num_mets = 4, 11 components give 2 and are replaced by those within 2
    // D of the mean, while 12 give 3 and stand.
    if (numfinal / num_mets <= 2) select(ave_lage - 2.0 * D, ave_lage + 2.0 * D);

    if (echo) {
        echo_kv("Numfinal", ff::tI(numfinal));
        echo_kv("Comp cut", ff::tI(J));
        echo_tag("[Threshold_c]");
    }
    if (numfinal <= 2) say(ff::listed({std::string("Something wrong check.... "), numfinal}));
}

}  // namespace vesk
