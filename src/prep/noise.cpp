/*
 * Adds uniform noise to a spectrum so that its flux at the normalisation wavelength has a
 * requested signal-to-noise ratio. The flux level there is measured first because it scales the
 * noise. The errors then serve as relative values around 1 until both windows are evaluated, and
 * only the last pass turns them into flux units. A failure returns before prfluxes or the two
 * window ratios are written and is signalled through iskeepon, while status stays 0 on every path.
 */
#include "prep/noise.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/run_state.h"
#include "common/text.h"
#include "numeric/stats_renorm.h"

namespace vesk {

void AddNoisev01(Span1<const double> grlambda, Span1<const double> grfluxes, Span1<double> prfluxes,
                 Span1<double> grerrors, double lbd_norm, double llow_SN, double lupp_SN, double llow_norm,
                 double lupp_norm, double SToNoise, double& SN_normw, double& SNwindow, int n,
                 const std::string& arq_logs, int& status, int& iskeepon, int verbose) {
    status = 0;
    // The block of a problem: in the log always, on the terminal when asked,
    // closed by this routine's own date line.
    auto fail = [&](const std::string& message) {
        log_problem(arq_logs, Banner::FIT, {message}, "[AddNoisev01] - ");
        if (verbose == 1) problem_terminal(Banner::FIT, {message, "[AddNoisev01] - " + mv.string_t});
        iskeepon = 0;
    };
    const int un = std::max(n, 0);
    if (grlambda.size() < un || grfluxes.size() < un || prfluxes.size() < un || grerrors.size() < un) {
        fail(msg38("[AddNoisev01] array shorter than n"));
        return;
    }
    if (iskeepon == 0) {
        fail(msg38("[AddNoisev01] IsKeepOn = 0 @@@@@@@@@@@"));
        return;
    }
    if (SToNoise <= 0.0) {
        fail(msg38("[AddNoisev01] SToNoise must be > 0 @@@"));
        return;
    }
    // The preset -999 fails the test below if the call leaves it as it was.
    double norm_ext = -999.0;
    StatsReNorm(grlambda, grfluxes, lbd_norm, norm_ext, n, iskeepon, 0);
    if (norm_ext <= 0.0) {
        fail(msg38("[AddNoisev01] norm_ext must be > 0 @@@"));
        return;
    }
    std::fill(grerrors.begin(), grerrors.end(), 1.0);
    double err_norm = -999.0;
    StatsReNorm(grlambda, grerrors, lbd_norm, err_norm, n, iskeepon, 0);
    if (err_norm <= 0.0) {
        fail("[AddNoisev01] err_norm: " + ff::tF(err_norm, 25, 5));
        return;
    }
    for (int i = 1; i <= un; ++i) grerrors(i) = grerrors(i) / err_norm;

    for (int i = 1; i <= un; ++i) {
        const double u = platform::random_number();
        // The factor 2 (0.5 - u) runs from 1 down to just above -1. With norm_ext 10, SToNoise 20,
        // a relative error of 1, a flux of 12 and u = 0.25, the result is (1.2 + 0.05 x 0.5) x 10
        // = 12.25.
        prfluxes(i) = (grfluxes(i) / norm_ext + (1.0 / SToNoise) * grerrors(i) * 2.0 * (0.5 - u)) * norm_ext;
    }

    SN_normw = 0.0;
    SNwindow = 0.0;
    double sum_sn = 0.0, sum_norm = 0.0;
    int cnt_sn = 0, cnt_norm = 0;
    // This pass must precede the final rescaling, as it needs the relative errors. Window limits
    // are inclusive, a pixel may count in both windows, and a window without pixels keeps the
    // ratio 0.
    for (int i = 1; i <= un; ++i) {
        const double l = grlambda(i);
        if (llow_SN <= l && l <= lupp_SN) {
            sum_sn += 1.0 / grerrors(i);
            ++cnt_sn;
        }
        if (llow_norm <= l && l <= lupp_norm) {
            sum_norm += 1.0 / grerrors(i);
            ++cnt_norm;
        }
    }
    if (cnt_sn > 0) SNwindow = SToNoise * sum_sn / static_cast<double>(static_cast<float>(cnt_sn));
    if (cnt_norm > 0) SN_normw = SToNoise * sum_norm / static_cast<double>(static_cast<float>(cnt_norm));

    for (int i = 1; i <= un; ++i) grerrors(i) = grerrors(i) / SToNoise * norm_ext;

    if (verbose == 1) {
        say_blank();
        echo_tag("[AddNoisev01]");
        say4("... Noise added");
        echo_kv("SNwindow", ff::tF(SNwindow, 25, 5));
        echo_kv("SN_normw", ff::tF(SN_normw, 25, 5));
        echo_tag("[AddNoisev01]");
    }
}

}  // namespace vesk
