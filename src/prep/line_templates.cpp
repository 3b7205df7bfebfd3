/*
 * Builds line templates on a wavelength grid and moves spectra between observed and rest frame.
 * SimulateELs turns each line into a pixel range found by bisection and fills it with one constant
 * value, so the grid must be increasing. The two redshift functions differ only in the direction
 * they pass to shift_frame, which scales the wavelengths and then resamples the fluxes back onto
 * the original grid.
 */
#include "prep/line_templates.h"

#include <algorithm>
#include <cmath>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "numeric/clearing.h"
#include "numeric/rebinning.h"
#include "prep/grid_index.h"

namespace vesk {

namespace {

void paint(Span1<double> tmpl, grid::Range r, double value) {
    for (int i = r.lo; i <= r.hi; ++i) tmpl(i) = value;
}

// The frame shift of both directions: s_lambda(i) = o_lambda(i) * factor.
void shift_frame(const char* tag, bool to_rest, Span1<const double> o_lambda, Span1<const double> o_fluxes,
                 Span1<double> s_lambda, Span1<double> s_fluxes, double z, int n, int method,
                 const std::string& logfile, int& iskeepon, int verbose) {
    if (verbose == 1) {
        say_blank();
        echo_tag(tag);
    }
    // Written so that a z that is not a number also takes the else branch. With 1 + z positive the
    // shifted wavelengths keep their order.
    if (z > -1.0) {
        n = std::clamp(n, 0, std::min({o_lambda.size(), o_fluxes.size(), s_lambda.size(), s_fluxes.size()}));
        const auto un = static_cast<std::size_t>(n);
        // With z = 0.1, 5500 becomes 5000 towards the rest frame, and 5000 becomes 5500 the other
        // way. s_lambda must not share storage with o_lambda, which still serves as the target
        // grid in the resampling below.
        for (int i = 1; i <= n; ++i) s_lambda(i) = to_rest ? o_lambda(i) / (1.0 + z) : o_lambda(i) * (1.0 + z);
        ReBin1_Spec(s_lambda.head(un).span(), o_fluxes.head(un).span(), o_lambda.head(un).span(),
                    s_fluxes.head(un).span(), 1, method, logfile, iskeepon, verbose);
    } else {
        iskeepon = 0;
    }
    if (verbose == 1) {
        echo_kv("redshift", ff::tE(z, 25, 5));
        echo_tag(tag);
    }
}

}  // namespace

void SimulateELs(Span1<const double> o_lambda, Span1<double> tmpl, int n, Span1<const double> r_lambda,
                 Span1<const double> strengths, Span1<const double> halfwidths, int n_lines, int near_pts,
                 int /*iskeepon*/, int verbose) {
    if (verbose == 1) {
        say_blank();
        echo_tag("[SimulateELs]");
    }
    n = std::clamp(n, 0, std::min(o_lambda.size(), tmpl.size()));
    n_lines = std::clamp(n_lines, 0, std::min({r_lambda.size(), strengths.size(), halfwidths.size()}));
    const auto lam = o_lambda.head(static_cast<std::size_t>(n));
    const auto out = tmpl.head(static_cast<std::size_t>(n));
    // Clears only the first n pixels; a longer template keeps its old values beyond them.
    CleanAClear(out.span());

    // The test on n protects the reads of lam(1) and lam(n) below.
    for (int k = 1; k <= n_lines && n >= 1; ++k) {
        const double c = r_lambda(k), A = strengths(k), h = halfwidths(k);
        if (near_pts == 0) {
            const grid::Range box = grid::closed(lam, c - h, c + h);
            // Dividing by the pixel count makes the painted values add up to A: strength 6 over 5
            // pixels gives 1.2 each.
            if (!box.empty()) paint(out, box, A / box.count());
        } else if (near_pts == 1) {
            if (!(lam(1) <= c && c <= lam(n))) continue;
            // The nearest pixel: the first at or above c, or the one before it
            // when that is as near or nearer.
            int p = static_cast<int>(std::lower_bound(lam.begin(), lam.end(), c) - lam.begin()) + 1;
            // The test p > n comes first so that lam(p) is not read past the end. For pixels 5000
            // and 5001 and c = 5000.5, the search finds 5001, the distances tie and p steps back
            // to 5000.
            if (p > n || (p > 1 && c - lam(p - 1) <= lam(p) - c)) --p;
            // Centring on a pixel keeps narrow lines: with pixels 1 apart, c = 5000.4 and h = 0.2
            // the other mode finds no pixel, while here pixel 5000 takes all of A.
            const grid::Range box = grid::closed(lam, lam(p) - h, lam(p) + h);
            // A negative h gives an empty box; the divisor then stays at 1 and nothing is painted.
            paint(out, box, A / std::max(box.count(), 1));
        }
    }

    if (verbose == 1) {
        say4("... Grid spectrum created");
        echo_kv("Near_Pts", ff::tI(near_pts, 15));
        echo_tag("[SimulateELs]");
    }
}

void redshift_sp(Span1<const double> o_lambda, Span1<const double> o_fluxes, Span1<double> s_lambda,
                 Span1<double> s_fluxes, double z, int n, int method, const std::string& logfile, int& iskeepon,
                 int verbose) {
    shift_frame("[redshift_sp]", true, o_lambda, o_fluxes, s_lambda, s_fluxes, z, n, method, logfile, iskeepon,
                verbose);
}

void redshiftIsp(Span1<const double> o_lambda, Span1<const double> o_fluxes, Span1<double> s_lambda,
                 Span1<double> s_fluxes, double z, int n, int method, const std::string& logfile, int& iskeepon,
                 int verbose) {
    // Its report carries the tag of the forward shift.
    shift_frame("[redshift_sp]", false, o_lambda, o_fluxes, s_lambda, s_fluxes, z, n, method, logfile, iskeepon,
                verbose);
}

}  // namespace vesk
