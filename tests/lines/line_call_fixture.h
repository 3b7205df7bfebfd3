#pragma once
// A line-fit call with hand-set results, for the checks and diagnostics.

#include <cmath>
#include <string>

#include "lines/line_call.h"
#include "lines/line_results.h"

namespace vesk::testlines {

struct CallFixture {
    Vec1<double> fit = Vec1<double>(kLineRows * kLineValues, -999.0);
    Vec1<double> err = Vec1<double>(kLineRows * kLineValues, -999.0);
    Vec1<int> physical = Vec1<int>(kLineRows, -999);
    Vec1<double> r[8] = {Vec1<double>(3, -999.0), Vec1<double>(3, -999.0), Vec1<double>(3, -999.0),
                         Vec1<double>(3, -999.0), Vec1<double>(3, -999.0), Vec1<double>(3, -999.0),
                         Vec1<double>(3, -999.0), Vec1<double>(3, -999.0)};
    LineFitCall c;
    CallFixture(const CallFixture&) = delete;
    CallFixture& operator=(const CallFixture&) = delete;
    CallFixture() {
        c.table = build_line_table();
        c.paramfit = fit;
        c.paramerr = err;
        c.physical = physical;
        c.ratios = {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]};
    }
    // Row k fitted and usable, with the same values in every block: the
    // flux is sqrt(2 pi) A sigma, the centre at velocity cv (km/s) from the
    // rest wavelength; errors 1 % of each value.
    void line(int k, double amp, double sigma, double cv = 0.0, double vel = 0.0) {
        const double l0 = c.table.paramlbd(k);
        for (int b = 1; b <= 3; ++b) {
            const double v[7] = {l0 * (1.0 + cv / 299792.458), amp, sigma, vel, 0.0, kSqrtTwoPi * amp * sigma, 10.0};
            for (int m = 1; m <= 7; ++m) {
                c.fit(k, b, m) = v[m - 1];
                c.err(k, b, m) = 0.01 * std::fabs(v[m - 1]);
            }
        }
        physical(k) = 1;
    }
    void set(int k, int b, int m, double v) { c.fit(k, b, m) = v; }
};

}  // namespace vesk::testlines
