#pragma once
// Synthetic fitting problems for the synthesis tests: a model grid, base
// columns, an observed spectrum with errors, an extinction term, line
// results, and the optimiser's settings with the program's defaults.

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/array1.h"
#include "common/state/state_lines.h"
#include "synthesis/de_synthesis.h"
#include "synthesis/objective.h"

namespace vesk::testing_synth {

// Deterministic draws of the tests' own (not the run's generator).
class TestRng {
public:
    explicit TestRng(std::uint64_t s) : s_(s) {}
    double uniform() {
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) * 0x1.0p-53;
    }
    double normal() {
        const double u1 = uniform() + 1e-300, u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }

private:
    std::uint64_t s_;
};

// Cardelli, Clayton & Mathis (1989) A_lambda / A_V, R_V = 3.1, optical and
// near infrared: the extinction curve of the tests.
inline double ccm_q(double lam) {
    const double x = 1.0e4 / lam;
    if (x < 1.1) return 0.574 * std::pow(x, 1.61) - 0.527 * std::pow(x, 1.61) / 3.1;
    const double y = x - 1.82;
    const double a = 1 + 0.17699 * y - 0.50447 * y * y - 0.02427 * std::pow(y, 3) + 0.72085 * std::pow(y, 4) +
                     0.01979 * std::pow(y, 5) - 0.77530 * std::pow(y, 6) + 0.32999 * std::pow(y, 7);
    const double b = 1.41338 * y + 2.28305 * y * y + 1.07233 * std::pow(y, 3) - 5.38434 * std::pow(y, 4) -
                     0.62251 * std::pow(y, 5) + 5.30260 * std::pow(y, 6) - 2.09002 * std::pow(y, 7);
    return a + b / 3.1;
}

struct Problem {
    int n = 0, N = 0;
    int isnebcon = 0, isnebcpl = 0, isleakon = 0, self_con = 0, flag_bpt = -999;
    double lbd_norm = 4020.0, qlbdnorm = 0.0;
    Vec1<double> lambda, fluxes, errors, weight, red_term;
    Mat1<double> base;
    Vec1<double> fluxnorm, qhc;
    Vec1<double> oel_nebf = Vec1<double>{1.5, 2.0, 1.0, 2.86};
    Vec1<double> qlbdline = Vec1<double>{1.4, 1.3, 1.2, 0.8};
    Vec1<double> paramfit = Vec1<double>(kLineRows * kLineValues, -999.0);
    Vec1<double> paramerr = Vec1<double>(kLineRows * kLineValues, -999.0);
    Vec1<int> physical = Vec1<int>(kLineRows, -999);

    int S() const { return N + isnebcpl; }
    int D() const { return S() + 7 + isleakon; }
    // Weights as the optimiser makes them: (1/error)^2 where error and flux are positive.
    void make_weights() {
        weight.assign(static_cast<std::size_t>(n), 0.0);
        for (int k = 1; k <= n; ++k)
            if (errors(k) > 0.0 && fluxes(k) > 0.0) weight(k) = (1.0 / errors(k)) * (1.0 / errors(k));
    }
    double chi2_0() const {
        double s = 0.0;
        for (int k = 1; k <= n; ++k) s += fluxes(k) * fluxes(k) * weight(k);
        return s;
    }
    // Measured Balmer lines, so that the penalty and the free nebular
    // extinction take part.
    void measure_balmer() {
        const int rows[4] = {15, 16, 24, 41};
        const double f[4] = {0.26, 0.47, 1.0, 2.9};
        for (int r = 0; r < 4; ++r) {
            physical(rows[r]) = 1;
            for (int b = 0; b < 3; ++b) {
                paramfit((rows[r] - 1) * kLineValues + 6 + 7 * b) = f[r] * (1.0 + 0.02 * b);
                paramerr((rows[r] - 1) * kLineValues + 6 + 7 * b) = 0.05 * f[r];
            }
        }
        flag_bpt = 1;
    }
    ObjectiveContext context() const {
        return ObjectiveContext{fluxnorm, qhc, oel_nebf, qlbdline, paramfit, paramerr, physical, N, flag_bpt,
                                kLineValues, lbd_norm, qlbdnorm, isnebcon, isnebcpl, isleakon, self_con};
    }
};

