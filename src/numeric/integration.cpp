#include "numeric/integration.h"

#include <algorithm>
#include <limits>
#include <string>

#include "common/array1.h"
#include "common/fortran_format.h"
#include "common/messages.h"
#include "numeric/interpolation.h"
#include "numeric/quadrature.h"

namespace vesk {

namespace {

void piece_line(int which, double point, double limit, double ordinate, double contribution) {
    say4("++++++ " + std::to_string(which) + ff::F(point, 15, 4) + ff::F(limit, 15, 4) + ff::F(ordinate, 15, 4) +
         ff::F(contribution, 15, 4));
}

void range_warning(const char* which, double limit, const char* rel, double end) {
    say4(std::string(65, '?'));
    say4(std::string("[IntegralALL] WARNING! ") + which + " is out of range");
    say4("[IntegralALL] WARNING! NO EXTRAPOLATION @@@@@@@");
    say4("[IntegralALL] " + ff::F(limit, 15, 3) + rel + ff::F(end, 15, 3));
    say4(std::string(65, '?'));
}

}  // namespace

double IntegralALL(std::span<const double> sxvalues, std::span<const double> syvalues, double lambda_i,
                   double lambda_f, int N_lambda, int& iskeepon, int rule, int verbose) {
    const bool echo = verbose == 1;
    const int N = static_cast<int>(
        std::min<long long>(N_lambda, static_cast<long long>(std::min(sxvalues.size(), syvalues.size()))));
    const std::span<const double> xs = sxvalues.first(static_cast<std::size_t>(std::max(N, 0)));
    const std::span<const double> ys = syvalues.first(static_cast<std::size_t>(std::max(N, 0)));
    auto x = [&](int i) { return xs[static_cast<std::size_t>(i - 1)]; };
    auto y = [&](int i) { return ys[static_cast<std::size_t>(i - 1)]; };
    const double lo = lambda_i, up = lambda_f;

    double xmin = std::numeric_limits<double>::max();
    double xmax = -std::numeric_limits<double>::max();
    for (int i = 1; i <= N; ++i) {
        xmin = std::min(xmin, x(i));
        xmax = std::max(xmax, x(i));
    }
    // A single point holds no interval to integrate over: treated as a table
    // that does not reach the limits. Limits that are not numbers likewise.
    if (N < 2 || !(lo < xmax) || !(xmin < up)) {
        problem_terminal(Banner::FIT, {"[IntegralALL] λ & F is out of range @@"});
        iskeepon = 0;
        return -999.0;
    }
    for (int i = 1; i <= N - 1; ++i) {
        if (x(i) >= x(i + 1)) {
            problem_terminal(Banner::FIT, {"[IntegralALL] λ is not in increasing @"});
            iskeepon = 0;
            return -999.0;
        }
    }
    if (xmin > lo) range_warning("lambda_i", lo, " < ", xmin);
    if (up > xmax) range_warning("lambda_f", up, " > ", xmax);
    if (echo) echo_tag("[IntegralALL]");

    // Linear interpolation of the table; 0 outside it. One search run per
    // call, started afresh at the table head.
    int ilast = -999;
    auto Lin = [&](double t) {
        double v = 0.0;
        LINEAR1_Deg(t, v, xs, ys, N, ilast, 0);
        return v;
    };

    const char tags[] = "RLTSMIG";
    const int code = (rule >= 0 && rule <= 6) ? rule : 3;
    if (echo) say4(std::string(1, tags[code]) + "-> Integral");

    double result = 0.0;
    if (code == 6) {
        const int npts = std::min(N, 200);
        Vec1<double> nodes(static_cast<std::size_t>(npts)), weights(static_cast<std::size_t>(npts));
        gausslegcoe(nodes.span(), weights.span(), lo, up, npts);
        for (int k = 1; k <= npts; ++k) result += weights(k) * Lin(nodes(k));
        if (echo) {
            echo_kv("N_lambda", ff::tI(N));
            echo_kv("Gausspts", ff::tI(npts));
        }
    } else {
        int n_lo = 0, n_up = 0, n_below = 0, n_above = 0;
        int iF = 0, iB = 0;  // smallest abscissa above lo, largest below up
        for (int i = 1; i <= N; ++i) {
            if (x(i) == lo) ++n_lo;
            if (x(i) == up) ++n_up;
            if (x(i) < lo) ++n_below;
            if (x(i) > up) ++n_above;
            if (x(i) > lo && iF == 0) iF = i;
            if (x(i) < up) iB = i;
        }
        // Both exist: lo < xmax and up > xmin.
        const bool lower_piece = n_lo == 0 && n_below > 0;
        const bool upper_piece = n_up == 0 && n_above > 0;
        const double xf = x(iF), xb = x(iB);
        auto inside = [&](int i) { return lo <= x(i) && x(i) <= up; };
        auto d = [&](int i) { return x(i + 1) - x(i); };
        Vec1<double> w(static_cast<std::size_t>(N), 0.0);
        int last_inside = 0;
        std::string counts = ff::I(n_lo, 8) + ff::I(n_up, 8) + ff::I(n_below, 8) + ff::I(n_above, 8);

        // Weights of the left-end rules: the interval starting at each
        // inside point, less the one that crosses the upper limit.
        auto left_weights = [&]() {
            int k = 1;
            for (int i = 1; i <= N - 1; ++i) {
                if (inside(i)) {
                    w(i) = d(i);
                    k = i;
                }
            }
            const bool keep = x(N) < up || (n_up == 1 && x(N) == up);
            if (!keep) w(k) = 0.0;
        };

        switch (code) {
            case 0: {  // R
                left_weights();
                if (echo) say4(counts);
                for (int i = 1; i <= N; ++i) result += w(i) * y(i);
                if (lower_piece) {
                    const double o = Lin(lo), c = (xf - lo) * o;
                    result += c;
                    if (echo) piece_line(1, xf, lo, o, c);
                }
                if (upper_piece) {
                    const double o = y(iB), c = (up - xb) * o;
                    result += c;
                    if (echo) piece_line(2, xb, up, o, c);
                }
                break;
            }
            case 1: {  // L
                for (int j = 2; j <= N; ++j)
                    if (inside(j)) w(j) = x(j) - x(j - 1);
                if (n_lo == 1) {
                    for (int j = 1; j <= N; ++j)
                        if (x(j) == lo) w(j) = 0.0;
                } else if (n_below > 0) {
                    w(iF) = 0.0;
                }
                if (echo) say4(counts);
                for (int j = 1; j <= N; ++j) result += w(j) * y(j);
                if (lower_piece) {
                    const double o = y(iF), c = (xf - lo) * o;
                    result += c;
                    if (echo) piece_line(1, xf, lo, o, c);
                }
                if (upper_piece) {
                    const double o = Lin(up), c = (up - xb) * o;
                    result += c;
                    if (echo) piece_line(2, xb, up, o, c);
                }
                break;
            }
            case 2: {  // T
                left_weights();
                if (echo) say4(counts);
                for (int i = 1; i <= N - 1; ++i) result += w(i) * (y(i) + y(i + 1)) / 2.0;
                if (lower_piece) {
                    const double o = Lin(lo), c = (xf - lo) * (o + y(iF)) / 2.0;
                    result += c;
                    if (echo) piece_line(1, xf, lo, o, c);
                }
                if (upper_piece) {
                    const double o = Lin(up), c = (up - xb) * (y(iB) + o) / 2.0;
                    result += c;
                    if (echo) piece_line(2, xb, up, o, c);
                }
                break;
            }
            case 3: {  // S
                for (int i = 1; i <= N; ++i) {
                    if (inside(i)) {
                        w(i) = i < N ? d(i) : w(N - 1);
                        last_inside = i;
                    }
                }
                // The point on the upper limit stands for the interval
                // before it, not for the one beyond the limit.
                if (n_up == 1 && last_inside >= 2) w(last_inside) = w(last_inside - 1);
                if (echo) say4(counts + ff::F(last_inside >= 1 ? x(last_inside) : 0.0, 15, 4));
                if (lower_piece) {
                    const double o = Lin(lo), c = (xf - lo) * o;
                    result += c;
                    if (echo) piece_line(1, xf, lo, o, c);
                }
                if (upper_piece) {
                    // The last point below the limit covers [xb, up] and no
                    // more, so that stretch is counted once.
                    w(iB) = up - xb;
                    if (echo) piece_line(2, xb, up, y(iB), w(iB) * y(iB));
                }
                for (int i = 1; i <= N; ++i) result += w(i) * y(i);
                break;
            }
            case 4: {  // M
                if (echo) say4(counts);
                for (int i = 1; i <= N - 1; ++i)
                    if (x(i) >= lo && x(i + 1) <= up) result += d(i) * Lin(x(i) + d(i) / 2.0);
                if (lower_piece) {
                    const double o = Lin(lo + (xf - lo) / 2.0), c = (xf - lo) * o;
                    result += c;
                    if (echo) piece_line(1, xf, lo, o, c);
                }
                if (upper_piece) {
                    const double o = Lin(xb + (up - xb) / 2.0), c = (up - xb) * o;
                    result += c;
                    if (echo) piece_line(2, xb, up, o, c);
                }
                break;
            }
            default: {  // 5, I
                if (echo) say4(counts);
                for (int i = 1; i <= N - 1; ++i)
                    if (x(i) >= lo && x(i + 1) <= up)
                        result += d(i) / 6.0 * (y(i) + 4.0 * Lin((x(i) + x(i + 1)) / 2.0) + y(i + 1));
                if (lower_piece) {
                    const double o = Lin((lo + xf) / 2.0);
                    const double c = (xf - lo) / 6.0 * (Lin(lo) + 4.0 * o + y(iF));
                    result += c;
                    if (echo) piece_line(1, xf, lo, o, c);
                }
                if (upper_piece) {
                    const double o = Lin((xb + up) / 2.0);
                    const double c = (up - xb) / 6.0 * (y(iB) + 4.0 * o + Lin(up));
                    result += c;
                    if (echo) piece_line(2, xb, up, o, c);
                }
                break;
            }
        }
    }

    if (echo) {
        echo_kv("SIntegra", ff::tE(result, 25, 6));
        echo_tag("[IntegralALL]");
    }
    return result;
}

}  // namespace vesk
