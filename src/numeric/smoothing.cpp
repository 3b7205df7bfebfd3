#include "numeric/smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "common/constants.h"
#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/text.h"

namespace vesk {

namespace {

void losvd_problem(const char* text) { problem_terminal(Banner::BAS, {msg38(text)}); }

void zero_first(Span1<double> a, int n) { std::fill(a.begin(), a.begin() + std::min(a.size(), std::max(n, 0)), 0.0); }

// GaussSmooth prints its problem blocks without the usual indent.
void gauss_problem(const char* text) {
    say(banner(Banner::FIT));
    say(msg38(text));
    say(banner(Banner::FIT));
}

}  // namespace

void LOSVDSmooth(Span1<const double> lambda_o, Span1<const double> fluxes_o, Span1<const double> lambda_s,
                 Span1<double> fluxes_s, double vc0_gals, Span1<const double> vd_sigma, int Ni_gauss, int Nlambdas,
                 int Nlambdao, int IsKeepOn, int verbose) {
    const double c = kClightSmooth;
    if (verbose == 1) {
        say_blank();
        echo_tag("[LOSVDSmooth]");
    }
    const int ns = std::max(Nlambdas, 0), no = std::max(Nlambdao, 0);
    if (Nlambdas < 0 || fluxes_s.size() < ns || lambda_s.size() < ns || vd_sigma.size() < ns ||
        lambda_o.size() < no || fluxes_o.size() < no) {
        zero_first(fluxes_s, Nlambdas);
        losvd_problem("[LOSVDSmooth] array shorter than count");
        return;
    }
    if (IsKeepOn != 1) {
        zero_first(fluxes_s, Nlambdas);
        if (verbose == 1) say4("... Failed becuase IsKeepOn != 1");
        return;
    }
    if (verbose == 1) {
        double smin = 0.0, smax = 0.0;
        if (ns > 0) {
            auto [mn, mx] = std::minmax_element(vd_sigma.begin(), vd_sigma.begin() + ns);
            smin = *mn;
            smax = *mx;
        }
        echo_kv("Nlambdao", ff::tI(Nlambdao));
        echo_kv("Nlambdas", ff::tI(Nlambdas));
        echo_kv("Ni_gauss", ff::tI(Ni_gauss));
        echo_kv("vc0_gals", ff::tF(vc0_gals, 25, 5));
        echo_kv("vdsigmin", ff::tF(smin, 25, 5));
        echo_kv("vdsigmax", ff::tF(smax, 25, 5));
        echo_tag("[LOSVDSmooth]");
    }
    zero_first(fluxes_s, Nlambdas);
    // The kernel table and the segment table need two points each; with one
    // point the step 12 / (Ni_gauss - 1) is infinite and every weight NaN.
    if (Nlambdao < 2) {
        losvd_problem("[LOSVDSmooth] Nlambdao is less than 02");
        return;
    }
    if (Ni_gauss < 2) {
        losvd_problem("[LOSVDSmooth] Ni_gauss is less than 02");
        return;
    }
    const double lam1 = lambda_o(1);
    const double lamN = lambda_o(no);
    const double step = lambda_o(2) - lambda_o(1);
    // The offsets in steps are truncated to integers; a first step so small
    // against the range that they would not fit is no usable grid either.
    if (!(step > 0.0) || !std::isfinite(step) || !((lamN - lam1) / step < 1.0e15)) {
        losvd_problem("[LOSVDSmooth] λ is not increasing @@@@");
        return;
    }
    if (ns == 0) return;

    // Window of output wavelengths. The upper end starts from the input
    // wavelength at position Nlambdas, which every caller makes the last one;
    // a longer output grid is held to the last input point.
    const double base = 1.0 + vc0_gals / c;
    const double lower = lambda_o(1) * (base + vd_sigma(1) / c);
    const double upper = lambda_o(std::min(ns, no)) * (1.0 - vd_sigma(ns) / c);

    // The kernel and segment tables are plain zero-based storage (entry i of
    // the formulas at [i - 1]): the inner loops below walk them by pointer.
    // Kernel: abscissae -6 + i*delta (i = 1..Ni_gauss) in units of the
    // dispersion, as velocity factors, with their Gaussian weights.
    const int ng = Ni_gauss;
    const auto ung = static_cast<std::size_t>(ng);
    const double delta = 12.0 / static_cast<double>(ng - 1);
    std::vector<double> vel(ung), phi(ung);
    for (std::size_t i = 0; i < ung; ++i) {
        double w = -6.0 + static_cast<double>(i + 1) * delta;
        vel[i] = w / c;
        phi[i] = std::exp(-w * w / 2.0) * delta / kSqrtTwoPi;
    }

    // Segment table: straight line k through input points k and k + 1, the
    // last entry repeating the last segment. Slope and intercept sit side by
    // side so the inner loop fetches one pair.
    std::vector<double> seg(2 * static_cast<std::size_t>(no));
    for (int k = 1; k <= no; ++k) {
        const int k0 = k < no ? k : no - 1;
        double a = (fluxes_o(k0 + 1) - fluxes_o(k0)) / (lambda_o(k0 + 1) - lambda_o(k0));
        seg[2 * static_cast<std::size_t>(k - 1)] = a;
        seg[2 * static_cast<std::size_t>(k - 1) + 1] = fluxes_o(k) - a * lambda_o(k);
    }

    // Sums over the kernel, one output point at a time, in kernel order.
    // The source wavelength of sample i is q = lam / (base + vel(i) * sigma)
    // and its segment the truncated offset (q - lam1) / step. With one
    // dispersion for all points (the kinematic searches) the factor
    // r(i) = 1 / (base + vel(i) * sigma) is computed once and the inner loop
    // needs no division; the dispersion is compared point by point, so a
    // varying one only recomputes the factors. A knot that falls on either
    // side of a truncation gives the same value, since neighbouring segments
    // meet there. The kernel is monotonic in q, so its two ends tell whether
    // every source wavelength of a point lies inside the input range, and the
    // test per sample is needed only near the ends of the grid.
    std::vector<double> r(ung), rt(ung), w(2 * ung);
    const double rstep = 1.0 / step;
    const double off = lam1 * rstep;
    const auto kmax = static_cast<unsigned long>(no - 1);  // zero-based index of the last entry
    const double* segp = seg.data();
    const double* phip = phi.data();
    const double* rp = r.data();
    const double* rtp = rt.data();
    const double* wp = w.data();
    bool have_r = false;
    bool positive = true;  // every denominator positive, so q is monotonic in i
    double r_sigma = 0.0;

    for (int j = 1; j <= ns; ++j) {
        const double lam = lambda_s(j);
        if (!(lam > lower && lam < upper)) continue;
        const double sig = vd_sigma(j);
        if (!have_r || !(sig == r_sigma)) {
            positive = base + vel[0] * sig > 0.0 && base + vel[ung - 1] * sig > 0.0;
            for (std::size_t i = 0; i < ung; ++i) {
                r[i] = 1.0 / (base + vel[i] * sig);
                rt[i] = r[i] * rstep;
                w[2 * i] = phi[i] * r[i];
                w[2 * i + 1] = phi[i];
            }
            have_r = true;
            r_sigma = sig;
        }
        const double qa = lam * rp[0], qb = lam * rp[ung - 1];
        double sum = 0.0;
        if (positive && std::min(qa, qb) > lam1 && std::max(qa, qb) < lamN) {
            // The source wavelength lam * r(i) is factored out of the sum: one
            // sum of slopes weighted by phi * r, one of intercepts weighted by phi.
            double sa = 0.0, sb = 0.0;
            for (std::size_t i = 0; i < ung; ++i) {
                // Truncation of a positive offset, held inside the table: an
                // uneven grid can put the offset past the last entry.
                const auto k = std::min(static_cast<unsigned long>(static_cast<long>(lam * rtp[i] - off)), kmax);
                sa += wp[2 * i] * segp[2 * k];
                sb += wp[2 * i + 1] * segp[2 * k + 1];
            }
            sum = lam * sa + sb;
        } else {
            for (std::size_t i = 0; i < ung; ++i) {
                const double qi = lam * rp[i];
                if (qi <= lam1 || qi >= lamN) continue;
                const double ti = lam * rtp[i] - off;
                const unsigned long k = ti > 0.0 ? std::min(static_cast<unsigned long>(ti), kmax) : 0UL;
                sum += phip[i] * (segp[2 * k] * qi + segp[2 * k + 1]);
            }
        }
        fluxes_s(j) = sum;
    }
}

void Smooth_Lamb(Span1<const double> lambda, Span1<const double> fluxes, Span1<double> smoothed, double width,
                 int Ni_gauss, int n, int iskeepon, int verbose) {
    if (iskeepon != 1) return;
    const int nn = std::max(n, 0);
    if (lambda.size() < nn || fluxes.size() < nn || smoothed.size() < nn) {
        losvd_problem("[Smooth_Lamb] array shorter than count");
        return;
    }
    Vec1<double> sigma(static_cast<std::size_t>(nn));
    for (int i = 1; i <= nn; ++i) sigma(i) = kClightSmooth / lambda(i) * width;
    if (verbose == 1) {
        double smin = 0.0, smax = 0.0;
        if (nn > 0) {
            auto [mn, mx] = std::minmax_element(sigma.begin(), sigma.end());
            smin = *mn;
            smax = *mx;
        }
        say_blank();
        echo_tag("[Smooth_Lamb]");
        echo_kv("Nlambdas", ff::tI(n));
        echo_kv("Ni_gauss", ff::tI(Ni_gauss));
        echo_kv("vdsigmin", ff::tF(smin, 25, 5));
        echo_kv("vdsigmax", ff::tF(smax, 25, 5));
    }
    LOSVDSmooth(lambda, fluxes, lambda, smoothed, 0.0, sigma, Ni_gauss, n, n, iskeepon, verbose == 1 ? 1 : 0);
    if (verbose == 1) echo_tag("[Smooth_Lamb]");
}

void smooth_ok(int n, Span1<const double> xin, Span1<const double> values, Span1<double> yout) {
    if (n < 3) return;
    if (xin.size() < n || values.size() < n || yout.size() < n) {
        losvd_problem("[smooth_ok] array shorter than count");
        return;
    }
    for (int i = 1; i <= n; ++i) {
        double xm, ym, xp, yp;
        if (i == 1) {
            xm = 2.0 * xin(1) - xin(2);
            ym = values(1);
        } else {
            xm = xin(i - 1);
            ym = values(i - 1);
        }
        if (i == n) {
            xp = 2.0 * xin(n) - xin(n - 1);
            yp = values(n);
        } else {
            xp = xin(i + 1);
            yp = values(i + 1);
        }
        double line = (ym * (xp - xin(i)) + yp * (xin(i) - xm)) / (xp - xm);
        yout(i) = 0.5 * (values(i) + line);
    }
}

void GaussSmooth(Span1<const double> lambda_o, Span1<const double> fluxes_o, Span1<const double> lambda_s,
                 Span1<double> fluxes_s, double shift, Span1<const double> vd_sigma, int Ni_gauss, int Nlambdas,
                 int Nlambdao, int& iskeepon, int test) {
    const int ns = std::max(Nlambdas, 0), no = std::max(Nlambdao, 0);
    if (Nlambdas < 0 || fluxes_s.size() < ns || lambda_s.size() < ns || vd_sigma.size() < ns ||
        lambda_o.size() < no || fluxes_o.size() < no) {
        gauss_problem("[GaussSmooth] array shorter than count");
        iskeepon = 0;
        return;
    }
    double smax = 0.0;
    for (int j = 1; j <= ns; ++j) smax = j == 1 ? vd_sigma(1) : std::max(smax, vd_sigma(j));
    if (ns > 0 && smax / 5.0 > static_cast<double>(Ni_gauss)) {
        say4("[GaussSmooth] Ni_gauss too small ===> " + ff::I(Ni_gauss, 4));
        iskeepon = 0;
        return;
    }
    // A kernel of one sample has an infinite step, and of none a negative
    // step that never leaves the kernel loop.
    if (Ni_gauss < 2) {
        gauss_problem("[GaussSmooth] Ni_gauss is less than 02");
        iskeepon = 0;
        return;
    }
    if (Nlambdao < 2) {
        gauss_problem("[GaussSmooth] Nlambdao is less than 02");
        iskeepon = 0;
        return;
    }
    const double step = lambda_o(2) - lambda_o(1);
    for (int k = 2; k <= no - 1; ++k) {
        if (lambda_o(k + 1) - lambda_o(k) != step) {
            gauss_problem("[GaussSmooth] λ is not equaly spaced @");
            iskeepon = 0;
            return;
        }
    }
    if (!(step > 0.0)) {
        gauss_problem("[GaussSmooth] λ is not equaly spaced @");
        iskeepon = 0;
        return;
    }
    for (int j = 1; j <= ns; ++j) {
        if (vd_sigma(j) < 0.0) {
            gauss_problem("[GaussSmooth] σ is not positive @@@@@@");
            iskeepon = 0;
            return;
        }
    }

    const double lam1 = lambda_o(1);
    const double lamN = lambda_o(no);
    const double delta = 20.0 / static_cast<double>(Ni_gauss - 1);
    for (int i = 1; i <= ns; ++i) {
        double sum = 0.0;
        const double sig = std::fabs(vd_sigma(i));
        for (double u = -10.0; u <= 10.0; u += delta) {
            const double v = lambda_s(i) / ((sig * u + shift) / kClightSmooth + 1.0);
            double F;
            if (v < lam1) {
                F = fluxes_o(1);
            } else if (v > lamN) {
                F = fluxes_o(no);
            } else {
                // The input point at or below v, the grid taken as even.
                auto k = static_cast<std::size_t>((v - lam1) / step) + 1;
                if (k >= static_cast<std::size_t>(no)) {
                    // At the last input wavelength the index formula names the last point.
                    k = static_cast<std::size_t>(no);
                    F = fluxes_o(no);
                } else {
                    const auto K = static_cast<std::ptrdiff_t>(k);
                    F = fluxes_o(K) +
                        (fluxes_o(K + 1) - fluxes_o(K)) / (lambda_o(K + 1) - lambda_o(K)) * (v - lambda_o(K));
                }
                const double fk = fluxes_o(static_cast<std::ptrdiff_t>(k));
                if (test == 1) say(ff::listed({std::string(" test in GaussSmooth"), v, F, fk, fk != 0.0 ? F / fk : 0.0}));
            }
            sum += std::exp(-u * u / 2.0) * F;
        }
        fluxes_s(i) = delta * sum / kSqrtTwoPi;
    }
}

}  // namespace vesk
