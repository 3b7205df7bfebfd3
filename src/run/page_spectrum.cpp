// The spectrum panel and the residual panel of the result page.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/free_read.h"
#include "common/run_state.h"
#include "common/text.h"
#include "numeric/integration.h"
#include "numeric/vector_stats.h"
#include "run/page.h"
#include "run/page_text.h"
#include "run/page_util.h"

namespace vesk {

using page::f;
using page::floats;

namespace {

// flux_label puts this in front of every text it returns, including the one it cannot split into
// mantissa and exponent.
const char* const kFluxPrefix = "F\\d\\gl\\u [erg s\\u-1\\d cm\\u-2\\d \\A\\u-1\\d] \\(2235) ";

// The nebular share of the fit, from the unclipped nebular part: the page
// measures the spectrum, not its drawing.
void nebular_fraction() {
    const int n = mv.nglambda;
    const Vec1<double> neb = page::grid_copy(mv.best_nebular_part);
    // Rule 3 is written to the shared state, so it stays in force after this function, and both
    // integrals below are taken with it.
    mv.integration_rule = 3;
    bool any = false;
    double lmin = 0.0, lmax = 0.0;
    // The range runs from the smallest to the largest wavelength at which fit, nebular part and
    // observed flux are all positive. The flag makes the first accepted point set both ends, so
    // the starting zeros never act as limits, and the order of the grid does not matter.
    for (int k = 1; k <= n; ++k) {
        if (mv.synthesy(k) > 0.0 && neb(k) > 0.0 && mv.grfluxes(k) > 0.0) {
            if (!any || mv.grlambda(k) < lmin) lmin = mv.grlambda(k);
            if (!any || mv.grlambda(k) > lmax) lmax = mv.grlambda(k);
            any = true;
        }
    }
    // A single accepted point gives lmax equal to lmin, an empty range, and so takes the branch
    // without integrals.
    if (any && lmax > lmin && lmin > 0.0 && lmax > 0.0) {
        int keep = 1;  // a failed integral is reported by IntegralALL and ends nothing here
        mv.nebular_integral = IntegralALL(mv.grlambda, neb, lmin, lmax, n, keep, mv.integration_rule, mv.prolixof);
        mv.fit_integral = IntegralALL(mv.grlambda, mv.synthesy, lmin, lmax, n, keep, mv.integration_rule, mv.prolixof);
        // Both integrals share the same limits, so their ratio is a share of the same stretch: 2
        // over 10 gives 0.2, which the text block prints as 20 %. A fit integral that is zero,
        // negative or not a number gives -999.
        mv.nebular_share = mv.fit_integral > 0.0 ? mv.nebular_integral / mv.fit_integral : -999.0;
    } else {
        mv.nebular_integral = 0.0;
        mv.fit_integral = 0.0;
        mv.nebular_share = -999.0;
    }
}

void spectrum_box(draw::Canvas& c, const PageFrame& fr) {
    const PageSettings& s = fr.set;
    const std::string ylabel = flux_label(mv.galsnorm * mv.fluxunit);
    c.sci(100);
    if (s.m_frames != 3) {
        c.box("BCNST", 0.0f, 0, "BCNST", 0.0f, 0);
        c.sch(0.75f);
        c.label("Wavelength [\\A]", ylabel, "");
        c.sch(0.65f);
        return;
    }
    // The tick intervals of the frame count only while zooming; otherwise 0 is passed, as in the
    // layouts without three frames.
    const float xs = s.izoom_in != 0 ? f(fr.xptick) : 0.0f;
    const float ys = s.izoom_in != 0 ? f(fr.yptick) : 0.0f;
    // The option N and the wavelength title further down hang on the same test and must change
    // together. In the other case the panel shows neither, and residual_panel writes a wavelength
    // title of its own.
    if (s.mp3_mode(2) >= 2)
        c.box("BCNST1", xs, 0, "BCNST", ys, 0);
    else
        c.box("BCST1", xs, 0, "BCNST", ys, 0);
    c.sch(0.75f);
    if (s.mp3_mode(2) >= 2) c.label("Wavelength [\\A]", "", "");
    c.label("", ylabel, "");
    c.sch(0.65f);
}

// The grid points of a walk over masked stretches: a stretch starts at a
// point `starts` accepts and takes in the following points `goes_on`
// accepts; its last point is the one before the point that ends it, the
// last but one when it runs to the end of the grid.
template <class Starts, class GoesOn, class Each>
void walk_stretches(int n, Starts starts, GoesOn goes_on, Each each) {
    // With n = 10, accepted points 3 to 5 give each(3, 5), while 8 to 10 give each(8, 9). A
    // stretch that starts at n itself gives each(n, n - 1), so a callback has to cope with a last
    // point below its first.
    int k = 1;
    while (k <= n) {
        if (!starts(k)) {
            ++k;
            continue;
        }
        int j = k + 1;
        while (j <= n && goes_on(j)) ++j;
        const int last = j <= n ? j - 1 : n - 1;
        each(k, last);
        // The walk resumes at the point that ended the stretch, not after it, because that point
        // may itself start the next one.
        k = j;
    }
}

}  // namespace

// Rows and columns are cut to what the matrix holds. Points beyond its columns keep 0 in all three
// vectors, and so does the whole envelope when there are no rows.
Envelope envelope_of(const Mat1<double>& s, int nindivid, int npoints) {
    Envelope e{Vec1<double>(static_cast<std::size_t>(npoints), 0.0),
               Vec1<double>(static_cast<std::size_t>(npoints), 0.0),
               Vec1<double>(static_cast<std::size_t>(npoints), 0.0)};
    const int rows = std::min(nindivid, s.rows());
    const int cols = std::min(npoints, s.cols());
    for (int i = 1; i <= rows; ++i) {
        for (int k = 1; k <= cols; ++k) {
            const double v = s(i, k);
            e.mean(k) += v;
            // The first row sets both limits. Starting from the zeros instead would make the lower
            // limit of the values 2 and 5 come out as 0.
            if (i == 1) {
                e.lo(k) = e.hi(k) = v;
            } else {
                e.lo(k) = std::min(e.lo(k), v);
                e.hi(k) = std::max(e.hi(k), v);
            }
        }
    }
    // The divisor is the number of rows really summed, which can be smaller than nindivid; the
    // test avoids 0/0 when there are none.
    if (rows > 0)
        for (int k = 1; k <= npoints; ++k) e.mean(k) /= rows;
    return e;
}

void envelope_segments(draw::Canvas& c, const Envelope& e, double x1, double x2, double y1, double y2) {
    for (int k = 1; k <= e.lo.size() && k <= mv.grlambda.size(); ++k) {
        const double x = mv.grlambda(k);
        // A segment is drawn only if it lies wholly inside the box. One that crosses an edge is
        // left out, not shortened.
        if (x > x1 && x < x2 && e.lo(k) > y1 && e.hi(k) < y2)
            c.poly(std::vector<float>{f(x), f(x)}, std::vector<float>{f(e.lo(k)), f(e.hi(k))});
    }
}

// The E format writes the mantissa below 1, so it is multiplied by 10 and the exponent lowered by
// 1. For 1.23456e-17 the text is 0.12346E-16, which becomes 1.23460 and the exponent -17. A flux
// that is not finite enters as -999.
std::string flux_label(double unit_flux) {
    const std::string text = trim(ff::E(pagetext::shown(unit_flux), 15, 5));
    const std::size_t letter = text.find_last_of('E');
    if (letter == std::string::npos) return kFluxPrefix + text;  // a three-digit exponent has no letter
    double mantissa = 0.0;
    lr::to_real(text.substr(0, letter), mantissa);
    const std::string m = ff::tF(mantissa * 10.0, 15, 5);
    const int exponent = std::atoi(text.c_str() + letter + 1) - 1;
    // Fluxes from 1 up to 10 end here: 2.5 is written 0.25000E+01, so the exponent is 0 and no
    // power of ten is added.
    if (exponent == 0) return kFluxPrefix + m;
    return kFluxPrefix + m + "x10\\u" + std::to_string(exponent) + "\\d";
}

namespace {

// The segments of an envelope of the solutions, in the settings the caller
// set, then the mean of the solutions as a line in `mean_colour`.
void envelope_with_mean(draw::Canvas& c, const Mat1<double>& a, const Bounds& b, int mean_colour) {
    const Envelope e = envelope_of(a, mv.nindivid, mv.nglambda);
    envelope_segments(c, e, b.x1, b.x2, b.y1, b.y2);
    // Width and line style go back to plain only after the segments, which use the caller's
    // settings. Callers that chose style 2 rely on this reset, as they do not undo it themselves.
    c.slw(1);
    c.sls(1);
    c.sci(mean_colour);
    c.line(floats(mv.grlambda, 1, mv.nglambda), floats(e.mean));
    c.slw(1);
}

}  // namespace

void stellar_curves(draw::Canvas& c, const PageFrame& fr, const Bounds& b) {
    const std::vector<float> x = floats(mv.grlambda, 1, mv.nglambda);
    // Mode 1 draws the best solution, mode 2 the spread of all solutions, and other values draw no
    // stellar curve.
    if (fr.set.mp1_mode(2) == 1) {
        c.slw(2);
        c.sci(101);
        c.line(x, floats(fr.best_stellar_part));
        c.slw(1);
    } else if (fr.set.mp1_mode(2) == 2) {
        c.slw(2);
        c.sci(112);
        c.sls(2);
        envelope_with_mean(c, mv.solutions.stellar_part, b, 101);
    }
}

void observed_and_fit_curves(draw::Canvas& c, const PageFrame& fr, const Bounds& b) {
    const int n = mv.nglambda;
    const std::vector<float> x = floats(mv.grlambda, 1, n);
    c.slw(3);
    c.sci(16);
    // The observed spectrum is drawn in every mode and before the fit, so the fit lies on top of
    // it.
    c.line(x, floats(mv.grfluxes, 1, n));
    c.slw(1);
    if (fr.set.mp1_mode(1) == 1) {
        c.slw(2);
        c.sci(21);
        c.line(x, floats(mv.synthesy, 1, n));
        c.slw(1);
    } else if (fr.set.mp1_mode(1) == 2) {
        c.slw(2);
        c.sci(21);
        // The bound is the smaller of the two counts, so no row beyond the stored models is read.
        for (int i = 1; i <= std::min(mv.nindivid, mv.solutions.model.rows()); ++i)
            c.line(x, page::row(mv.solutions.model, i, n));
        c.slw(1);
    } else if (fr.set.mp1_mode(1) == 3) {
        c.slw(1);
        c.slw(2);
        c.sls(1);
        c.sci(21);
        envelope_with_mean(c, mv.solutions.model, b, 111);
    }
}

void nebular_curves(draw::Canvas& c, const PageFrame& fr, const Bounds& b, bool hatched) {
    if (fr.set.mp1_mode(3) == 1) {
        c.slw(2);
        c.sci(102);
        // The flag touches only the fill style and hatching, and only in mode 1; the curve itself
        // is the same either way.
        if (hatched) {
            c.sfs(1);
            c.shs(65.0f, 2.5f, 0.9f);
        }
        // Mode 1 draws just the points ipmin to ipmax, whereas mode 2 goes over the whole grid and
        // leaves it to the box test to drop segments outside the window.
        c.line(floats(mv.grlambda, fr.ipmin, fr.ipmax), floats(fr.best_nebular_part, fr.ipmin, fr.ipmax));
        c.slw(1);
    } else if (fr.set.mp1_mode(3) == 2) {
        c.slw(2);
        c.sci(33);
        c.sfs(1);
        c.sls(2);
        envelope_with_mean(c, mv.solutions.nebular_part, b, 102);
    }
}

// The background comes first because it fills the window, then the curves, and the frame last so
// that its ticks stay visible. Drawing this panel also computes mv.nebular_share, so it has to run
// before text_block, which prints that value.
void spectrum_panel(draw::Canvas& c, const PageFrame& fr) {
    const int n = mv.nglambda;
    if (fr.set.m_frames == 1)
        c.vport(0.05f, 0.98f, 0.43f, 0.98f);
    else
        c.vport(0.05f, 0.70f, 0.43f, 0.98f);
    c.swin(f(fr.xpmin), f(fr.xpmax), f(fr.ypmin), f(fr.ypmax));
    c.sci(22);
    c.rect(f(fr.xpmin), f(fr.xpmax), f(fr.ypmin), f(fr.ypmax));
    const Bounds b{fr.xpmin, fr.xpmax, fr.ypmin, fr.ypmax};
    stellar_curves(c, fr, b);
    observed_and_fit_curves(c, fr, b);
    // the smoothed pseudo-continuum, within the model range
    if (fr.set.mp1_mode(5) == 1) {
        c.slw(3);
        c.sci(100);
        // The zeros go into a copy, so the stored continuum is unchanged. Both model limits are
        // exclusive.
        Vec1<double> smooth = page::grid_copy(mv.grsmooth);
        for (int k = 1; k <= n; ++k)
            if (!(mv.grlambda(k) > mv.olmodini && mv.grlambda(k) < mv.olmodfin)) smooth(k) = 0.0;
        c.line(floats(mv.grlambda, 1, n), floats(smooth));
        c.slw(1);
    }
    nebular_curves(c, fr, b, true);

    nebular_fraction();
    spectrum_box(c, fr);
}

double residual_half_height(double e0, double faux_sig) {
    // With e0 = 0.1, a scatter of 0.02 gives 3 x 0.02 = 0.06, below e0, and a half height of 0.3;
    // a scatter of 0.05 gives 0.15 and 0.35.
    double h = (3.0 * faux_sig >= e0 || faux_sig <= 0.0) ? 3.5 * e0 : 3.0 * e0;
    // A spectrum without errors: the scatter of the residuals sets the scale.
    if (h == 0.0) h = faux_sig > 0.0 ? 3.5 * faux_sig : 1.0;
    return h;
}

double residual_tick(double h) {
    // Writing the number with two digits and reading it back rounds it: h = 0.333 gives 0.1903 and
    // a tick of 0.19.
    double v = 0.0;
    lr::to_real(trim(ff::E(2.0 * h / 3.5, 15, 2)), v);
    return v;
}

// The frame is not constant here: on return its vertical limits are those of the residuals, so
// spectrum_panel has to be drawn before this or be given its limits again.
void residual_panel(draw::Canvas& c, PageFrame& fr) {
    const int n = mv.nglambda;
    // Zero doubles as the mark for "no residual": points that fail the test below keep it, and the
    // last walk of this function looks for it.
    Vec1<double> restante(static_cast<std::size_t>(n), 0.0);
    for (int k = 1; k <= n; ++k) {
        const double code = mv.grmasked(k), d = mv.grfluxes(k) - mv.synthesy(k);
        // a difference that is not finite counts as no residual
        if (mv.grfluxes(k) > 0.0 && mv.synthesy(k) > 0.0 && mv.grlambda(k) > 0.0 && (code == 0.0 || code == 5.0) &&
            std::isfinite(d))
            restante(k) = d;
    }
    double ave = 0.0, med = 0.0, var = 0.0, sig = 0.0;
    int keep = 1;  // a failed measurement is reported by StatsVector and ends nothing here
    // Of the four results only the scatter is used, as the second argument of
    // residual_half_height.
    StatsVector(mv.grlambda, restante, mv.grmasked, mv.grlambda(1), mv.grlambda(n), 0.0, ave, med, var, sig,
                mv.issorted, keep, mv.prolixof);

    // The error level and the band from the errors that are finite: one
    // that is not would leave the panel without a window.
    const auto error_at = [](int k) { return std::isfinite(mv.grerrors(k)) ? mv.grerrors(k) : 0.0; };
    double e0 = 0.0;
    int npos = 0;
    for (int k = 1; k <= n; ++k) {
        if (error_at(k) > 0.0) {
            e0 += error_at(k);
            ++npos;
        }
    }
    // The mean counts only positive errors. If there are none, the largest absolute value is
    // taken, so errors of -2 and 0 still give a level of 2.
    if (npos > 0) {
        e0 /= npos;
    } else {
        for (int k = 1; k <= n; ++k) e0 = std::max(e0, std::fabs(error_at(k)));
    }
    const double h = residual_half_height(e0, sig);
    // The mask rectangles stop 3 % of the full height short of each edge: for h = 1 they reach
    // from -0.94 to 0.94.
    const float yb1 = f(-h + 0.03 * 2.0 * h), yb2 = f(h - 0.03 * 2.0 * h);

    c.vport(0.05f, 0.70f, 0.23f, 0.415f);
    c.swin(f(fr.xpmin), f(fr.xpmax), f(-h), f(h));
    c.sci(22);
    c.rect(f(fr.xpmin), f(fr.xpmax), f(-h), f(h));

    // A stretch that begins at the first grid point is extended to the left edge of the window
    // when the grid starts inside it.
    auto from = [&](int first) {
        return first == 1 && mv.grlambda(1) > fr.xpmin ? f(fr.xpmin) : f(mv.grlambda(first));
    };
    // Stretches of code 1, hatched, and the parts of the window beyond the grid.
    c.sci(30);
    c.sfs(3);
    c.slw(2);
    // Code 5 does not end a stretch of code 1: the codes 0 1 5 1 0 give one rectangle over points
    // 2 to 4. The solid rectangles of code 5 are drawn later, on top.
    walk_stretches(
        n, [](int k) { return mv.grmasked(k) == 1.0; },
        [](int k) { return mv.grmasked(k) == 1.0 || mv.grmasked(k) == 5.0; },
        [&](int a, int b) { c.rect(from(a), f(mv.grlambda(b)), yb1, yb2); });
    if (mv.grlambda(1) > fr.xpmin) c.rect(f(fr.xpmin), f(mv.grlambda(1)), yb1, yb2);
    if (fr.xpmax > mv.grlambda(n)) c.rect(f(mv.grlambda(n)), f(fr.xpmax), yb1, yb2);
    // Stretches of code 5, solid.
    c.slw(1);
    c.sfs(1);
    c.sci(24);
    c.slw(2);
    // Positive flux is needed only to start a stretch; once started, it goes on over code 5
    // whatever the flux.
    walk_stretches(
        n, [](int k) { return mv.grmasked(k) == 5.0 && mv.grfluxes(k) > 0.0; },
        [](int k) { return mv.grmasked(k) == 5.0; },
        [&](int a, int b) { c.rect(from(a), f(mv.grlambda(b)), yb1, yb2); });

    // The error band, from 0 to 0 at its ends.
    c.slw(1);
    c.sfs(1);
    c.sci(30);
    c.slw(1);
    std::vector<float> bx, be;
    for (int k = 1; k <= n; ++k) {
        if (error_at(k) > 0.0 && mv.grlambda(k) >= fr.xpmin && mv.grlambda(k) <= fr.xpmax) {
            bx.push_back(f(mv.grlambda(k)));
            be.push_back(f(error_at(k)));
        }
    }
    if (!bx.empty()) {
        // This needs at least one point, hence the test above. The copies made by `scaled` are
        // taken after the ends are zeroed, so all four curves meet on the zero line.
        be.front() = 0.0f;
        be.back() = 0.0f;
        auto scaled = [&](float s) {
            std::vector<float> v(be);
            for (float& e : v) e *= s;
            return v;
        };
        // Three times the error is drawn in style 2, the error itself in style 1 and another
        // colour.
        c.sls(2);
        c.line(bx, scaled(3.0f));
        c.line(bx, scaled(-3.0f));
        c.sls(1);
        c.sci(107);
        c.line(bx, be);
        c.line(bx, scaled(-1.0f));
    }
    c.slw(1);

    // The zero line and the residual over the window's points.
    const std::vector<float> xw = floats(mv.grlambda, fr.ipmin, fr.ipmax);
    c.sci(16);
    c.slw(3);
    c.line(xw, floats(page::grid_copy(mv.maskzero), fr.ipmin, fr.ipmax));
    c.slw(1);
    c.sci(19);
    c.slw(3);
    c.line(xw, floats(restante, fr.ipmin, fr.ipmax));
    c.slw(1);
    // The stretches without residual, on the zero line.
    c.sci(16);
    c.slw(3);
    c.sfs(1);
    // These pieces take the colour of the zero line and come after the residual curve, covering it
    // where it only runs along zero.
    walk_stretches(
        n, [&](int k) { return restante(k) == 0.0; }, [&](int k) { return restante(k) == 0.0; },
        [&](int a, int b) {
            c.move(f(mv.grlambda(a)), 0.0f);
            c.draw(f(mv.grlambda(b)), 0.0f);
        });
    c.slw(1);

    c.sci(100);
    const float xs = fr.set.izoom_in != 0 ? f(fr.xptick) : 0.0f;
    c.box("BCNST1", xs, 0, "BCNST1", f(residual_tick(h)), 0);
    c.sch(0.75f);
    c.label(" ", "\\gD", " ");
    // From here coordinates are fractions of the panel, so -0.25 is a quarter of its height below
    // it. Anything in wavelength and residual units must be drawn before this line.
    c.swin(0.0f, 1.0f, 0.0f, 1.0f);
    c.ptxt(0.45f, -0.25f, 0.0f, 0.0f, "Wavelength (\\A)");
    c.sch(0.65f);
    fr.ypmin = -h;
    fr.ypmax = h;
}

}  // namespace vesk