// n grid points from 3000 Å in steps of `step`, N columns of smooth random
// positive spectra (the last one the nebular column when isnebcon = 1; the
// power law has no column content of its own), an observed spectrum that is
// a random mixture with noise, usable between lo and hi Å.
Problem random_problem(int n, int n_columns, int isnebcon, int isnebcpl, std::uint64_t seed, double lo = 3700.0,
                       double hi = 8700.0, double step = 1.0);

// Bounds of the program's defaults for the layout of p.
void default_bounds(const Problem& p, Vec1<double>& low, Vec1<double>& upp);

// The optimiser's settings, the defaults of the run configuration.
struct Settings {
    int NP = 7, maxitera = 800, strategy = 6, paverage = 1, frefresh = 200, scndlife = 0, seed = 123456;
    double fitnessv = -1.0e-15, cruzover = 0.75, mutation = 0.8, randomcr = 0.8, converge = 1.3;
    int verbose = 0;
};

// Everything one optimiser call returns.
struct Outcome {
    bool ok = false;
    Vec1<double> best_ind = Vec1<double>(2000, 0.0);
    Vec1<double> synthesy;
    Mat1<double> popxbest = Mat1<double>(300, 2000), soma = Mat1<double>(300, 2000), quad = Mat1<double>(300, 2000);
    double best_val = 0.0, bestfval = 0.0, bestfeas = -1.0, mutation = 0.0, randomcr = 0.0;
    int ncompute = 0, n_passos = 0, machinep = -1, chrverge = -1, iskeepon = 1;
};

// One call of DE_Synthesis on p with the given objective (obj_func: the
// batched evaluation), bounds and settings; best_ind enters as given in
// `out` (second life).
void run_de(const Problem& p, const Vec1<double>& low, const Vec1<double>& upp, const Settings& s, Outcome& out,
            ObjectiveFunction objective = &obj_func, Vec1<int>* indexcom = nullptr);

// run_de with the default bounds of p, its output captured into *out when given.
Outcome run_quiet(const Problem& p, const Settings& s, std::string* out = nullptr,
                  ObjectiveFunction objective = &obj_func);

// The same objective under another address: the optimiser then evaluates
// vector by vector, as any objective it does not know.
void literal_objective(const Mat1<double>& b_fluxes, Span1<const double> o_lambda, Span1<const double> o_fluxes,
                       Span1<const double> o_weight, Span1<const double> red_term, Span1<double> synthesy,
                       double chi2_0, Span1<double> popx_aux, Span1<const double> fluxnorm,
                       Span1<const double> qhc_base, Span1<const double> oel_nebf, Span1<const double> qlbdline,
                       Span1<const double> paramfit, Span1<const double> paramerr, Span1<const int> physical,
                       int nglambda, int num_base, int flag_bpt, int n_elines, int n_epars, double& chi2,
                       double& chi2_bal, double& adev, double lbd_norm, double qlbdnorm, int n_eff, int isnebcon,
                       int isnebcpl, int isleakon, int self_con, int& feasible);

// A base library written by tools/make_testdata, read back: one wavelength
// grid, one flux vector per spectrum, ages and metallicities.
struct Library {
    std::vector<double> lambda;
    std::vector<std::vector<double>> flux;
    std::vector<double> age, met;
};

inline Library read_library(const std::string& base_dir) {
    Library lib;
    std::ifstream list(base_dir + "/base_list.txt");
    int count = 0;
    std::string line;
    std::getline(list, line);
    std::istringstream(line) >> count;
    for (int i = 0; i < count && std::getline(list, line); ++i) {
        std::istringstream s(line);
        std::string name;
        double age = 0.0, met = 0.0;
        s >> name >> age >> met;
        lib.age.push_back(age);
        lib.met.push_back(met);
        std::ifstream f(base_dir + "/" + name);
        std::vector<double> lam, flux;
        while (std::getline(f, line)) {
            if (line.empty() || line[0] == '#') continue;
            double l = 0.0, v = 0.0;
            std::istringstream(line) >> l >> v;
            lam.push_back(l);
            flux.push_back(v);
        }
        lib.lambda = lam;
        lib.flux.push_back(flux);
    }
    return lib;
}

}  // namespace vesk::testing_synth
