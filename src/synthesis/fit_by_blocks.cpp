/*
 * Turns an observed spectrum into a rough, smooth model without a population fit. FitBlocks cuts
 * the point range by counting usable points; FitByBlocks then loads each block's data once into a
 * ComponentFit and tries the base columns on it in turn, copying the winner into a shared array.
 * Only when every block is done is that array broadened in one pass into the output, so the joins
 * between blocks are smoothed too.
 */
#include "synthesis/fit_by_blocks.h"

#include <algorithm>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "numeric/smoothing.h"
#include "synthesis/fit_component.h"

namespace vesk {

namespace {
constexpr int kBlockPoints = 1000;
constexpr double kBlockSigma = 400.0;  // km/s
constexpr int kBlockKernel = 201;
}  // namespace

// With 2500 points, all usable, there are 2500/1000 + 1 = 3 blocks: [1, 1001], [1001, 2001] and
// [2001, 2500]. The start point is not counted, so a full block holds 1001 usable points.
std::vector<std::pair<int, int>> FitBlocks(Span1<const double> o_fluxes, Span1<const double> o_errors, int n) {
    auto usable = [&](int k) { return o_fluxes(k) > 0.0 && o_errors(k) > 0.0; };
    int U = 0;
    for (int k = 1; k <= n; ++k) U += usable(k) ? 1 : 0;
    const int nblocks = U / kBlockPoints + 1;
    std::vector<std::pair<int, int>> blocks;
    int scan = 1;
    for (int b = 1; b <= nblocks; ++b) {
        int start = 0, end = 0, counted = 0;
        for (int k = scan; k <= n && counted < kBlockPoints; ++k) {
            if (!usable(k)) continue;
            if (start == 0) {
                start = k;
            } else {
                end = k;
                ++counted;
            }
        }
        // If the scan met no second usable point, end is still 0 and the next scan starts from the
        // same place.
        if (end > 0) scan = end;
        if (b == 1) start = 1;
        if (b == nblocks) end = n;
        // With n = 1000, all usable, a second block is planned but starts and ends at 1000, so it
        // is dropped here.
        if (start > 0 && start < end) blocks.emplace_back(start, end);
    }
    return blocks;
}

void FitByBlocks(Span1<const double> o_lambda, const Mat1<double>& b_fluxes, Span1<const double> o_fluxes,
                 Span1<const double> o_errors, Span1<const double> red_term, Span1<double> model,
                 Span1<const double> fluxnorm, Span1<const double> qhc_base, double gext_low, double gext_upp, int n,
                 int num_base, int& iskeepon, int verbose) {
    n = std::max(n, 0);
    const int nb = std::max(num_base, 0);
    if (o_lambda.size() < n || o_fluxes.size() < n || o_errors.size() < n || red_term.size() < n ||
        model.size() < n || b_fluxes.rows() < n || b_fluxes.cols() < nb || fluxnorm.size() < nb ||
        qhc_base.size() < nb) {
        problem_terminal(Banner::FIT, {"[FitByBlocks] arrays too small @@@@@@@"});
        iskeepon = 0;
        return;
    }
    if (verbose == 1) {
        say_blank();
        echo_tag("[FitByBlocks]");
    }
    std::vector<double> weight(static_cast<std::size_t>(n), 0.0), best_ssp(static_cast<std::size_t>(n), 0.0),
        uniq_ssp(static_cast<std::size_t>(n), 0.0);
    // Weight 0 makes set_points leave the point out. A point with a positive error but no positive
    // flux keeps its weight and is fitted, though FitBlocks did not count it.
    for (int k = 1; k <= n; ++k)
        if (o_errors(k) > 0.0) weight[static_cast<std::size_t>(k - 1)] = 1.0 / o_errors(k);
    const Span1<double> best(best_ssp), uniq(uniq_ssp);

    ComponentFit fit;
    for (const auto& [s, e] : FitBlocks(o_fluxes, o_errors, n)) {
        fit.set_points(o_fluxes, weight, red_term, s, e);
        bool first = true;
        double smallest = 0.0;
        for (int j = 1; j <= nb - 1; ++j) {
            if (!(fluxnorm(j) > 0.0)) continue;
            // The guard above keeps this division defined. With fluxnorm(nb) = 2, qhc_base(j) = 3
            // and fluxnorm(j) = 4, the last column is added 1.5 times.
            const double added = fluxnorm(nb) * qhc_base(j) / fluxnorm(j);
            for (int k = s; k <= e; ++k) uniq(k) = b_fluxes(k, j) + b_fluxes(k, nb) * added;
            fit.set_model(uniq);
            const ComponentFit::Result r = fit.fit(gext_low, gext_upp);
            ComponentFit::apply(uniq, red_term, r.A, r.scale, s, e);
            if (verbose == 1) say4(ff::I(j, 5) + ff::E(r.A, 15, 5) + ff::E(r.chi2, 15, 5));
            if (first || r.chi2 < smallest) {
                // The boundary point shared with the previous block is overwritten, so it holds
                // the later block's value.
                std::copy(uniq.begin() + (s - 1), uniq.begin() + e, best.begin() + (s - 1));
                smallest = r.chi2;
                first = false;
            }
        }
    }
    const std::vector<double> vd_sigma(static_cast<std::size_t>(n), kBlockSigma);
    LOSVDSmooth(o_lambda, best, o_lambda, model, 0.0, vd_sigma, kBlockKernel, n, n, iskeepon);
    if (verbose == 1) {
        echo_tag("[FitByBlocks]");
        say_blank();
    }
}

}  // namespace vesk
