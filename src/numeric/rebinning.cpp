#include "numeric/rebinning.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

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

// Bin edges e(1 .. n+1) and widths w(1 .. n) of a grid (n >= 2): each point
// sits in the middle of its bin, the first bin as wide as the second, the
// last bin closed by half the second-to-last spacing.
void bin_edges(Span1<const double> lam, std::vector<double>& edge_store, std::vector<double>& width_store) {
    const int n = lam.size();
    auto half = [&](int k) { return (lam(std::max(k, 2)) - lam(std::max(k, 2) - 1)) / 2.0; };
    edge_store.resize(static_cast<std::size_t>(n) + 1);
    width_store.resize(static_cast<std::size_t>(n));
    const Span1<double> edge(edge_store), width(width_store);
    for (int k = 1; k <= n; ++k) edge(k) = lam(k) - half(k);
    edge(n + 1) = lam(n) + half(n - 1);
    for (int k = 1; k <= n; ++k) width(k) = edge(k + 1) - edge(k);
}

// The running sum interpolated at x between the edges e0 < e1 that hold the
// sums s0 and s1.
double sum_between(double x, double e0, double e1, double s0, double s1) {
    const double f = (x - e0) / (e1 - e0);
    return (1.0 - f) * s0 + f * s1;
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
    // the rebinning itself. (The program runs one thread: see docs/development.md.)
    static Vec1<double> e, w, E, W, S, C;
    bin_edges(o_lambda, e.vec(), w.vec());
    for (int k = 2; k <= N; ++k) {
        if (e(k) - e(k - 1) <= 0.0) {
            fail("[ReBin1_Spec] λ is not monotonical @@@", logfile, iskeepon);
            return;
        }
    }
    bin_edges(orlambda, E.vec(), W.vec());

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
                    C(j) = sum_between(x, e(L), e(L + 1), S(L), S(L + 1));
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

PixelRebin::Content::Content(Span1<const double> o_fluxes) : n_(o_fluxes.size()) {
    for (int k = 1; k <= n_; ++k) {
        const double f = o_fluxes(k);
        finite_ = finite_ && std::isfinite(f);
        if (f == 0.0) continue;
        bin_.push_back(k);
        value_.push_back(f);
    }
}

PixelRebin::PixelRebin(Span1<const double> orlambda) : rlam_(orlambda.begin(), orlambda.end()) {
    if (rlam_.size() >= 2) bin_edges(rlam_, E_, W_);
}

bool PixelRebin::set_input(Span1<const double> o_lambda) {
    input_ok_ = false;
    scaled_ = false;
    const int N = o_lambda.size();
    n_ = N;
    if (N < 2 || rlam_.size() < 2) return false;
    lam_.assign(o_lambda.begin(), o_lambda.end());
    e_.resize(static_cast<std::size_t>(N) + 1);
    const Span1<const double> l(lam_);
    const Span1<double> e(e_);
    // The edges of bin_edges, and ReBin1_Spec's two tests of increase; a
    // value that is not finite fails a test or is caught at the ends.
    bool ok = true;
    e(1) = l(1) - (l(2) - l(1)) / 2.0;
    for (int k = 2; k <= N; ++k) {
        e(k) = l(k) - (l(k) - l(k - 1)) / 2.0;
        ok &= l(k) - l(k - 1) > 0.0;
        ok &= e(k) - e(k - 1) > 0.0;
    }
    e(N + 1) = l(N) + (l(std::max(N - 1, 2)) - l(std::max(N - 1, 2) - 1)) / 2.0;
    // Increasing finite edges whose whole span is finite have finite widths.
    input_ok_ = ok && std::isfinite(l(1)) && std::isfinite(l(N)) && std::isfinite(e(1)) &&
                std::isfinite(e(N + 1)) && std::isfinite(e(N + 1) - e(1));
    return input_ok_;
}

void PixelRebin::set_base(Span1<const double> base) {
    base_.assign(base.begin(), base.end());
    const Span1<const double> b(base_);
    const int N = b.size();
    bool spaced = N >= 2 && b(1) > 1e-200 && b(N) < 1e200;
    for (int k = 2; k <= N && spaced; ++k) spaced = b(k) - b(k - 1) > 1e-9 * b(k);
    base_spaced_ = spaced;
    input_ok_ = false;
}

bool PixelRebin::shift(double divisor) {
    if (base_spaced_ && divisor >= 1e-3 && divisor <= 1e3 && rlam_.size() >= 2) {
        scaled_ = true;
        divisor_ = divisor;
        n_ = static_cast<int>(base_.size());
        input_ok_ = true;
        return true;
    }
    std::vector<double> grid(base_.size());
    for (std::size_t k = 0; k < grid.size(); ++k) grid[k] = base_[k] / divisor;
    return set_input(grid);
}

double PixelRebin::edge(int k) const {
    if (!scaled_) return e_[static_cast<std::size_t>(k) - 1];
    const int N = n_;
    if (k == 1) return lam(1) - (lam(2) - lam(1)) / 2.0;
    if (k <= N) return lam(k) - (lam(k) - lam(k - 1)) / 2.0;
    const int m = std::max(N - 1, 2);
    return lam(N) + (lam(m) - lam(m - 1)) / 2.0;
}

double PixelRebin::sum_before(int k) const {
    // The last non-zero bin below k carries S(k); none: S(k) = S(1) = 0.
    const std::vector<int>& bin = content_->bin_;
    const auto at = std::lower_bound(bin.begin(), bin.end(), k);
    return at == bin.begin() ? 0.0 : after_[static_cast<std::size_t>(at - bin.begin()) - 1];
}

double PixelRebin::sum_at_edge(int j) const {
    const Span1<const double> E(E_);
    const int N = n_;
    const double x = E(j);
    const double e1 = edge(1);
    if (!(x >= e1 && x <= edge(N))) return 0.0;
    // The last of e(1 .. N-1) at or below x. ReBin1_Spec's walk may stop one
    // interval lower when x falls on an edge; both give that edge's sum
    // exactly (a fraction of 1 there, of 0 here, and finite sums).
    int L = 1;
    if (!scaled_) {
        L = static_cast<int>(std::upper_bound(e_.begin(), e_.begin() + (N - 1), x) - e_.begin());
    } else {
        // The grid's own points near x * d, without a division, then the
        // edges themselves (a step or two).
        L = static_cast<int>(std::upper_bound(base_.begin(), base_.end(), x * divisor_) - base_.begin());
        L = std::clamp(L, 1, N - 1);
        while (L > 1 && edge(L) > x) --L;
        while (L < N - 1 && edge(L + 1) <= x) ++L;
    }
    return sum_between(x, edge(L), edge(L + 1), sum_before(L), sum_before(L + 1));
}

bool PixelRebin::values(const Content& o_fluxes, std::span<const int> pixels, Span1<double> out) {
    const int N = n_;
    const int Nr = static_cast<int>(rlam_.size());
    if (!input_ok_ || o_fluxes.n_ != N || !o_fluxes.finite_) return false;
    for (int j : pixels)
        if (j < 1 || j > Nr || j > out.size()) return false;
    const Span1<const double> rlam(rlam_), W(W_);

    // The running sum over the non-zero bins, in the order of the grid: a
    // bin without content adds w(k) * 0, a zero, which changes no sum.
    // ReBin1_Spec's total adds the same contents in the same order.
    const std::vector<int>& bin = o_fluxes.bin_;
    after_.resize(bin.size());
    double S = 0.0;
    int k_last = -1;  // neighbouring bins share an edge
    double e_last = 0.0;
    for (std::size_t m = 0; m < bin.size(); ++m) {
        const int k = bin[m];
        const double lower = k == k_last + 1 ? e_last : edge(k);
        e_last = edge(k + 1);
        k_last = k;
        S += (e_last - lower) * o_fluxes.value_[m];
        after_[m] = S;
    }
    if (!std::isfinite(S)) return false;
    content_ = &o_fluxes;
    const double total = std::fabs(S);
    double cut_candidate = lam(1);
    double last_nonzero = -std::numeric_limits<double>::max();
    for (std::size_t m = 0; m < bin.size(); ++m) {
        const int k = bin[m];
        const double before = m == 0 ? 0.0 : after_[m - 1];
        if (k > 1 && std::fabs(after_[m] - before) / total >= kTiny) cut_candidate = lam(k - 1);
        last_nonzero = std::max(last_nonzero, lam(k));
    }
    const double cutoff = std::trunc(std::min(last_nonzero, cut_candidate));
    const double SNlast = std::fabs(sum_before(N));
    int last = -1;  // the pixel before, whose upper edge is this one's lower edge
    double C_last = 0.0;
    for (int j : pixels) {
        const double x = rlam(j);
        const double Cj = j == last + 1 ? C_last : sum_at_edge(j);
        C_last = sum_at_edge(j + 1);
        last = j;
        double g = C_last - Cj;
        if (x < lam(1) || x > lam(N) || x >= cutoff || std::fabs(SNlast - Cj) / SNlast < kTiny)
            g = 0.0;
        else
            g = g / W(j);
        out(j) = g;
    }
    return true;
}

}  // namespace vesk
