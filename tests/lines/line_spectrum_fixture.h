#pragma once
// Synthetic line spectra for the tests and the benchmark of the line fit:
// Gaussian lines of known flux on a grid, white noise of a given level from
// a generator of their own (the process-wide one is left to the fit), the
// weights 1 / noise^2 and a flat continuum.

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/array1.h"
#include "common/state/state_lines.h"
#include "lines/fit_elines.h"
#include "lines/line_table.h"

namespace vesk::testlines {

constexpr double kC = 299792.458;

struct Line {
    double lambda0;   // rest wavelength
    double flux;      // integrated flux
    double sigma = 2.0;
};

struct LineSpectrumData {
    Vec1<double> grid, flux, weight, continuum;
    int n = 0;
};

// Grid lo .. hi with step; lines at velocity v (km/s); noise sigma_n (0: none,
// weights then 1 / weight_error^2).
inline LineSpectrumData make_line_spectrum(const std::vector<Line>& lines, double v, double sigma_n,
                                           unsigned seed, double lo = 2750.0, double hi = 9750.0,
                                           double step = 1.0, double weight_error = 0.0) {
    LineSpectrumData d;
    d.n = static_cast<int>(std::lround((hi - lo) / step)) + 1;
    const auto n = static_cast<std::size_t>(d.n);
    d.grid.resize(n);
    d.flux.resize(n, 0.0);
    d.weight.resize(n);
    d.continuum.resize(n, 1.0);
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    const double err = sigma_n > 0.0 ? sigma_n : weight_error;
    for (int i = 1; i <= d.n; ++i) {
        const double x = lo + step * (i - 1);
        d.grid(i) = x;
        double y = 0.0;
        for (const Line& l : lines) {
            const double c = l.lambda0 * (1.0 + v / kC);
            const double a = l.flux / (std::sqrt(2.0 * M_PI) * l.sigma);
            const double q = (x - c) / l.sigma;
            if (std::fabs(q) < 12.0) y += a * std::exp(-0.5 * q * q);
        }
        if (sigma_n > 0.0) y += sigma_n * normal(gen);
        d.flux(i) = y;
        d.weight(i) = err > 0.0 ? 1.0 / (err * err) : 1.0;
    }
    return d;
}

// Peak height of a line of flux F and width sigma.
inline double peak(double flux, double sigma = 2.0) { return flux / (std::sqrt(2.0 * M_PI) * sigma); }

// The outputs of one call of the line fit.
struct LineFitOutputs {
    Vec1<std::string> em_lines = Vec1<std::string>(kLineRows);
    Vec1<double> paramfit = Vec1<double>(kLineRows * kLineValues, 0.0);
    Vec1<double> paramerr = Vec1<double>(kLineRows * kLineValues, 0.0);
    Vec1<double> n2halpha = Vec1<double>(3), log_n2ha = Vec1<double>(3), e___n2ha = Vec1<double>(3),
                 elogn2ha = Vec1<double>(3), o3_hbeta = Vec1<double>(3), log_o3hb = Vec1<double>(3),
                 e___o3hb = Vec1<double>(3), elogo3hb = Vec1<double>(3);
    double prob_psf = -1, prob__sf = -1, prob_com = -1, prob_kew = -1, prob_lin = -1, prob_sey = -1;
    Vec1<int> physical = Vec1<int>(kLineRows, 7);
    double telectro = 10000.0, delectro = 100.0;
    int isuccess = 1, flag_bpt = 7, iskeepon = 1;

