#include "numeric/integration.h"

#include <algorithm>
#include <limits>
#include <string>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "numeric/interpolation.h"
#include "numeric/quadrature.h"

namespace vesk {

namespace {

void range_warning(const char* which, double limit, const char* rel, double end) {
    say4(std::string(65, '?'));
    say4(std::string("[IntegralALL] WARNING! ") + which + " is out of range");
    say4("[IntegralALL] WARNING! NO EXTRAPOLATION @@@@@@@");
    say4("[IntegralALL] " + ff::F(limit, 15, 3) + rel + ff::F(end, 15, 3));
    say4(std::string(65, '?'));
}

// The table of one call, its limits and where they fall in it.
struct Table {
    Span1<const double> x, y;
    int N;
    double lo, up;
    int n_lo = 0, n_up = 0, n_below = 0, n_above = 0;  // points on and beyond the limits
    int iF = 0, iB = 0;                                // smallest abscissa above lo, largest below up
    int ilast = -999;                                  // one interpolation search per call, from the table head

    Table(Span1<const double> xs, Span1<const double> ys, double l, double u)
        : x(xs), y(ys), N(xs.size()), lo(l), up(u) {
        for (int i = 1; i <= N; ++i) {
            if (x(i) == lo) ++n_lo;
            if (x(i) == up) ++n_up;
            if (x(i) < lo) ++n_below;
            if (x(i) > up) ++n_above;
            if (x(i) > lo && iF == 0) iF = i;
            if (x(i) < up) iB = i;
        }
    }
    // Linear interpolation of the table; 0 outside it.
    double lin(double t) {
        double v = 0.0;
        LINEAR1_Deg(t, v, x, y, N, ilast, 0);
        return v;
    }
    bool inside(int i) const { return lo <= x(i) && x(i) <= up; }
    double d(int i) const { return x(i + 1) - x(i); }
    // Both exist once the limits overlap the table (lo < max x, up > min x).
    double xf() const { return x(iF); }
    double xb() const { return x(iB); }
    // End pieces: a limit that falls between tabulated points.
    bool lower_piece() const { return n_lo == 0 && n_below > 0; }
    bool upper_piece() const { return n_up == 0 && n_above > 0; }
    std::string counts() const { return ff::I(n_lo, 8) + ff::I(n_up, 8) + ff::I(n_below, 8) + ff::I(n_above, 8); }
};

// A rule's value and what its echo shows: the counts line and the end pieces.
struct Piece {
    bool on = false;
    double point = 0.0, limit = 0.0, ordinate = 0.0, contribution = 0.0;
};
struct Outcome {
    double value = 0.0;
    std::string counts;
    Piece lower, upper;
    // End pieces over [lo, xF] and [xB, up]: the ordinate the echo shows and
    // the contribution, added to the value.
    void add_lower(const Table& t, double ordinate, double contribution) {
        value += contribution;
        lower = {true, t.xf(), t.lo, ordinate, contribution};
    }
    void add_upper(const Table& t, double ordinate, double contribution) {
        value += contribution;
        upper = {true, t.xb(), t.up, ordinate, contribution};
    }
};

// Left-end weights: the interval starting at each inside point, less the one
// that crosses the upper limit.
Vec1<double> left_weights(const Table& t) {
    Vec1<double> w(static_cast<std::size_t>(t.N), 0.0);
    int k = 1;
    for (int i = 1; i <= t.N - 1; ++i) {
        if (t.inside(i)) {
            w(i) = t.d(i);
            k = i;
        }
    }
    const bool keep = t.x(t.N) < t.up || (t.n_up == 1 && t.x(t.N) == t.up);
    if (!keep) w(k) = 0.0;
    return w;
}

// R: sum of w(i) y(i) with the left-end weights; end pieces (xF - lo) Lin(lo)
// and (up - xB) y(iB).
Outcome rule_R(Table& t) {
    Outcome r{0.0, t.counts(), {}, {}};
    const Vec1<double> w = left_weights(t);
    for (int i = 1; i <= t.N; ++i) r.value += w(i) * t.y(i);
    if (t.lower_piece()) {
        const double o = t.lin(t.lo);
        r.add_lower(t, o, (t.xf() - t.lo) * o);
    }
    if (t.upper_piece()) {
        const double o = t.y(t.iB);
        r.add_upper(t, o, (t.up - t.xb()) * o);
    }
    return r;
}

// L: sum of w(j) y(j), w(j) = x(j) - x(j-1) for inside points, less the
// point on (or the first above) the lower limit; end pieces (xF - lo) y(iF)
// and (up - xB) Lin(up).
Outcome rule_L(Table& t) {
    Outcome r{0.0, t.counts(), {}, {}};
    Vec1<double> w(static_cast<std::size_t>(t.N), 0.0);
    for (int j = 2; j <= t.N; ++j)
        if (t.inside(j)) w(j) = t.x(j) - t.x(j - 1);
    if (t.n_lo == 1) {
        for (int j = 1; j <= t.N; ++j)
            if (t.x(j) == t.lo) w(j) = 0.0;
    } else if (t.n_below > 0) {
        w(t.iF) = 0.0;
    }
    for (int j = 1; j <= t.N; ++j) r.value += w(j) * t.y(j);
    if (t.lower_piece()) {
        const double o = t.y(t.iF);
        r.add_lower(t, o, (t.xf() - t.lo) * o);
    }
    if (t.upper_piece()) {
        const double o = t.lin(t.up);
        r.add_upper(t, o, (t.up - t.xb()) * o);
    }
    return r;
}

// T: sum of w(i) (y(i) + y(i+1)) / 2 with the left-end weights; end pieces
// (xF - lo) (Lin(lo) + y(iF)) / 2 and (up - xB) (y(iB) + Lin(up)) / 2.
Outcome rule_T(Table& t) {
    Outcome r{0.0, t.counts(), {}, {}};
    const Vec1<double> w = left_weights(t);
    for (int i = 1; i <= t.N - 1; ++i) r.value += w(i) * (t.y(i) + t.y(i + 1)) / 2.0;
    if (t.lower_piece()) {
        const double o = t.lin(t.lo);
        r.add_lower(t, o, (t.xf() - t.lo) * (o + t.y(t.iF)) / 2.0);
    }
    if (t.upper_piece()) {
        const double o = t.lin(t.up);
        r.add_upper(t, o, (t.up - t.xb()) * (t.y(t.iB) + o) / 2.0);
    }
    return r;
}

// S (pixel sum): sum of w(i) y(i), each inside point weighted by the
// interval that starts at it (the last point by the one before); the point
// on the upper limit stands for the interval before it, the last point below
// a limit between points covers [xB, up] and no more, so that stretch is
// counted once; lower end piece (xF - lo) Lin(lo).
Outcome rule_S(Table& t) {
    Outcome r;
    Vec1<double> w(static_cast<std::size_t>(t.N), 0.0);
    int last_inside = 0;
    for (int i = 1; i <= t.N; ++i) {
        if (t.inside(i)) {
            w(i) = i < t.N ? t.d(i) : w(t.N - 1);
            last_inside = i;
        }
    }
    if (t.n_up == 1 && last_inside >= 2) w(last_inside) = w(last_inside - 1);
    r.counts = t.counts() + ff::F(last_inside >= 1 ? t.x(last_inside) : 0.0, 15, 4);
    if (t.lower_piece()) {
        const double o = t.lin(t.lo);
        r.add_lower(t, o, (t.xf() - t.lo) * o);
    }
    if (t.upper_piece()) {
        w(t.iB) = t.up - t.xb();
        r.upper = {true, t.xb(), t.up, t.y(t.iB), w(t.iB) * t.y(t.iB)};
    }
    for (int i = 1; i <= t.N; ++i) r.value += w(i) * t.y(i);
    return r;
}

// M: sum over intervals inside the limits of d(i) Lin(x(i) + d(i) / 2); end
// pieces (xF - lo) Lin((lo + xF) / 2) and (up - xB) Lin((xB + up) / 2).
Outcome rule_M(Table& t) {
    Outcome r{0.0, t.counts(), {}, {}};
    for (int i = 1; i <= t.N - 1; ++i)
        if (t.x(i) >= t.lo && t.x(i + 1) <= t.up) r.value += t.d(i) * t.lin(t.x(i) + t.d(i) / 2.0);
    if (t.lower_piece()) {
        const double o = t.lin(t.lo + (t.xf() - t.lo) / 2.0);
        r.add_lower(t, o, (t.xf() - t.lo) * o);
    }
    if (t.upper_piece()) {
        const double o = t.lin(t.xb() + (t.up - t.xb()) / 2.0);
        r.add_upper(t, o, (t.up - t.xb()) * o);
    }
    return r;
}

// I (Simpson): sum over intervals inside the limits of
// d(i) / 6 (y(i) + 4 Lin(mid) + y(i+1)); end pieces alike on [lo, xF] and
// [xB, up] with Lin at the limit.
Outcome rule_I(Table& t) {
    Outcome r{0.0, t.counts(), {}, {}};
    for (int i = 1; i <= t.N - 1; ++i)
        if (t.x(i) >= t.lo && t.x(i + 1) <= t.up)
            r.value += t.d(i) / 6.0 * (t.y(i) + 4.0 * t.lin((t.x(i) + t.x(i + 1)) / 2.0) + t.y(i + 1));
    if (t.lower_piece()) {
        const double o = t.lin((t.lo + t.xf()) / 2.0);
        r.add_lower(t, o, (t.xf() - t.lo) / 6.0 * (t.lin(t.lo) + 4.0 * o + t.y(t.iF)));
    }
    if (t.upper_piece()) {
        const double o = t.lin((t.xb() + t.up) / 2.0);
        r.add_upper(t, o, (t.up - t.xb()) / 6.0 * (t.y(t.iB) + 4.0 * o + t.lin(t.up)));
    }
    return r;
}

// G: sum of w(k) Lin(z(k)) over min(N, 200) Gauss-Legendre nodes z(k) and
// weights w(k) on [lo, up].
double rule_G(Table& t, int npts) {
    Vec1<double> nodes(static_cast<std::size_t>(npts)), weights(static_cast<std::size_t>(npts));
    gausslegcoe(nodes, weights, t.lo, t.up, npts);
    double result = 0.0;
    for (int k = 1; k <= npts; ++k) result += weights(k) * t.lin(nodes(k));
    return result;
}

void piece_line(int which, const Piece& p) {
    if (!p.on) return;
    say4("++++++ " + std::to_string(which) + ff::F(p.point, 15, 4) + ff::F(p.limit, 15, 4) +
         ff::F(p.ordinate, 15, 4) + ff::F(p.contribution, 15, 4));
}

}  // namespace

double IntegralALL(Span1<const double> sxvalues, Span1<const double> syvalues, double lambda_i, double lambda_f,
                   int N_lambda, int& iskeepon, int rule, int verbose) {
    const bool echo = verbose == 1;
    const int N = std::max(0, std::min({N_lambda, sxvalues.size(), syvalues.size()}));
    const Span1<const double> x = sxvalues.head(static_cast<std::size_t>(N));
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

    const char tags[] = "RLTSMIG";
    const int code = (rule >= 0 && rule <= 6) ? rule : 3;
    if (echo) {
        echo_tag("[IntegralALL]");
        say4(std::string(1, tags[code]) + "-> Integral");
    }

    Table t(x, syvalues.head(static_cast<std::size_t>(N)), lo, up);
    double result = 0.0;
    if (code == 6) {
        const int npts = std::min(N, 200);
        result = rule_G(t, npts);
        if (echo) {
            echo_kv("N_lambda", ff::tI(N));
            echo_kv("Gausspts", ff::tI(npts));
        }
    } else {
        Outcome (*const rules[])(Table&) = {rule_R, rule_L, rule_T, rule_S, rule_M, rule_I};
        const Outcome r = rules[code](t);
        result = r.value;
        if (echo) {
            say4(r.counts);
            piece_line(1, r.lower);
            piece_line(2, r.upper);
        }
    }

    if (echo) {
        echo_kv("SIntegra", ff::tE(result, 25, 6));
        echo_tag("[IntegralALL]");
    }
    return result;
}

}  // namespace vesk
