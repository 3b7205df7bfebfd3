/*
 * Rejects deviant pixels of a fit by giving each pixel one measure of deviation and comparing it
 * with a threshold. ClippingMet copies weights and masks to the outputs, fills a_weight by the
 * chosen method, clips the copies, counts the loss, and restores the copies if too much went.
 * Method 4 measures residuals against a running median from clip_window_medians, which selects
 * medians itself on an ascending grid and otherwise calls StatsVector pixel by pixel.
 */
#include "numeric/clipping.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/text.h"
#include "numeric/vector_stats.h"

namespace vesk {

namespace {

constexpr int kMinPixels = 50;

int count_positive(Span1<const double> a, int n) {
    int c = 0;
    for (int i = 1; i <= n; ++i)
        if (a(i) > 0.0) ++c;
    return c;
}

// Guards the bisection, which needs sorted wavelengths. Equal neighbours fail, and so does a NaN,
// because the comparison is negated; arrays of 0 or 1 elements pass.
bool strictly_increasing(Span1<const double> a) {
    for (int i = 2; i <= a.size(); ++i)
        if (!(a(i - 1) < a(i))) return false;
    return true;
}

}  // namespace

void clip_window_medians(Span1<const double> lambda, Span1<const double> r, double lmin, double lmax, double floor,
                         Span1<double> averagev, int sort_method, int& iskeepon, bool literal) {
    // Work is cut to the shortest array; entries of averagev beyond n are not written.
    const int n = std::min({lambda.size(), r.size(), averagev.size()});
    lambda = lambda.head(static_cast<std::size_t>(n));
    r = r.head(static_cast<std::size_t>(n));
    // The 100 Å window of a pixel, moved inside [lmin, lmax] keeping its width.
    auto window = [&](int i, double& lo, double& hi) {
        // With lmin = 4000 and a pixel at 4010, the window 3960 to 4060 becomes 4000 to 4100. The
        // upper edge is handled second, so lmax wins when the range is narrower than 100 Å.
        lo = lambda(i) - 50.0;
        hi = lambda(i) + 50.0;
        if (lmin > lo) {
            hi = hi + (lmin - lo);
            lo = lmin;
        }
        if (hi > lmax) {
            lo = lo - (hi - lmax);
            hi = lmax;
        }
    };

    if (literal || n < 2 || !strictly_increasing(lambda)) {
        const Vec1<double> zero(static_cast<std::size_t>(n), 0.0);
        for (int i = 1; i <= n; ++i) {
            double lo, hi, ave, med, var, sig;
            window(i, lo, hi);
            StatsVector(lambda, r, zero, lo, hi, floor, ave, med, var, sig, sort_method, iskeepon, 0);
            averagev(i) = med;
        }
        return;
    }

    // On an ascending grid the window is a run of pixels found by bisection;
    // its values above the floor are copied once and the median selected in
    // linear time rather than sorted.
    std::vector<double> work;
    work.reserve(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        double lo, hi;
        window(i, lo, hi);
        const double* first = std::lower_bound(lambda.begin(), lambda.end(), lo);
        // Both edges are inclusive: the first search finds the first wavelength not below lo, this
        // one the first above hi. Starting at first keeps last from falling before it.
        const double* last = std::upper_bound(first, lambda.end(), hi);
        work.clear();
        for (const double* it = first; it < last; ++it) {
            // The pointer offset counts from 0 and the span from 1, hence the + 1. The strict test
            // below also drops NaN values, which would break the ordering that nth_element needs.
            const double v = r(it - lambda.begin() + 1);
            if (v > floor) work.push_back(v);
        }
        const std::size_t c = work.size();
        if (c < 2) {
            averagev(i) = floor;
            continue;
        }
        auto mid = work.begin() + static_cast<std::ptrdiff_t>(c / 2);
        // Puts the element of rank c / 2 (from 0) in place, with nothing larger before it. For an
        // even count the lower middle value is therefore the maximum of the left part: 1, 3, 5, 9
        // gives mid = 5, below = 3 and median 4.
        std::nth_element(work.begin(), mid, work.end());
        if (c % 2 == 1) {
            averagev(i) = *mid;
        } else {
            const double below = *std::max_element(work.begin(), mid);
            averagev(i) = (below + *mid) * 0.5;
        }
    }
    // The statistics' order check would have reported the ascending grid.
    iskeepon = 1;
}

void ClippingMet(Span1<const double> o_lambda, Span1<const double> o_fluxes, Span1<const double> o_weight,
                 Span1<const double> m_fluxes, Span1<const double> o_masked, Span1<double> omweight,
                 Span1<double> ommasked, double sig_clip, int& Ntotclip, int clip_opt, int n, int sort_method,
                 int& isclipon, int& iskeepon, int verbose) {
    isclipon = 0;
    Ntotclip = 0;
    const int un = std::max(n, 0);
    // The sizes are checked before anything is written, so on this exit omweight and ommasked keep
    // their old contents and isclipon = 1 is the signal.
    if (n < 0 || o_lambda.size() < un || o_fluxes.size() < un || o_weight.size() < un || m_fluxes.size() < un ||
        o_masked.size() < un || omweight.size() < un || ommasked.size() < un) {
        problem_terminal(Banner::BAS, {msg38("[ClippingMet] array shorter than n")});
        isclipon = 1;
        return;
    }
    const auto count = static_cast<std::size_t>(un);
    const auto lam = o_lambda.head(count);
    const auto o = o_fluxes.head(count);
    const auto w = o_weight.head(count);
    const auto m = m_fluxes.head(count);
    const auto mask = o_masked.head(count);

    Vec1<double> a_weight(count, 0.0), averagev(count, 0.0), zero_mask(count, 0.0);
    // The outputs may be longer than n; whatever lies beyond n ends as 0. They must not share
    // storage with the inputs, since this fill would wipe the data before the copy, and the undo
    // step needs the original weights.
    std::fill(omweight.begin(), omweight.end(), 0.0);
    std::fill(ommasked.begin(), ommasked.end(), 0.0);
    std::copy(w.begin(), w.end(), omweight.begin());
    std::copy(mask.begin(), mask.end(), ommasked.begin());

    const bool method = clip_opt >= 1 && clip_opt <= 4;
    double threshold = sig_clip;
    double llow_lim = 0.0, lupp_lim = 0.0, faux_sig = 0.0;
    if (clip_opt == 1 || clip_opt == 2 || clip_opt == 3) {
        for (int i = 1; i <= un; ++i) {
            const double d = std::fabs(m(i) - o(i));
            // Method 3 leaves the weight out, so a pixel of weight 0 can also exceed the threshold
            // and receive the mask code. It does not add to Ntotclip, which counts lost positive
            // weights.
            a_weight(i) = clip_opt == 3 ? d : d * w(i);
        }
        if (clip_opt != 1) {
            llow_lim = std::numeric_limits<double>::max();
            lupp_lim = -std::numeric_limits<double>::max();
            // Only positive wavelengths set the limits, so zero padding does not stretch the range
            // given to the statistics.
            for (double l : lam)
                if (l > 0.0) {
                    llow_lim = std::min(llow_lim, l);
                    lupp_lim = std::max(lupp_lim, l);
                }
            double ave, med, var;
            StatsVector(lam, a_weight, zero_mask, llow_lim, lupp_lim, 0.0, ave, med, var, faux_sig, sort_method,
                        iskeepon, 0);
            // Methods 2 and 3 read sig_clip as a multiple of the scatter: 3 with a sigma of 0.5
            // clips above 1.5. Methods 1 and 4 use it as it is.
            threshold = sig_clip * faux_sig;
        }
    } else if (clip_opt == 4) {
        // Pixels without positive weight keep a residual of 0. That lies above the floor, which is
        // negative in each case below, so they still take part in the window medians.
        Vec1<double> resid(count, 0.0);
        double lmin = std::numeric_limits<double>::max(), lmax = -std::numeric_limits<double>::max();
        double fmin = std::numeric_limits<double>::max();
        bool any = false;
        for (int i = 1; i <= un; ++i) {
            if (!(w(i) > 0.0)) continue;
            any = true;
            resid(i) = o(i) - m(i);
            lmin = std::min(lmin, lam(i));
            lmax = std::max(lmax, lam(i));
            fmin = std::min(fmin, o(i));
        }
        // Without a usable pixel there is nothing to measure; every statistic
        // stays 0 and nothing is clipped.
        if (any) {
            // Three times the size of the smallest flux, taken negative: a minimum of 2 or of -2
            // gives -6, and a minimum of 0 gives -1.
            const double floor = fmin < 0.0 ? 3.0 * fmin : (fmin > 0.0 ? -3.0 * fmin : -1.0);
            clip_window_medians(lam, resid, lmin, lmax, floor, averagev, sort_method, iskeepon);
            for (int i = 1; i <= un; ++i) a_weight(i) = std::fabs(resid(i) - averagev(i)) * w(i);
        }
    }

    if (method) {
        for (int i = 1; i <= un; ++i)
            if (a_weight(i) > threshold) {
                omweight(i) = 0.0;
                ommasked(i) = kClipMaskCode;
            }
    }
    const int P = count_positive(w, un);
    const int Pnew = count_positive(omweight, un);
    Ntotclip = P - Pnew;
    if (verbose == 1) {
        say_blank();
        echo_tag("[ClippingMet]");
        echo_kv("clip_opt ", ff::tI(clip_opt));
        if (method) {
            echo_kv("sig_clip ", ff::tF(sig_clip, 25, 4));
            if (clip_opt == 2 || clip_opt == 3) {
                echo_kv("llow_lim ", ff::tF(llow_lim, 25, 4));
                echo_kv("lupp_lim ", ff::tF(lupp_lim, 25, 4));
                echo_kv("faux_sig ", ff::tF(faux_sig, 25, 4));
            }
            const bool swapped = clip_opt == 2 || clip_opt == 3;
            echo_kv("Ntotclip ", ff::tI(Ntotclip));
            echo_kv("O points ", ff::tI(swapped ? P : Pnew));
            echo_kv("N points ", ff::tI(swapped ? Pnew : P));
        }
        echo_tag("[ClippingMet]");
    }

    bool undo = false;
    // The percentage limits are tested only when enough pixels remain. Of 200 usable pixels,
    // losing 45 passes 20 % and only warns, while losing 61 passes 30 % and is undone.
    if (Pnew >= kMinPixels) {
        const auto warn = [&](const char* pct) {
            say4(std::string("[ClippingMet] WARNING! clipping  >  ") + pct + "% of spectrum");
            say4("[ClippingMet] WARNING! Ntotclip ==> " + std::to_string(Ntotclip));
            say4("[ClippingMet] WARNING! O points ==> " + std::to_string(P));
        };
        if (static_cast<double>(Ntotclip) > 0.2 * static_cast<double>(P)) warn("20");
        if (static_cast<double>(Ntotclip) > 0.3 * static_cast<double>(P)) {
            warn("30");
            undo = true;
        }
    } else {
        say4("[ClippingMet] WARNING! Clipping too many points");
        say4("[ClippingMet] WARNING! # points ==> " + std::to_string(Pnew));
        undo = true;
    }
    if (undo) {
        // Restores the first n entries from the inputs. Ntotclip is reset only now, so the echo
        // and warnings above report the attempted clipping while the caller receives 0.
        std::copy(w.begin(), w.end(), omweight.begin());
        std::copy(mask.begin(), mask.end(), ommasked.begin());
        Ntotclip = 0;
        isclipon = 1;
    }
}

}  // namespace vesk
