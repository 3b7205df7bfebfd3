#include "numeric/rebinning.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/array1.h"
#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/text.h"
#include "numeric/index_search.h"
#include "numeric/interpolation.h"

namespace vesk {

namespace {

// The tolerance of the cut-off tests, kept as the literal it has always been.
constexpr double kTiny = 2.22044604926e-16;

void fail(const std::string& message, const std::string& logfile, int& iskeepon, const std::string& extra = {}) {
    problem_terminal(Banner::FIT, {message});
    if (!extra.empty()) say4(extra);
    log_problem(logfile, Banner::FIT, {message});
    iskeepon = 0;
}

// Bin edges e(1 .. n+1) and widths w(1 .. n) of a grid: each point sits in
// the middle of its bin, the first bin as wide as the second, the last bin
// closed by half the second-to-last spacing.
void bin_edges(Span1<const double> lam, Vec1<double>& edge, Vec1<double>& width) {
    const int n = lam.size();
    static Vec1<double> half;
    half.assign(static_cast<std::size_t>(n), 0.0);
    for (int k = 2; k <= n; ++k) half(k) = (lam(k) - lam(k - 1)) / 2.0;
    half(1) = half(2);
    edge.assign(static_cast<std::size_t>(n) + 1, 0.0);
    for (int k = 1; k <= n; ++k) edge(k) = lam(k) - half(k);
    edge(n + 1) = lam(n) + half(n - 1);
    width.assign(static_cast<std::size_t>(n), 0.0);
    for (int k = 1; k <= n; ++k) width(k) = edge(k + 1) - edge(k);
}

}  // namespace

void ReBin1_Spec(Span1<const double> o_lambda, Span1<const double> o_fluxes, Span1<const double> orlambda,
                 Span1<double> orfluxes, int per_bins, int method, const std::string& logfile, int& iskeepon,
                 int verbose) {
    const int N = o_lambda.size();
    const int Nf = o_fluxes.size();
    const int Nr = orlambda.size();
    const int Nrf = orfluxes.size();

    if (Nf != N) {
        fail("[ReBin1_Spec] N_fluxes !== N_lambda @@", logfile, iskeepon,
             "[ReBin1_Spec]" + ff::I(Nf, 10) + " !== " + ff::I(N, 10));
        return;
    }
    if (Nr != Nrf) {
        fail("[ReBin1_Spec] Nrfluxes !== Nrlambda @@", logfile, iskeepon);
        return;
    }
    if (Nf <= 1 || Nr <= 1) {
        fail("[ReBin1_Spec] not sufficient points @@", logfile, iskeepon);
        return;
    }
    const Span1<const double> lam = o_lambda, flx = o_fluxes, rlam = orlambda;
    for (int k = 2; k <= N; ++k) {
        if (lam(k) - lam(k - 1) <= 0.0) {
            fail("[ReBin1_Spec] λ->Is not equally spaced", logfile, iskeepon);
            return;
        }
    }

    if (verbose == 1) {
        say_blank();
        echo_tag("[ReBin1_Spec]");
        echo_kv("per_bins", ff::tI(per_bins) + (per_bins == 1 ? " -- [Conserving flux density]"
                                                               : " -- [Not Conserving flux density]"));
        say4("[Re-sampling] ==> " + ff::tF(rlam(1), 25, 5) + " <---> " + ff::tF(rlam(Nr), 25, 5) + " Å");
        say4(std::string(54, '-'));
        say4("| N_lambda ==>" + ff::I(N, 12) + " | Nrlambda ==>" + ff::I(Nr, 12) + "|");
        say4(std::string(54, '-'));
    }

    // Work arrays are kept between calls and only grow: the routine runs for
    // every base spectrum, and fresh allocations of this size cost as much as
    // the rebinning itself. (The program runs one thread: see README.md.)
    static Vec1<double> e, w, E, W, S, C;
    bin_edges(o_lambda, e, w);
    for (int k = 2; k <= N; ++k) {
        if (e(k) - e(k - 1) <= 0.0) {
            fail("[ReBin1_Spec] λ is not monotonical @@@", logfile, iskeepon);
            return;
        }
    }
    bin_edges(orlambda, E, W);

    // Bin contents, their running sum S(1 .. N+1) and total, and the cut-off
    // candidate: the wavelength before the last bin that still adds to the sum.
    S.assign(static_cast<std::size_t>(N) + 1, 0.0);
    double total = 0.0;
    for (int k = 1; k <= N; ++k) total += per_bins == 1 ? w(k) * flx(k) : flx(k);
    total = std::fabs(total);
    double cut_candidate = lam(1);
    for (int k = 1; k <= N; ++k) {
        const double c = per_bins == 1 ? w(k) * flx(k) : flx(k);
        S(k + 1) = S(k) + c;
        if (k > 1 && std::fabs(S(k + 1) - S(k)) / total >= kTiny) cut_candidate = lam(k - 1);
    }
    // Last wavelength that carries a non-zero value.
    double last_nonzero = -std::numeric_limits<double>::max();
    for (int k = 1; k <= N; ++k)
        if (flx(k) != 0.0) last_nonzero = std::max(last_nonzero, lam(k));

    // Running sum at the output edges.
    C.assign(static_cast<std::size_t>(Nr) + 1, 0.0);
    // The table of the linear and Lagrange searches: edges and sums 1 .. N.
    const Span1<const double> eN = Span1<const double>(e).head(static_cast<std::size_t>(N));
    const Span1<const double> SN = Span1<const double>(S).head(static_cast<std::size_t>(N));
    switch (method) {
        case 0: {
            Vec1<double> pos(static_cast<std::size_t>(Nr) + 1, 0.0);
            FindBIindex(e, E, pos, logfile, iskeepon, verbose);
            finterpolar(S, pos, C);
            break;
        }
        case 2:
            for (int j = 1; j <= Nr + 1; ++j) C(j) = SPLINE1_Deg(N, e.span(), S.span(), E(j), 0);
            break;
        case 3:
            for (int j = 1; j <= Nr + 1; ++j) {
                int status = 0;
                AkimaInterp(N, E(j), C(j), e, S, status, 0);
            }
            break;
        case 4:
            for (int j = 1; j <= Nr + 1; ++j) {
                int order = 10;
                C(j) = LagrangeInt(E(j), eN, SN, N, order, 0);
            }
            break;
        default: {
            // The straight line between the sums at the two input edges
            // around each output edge, the interval found by walking from
            // the previous one (one step per edge for increasing edges):
            // the values of LINEAR1_Deg without a call per edge. Edges
            // outside the table are 0.0 without a search.
            int L = 1;
            for (int j = 1; j <= Nr + 1; ++j) {
                const double x = E(j);
                if (x >= e(1) && x <= e(N)) {
                    while (L > 1 && e(L) > x) --L;
                    while (L < N - 1 && e(L + 1) < x) ++L;
                    const double f = (x - e(L)) / (e(L + 1) - e(L));
                    C(j) = (1.0 - f) * S(L) + f * S(L + 1);
                } else {
                    C(j) = 0.0;
                }
            }
            break;
        }
    }

    // The cut-off falls on a whole Angstrom at or below the smaller of the
    // two; truncated in double precision, so that an all-zero input (whose
    // last non-zero wavelength is the most negative real) cuts everything.
    const double cutoff = std::trunc(std::min(last_nonzero, cut_candidate));
    const double SNlast = std::fabs(S(N));
    for (int j = 1; j <= Nr; ++j) {
        const double x = rlam(j);
        double g = C(j + 1) - C(j);
        if (x < lam(1) || x > lam(N) || x >= cutoff || std::fabs(SNlast - C(j)) / SNlast < kTiny)
            g = 0.0;
        else if (per_bins == 1)
            g = g / W(j);
        orfluxes(j) = g;
    }

    if (verbose == 2) {
        const std::string zero = pad_left(" 0.0 ", 15);
        for (int i = 1; i <= std::max(N, Nr); ++i) {
            std::string line;
            line += i <= N ? ff::E(lam(i), 15, 4) + ff::E(flx(i), 15, 4) : zero + zero;
            line += i <= Nr ? ff::E(rlam(i), 15, 4) + ff::E(orfluxes(i), 15, 4) : zero + zero;
            say4(line);
        }
    } else if (verbose == 1) {
        echo_tag("[ReBin1_Spec]");
    }
}

}  // namespace vesk
