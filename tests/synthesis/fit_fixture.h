#pragma once
// Whole fits for the fit driver's tests and its recovery table: a run state
// as the steps before the fit leave it, with a model grid, the test library
// on it (each base spectrum its own cluster, as the clustering makes it
// below 500 spectra), the nebular continuum and the power-law slot when they
// are on, the extinction curve, the configuration's defaults, and a galaxy
// mixed from known library spectra, reddened, broadened by a convolution of
// its own (on a grid uniform in ln lambda, apart from the program's) and
// made noisy.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/platform.h"
#include "common/run_state.h"
#include "common/span2.h"
#include "nebular/extinction_select.h"
#include "nebular/nebular_continuum.h"
#include "numeric/stats_renorm.h"
#include "synth_problem.h"

namespace vesk::testing_fit {

using testing_synth::Library;

// A library as the tests read it, with the masses and ionising photon
// numbers of its list file.
struct FullLibrary {
    Library lib;
    std::vector<double> mass, qhc;
};

inline FullLibrary read_full_library(const std::string& base_dir) {
    FullLibrary f;
    f.lib = testing_synth::read_library(base_dir);
    std::ifstream list(base_dir + "/base_list.txt");
    std::string line;
    std::getline(list, line);
    for (std::size_t i = 0; i < f.lib.flux.size() && std::getline(list, line); ++i) {
        std::istringstream s(line);
        std::string name, code;
        double age = 0.0, met = 0.0, mass = 0.0, a = 0.0, b = 0.0, q = 0.0;
        s >> name >> age >> met >> code >> mass >> a >> b >> q;
        f.mass.push_back(mass);
        f.qhc.push_back(q);
    }
    return f;
}

// The 1-based index of the library spectrum of this age and metallicity (0: none).
inline int find_spectrum(const Library& lib, double age, double met) {
    for (std::size_t j = 0; j < lib.age.size(); ++j)
        if (lib.age[j] == age && lib.met[j] == met) return static_cast<int>(j) + 1;
    return 0;
}

struct FitOptions {
    double lo = 3800.0, hi = 5400.0, step = 1.0;  // fit range and step of the model grid, Å
    double margin = 250.0;                        // the model grid reaches this far beyond the fit range, Å
    double lbd_norm = 4020.0;
    std::string law = "CCM";
    int isnebcon = 0, isnebcpl = 0, isleakon = 0, self_con = 0;
    int ai_learn = 1, numloops = 0, nindivid = 5, maxitera = 100, frefresh = 0;
    double resolved = 2.0;
};

struct GalaxyMix {
    std::vector<std::pair<int, double>> mix;  // library spectrum (1-based), light fraction at lbd_norm
    double av = 0.5, v = 0.0, sigma = 150.0, sn = 30.0;
    std::uint64_t noise_seed = 1;
};

struct Truth {
    double log_age = 0.0, av = 0.0, v = 0.0, sigma = 0.0;
};

// Linear interpolation of (x, y) at t, x increasing.
inline double interpolate(const std::vector<double>& x, const std::vector<double>& y, double t) {
    const auto it = std::upper_bound(x.begin(), x.end(), t);
    if (it == x.begin()) return y.front();
    if (it == x.end()) return y.back();
    const std::size_t k = static_cast<std::size_t>(it - x.begin());
    const double f = (t - x[k - 1]) / (x[k] - x[k - 1]);
    return y[k - 1] + f * (y[k] - y[k - 1]);
}

// The configuration's defaults and the run values the fit reads.
inline void configure(modvariabletype& s, const FitOptions& o) {
    const double low[7] = {0.5, 0.0, -0.5, -500.0, 0.0, 0.0, 0.5};
    const double upp[7] = {1.5, 1.0, 6.0, 500.0, 500.0, 1.0, 4.0};
    for (int k = 1; k <= 7; ++k) {
        s.paramlow(k) = low[k - 1];
        s.paramupp(k) = upp[k - 1];
    }
    s.isnebcon = o.isnebcon;
    s.isnebcpl = o.isnebcpl;
    s.isleakon = o.isleakon;
    s.self_con = o.self_con;
    s.ai_learn = o.ai_learn;
    s.numloops = o.numloops;
    s.nindivid = o.nindivid;
    s.maxitera = o.maxitera;
    s.frefresh = o.frefresh;
    s.strategy = 6;
    s.paverage = 1;
    s.fitnessv = -1.0e-15;
    s.cruzover = 0.75;
    s.mutation = 0.8;
    s.randomcr = 0.8;
    s.tinitial = 100.0;
    s.t_ending = 1.0e-3;
    s.popconvi = 1.3;
    s.popconvf = 1.1;
    s.threshold = 0.06;
    s.lbd_norm = o.lbd_norm;
    s.telectro = s.t_origin = 10000.0;
    s.delectro = s.d_origin = 100.0;
    s.z_metals = 0.02;
    s.resolved = o.resolved;
    s.olsynini = o.lo;
    s.olsynfin = o.hi;
    s.galsnorm = 1.0;
    s.emission = 0;
    s.issorted = 1;
    s.isliston = 0;
    s.arq_outs = "galaxy";
    s.arq_peps = "NONE";
    s.plot_dir = "./";
    s.arq_logs = "";
    s.arqglogs = "";
    s.iskeepon = 1;
}

// The base on the model grid as steps f to l leave it: the library spectra
// `picks` (1-based, in this order) rebinned and not yet divided, fluxnorm
// at lbd_norm, each its own cluster, then the nebular continuum and the
// power-law slot when they are on; the extinction curve on the grid and at
// the nebular lines.
inline void load_base(modvariabletype& s, const FullLibrary& f, const std::vector<int>& picks, const FitOptions& o) {
    const Library& lib = f.lib;
    const double first = o.lo - o.margin;
    const int n = static_cast<int>(std::lround((o.hi + o.margin - first) / o.step)) + 1;
    const auto un = static_cast<std::size_t>(n);
    s.nglambda = n;
    for (Vec1<double>* v : {&s.grlambda, &s.grfluxes, &s.grerrors, &s.goerrors, &s.g1errors, &s.grmasked, &s.red_term,
                            &s.synthesy, &s.residual, &s.glweight})
        v->assign(un, 0.0);
    for (int k = 1; k <= n; ++k) s.grlambda(k) = first + o.step * (k - 1);

    const int nb = static_cast<int>(picks.size());
    const int columns = nb + o.isnebcon + o.isnebcpl;
    const auto nc = static_cast<std::size_t>(columns);
    s.s_fluxes.resize(un, nc, 0.0);
    s.scluster.resize(un, nc, 0.0);
    for (Vec1<double>* v : {&s.age_base, &s.met_base, &s.mst_base, &s.qhc_base}) v->assign(nc, 0.0);
    std::set<double> mets;
    for (int j = 1; j <= nb; ++j) {
        const auto b = static_cast<std::size_t>(picks[static_cast<std::size_t>(j - 1)] - 1);
        for (int k = 1; k <= n; ++k) s.s_fluxes(k, j) = interpolate(lib.lambda, lib.flux[b], s.grlambda(k));
        StatsReNorm(s.grlambda, s.s_fluxes.column(j), s.lbd_norm, s.fluxnorm(j), n, s.iskeepon);
        s.age_base(j) = lib.age[b];
        s.met_base(j) = lib.met[b];
        s.mst_base(j) = f.mass[b];
        s.qhc_base(j) = f.qhc[b];
        mets.insert(lib.met[b]);
        for (int k = 1; k <= n; ++k) s.scluster(k, j) = s.s_fluxes(k, j) / s.fluxnorm(j);
        s.fcluster(j) = s.fluxnorm(j);
        s.qhcclust(j) = s.qhc_base(j);
        s.ageclust(j) = s.age_base(j);
        s.metclust(j) = s.met_base(j);
        s.indexbas(j) = j;
        s.indclust(j) = j;
    }
    s.num_base = s.ncluster = nb;
    s.num_mets = static_cast<int>(mets.size());
    s.isbasdiv = 0;

    EvalRedTerm(s.grlambda, s.red_term, s.lbd_norm, s.qlbdnorm, o.law, "", s.iskeepon);
    // The nebular continuum and its line set, as the step that adds it.
    Mat1<double> scratch(un, 1, 0.0);
    Span2<double> target = o.isnebcon == 1 ? Span2<double>(s.s_fluxes.col(nb + 1), un, 1) : Span2<double>(scratch);
    const Vec1<double> one{1.0};
    NebEmission(s.grlambda, target, one, s.oel_nebl, s.oel_nebf, s.telectro, s.delectro, s.z_metals, "", s.iskeepon);
    s.qlbdline.assign(s.oel_nebl.size(), 0.0);
    double q = 0.0;
    EvalRedTerm(s.oel_nebl, s.qlbdline, s.lbd_norm, q, o.law, "", s.iskeepon);
    s.nlbdline = 0;
    for (int k = 1; k <= s.oel_nebl.size(); ++k)
        if (s.oel_nebl(k) > 0.0) ++s.nlbdline;
    for (int k = 1; k <= s.nlbdline; ++k) s.qlbdline(k) = s.qlbdnorm - 2.5 * s.qlbdline(k);
    if (o.isnebcon == 1) {
        ++s.num_base;
        ++s.ncluster;
        StatsReNorm(s.grlambda, s.s_fluxes.column(s.num_base), s.lbd_norm, s.g_renorm, n, s.iskeepon);
        s.fluxnorm(s.num_base) = s.fcluster(s.ncluster) = s.g_renorm;
        for (int k = 1; k <= n; ++k) s.scluster(k, s.ncluster) = s.s_fluxes(k, s.num_base) / s.g_renorm;
    }
    if (o.isnebcpl == 1) {
        ++s.num_base;
        ++s.ncluster;
    }
}

// The galaxy `g` as the preparation leaves it on the model grid: fluxes
// normalised at lbd_norm (before reddening and broadening), errors at the
// signal-to-noise ratio, nothing masked (the fit cuts its range itself); no
// emission line measured.
inline Truth observe(modvariabletype& s, const Library& lib, const GalaxyMix& g, const std::string& law = "CCM") {
    Truth t{0.0, g.av, g.v, g.sigma};
    // The mixture on the library's grid a little beyond the model grid, each
    // spectrum normalised at lbd_norm.
    std::vector<double> lam, mixed;
    const double lo = s.grlambda(1) - 50.0, hi = s.grlambda(s.nglambda) + 50.0;
    for (std::size_t i = 0; i < lib.lambda.size(); ++i)
        if (lib.lambda[i] >= lo && lib.lambda[i] <= hi) lam.push_back(lib.lambda[i]);
    mixed.assign(lam.size(), 0.0);
    for (const auto& [j, light] : g.mix) {
        const auto b = static_cast<std::size_t>(j - 1);
        const double norm = interpolate(lib.lambda, lib.flux[b], s.lbd_norm);
        for (std::size_t i = 0; i < lam.size(); ++i)
            mixed[i] += light * interpolate(lib.lambda, lib.flux[b], lam[i]) / norm;
        t.log_age += light * std::log10(lib.age[b]);
    }
    // Reddened by the law of the fit.
    Vec1<double> red(lam.size(), 0.0);
    double q = 0.0;
    int keep = 1;
    EvalRedTerm(Span1<const double>(lam.data(), lam.size()), red, s.lbd_norm, q, law, "", keep);
    for (std::size_t i = 0; i < lam.size(); ++i) mixed[i] *= std::pow(10.0, g.av * red(static_cast<int>(i) + 1));
    // Broadened on a grid uniform in ln lambda: a Gaussian in velocity is one
    // kernel there, centred at ln(1 + v/c).
    const double dln = 1.0e-5, c = 299792.458;
    const double x0 = std::log(lam.front()), x1 = std::log(lam.back());
    const auto nlog = static_cast<std::size_t>((x1 - x0) / dln) + 1;
    std::vector<double> x(nlog), y(nlog), z(nlog, 0.0);
    for (std::size_t i = 0; i < nlog; ++i) {
        x[i] = x0 + dln * static_cast<double>(i);
        y[i] = interpolate(lam, mixed, std::exp(x[i]));
    }
    const double mu = std::log(1.0 + g.v / c), sl = g.sigma / c;
    const int half = static_cast<int>(std::ceil((std::fabs(mu) + 6.0 * sl) / dln));
    std::vector<double> kernel(static_cast<std::size_t>(2 * half + 1));
    double ksum = 0.0;
    for (int m = -half; m <= half; ++m) {
        const double d = (m * dln - mu) / sl;
        ksum += kernel[static_cast<std::size_t>(m + half)] = std::exp(-0.5 * d * d);
    }
    for (std::size_t i = 0; i < nlog; ++i) {
        double acc = 0.0;
        for (int m = -half; m <= half; ++m) {
            const long src = static_cast<long>(i) - m;
            const std::size_t sc = static_cast<std::size_t>(std::clamp(src, 0L, static_cast<long>(nlog) - 1));
            acc += kernel[static_cast<std::size_t>(m + half)] * y[sc];
        }
        z[i] = acc / ksum;
    }
    testing_synth::TestRng rng(g.noise_seed);
    for (int k = 1; k <= s.nglambda; ++k) {
        const double m = interpolate(x, z, std::log(s.grlambda(k)));
        const double e = m > 0.0 ? m / g.sn : 0.0;
        s.grerrors(k) = s.goerrors(k) = s.g1errors(k) = e;
        s.grfluxes(k) = m + e * rng.normal();
        s.grmasked(k) = 0.0;
    }
    return t;
}

// What the steps before the fit leave of the line fit and the skip flag
// for a spectrum without emission lines: nothing measured, the configured
// electron temperature and density.
inline void no_lines(modvariabletype& s) {
    s.paramfit.fill(-999.0);
    s.paramerr.fill(-999.0);
    s.physical.fill(-999);
    s.flag_bpt = -999;
    s.telectro = s.t_origin;
    s.delectro = s.d_origin;
    s.iskeepon = 1;
}

// The generator seeded as the loop seeds it for a spectrum.
inline void seed_as_loop(int seed_pop) {
    const std::int32_t v[2] = {seed_pop, seed_pop + 1};
    platform::random_seed_vector(v);
}

// Light-weighted mean log age, stellar A_V and dispersion of the fit's best vector.
inline double fitted_log_age(const modvariabletype& s) {
    const int stellar = s.num_base - s.isnebcon - s.isnebcpl;
    double w = 0.0, a = 0.0;
    for (int j = 1; j <= stellar; ++j) {
        w += s.exploded(j + 1);
        a += s.exploded(j + 1) * std::log10(s.age_base(j));
    }
    return w > 0.0 ? a / w : 0.0;
}
inline double fitted_av(const modvariabletype& s) { return s.exploded(s.num_base + s.isnebcpl + 2); }
inline double fitted_sigma(const modvariabletype& s) { return s.exploded(s.num_base + s.isnebcpl + 5); }

}  // namespace vesk::testing_fit
