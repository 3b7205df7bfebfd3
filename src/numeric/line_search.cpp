/*
 * Locates a minimum of a one-variable function in two stages meant to run in sequence. The first
 * moves three abscissae downhill until the middle one is lowest, unless its step limit ends it
 * first, and returns them with their function values. The second takes such abscissae and shrinks
 * the interval around the lowest point, at one function call per step. Nothing is kept between
 * calls.
 */
#include "numeric/line_search.h"

#include <cmath>
#include <utility>

#include "common/messages.h"

namespace vesk {

namespace {

constexpr double kGold = 1.618034;
constexpr double kGLimit = 100.0;
constexpr double kTiny = 1.0e-20;
constexpr int kMaxSteps = 101;

void warn_steps(const char* what) {
    say4(what);
    say4("... Usually this happens when there are ZERO arrays");
}

}  // namespace

void BracketingM(double& ax, double& bx, double& cx, double& fa, double& fb, double& fc, const LineFunction& f) {
    fa = f(ax);
    fb = f(bx);
    // Downhill must run from ax to bx, since every later step extends beyond bx. With ax = 0, bx =
    // 1 and f lower at 1, cx starts at 2.618034.
    if (fb > fa) {
        std::swap(ax, bx);
        std::swap(fa, fb);
    }
    cx = bx + kGold * (bx - ax);
    fc = f(cx);
    int step = 0;
    while (fb >= fc) {
        ++step;
        const double r = (bx - ax) * (fb - fc);
        const double q = (bx - cx) * (fb - fa);
        double d = q - r;
        // Three points on a straight line give d = 0 and no vertex; the tiny value keeps the
        // division defined and the sign of d.
        if (std::fabs(d) < kTiny || std::isnan(d)) d = std::copysign(kTiny, d);
        double u = bx - ((bx - cx) * q - (bx - ax) * r) / (2.0 * d);
        const double ulim = bx + kGLimit * (cx - bx);
        double fu;
        if ((bx - u) * (u - cx) > 0.0) {
            fu = f(u);
            if (fu < fc) {
                // The minimum lies between bx and cx, so u becomes the middle and cx stays as the
                // upper end.
                ax = bx;
                bx = u;
                fa = fb;
                fb = fu;
                return;
            }
            if (fu > fb) {
                cx = u;
                fc = fu;
                return;
            }
            u = cx + kGold * (cx - bx);
            fu = f(u);
        } else if ((cx - u) * (u - ulim) > 0.0) {
            fu = f(u);
            if (fu < fc) {
                bx = cx;
                cx = u;
                fb = fc;
                fc = fu;
                u = cx + kGold * (cx - bx);
                fu = f(u);
            }
        } else if ((u - ulim) * (ulim - cx) >= 0.0) {
            u = ulim;
            fu = f(u);
        } else {
            u = cx + kGold * (cx - bx);
            fu = f(u);
        }
        // The oldest point is dropped, in this order so that each value is copied before it is
        // overwritten.
        ax = bx;
        bx = cx;
        cx = u;
        fa = fb;
        fb = fc;
        fc = fu;
        if (step == kMaxSteps) {
            warn_steps("... WARNING bracketing has more than 100 iterations");
            return;
        }
    }
}

double GoldenSlumbers(double ax, double bx, double cx, double tol, double& xmin, const LineFunction& f) {
    const double R = 0.61803399;
    const double C = 1.0 - R;
    double x0 = ax, x3 = cx, x1, x2;
    // The new point goes into the longer segment, which keeps x0, x1, x2, x3 in order along the
    // axis.
    if (std::fabs(cx - bx) > std::fabs(bx - ax)) {
        x1 = bx;
        x2 = bx + C * (cx - bx);
    } else {
        x2 = bx;
        x1 = bx - C * (bx - ax);
    }
    double f1 = f(x1);
    double f2 = f(x2);
    int step = 0;
    while (step < kMaxSteps && std::fabs(x3 - x0) > tol * (std::fabs(x1) + std::fabs(x2))) {
        ++step;
        if (f2 < f1) {
            // The minimum lies beyond x1. From 0, 0.382, 0.618, 1 the points become 0.382, 0.618,
            // 0.764, 1, and only the last interior one needs a call.
            x0 = x1;
            x1 = x2;
            x2 = R * x2 + C * x3;
            f1 = f2;
            f2 = f(x2);
        } else {
            x3 = x2;
            x2 = x1;
            x1 = R * x1 + C * x0;
            f2 = f1;
            f1 = f(x1);
        }
    }
    if (step == kMaxSteps) warn_steps("... WARNING GoldenSlumbers has more than 100 iterations");
    if (f1 < f2) {
        xmin = x1;
        return f1;
    }
    xmin = x2;
    return f2;
}

}  // namespace vesk