    // Value m of block b of row k.
    double fit(int k, int b, int m) const { return paramfit(21 * (k - 1) + 7 * (b - 1) + m); }
    double err(int k, int b, int m) const { return paramerr(21 * (k - 1) + 7 * (b - 1) + m); }
};

struct FitSettings {
    int condicao = 0;
    int verbose = 0;
    double resolved = 2.5;
    int rsorfwhm = 1;
    int underlin = 0;
    double t_origin = 10000.0, d_origin = 100.0;
};

// One call as the callers make it: Te and ne restored, isuccess 1.
inline void run_line_fit(const LineSpectrumData& d, LineFitOutputs& o, const FitSettings& s = {}) {
    o.telectro = s.t_origin;
    o.delectro = s.d_origin;
    o.isuccess = 1;
    DE_FitELines(d.grid, d.flux, d.weight, d.continuum, d.n, o.em_lines, o.paramfit, o.paramerr, o.n2halpha,
                 o.log_n2ha, o.e___n2ha, o.elogn2ha, o.o3_hbeta, o.log_o3hb, o.e___o3hb, o.elogo3hb, o.prob_psf,
                 o.prob__sf, o.prob_com, o.prob_kew, o.prob_lin, o.prob_sey, s.resolved, o.physical, kLineRows,
                 kLineValues, s.condicao, o.telectro, o.delectro, 1, 0, s.underlin, o.isuccess, s.rsorfwhm,
                 o.flag_bpt, 0, o.iskeepon, s.verbose);
}

// Recovery of known lines: every line of the chosen groups at one velocity
// with sigma 2 A, the weaker member of the [NII] and [OIII] doublets and
// every other line at peak / noise = sn, the stronger members at 3.0 and
// 2.98 times their partner; unit noise; weights positive only within 30 A
// of these lines, so the other groups have too few pixels to be fitted.
struct RecoveryStats {
    struct Sums {
        int count = 0;
        double flux2[3] = {0, 0, 0};  // squared relative flux errors per block
        double vel2[3] = {0, 0, 0};   // squared errors of the total velocity
    };
    std::map<int, Sums> rows;
    int realisations = 0;
    double nii2 = 0, oiii2 = 0;  // squared relative errors of the doublet ratios (block 1)
    int nii_count = 0, oiii_count = 0;
    double rms_flux(int row, int b) const { const Sums& s = rows.at(row); return std::sqrt(s.flux2[b - 1] / s.count); }
    double rms_vel(int row, int b) const { const Sums& s = rows.at(row); return std::sqrt(s.vel2[b - 1] / s.count); }
};

inline RecoveryStats recover_lines(double sn, int realisations, const std::vector<int>& groups, unsigned seed0,
                                   double velocity = 50.0) {
    const LineTable t = build_line_table();
    std::vector<int> rows;
    std::vector<Line> lines;
    const double base = sn * std::sqrt(2.0 * M_PI) * 2.0;
    for (int k = 1; k <= kLineRows; ++k) {
        bool chosen = false;
        for (int g : groups) chosen = chosen || t.hierarchy(k) == g;
        if (!chosen) continue;
        double flux = base;
        if (k == row::NII6584) flux = 3.0 * base;
        if (k == row::OIII5007) flux = 2.98 * base;
        rows.push_back(k);
        lines.push_back({t.paramlbd(k), flux});
    }
    RecoveryStats st;
    st.realisations = realisations;
    for (int r = 0; r < realisations; ++r) {
        LineSpectrumData d = make_line_spectrum(lines, velocity, 1.0, seed0 + static_cast<unsigned>(r));
        for (int i = 1; i <= d.n; ++i) {
            bool near = false;
            for (const Line& l : lines) near = near || std::fabs(d.grid(i) - l.lambda0) <= 30.0;
            if (!near) d.weight(i) = 0.0;
        }
        LineFitOutputs o;
        run_line_fit(d, o);
        for (std::size_t j = 0; j < rows.size(); ++j) {
            const int k = rows[j];
            // Every fitted line counts, whatever the checks made of it.
            if (o.fit(k, 1, 6) == -999.0) continue;
            RecoveryStats::Sums& s = st.rows[k];
            ++s.count;
            for (int b = 1; b <= 3; ++b) {
                const double ef = o.fit(k, b, 6) / lines[j].flux - 1.0;
                const double l0 = lines[j].lambda0;
                const double ev = kC * (o.fit(k, b, 1) - l0) / l0 + o.fit(k, b, 4) - velocity;
                s.flux2[b - 1] += ef * ef;
                s.vel2[b - 1] += ev * ev;
            }
        }
        if (o.fit(row::NII6548, 1, 6) != -999.0 && o.fit(row::NII6584, 1, 6) != -999.0) {
            const double e = o.fit(row::NII6584, 1, 6) / o.fit(row::NII6548, 1, 6) / 3.0 - 1.0;
            st.nii2 += e * e;
            ++st.nii_count;
        }
        if (o.fit(row::OIII4959, 1, 6) != -999.0 && o.fit(row::OIII5007, 1, 6) != -999.0) {
            const double e = o.fit(row::OIII5007, 1, 6) / o.fit(row::OIII4959, 1, 6) / 2.98 - 1.0;
            st.oiii2 += e * e;
            ++st.oiii_count;
        }
    }
    return st;
}

}  // namespace vesk::testlines
