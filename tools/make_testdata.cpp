// make_testdata: writes SYNTHETIC test data for VESK, deterministically.
//
// Nothing written here is a real stellar population or a real galaxy. The
// base spectra are made of a few black bodies whose temperatures and
// weights change with age and metallicity, with Lyman and helium breaks,
// a 4000 Å break, a Balmer jump, broad Gaussian absorption features and a
// forest of 595 narrow metal lines (sigma 1.5-2.5 Å, fixed positions
// from a fixed-seed generator), with weak helium and metal lines in hot
// young populations; the depths follow age and metallicity in a plausible
// way (see `metal_forest` and `ssp_flux`). The observed spectra are
// known mixtures of those base spectra, reddened with a Cardelli-like
// extinction law, broadened by a stellar velocity dispersion, given
// emission lines, redshifted and made noisy with a fixed seed; the truth of
// each is written beside it, so that the recovery of ages, extinction,
// kinematics and lines can be tested.
//
// Usage: make_testdata OUTDIR
//        make_testdata --library 150|500|1500 OUTDIR   (a larger base library only)
//        make_testdata --example OUTDIR   (the example spectrum's library only)
//        make_testdata --kinematics OUTDIR   (the base library and the
//                                             noiseless galaxies of
//                                             OUTDIR/kinematics/ only)
// Writes OUTDIR/README.txt, OUTDIR/base/ (the list file "base_list.txt" and
// one text file per base spectrum), OUTDIR/spectra/ (each galaxy as a text
// table, a FITS image and a FITS binary table, its truth and its noiseless
// model, and the list file "spectra_list.txt") and OUTDIR/recovery/ (galaxies
// reddened with the starburst law at S/N 30 and 50 with the truth a fit
// must recover, and one galaxy in a survey's whole file layout). The same
// program always writes the same bytes.

#include <fitsio.h>

#include "starburst_law.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kC2 = 1.4387769e8;              // h c / k in Å K
constexpr double kLightKms = 299792.458;
constexpr double kLsun = 3.826e33;               // erg/s
constexpr double kMpc = 3.0857e24;               // cm
constexpr double kFluxUnit = 1e-17;              // erg/s/cm2/Å of the observed files
constexpr double kPhotonFactor = 19.260731201844127;  // photons per (L_sun/Å) Å^2, in the library's unit
constexpr double kH0 = 70.0;
constexpr double kLambdaNorm = 4020.0;

// ---- Formatting ---------------------------------------------------------------

std::string fmt(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

// The value as the text file will hold it.
double as_written(const char* f, double v) { return std::strtod(fmt(f, v).c_str(), nullptr); }

// ---- Random numbers: a fixed generator and our own normal deviates --------------

class Rng {
public:
    explicit Rng(std::uint64_t seed) : s_(seed) {}
    // splitmix64: the same sequence on every platform.
    std::uint64_t next() {
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    double uniform() { return (static_cast<double>(next() >> 11) + 0.5) * (1.0 / 9007199254740992.0); }
    double normal() {
        if (have_) {
            have_ = false;
            return spare_;
        }
        const double u1 = uniform(), u2 = uniform();
        const double r = std::sqrt(-2.0 * std::log(u1));
        spare_ = r * std::sin(2.0 * kPi * u2);
        have_ = true;
        return r * std::cos(2.0 * kPi * u2);
    }

private:
    std::uint64_t s_;
    bool have_ = false;
    double spare_ = 0.0;
};

// ---- The synthetic single populations -----------------------------------------

// Black body per unit wavelength, normalised to unit integral over Å.
double black_body(double lam, double t) {
    const double x = kC2 / (lam * t);
    if (x > 600.0) return 0.0;
    const double a = kC2 / t;
    return 15.0 / std::pow(kPi, 4) * std::pow(a, 4) / std::pow(lam, 5) / std::expm1(x);
}

// Stellar atmospheres absorb beyond the ionisation edges, the more so the
// cooler the star.
double edges(double lam, double t) {
    double f = 1.0;
    if (lam < 911.76) f *= std::exp(-std::pow(2.5e4 / t, 2));
    if (lam < 504.26) f *= std::exp(-std::pow(3.5e4 / t, 2));
    if (lam < 227.84) f *= std::exp(-std::pow(6.0e4 / t, 2));
    return f;
}

double gauss(double x, double mu, double sigma) { return std::exp(-0.5 * std::pow((x - mu) / sigma, 2)); }
double step_below(double lam, double edge, double width) { return 1.0 / (1.0 + std::exp((lam - edge) / width)); }

struct Ssp {
    double age;   // years
    double z;     // metallicity (mass fraction)
};

// The forest of narrow metal lines. Real stellar-population spectra at a
// library's resolution (an instrumental sigma of 1-1.5 Å, sampled every
// 1-3 Å) are covered by blended lines of Fe, Ti, Cr, Mg, Ca ... besides the
// strong features: many and strong in the blue, fewer and weaker towards the
// red. They are what a velocity dispersion of some 100 km/s blurs. The
// recipe, fixed once:
// - 600 lines from a fixed-seed generator (splitmix64, seed 1), placed
//   between 3050 and 9450 Å with a density proportional to 1/lambda^2
//   (uniform in 1/lambda): about one line per 4 Å below 4000 Å, one per
//   9 Å at 4000-5500 Å and one per 21 Å beyond;
// - each line's sigma uniform in 1.5-2.5 Å (an instrumental width with
//   some blending), so that the library's 2 Å optical step samples it;
// - each line's strength 0.02 + 0.18 u^3 (u uniform): most lines weak, a
//   few of 10-20 %; the depth is that strength times the factor `metal` of
//   the strong metal features (growing with age and metallicity, none below
//   10 Myr), at most 0.9;
// - no line within 10 Å of the normalisation wavelength 4020 Å, chosen in
//   practice for its clean continuum (the light fractions of the truth
//   files are taken there): 595 lines are kept.
struct NarrowLine {
    double lam, strength, sigma;
};

const std::vector<NarrowLine>& metal_forest() {
    static const std::vector<NarrowLine> forest = [] {
        std::vector<NarrowLine> v;
        Rng rng(1);
        const double inv_lo = 1.0 / 3050.0, inv_hi = 1.0 / 9450.0;
        for (int i = 0; i < 600; ++i) {
            const double lam = 1.0 / (inv_lo - rng.uniform() * (inv_lo - inv_hi));
            const double sigma = 1.5 + rng.uniform();
            const double strength = 0.02 + 0.18 * std::pow(rng.uniform(), 3);
            if (std::fabs(lam - kLambdaNorm) < 10.0) continue;
            v.push_back({lam, strength, sigma});
        }
        std::sort(v.begin(), v.end(), [](const NarrowLine& a, const NarrowLine& b) { return a.lam < b.lam; });
        return v;
    }();
    return forest;
}

// Lines of hot young populations (O and B stars, rotating: sigma 2.5 Å):
// He I wherever B stars shine (to about 100 Myr), He II only while O stars
// live (a few Myr), and a few weak metal lines of hot stars (Si III, Si IV,
// C III/O II, N III, Mg II). Depths are those of a whole population, a few
// per cent. (He I 4471 is among the strong features above.)
struct HotLine {
    double lam, depth;
    bool ionised_helium;
};
constexpr HotLine kHotLines[] = {
    {4026.2, 0.05, false}, {4143.8, 0.03, false}, {4387.9, 0.04, false}, {4921.9, 0.04, false},
    {5015.7, 0.02, false}, {5875.6, 0.05, false}, {6678.2, 0.04, false}, {4199.8, 0.02, true},
    {4541.6, 0.03, true},  {4685.7, 0.04, true},  {5411.5, 0.03, true},  {4088.9, 0.02, false},
    {4116.1, 0.02, false}, {4481.1, 0.03, false}, {4552.6, 0.02, false}, {4567.8, 0.02, false},
    {4640.6, 0.02, false}, {4649.1, 0.03, false},
};

// Flux of one solar mass of the population, in L_sun/Å.
double ssp_flux(const Ssp& p, double lam) {
    const double lt = std::log10(p.age);
    const double zr = std::log10(p.z / 0.02);
    const double ltot = 1000.0 * std::pow(p.age / 1e6, -0.85);
    const double t_to = std::pow(10.0, 4.65 - 0.22 * (lt - 6.0) - 0.03 * zr);
    const double f_giant = p.age > 4e6 ? 0.65 * (1.0 - std::exp(-std::sqrt(p.age / 5e7))) : 0.0;
    double t_giant = p.age < 3e7 ? 3700.0 : std::clamp(4300.0 - 150.0 * (lt - 7.5), 3600.0, 4600.0);
    t_giant *= std::pow(10.0, -0.04 * zr);
    const double f_low = p.age > 1e8 ? 0.15 : 0.0;
    const double f_pagb = p.age >= 1e9 ? 0.004 : 0.0;
    const double f_to = 1.0 - f_giant - f_low - f_pagb;
    const double t_low = std::max(0.7 * t_to, 4000.0);
    const double t_pagb = 1.0e5;

    double f = ltot * (f_to * black_body(lam, t_to) * edges(lam, t_to) +
                       f_giant * black_body(lam, t_giant) * edges(lam, t_giant) +
                       f_low * black_body(lam, t_low) * edges(lam, t_low) +
                       f_pagb * black_body(lam, t_pagb) * edges(lam, t_pagb));

    // Metal features grow with age and metallicity, Balmer features peak
    // with the A stars at some hundred million years.
    const double metal = std::clamp((lt - 7.0) / 3.0, 0.0, 1.0) * std::pow(10.0, 0.35 * zr);
    const double balmer = 0.08 + 0.5 * std::exp(-std::pow((lt - 8.8) / 0.55, 2));
    const double jump = std::exp(-std::pow((lt - 8.7) / 0.8, 2));
    if (lam > 912.0) {
        f *= 1.0 - std::min(0.35 * metal, 0.6) * step_below(lam, 4000.0, 15.0);
        f *= 1.0 - 0.35 * jump * step_below(lam, 3646.0, 10.0);
    }
    struct Line {
        double lam, depth, sigma;
    };
    const Line lines[] = {
        {6562.8, 0.6 * balmer, 6.0},   {4861.3, balmer, 6.0},          {4340.5, balmer, 6.0},
        {4101.7, balmer, 6.0},         {3970.1, 0.8 * balmer, 5.0},    {3889.0, 0.6 * balmer, 4.0},
        {3835.4, 0.5 * balmer, 4.0},   {3933.7, 0.6 * metal, 5.0},     {3968.5, 0.5 * metal, 5.0},
        {4304.0, 0.3 * metal, 8.0},    {5175.0, 0.25 * metal, 10.0},   {5270.0, 0.12 * metal, 6.0},
        {5335.0, 0.10 * metal, 6.0},   {5893.0, 0.20 * metal, 5.0},    {8498.0, 0.15 * metal, 4.0},
        {8542.0, 0.25 * metal, 4.0},   {8662.0, 0.20 * metal, 4.0},    {4471.5, p.age < 1e7 ? 0.05 : 0.0, 3.0},
    };
    for (const Line& l : lines)
        if (std::fabs(lam - l.lam) < 8.0 * l.sigma) f *= 1.0 - std::min(l.depth, 0.9) * gauss(lam, l.lam, l.sigma);

    // The narrow metal forest (its widest line reaches 8 x 2.5 Å).
    if (metal > 0.0) {
        const auto& forest = metal_forest();
        auto it = std::lower_bound(forest.begin(), forest.end(), lam - 20.0,
                                   [](const NarrowLine& l, double x) { return l.lam < x; });
        for (; it != forest.end() && it->lam <= lam + 20.0; ++it)
            if (std::fabs(lam - it->lam) < 8.0 * it->sigma)
                f *= 1.0 - std::min(it->strength * metal, 0.9) * gauss(lam, it->lam, it->sigma);
    }
    // Hot stars: B stars fade out between 10 and 100 Myr, O stars by 5 Myr.
    const double b_stars = std::clamp(8.0 - lt, 0.0, 1.0);
    const double o_stars = std::clamp((6.7 - lt) / 0.4, 0.0, 1.0);
    for (const HotLine& l : kHotLines) {
        const double depth = l.depth * (l.ionised_helium ? o_stars : b_stars);
        if (depth > 0.0 && std::fabs(lam - l.lam) < 20.0) f *= 1.0 - depth * gauss(lam, l.lam, 2.5);
    }
    if (lam > 7050.0 && lam < 7150.0) f *= 1.0 - 0.08 * metal;  // a molecular band of cool giants
    return f;
}

double mass_fraction(const Ssp& p) {
    const double lt = std::log10(p.age / 1e6);
    const double m = 1.0 - 0.09 * std::pow(std::max(lt, 0.0), 1.15) - 0.02 * std::log10(p.z / 0.02) * (lt > 0 ? 1 : 0);
    return std::clamp(m, 0.3, 1.0);
}

// The shared grid: 4 Å in the ultraviolet (the ionising photons), 2 Å over
// the optical synthesis range, 5 Å in the near infrared.
std::vector<double> base_grid() {
    std::vector<double> g;
    for (double l = 91.0; l < 3000.0; l += 4.0) g.push_back(l);
    for (double l = 3000.0; l <= 9500.0; l += 2.0) g.push_back(l);
    for (double l = 9505.0; l <= 12000.0; l += 5.0) g.push_back(l);
    return g;
}

// Photon number up to `edge` as a pixel sum over the tabulated points: each
// point below the edge weighted by the width of the interval that starts at
// it, the last one cut at the edge. Made apart from the reader, for tests.
double photon_sum(const std::vector<double>& lam, const std::vector<double>& flux, double edge) {
    double s = 0.0;
    for (std::size_t k = 0; k + 1 < lam.size() && lam[k] < edge; ++k)
        s += flux[k] * lam[k] * kPhotonFactor * (std::min(lam[k + 1], edge) - lam[k]);
    return s;
}

// ---- Extinction: Cardelli, Clayton & Mathis (1989), R_V = 3.1 -------------------

double ccm89(double lam_angstrom, double rv = 3.1) {
    const double x = 1.0e4 / lam_angstrom;  // inverse microns
    double a = 0.0, b = 0.0;
    if (x < 1.1) {
        a = 0.574 * std::pow(x, 1.61);
        b = -0.527 * std::pow(x, 1.61);
    } else if (x < 3.3) {
        const double y = x - 1.82;
        a = 1 + 0.17699 * y - 0.50447 * y * y - 0.02427 * std::pow(y, 3) + 0.72085 * std::pow(y, 4) +
            0.01979 * std::pow(y, 5) - 0.77530 * std::pow(y, 6) + 0.32999 * std::pow(y, 7);
        b = 1.41338 * y + 2.28305 * y * y + 1.07233 * std::pow(y, 3) - 5.38434 * std::pow(y, 4) -
            0.62251 * std::pow(y, 5) + 5.30260 * std::pow(y, 6) - 2.09002 * std::pow(y, 7);
    } else {
        const double xx = std::min(x, 8.0);
        double fa = 0.0, fb = 0.0;
        if (xx > 5.9) {
            fa = -0.04473 * std::pow(xx - 5.9, 2) - 0.009779 * std::pow(xx - 5.9, 3);
            fb = 0.2130 * std::pow(xx - 5.9, 2) + 0.1207 * std::pow(xx - 5.9, 3);
        }
        a = 1.752 - 0.316 * xx - 0.104 / (std::pow(xx - 4.67, 2) + 0.341) + fa;
        b = -3.090 + 1.825 * xx + 1.206 / (std::pow(xx - 4.62, 2) + 0.263) + fb;
    }
    return a + b / rv;  // A_lambda / A_V
}

// ---- Extinction: the starburst attenuation law (tools/starburst_law.h) ------------

double calzetti00(double lam_angstrom) { return vesk::tools::starburst_law(lam_angstrom); }

enum class Law { CCM, CAL };

double law_value(Law law, double lam) { return law == Law::CAL ? calzetti00(lam) : ccm89(lam); }

// ---- Galaxies -------------------------------------------------------------------

struct Component {
    int base_index;   // 0-based index into the library
    double mass;      // solar masses
};
struct EmissionLine {
    const char* name;
    double rest;      // Å
    double lum;       // intrinsic luminosity, L_sun
};
struct Galaxy {
    const char* name;
    const char* kind;
    std::vector<Component> components;
    double av_star, av_gas;
    double sigma_star, sigma_gas;  // km/s
    double z;
    std::vector<EmissionLine> lines;
    double sn;
    std::uint64_t seed;
    Law law = Law::CCM;
};

struct Written {
    std::vector<double> lam, flux, err, flag, model;
};

bool write_text(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}

bool fits_ok(int status, const std::string& what) {
    if (status == 0) return true;
    char msg[FLEN_ERRMSG];
    ffgerr(status, msg);
    std::cerr << "make_testdata: " << what << ": " << msg << "\n";
    return false;
}

bool write_fits_image(const std::string& path, const Written& w, double crval, double cdelt) {
    std::filesystem::remove(path);
    fitsfile* f = nullptr;
    int st = 0;
    ffdkinit(&f, path.c_str(), &st);
    long naxes[2] = {static_cast<long>(w.lam.size()), 2};
    ffcrim(f, FLOAT_IMG, 2, naxes, &st);
    float v_crval = static_cast<float>(crval), v_cdelt = static_cast<float>(cdelt), v_crpix = 1.0f;
    ffpkye(f, "CRVAL1", v_crval, 7, "wavelength of the reference pixel (Angstrom)", &st);
    ffpkye(f, "CDELT1", v_cdelt, 7, "wavelength step (Angstrom)", &st);
    ffpkye(f, "CRPIX1", v_crpix, 7, "reference pixel", &st);
    ffpkys(f, "ARRAY1", const_cast<char*>("SPECTRUM"), "row 1: flux (1e-17 erg/s/cm2/A)", &st);
    ffpkys(f, "ARRAY2", const_cast<char*>("ERROR"), "row 2: flux error", &st);
    ffpkys(f, "ORIGIN", const_cast<char*>("VESK make_testdata"), "SYNTHETIC spectrum, not an observation", &st);
    std::vector<float> data;
    for (double v : w.flux) data.push_back(static_cast<float>(v));
    for (double v : w.err) data.push_back(static_cast<float>(v));
    ffppre(f, 0, 1, static_cast<LONGLONG>(data.size()), data.data(), &st);
    ffclos(f, &st);
    return fits_ok(st, path);
}

bool write_fits_table(const std::string& path, const Written& w) {
    std::filesystem::remove(path);
    fitsfile* f = nullptr;
    int st = 0;
    ffdkinit(&f, path.c_str(), &st);
    long naxes[1] = {0};
    ffcrim(f, FLOAT_IMG, 0, naxes, &st);
    ffpkys(f, "ORIGIN", const_cast<char*>("VESK make_testdata"), "SYNTHETIC spectrum, not an observation", &st);
    char* ttype[] = {const_cast<char*>("flux"), const_cast<char*>("loglam"), const_cast<char*>("ivar"),
                     const_cast<char*>("and_mask")};
    char* tform[] = {const_cast<char*>("1E"), const_cast<char*>("1E"), const_cast<char*>("1E"),
                     const_cast<char*>("1J")};
    char* tunit[] = {const_cast<char*>("1e-17 erg/s/cm2/A"), const_cast<char*>("log10(Angstrom)"),
                     const_cast<char*>(""), const_cast<char*>("")};
    const LONGLONG n = static_cast<LONGLONG>(w.lam.size());
    ffcrtb(f, BINARY_TBL, n, 4, ttype, tform, tunit, "COADD", &st);
    std::vector<float> flux, loglam, ivar;
    std::vector<int> mask;
    for (std::size_t i = 0; i < w.lam.size(); ++i) {
        flux.push_back(static_cast<float>(w.flux[i]));
        loglam.push_back(static_cast<float>(std::log10(w.lam[i])));
        ivar.push_back(static_cast<float>(1.0 / (w.err[i] * w.err[i])));
        mask.push_back(static_cast<int>(w.flag[i]));
    }
    ffpcle(f, 1, 1, 1, n, flux.data(), &st);
    ffpcle(f, 2, 1, 1, n, loglam.data(), &st);
    ffpcle(f, 3, 1, 1, n, ivar.data(), &st);
    ffpclk(f, 4, 1, 1, n, mask.data(), &st);
    ffclos(f, &st);
    return fits_ok(st, path);
}

// The galaxy's observed flux at the observed wavelengths, noise and flags.
Written observe(const Galaxy& g, const std::vector<double>& grid,
                const std::vector<std::vector<double>>& fluxes, const std::vector<double>& obs_lambda,
                double flux_scale) {
    // Rest frame on a grid uniform in ln(lambda), where a velocity
    // dispersion is one Gaussian kernel everywhere.
    const double dln = 1e-4;
    const double l0 = 3000.0, l1 = 10500.0;
    const std::size_t nlog = static_cast<std::size_t>(std::log(l1 / l0) / dln) + 1;
    std::vector<double> lam(nlog), stars(nlog, 0.0);
    for (std::size_t i = 0; i < nlog; ++i) lam[i] = l0 * std::exp(dln * static_cast<double>(i));

    std::size_t k = 0;
    for (std::size_t i = 0; i < nlog; ++i) {
        while (k + 1 < grid.size() && grid[k + 1] < lam[i]) ++k;
        const double t = (lam[i] - grid[k]) / (grid[k + 1] - grid[k]);
        double s = 0.0;
        for (const Component& c : g.components) {
            const auto& f = fluxes[static_cast<std::size_t>(c.base_index)];
            s += c.mass * (f[k] + t * (f[k + 1] - f[k]));
        }
        stars[i] = s * std::pow(10.0, -0.4 * g.av_star * law_value(g.law, lam[i]));
    }

    const double sig_pix = g.sigma_star / kLightKms / dln;
    const int half = static_cast<int>(std::ceil(5.0 * sig_pix));
    std::vector<double> kernel(static_cast<std::size_t>(2 * half + 1));
    double ks = 0.0;
    for (int j = -half; j <= half; ++j) ks += kernel[static_cast<std::size_t>(j + half)] = gauss(j, 0.0, sig_pix);
    for (double& v : kernel) v /= ks;
    std::vector<double> rest(nlog, 0.0);
    for (std::size_t i = 0; i < nlog; ++i) {
        double s = 0.0;
        for (int j = -half; j <= half; ++j) {
            const long m = std::clamp(static_cast<long>(i) + j, 0L, static_cast<long>(nlog) - 1);
            s += kernel[static_cast<std::size_t>(j + half)] * stars[static_cast<std::size_t>(m)];
        }
        rest[i] = s;
    }
    for (const EmissionLine& e : g.lines) {
        const double sl = e.rest * g.sigma_gas / kLightKms;
        const double lum = e.lum * std::pow(10.0, -0.4 * g.av_gas * law_value(g.law, e.rest));
        for (std::size_t i = 0; i < nlog; ++i)
            if (std::fabs(lam[i] - e.rest) < 8.0 * sl)
                rest[i] += lum * gauss(lam[i], e.rest, sl) / (std::sqrt(2.0 * kPi) * sl);
    }

    Written w;
    Rng rng(g.seed);
    std::vector<double> model;
    for (double lo : obs_lambda) {
        const double lr = lo / (1.0 + g.z);
        const double pos = std::log(lr / l0) / dln;
        const std::size_t i = std::min(static_cast<std::size_t>(std::max(pos, 0.0)), nlog - 2);
        const double t = pos - static_cast<double>(i);
        model.push_back((rest[i] + t * (rest[i + 1] - rest[i])) * flux_scale / (1.0 + g.z));
    }
    std::vector<double> sorted = model;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    for (std::size_t i = 0; i < obs_lambda.size(); ++i) {
        const double lo = obs_lambda[i];
        const double sigma = std::sqrt(std::max(model[i], 0.05 * median) * median) / g.sn;
        double f = model[i] + sigma * rng.normal();
        double flag = 0.0;
        // A sky line that was not subtracted well: flagged.
        if (lo >= 5570.0 && lo <= 5585.0) {
            f += 10.0 * sigma * gauss(lo, 5577.3, 2.0);
            flag = 1.0;
        }
        w.lam.push_back(lo);
        w.flux.push_back(as_written("%.6e", f));
        w.err.push_back(as_written("%.6e", sigma));
        w.flag.push_back(flag);
    }
    w.model = model;
    return w;
}

// Writes the base library of the populations `lib` into base_dir (the list
// file "base_list.txt" and one text file per spectrum); their fluxes as
// written go to `fluxes`.
bool write_library(const std::string& base_dir, const std::vector<Ssp>& lib, const std::vector<double>& grid,
                   std::vector<std::vector<double>>& fluxes) {
    std::ostringstream list;
    list << lib.size() << "   SYNTHETIC base library written by make_testdata (not real populations)\n";
    for (const Ssp& p : lib) {
        char name[64], code[64];
        std::snprintf(name, sizeof name, "ssp_z%04d_t%05.2f.txt", static_cast<int>(std::lround(p.z * 1e4)),
                      std::log10(p.age));
        std::snprintf(code, sizeof code, "SYN_z%04d_t%05.2f", static_cast<int>(std::lround(p.z * 1e4)),
                      std::log10(p.age));
        std::string body = "# SYNTHETIC base spectrum written by make_testdata: not a real stellar population\n";
        body += "# age " + fmt("%.4e", p.age) + " yr, metallicity " + fmt("%.4f", p.z) + "\n";
        body += "# lambda (Angstrom)   flux (L_sun/Angstrom per solar mass)\n";
        std::vector<double> f;
        for (double l : grid) {
            const double v = as_written("%.5e", ssp_flux(p, l));
            f.push_back(v);
            body += fmt("%.1f", l) + " " + fmt("%.5e", v) + "\n";
        }
        if (!write_text(base_dir + name, body)) {
            std::cerr << "make_testdata: cannot write " << base_dir + name << "\n";
            return false;
        }
        // Columns 8 to 10 are beyond the seven that the list format reads:
        // the photon numbers of this spectrum by an independent pixel sum.
        list << name << "  " << fmt("%.4e", p.age) << "  " << fmt("%.4f", p.z) << "  " << code << "  "
             << fmt("%.4f", mass_fraction(p)) << "  0.0  0.0  " << fmt("%.6e", photon_sum(grid, f, 911.76)) << "  "
             << fmt("%.6e", photon_sum(grid, f, 504.25908145515234)) << "  "
             << fmt("%.6e", photon_sum(grid, f, 227.83774523924563)) << "\n";
        fluxes.push_back(std::move(f));
    }
    return write_text(base_dir + "base_list.txt", list.str());

}

// The test library: ten ages from 1 Myr to 13 Gyr at four metallicities,
// listed metallicity by metallicity. The example spectrum of the
// demonstration is made from it too (tools/example_spectrum_gen).
std::vector<Ssp> test_library() {
    const double ages[] = {1e6, 3e6, 1e7, 3e7, 1e8, 3e8, 1e9, 3e9, 7e9, 1.3e10};
    const double mets[] = {0.004, 0.008, 0.02, 0.05};
    std::vector<Ssp> lib;
    for (double z : mets)
        for (double a : ages) lib.push_back({a, z});
    return lib;
}

// The larger libraries: n_ages ages from 1 Myr to 13 Gyr and n_mets
// metallicities from 0.002 to 0.05, both evenly spaced in the logarithm.
std::vector<Ssp> library_grid(int n_ages, int n_mets) {
    std::vector<Ssp> lib;
    for (int m = 0; m < n_mets; ++m) {
        const double z = 0.002 * std::pow(25.0, static_cast<double>(m) / (n_mets - 1));
        for (int a = 0; a < n_ages; ++a)
            lib.push_back({1e6 * std::pow(1.3e4, static_cast<double>(a) / (n_ages - 1)), z});
    }
    return lib;
}

// ---- Galaxies reddened with the starburst law, with the truth a fit recovers -----

// The unreddened, unbroadened stellar mixture at a rest wavelength (L_sun/Å).
double mixture_flux(const Galaxy& g, const std::vector<double>& grid, const std::vector<std::vector<double>>& fluxes,
                    double lam) {
    const std::size_t k = static_cast<std::size_t>(std::upper_bound(grid.begin(), grid.end(), lam) - grid.begin()) - 1;
    const double t = (lam - grid[k]) / (grid[k + 1] - grid[k]);
    double s = 0.0;
    for (const Component& c : g.components) {
        const auto& f = fluxes[static_cast<std::size_t>(c.base_index)];
        s += c.mass * (f[k] + t * (f[k + 1] - f[k]));
    }
    return s;
}

struct LineByWidth {
    const char* name;
    double rest;  // Å
    double ew;    // equivalent width against the unreddened stellar continuum, Å
};

// Halpha of the recovery galaxies is not given by its width: its intrinsic
// luminosity is case B recombination of the Hbeta given (Halpha/Hbeta = 2.86,
// 10^4 K, 100 cm^-3); observe() then dims both by the gas extinction with the
// stars' law, so the Balmer decrement measures A_V_gas as it does in a real
// galaxy.
constexpr double kCaseBHalphaHbeta = 2.86;
constexpr double kCaseB = -1.0;  // the width of a line taken from Hbeta by case B

struct RecoveryGalaxy {
    const char* name;
    const char* kind;
    std::vector<Component> components;
    double av;        // stars and gas alike
    double sigma;     // stellar dispersion, km/s (the gas has 0.8 of it)
    double z;
    std::vector<LineByWidth> lines;
};

// The truth of one spectrum: what a fit of the whole road must recover.
std::string recovery_truth(const std::string& file, const Galaxy& g, const std::vector<Ssp>& lib,
                           const std::vector<double>& grid, const std::vector<std::vector<double>>& fluxes,
                           const Written& w, double scale) {
    const double flux_norm = mixture_flux(g, grid, fluxes, kLambdaNorm);
    double log_age = 0.0, zlin = 0.0;
    std::ostringstream comps;
    for (const Component& c : g.components) {
        const Ssp& p = lib[static_cast<std::size_t>(c.base_index)];
        const double x = c.mass * fluxes[static_cast<std::size_t>(c.base_index)][static_cast<std::size_t>(
                             std::lower_bound(grid.begin(), grid.end(), kLambdaNorm) - grid.begin())] /
                         flux_norm;
        log_age += x * std::log10(p.age);
        zlin += x * p.z;
        comps << "component       " << fmt("%.4e", p.age) << "  " << fmt("%.4f", p.z) << "  " << fmt("%.4e", c.mass)
              << "  " << fmt("%.5f", x) << "\n";
    }
    std::ostringstream t;
    t << "# SYNTHETIC spectrum: how " << file << " was made (make_testdata)\n";
    t << "kind            " << g.kind << "\n";
    t << "redshift        " << fmt("%.5f", g.z) << "\n";
    t << "cz_kms          " << fmt("%.2f", g.z * kLightKms) << "\n";
    t << "flux_unit       1e-17 erg/s/cm2/Angstrom\n";
    t << "extinction_law  CAL   (Calzetti et al. 2000, R_V = 4.05; the law of -e CALR)\n";
    t << "A_V_stars       " << fmt("%.3f", g.av_star) << "\n";
    t << "A_V_gas         " << fmt("%.3f", g.av_gas) << "\n";
    t << "sigma_star_kms  " << fmt("%.1f", g.sigma_star) << "\n";
    t << "sigma_gas_kms   " << fmt("%.1f", g.sigma_gas) << "\n";
    t << "signal_to_noise " << fmt("%.1f", g.sn) << "   (per pixel at the median flux)\n";
    t << "noise_seed      " << g.seed << "\n";
    t << "lambda_norm     " << fmt("%.1f", kLambdaNorm) << "\n";
    t << "log_age_light   " << fmt("%.5f", log_age) << "   (sum of x log10(age/yr), x the light fractions at lambda_norm)\n";
    t << "log_Z_light     " << fmt("%.5f", std::log10(zlin / 0.02)) << "   (log10 of sum of x Z, over 0.02)\n";
    t << "# component  age_yr  Z  mass_Msun  light_fraction_at_lambda_norm (before extinction)\n" << comps.str();
    t << "balmer          Halpha/Hbeta 2.86 before extinction (case B), dimmed by A_V_gas with the stars' law\n";
    t << "nebular_cont    none   (the emission lines come without a nebular continuum)\n";
    t << "# line  name  rest_Angstrom  observed_flux (flux_unit x Angstrom, observed frame)  peak_signal_to_noise\n";
    for (const EmissionLine& e : g.lines) {
        const double f = e.lum * std::pow(10.0, -0.4 * g.av_gas * law_value(g.law, e.rest)) * scale;
        const double centre = e.rest * (1.0 + g.z), sigma = e.rest * g.sigma_gas / kLightKms * (1.0 + g.z);
        const std::size_t at = static_cast<std::size_t>(std::lower_bound(w.lam.begin(), w.lam.end(), centre) - w.lam.begin());
        const double noise = w.err[std::min(at, w.err.size() - 1)];
        t << "line            " << e.name << "  " << fmt("%.2f", e.rest) << "  " << fmt("%.5e", f) << "  "
          << fmt("%.1f", f / (std::sqrt(2.0 * kPi) * sigma) / noise) << "\n";
    }
    return t.str();
}

Galaxy recovery_galaxy(const RecoveryGalaxy& r, const std::vector<double>& grid,
                       const std::vector<std::vector<double>>& fluxes, double sn, std::uint64_t seed) {
    Galaxy g{r.name, r.kind, r.components, r.av, r.av, r.sigma, 0.8 * r.sigma, r.z, {}, sn, seed, Law::CAL};
    double hbeta = 0.0;
    for (const LineByWidth& l : r.lines)
        if (std::string(l.name) == "Hbeta") hbeta = l.ew * mixture_flux(g, grid, fluxes, l.rest);
    for (const LineByWidth& l : r.lines)
        g.lines.push_back(
            {l.name, l.rest, l.ew == kCaseB ? kCaseBHalphaHbeta * hbeta : l.ew * mixture_flux(g, grid, fluxes, l.rest)});
    return g;
}

std::string text_table(const std::string& what, const Written& w) {
    std::string s = "# SYNTHETIC spectrum written by make_testdata: " + what + "\n";
    s += "# lambda (Angstrom)  flux  error (1e-17 erg/s/cm2/Angstrom)  flag\n";
    for (std::size_t i = 0; i < w.lam.size(); ++i)
        s += fmt("%.2f", w.lam[i]) + " " + fmt("%.6e", w.flux[i]) + " " + fmt("%.6e", w.err[i]) + " " +
             fmt("%.0f", w.flag[i]) + "\n";
    return s;
}

// A galaxy in the whole layout of a survey's spectrum file: an empty primary
// image with the survey's header keywords; the first extension a binary
// table of eight columns (flux, loglam, ivar, and_mask, or_mask, wdisp, sky,
// model) on a grid of 1e-4 in log10(lambda); further extensions: a one-row
// summary table, a table of line measurements and one exposure. Pixels lost
// on the detector have ivar 0; the pixels of a bright sky line carry a sky
// bit in and_mask.
bool write_survey_file(const std::string& path, const Galaxy& g, const Written& w, const std::vector<double>& sky) {
    std::filesystem::remove(path);
    fitsfile* f = nullptr;
    int st = 0;
    ffdkinit(&f, path.c_str(), &st);
    long none[1] = {0};
    ffcrim(f, 16, 0, none, &st);
    int plate = 1234, mjd = 56789, fiber = 321;
    ffpkys(f, "TELESCOP", const_cast<char*>("SYNTHETIC"), "no telescope: written by make_testdata", &st);
    ffpkyj(f, "PLATEID", plate, "plate number (invented)", &st);
    ffpkyj(f, "MJD", mjd, "modified Julian date (invented)", &st);
    ffpkyj(f, "FIBERID", fiber, "fibre number (invented)", &st);
    ffpkys(f, "BUNIT", const_cast<char*>("1E-17 erg/cm^2/s/Ang"), "flux unit", &st);
    ffpkyd(f, "COEFF0", std::log10(w.lam.front()), 10, "log10 of the first wavelength", &st);
    ffpkyd(f, "COEFF1", 1e-4, 10, "step in log10 of the wavelength", &st);

    char* ttype[] = {const_cast<char*>("flux"),     const_cast<char*>("loglam"), const_cast<char*>("ivar"),
                     const_cast<char*>("and_mask"), const_cast<char*>("or_mask"), const_cast<char*>("wdisp"),
                     const_cast<char*>("sky"),      const_cast<char*>("model")};
    char* tform[] = {const_cast<char*>("E"), const_cast<char*>("E"), const_cast<char*>("E"), const_cast<char*>("J"),
                     const_cast<char*>("J"), const_cast<char*>("E"), const_cast<char*>("E"), const_cast<char*>("E")};
    char* tunit[] = {const_cast<char*>(""), const_cast<char*>(""), const_cast<char*>(""), const_cast<char*>(""),
                     const_cast<char*>(""), const_cast<char*>(""), const_cast<char*>(""), const_cast<char*>("")};
    const LONGLONG n = static_cast<LONGLONG>(w.lam.size());
    ffcrtb(f, BINARY_TBL, n, 8, ttype, tform, tunit, "COADD", &st);
    constexpr int kBrightSky = 1 << 23;
    std::vector<float> flux, loglam, ivar, wdisp, skyf, model;
    std::vector<int> and_mask, or_mask;
    for (std::size_t i = 0; i < w.lam.size(); ++i) {
        const bool lost = w.flag[i] < 0.0;  // marked by the caller
        flux.push_back(static_cast<float>(w.flux[i]));
        loglam.push_back(static_cast<float>(std::log10(w.lam[i])));
        ivar.push_back(lost ? 0.0f : static_cast<float>(1.0 / (w.err[i] * w.err[i])));
        and_mask.push_back(w.flag[i] > 0.0 ? kBrightSky : 0);
        or_mask.push_back(w.flag[i] > 0.0 ? kBrightSky : 0);
        wdisp.push_back(1.0f);
        skyf.push_back(static_cast<float>(sky[i]));
        model.push_back(static_cast<float>(w.model[i]));
    }
    ffpcle(f, 1, 1, 1, n, flux.data(), &st);
    ffpcle(f, 2, 1, 1, n, loglam.data(), &st);
    ffpcle(f, 3, 1, 1, n, ivar.data(), &st);
    ffpclk(f, 4, 1, 1, n, and_mask.data(), &st);
    ffpclk(f, 5, 1, 1, n, or_mask.data(), &st);
    ffpcle(f, 6, 1, 1, n, wdisp.data(), &st);
    ffpcle(f, 7, 1, 1, n, skyf.data(), &st);
    ffpcle(f, 8, 1, 1, n, model.data(), &st);

    {  // a one-row summary of the object
        char* t2[] = {const_cast<char*>("PLATE"), const_cast<char*>("MJD"), const_cast<char*>("FIBERID"),
                      const_cast<char*>("CLASS"), const_cast<char*>("Z"), const_cast<char*>("Z_ERR")};
        char* f2[] = {const_cast<char*>("J"), const_cast<char*>("J"), const_cast<char*>("J"),
                      const_cast<char*>("6A"), const_cast<char*>("E"), const_cast<char*>("E")};
        ffcrtb(f, BINARY_TBL, 1, 6, t2, f2, nullptr, "SPALL", &st);
        char galaxy[] = "GALAXY";
        char* cls[] = {galaxy};
        float z = static_cast<float>(g.z), zerr = 1e-5f;
        ffpclk(f, 1, 1, 1, 1, &plate, &st);
        ffpclk(f, 2, 1, 1, 1, &mjd, &st);
        ffpclk(f, 3, 1, 1, 1, &fiber, &st);
        ffpcls(f, 4, 1, 1, 1, cls, &st);
        ffpcle(f, 5, 1, 1, 1, &z, &st);
        ffpcle(f, 6, 1, 1, 1, &zerr, &st);
    }
    {  // line measurements of the object
        char* t3[] = {const_cast<char*>("LINENAME"), const_cast<char*>("LINEWAVE"), const_cast<char*>("LINEAREA")};
        char* f3[] = {const_cast<char*>("13A"), const_cast<char*>("D"), const_cast<char*>("E")};
        const LONGLONG m = static_cast<LONGLONG>(g.lines.size());
        ffcrtb(f, BINARY_TBL, m, 3, t3, f3, nullptr, "SPZLINE", &st);
        for (std::size_t k = 0; k < g.lines.size(); ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "%s", g.lines[k].name);
            char* nm[] = {name};
            double wave = g.lines[k].rest;
            float area = 0.0f;
            ffpcls(f, 1, static_cast<LONGLONG>(k + 1), 1, 1, nm, &st);
            ffpcld(f, 2, static_cast<LONGLONG>(k + 1), 1, 1, &wave, &st);
            ffpcle(f, 3, static_cast<LONGLONG>(k + 1), 1, 1, &area, &st);
        }
    }
    {  // one exposure of the blue camera, on its own part of the grid
        char* t4[] = {const_cast<char*>("flux"), const_cast<char*>("loglam"), const_cast<char*>("ivar"),
                      const_cast<char*>("mask"), const_cast<char*>("wdisp"), const_cast<char*>("sky"),
                      const_cast<char*>("x"), const_cast<char*>("calib")};
        char* f4[] = {const_cast<char*>("E"), const_cast<char*>("E"), const_cast<char*>("E"), const_cast<char*>("J"),
                      const_cast<char*>("E"), const_cast<char*>("E"), const_cast<char*>("E"), const_cast<char*>("E")};
        const LONGLONG m = n / 2;
        ffcrtb(f, BINARY_TBL, m, 8, t4, f4, nullptr, "B1-00012345-00012346-00012347", &st);
        std::vector<float> x(static_cast<std::size_t>(m), 0.0f), calib(static_cast<std::size_t>(m), 1.0f);
        ffpcle(f, 1, 1, 1, m, flux.data(), &st);
        ffpcle(f, 2, 1, 1, m, loglam.data(), &st);
        ffpcle(f, 3, 1, 1, m, ivar.data(), &st);
        ffpclk(f, 4, 1, 1, m, and_mask.data(), &st);
        ffpcle(f, 5, 1, 1, m, wdisp.data(), &st);
        ffpcle(f, 6, 1, 1, m, skyf.data(), &st);
        ffpcle(f, 7, 1, 1, m, x.data(), &st);
        ffpcle(f, 8, 1, 1, m, calib.data(), &st);
    }
    ffclos(f, &st);
    return fits_ok(st, path);
}

// OUTDIR/recovery/: each galaxy of the set at S/N 30 and at S/N 50 as a text
// table with its truth, the lists "list_sn30.txt" and "list_sn50.txt", and
// one galaxy in the survey layout ("survey_like.fits", S/N 30).
bool write_recovery_set(const std::string& dir, const std::vector<Ssp>& lib, const std::vector<double>& grid,
                        const std::vector<std::vector<double>>& fluxes, const std::function<int(double, double)>& at) {
    const std::vector<LineByWidth> strong = {{"[OII]3727", 3727.4, 25.0},  {"Hbeta", 4861.3, 12.0},
                                             {"[OIII]4959", 4958.9, 6.0},  {"[OIII]5007", 5006.8, 18.0},
                                             {"[NII]6548", 6548.0, 5.0},   {"Halpha", 6562.8, kCaseB},
                                             {"[NII]6584", 6583.5, 15.0},  {"[SII]6717", 6716.4, 8.0},
                                             {"[SII]6731", 6730.8, 6.0}};
    const std::vector<LineByWidth> agn = {{"[OII]3727", 3727.4, 10.0}, {"Hbeta", 4861.3, 3.0},
                                          {"[OIII]4959", 4958.9, 6.0}, {"[OIII]5007", 5006.8, 18.0},
                                          {"[NII]6548", 6548.0, 4.0},  {"Halpha", 6562.8, kCaseB},
                                          {"[NII]6584", 6583.5, 12.0}};
    // The weaker member of each doublet is a third of the stronger in every
    // set: both come from one upper level, so no real spectrum shows one
    // without the other.
    const std::vector<LineByWidth> weak = {{"Hbeta", 4861.3, 2.0},        {"[OIII]4959", 4958.9, 1.0},
                                           {"[OIII]5007", 5006.8, 3.0},   {"[NII]6548", 6548.0, 5.0 / 3.0},
                                           {"Halpha", 6562.8, kCaseB},    {"[NII]6584", 6583.5, 5.0}};
    const std::vector<RecoveryGalaxy> set = {
        {"cal01", "old and metal-rich, weak lines", {{at(1.3e10, 0.02), 7.0e10}, {at(7e9, 0.05), 2.0e10}}, 0.20, 200.0,
         0.050, weak},
        {"cal02", "star-forming: young, intermediate and old stars",
         {{at(3e6, 0.008), 3.0e6}, {at(1e8, 0.008), 3.0e8}, {at(3e9, 0.02), 3.0e9}}, 0.60, 80.0, 0.030, strong},
        {"cal03", "intermediate ages", {{at(3e8, 0.02), 1.0e9}, {at(1e9, 0.008), 3.0e9}, {at(7e9, 0.02), 1.0e10}},
         0.40, 120.0, 0.070, agn},
        {"cal04", "old and metal-poor", {{at(1e9, 0.004), 2.0e9}, {at(1.3e10, 0.004), 3.0e10}}, 0.10, 150.0, 0.020,
         weak},
        {"cal05", "a young burst on old stars", {{at(1e7, 0.02), 2.0e7}, {at(1e8, 0.02), 2.0e8}, {at(1.3e10, 0.02), 1.0e10}},
         0.90, 60.0, 0.015, strong},
        {"cal06", "old, very metal-rich, broad lines", {{at(3e9, 0.05), 1.0e10}, {at(1.3e10, 0.05), 5.0e10}}, 0.30,
         250.0, 0.090, agn},
        {"cal07", "mixed ages and metallicities",
         {{at(3e7, 0.008), 3.0e7}, {at(1e9, 0.02), 2.0e9}, {at(1.3e10, 0.05), 1.5e10}}, 0.50, 100.0, 0.040, strong},
        {"cal08", "post-starburst", {{at(3e8, 0.02), 4.0e9}, {at(1.3e10, 0.02), 1.2e10}}, 0.25, 170.0, 0.060, weak},
    };
    std::vector<double> linear;
    for (int i = 0; i < 3667; ++i) linear.push_back(3700.0 + 1.5 * i);

    std::ostringstream list30, list50;
    list30 << set.size() << "\n";
    list50 << set.size() << "\n";
    std::uint64_t seed = 5001;
    for (const RecoveryGalaxy& r : set) {
        for (double sn : {30.0, 50.0}) {
            const Galaxy g = recovery_galaxy(r, grid, fluxes, sn, seed++);
            const double scale = kLsun / (4.0 * kPi * std::pow(g.z * kLightKms / kH0 * kMpc, 2)) / kFluxUnit;
            const Written w = observe(g, grid, fluxes, linear, scale);
            const std::string name = std::string(r.name) + (sn == 30.0 ? "_sn30" : "_sn50");
            if (!write_text(dir + name + ".txt", text_table(r.kind, w))) return false;
            if (!write_text(dir + name + ".truth.txt", recovery_truth(name + ".txt", g, lib, grid, fluxes, w, scale)))
                return false;
            (sn == 30.0 ? list30 : list50) << name << ".txt\n";
        }
    }
    if (!write_text(dir + "list_sn30.txt", list30.str()) || !write_text(dir + "list_sn50.txt", list50.str()))
        return false;

    // The survey layout: 3800-9200 Å in steps of 1e-4 dex.
    const RecoveryGalaxy s = {"survey_like", "survey layout: mixed ages, lines",
                              {{at(1e8, 0.008), 1.0e8}, {at(1e9, 0.02), 2.0e9}, {at(1.3e10, 0.02), 1.0e10}},
                              0.45, 110.0, 0.045, strong};
    std::vector<double> loglam;
    for (int i = 0;; ++i) {
        const double l = std::pow(10.0, 3.5798 + 1e-4 * i);
        if (l > 9200.0) break;
        loglam.push_back(l);
    }
    const Galaxy g = recovery_galaxy(s, grid, fluxes, 30.0, 6001);
    const double scale = kLsun / (4.0 * kPi * std::pow(g.z * kLightKms / kH0 * kMpc, 2)) / kFluxUnit;
    Written w = observe(g, grid, fluxes, loglam, scale);
    std::vector<double> sky(w.lam.size(), 0.0);
    for (std::size_t i = 0; i < w.lam.size(); ++i) {
        for (double line : {5577.3, 6300.3, 6363.8})
            sky[i] += 40.0 * gauss(w.lam[i], line, 1.5);
        // A bright sky line that was not subtracted well: its pixels carry
        // the sky bit (the 5577 Å residual of observe() carries it already).
        if (std::fabs(w.lam[i] - 6300.3) <= 5.0) {
            w.flux[i] += 8.0 * w.err[i] * gauss(w.lam[i], 6300.3, 1.5);
            w.flag[i] = 1.0;
        }
        // Pixels lost on the detector: no flux and no inverse variance.
        if ((i >= 1500 && i < 1512) || i % 997 == 500) {
            w.flux[i] = 0.0;
            w.flag[i] = -1.0;
        }
    }
    if (!write_survey_file(dir + "survey_like.fits", g, w, sky)) return false;
    return write_text(dir + "survey_like.truth.txt", recovery_truth("survey_like.fits", g, lib, grid, fluxes, w, scale));
}

// ---- Galaxies for the kinematics: the redshift search and the stellar velocity ----

// OUTDIR/kinematics/: noiseless models of five kinds of galaxy, each with
// the error of every pixel at a signal-to-noise ratio of 1 (the tests draw
// their own noise: flux = model + error / SN x a normal deviate), so that
// any number of noise draws can be made without storing them:
// - blind_KIND_zZZZZ: seen at z = 0.005 ... 0.1 over 3800-9200 Å (steps of
//   1e-4 in log10 lambda, as a survey samples), for a search over a wide
//   range;
// - rest_KIND_vVVVV: the same galaxy brought near its rest frame, v from
//   -350 to +350 km/s, over 3600-8800 Å, as a catalogue redshift leaves it.
// Kinds: old stars only (no emission lines) at a stellar dispersion of 100,
// 200 and 300 km/s; a post-starburst galaxy (strong Balmer absorption, no
// emission lines); a star-forming galaxy with strong emission lines. Each
// model has its truth (kind, z, cz, dispersions, A_V, lines) beside it.
const std::vector<RecoveryGalaxy>& kinematic_kinds(const std::function<int(double, double)>& at) {
    static const std::vector<LineByWidth> strong = {{"[OII]3727", 3727.4, 25.0},  {"Hbeta", 4861.3, 12.0},
                                                    {"[OIII]4959", 4958.9, 6.0},  {"[OIII]5007", 5006.8, 18.0},
                                                    {"[NII]6548", 6548.0, 5.0},   {"Halpha", 6562.8, kCaseB},
                                                    {"[NII]6584", 6583.5, 15.0},  {"[SII]6717", 6716.4, 8.0},
                                                    {"[SII]6731", 6730.8, 6.0}};
    static const std::vector<RecoveryGalaxy> kinds = [&] {
        const std::vector<Component> old = {{at(1.3e10, 0.02), 6.0e10}, {at(7e9, 0.05), 2.0e10}, {at(3e9, 0.02), 1.0e10}};
        return std::vector<RecoveryGalaxy>{
            {"old100", "old stars, no emission lines, sigma 100 km/s", old, 0.20, 100.0, 0.0, {}},
            {"old200", "old stars, no emission lines, sigma 200 km/s", old, 0.20, 200.0, 0.0, {}},
            {"old300", "old stars, no emission lines, sigma 300 km/s", old, 0.20, 300.0, 0.0, {}},
            {"post_starburst", "post-starburst: strong Balmer absorption, no emission lines",
             {{at(3e8, 0.02), 3.0e9}, {at(1e9, 0.02), 2.0e9}, {at(1.3e10, 0.02), 1.5e10}}, 0.30, 150.0, 0.0, {}},
            {"star_forming", "star-forming: young and old stars, strong emission lines",
             {{at(3e6, 0.008), 2.0e6}, {at(3e7, 0.008), 5.0e7}, {at(3e8, 0.02), 4.0e8}, {at(1.3e10, 0.02), 5.0e9}},
             0.60, 90.0, 0.0, strong},
        };
    }();
    return kinds;
}

bool write_kinematic_model(const std::string& path, const Galaxy& g, const std::vector<double>& grid,
                           const std::vector<std::vector<double>>& fluxes, const std::vector<double>& lambda) {
    // A galaxy at 200 Mpc: fluxes of some 1e-17 erg/s/cm2/Å per Å.
    const double scale = kLsun / (4.0 * kPi * std::pow(200.0 * kMpc, 2)) / kFluxUnit;
    const Written w = observe(g, grid, fluxes, lambda, scale);  // g.sn = 1: errors at S/N 1
    std::string s = "# SYNTHETIC noiseless model written by make_testdata: " + std::string(g.kind) + "\n";
    s += "# lambda (Angstrom)  model flux  error at S/N 1 (1e-17 erg/s/cm2/Angstrom); truth in the .truth.txt\n";
    for (std::size_t i = 0; i < w.lam.size(); ++i)
        s += fmt("%.3f", w.lam[i]) + " " + fmt("%.6e", w.model[i]) + " " + fmt("%.6e", w.err[i]) + "\n";
    if (!write_text(path + ".model.txt", s)) return false;
    std::ostringstream t;
    t << "# SYNTHETIC galaxy: how " << path.substr(path.find_last_of('/') + 1) << ".model.txt was made (make_testdata)\n";
    t << "kind            " << g.kind << "\n";
    t << "redshift        " << fmt("%.8f", g.z) << "\n";
    t << "cz_kms          " << fmt("%.3f", g.z * kLightKms) << "\n";
    t << "sigma_star_kms  " << fmt("%.1f", g.sigma_star) << "\n";
    t << "sigma_gas_kms   " << fmt("%.1f", g.sigma_gas) << "\n";
    t << "extinction_law  CAL   (Calzetti et al. 2000, R_V = 4.05; the law of -e CALR)\n";
    t << "A_V_stars       " << fmt("%.3f", g.av_star) << "\n";
    t << "A_V_gas         " << fmt("%.3f", g.av_gas) << "\n";
    t << "emission_lines  " << g.lines.size() << "\n";
    for (const EmissionLine& e : g.lines) t << "line            " << e.name << "  " << fmt("%.2f", e.rest) << "\n";
    return write_text(path + ".truth.txt", t.str());
}

bool write_kinematic_set(const std::string& dir, const std::vector<double>& grid,
                         const std::vector<std::vector<double>>& fluxes, const std::function<int(double, double)>& at) {
    auto log_grid = [](double lo, double hi) {
        std::vector<double> l;
        for (int i = 0;; ++i) {
            const double v = std::pow(10.0, std::log10(lo) + 1e-4 * i);
            if (v > hi) break;
            l.push_back(v);
        }
        return l;
    };
    const std::vector<double> survey = log_grid(3800.0, 9200.0), rest = log_grid(3600.0, 8800.0);
    for (const RecoveryGalaxy& r : kinematic_kinds(at)) {
        for (double z : {0.005, 0.02, 0.035, 0.05, 0.065, 0.08, 0.1}) {
            RecoveryGalaxy k = r;
            k.z = z;
            const Galaxy g = recovery_galaxy(k, grid, fluxes, 1.0, 1);
            char name[96];
            std::snprintf(name, sizeof name, "blind_%s_z%05.3f", r.name, z);
            if (!write_kinematic_model(dir + name, g, grid, fluxes, survey)) return false;
        }
        for (int v = -350; v <= 350; v += 100) {
            RecoveryGalaxy k = r;
            k.z = v / kLightKms;
            const Galaxy g = recovery_galaxy(k, grid, fluxes, 1.0, 1);
            char name[96];
            std::snprintf(name, sizeof name, "rest_%s_v%+04d", r.name, v);
            if (!write_kinematic_model(dir + name, g, grid, fluxes, rest)) return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const char* const usage =
        "usage: make_testdata OUTDIR | make_testdata --library 150|500|1500 OUTDIR | make_testdata --example OUTDIR | "
        "make_testdata --kinematics OUTDIR\n";
    // Asked for its usage, it says it; any other word that starts like an
    // option is refused, never taken for the directory to write into.
    if (argc >= 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << usage;
        return 0;
    }
    if (argc == 2 && argv[1][0] == '-') {
        std::cerr << "make_testdata: unknown option " << argv[1] << "\n" << usage;
        return 2;
    }
    // --library N OUTDIR: only a larger base library of N = 150, 500 or 1500
    // spectra (25 ages x 6 metallicities, 50 x 10 or 125 x 12), in OUTDIR/base/.
    if (argc == 4 && std::string(argv[1]) == "--library") {
        const std::string count = argv[2];
        if (count != "150" && count != "500" && count != "1500") {
            std::cerr << "make_testdata: --library takes 150, 500 or 1500\n";
            return 2;
        }
        const std::string dir = std::string(argv[3]) + "/base/";
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (!fs::is_directory(dir)) {
            std::cerr << "make_testdata: cannot create " << dir << "\n";
            return 1;
        }
        std::vector<std::vector<double>> fluxes;
        const std::vector<Ssp> lib = count == "150"   ? library_grid(25, 6)
                                     : count == "500" ? library_grid(50, 10)
                                                      : library_grid(125, 12);
        if (!write_library(dir, lib, base_grid(), fluxes)) {
            std::cerr << "make_testdata: cannot write " << dir << "\n";
            return 1;
        }
        std::cout << "make_testdata: synthetic library of " << count << " spectra written to " << dir << "\n";
        return 0;
    }
    // --example OUTDIR: only the test library, in OUTDIR/base/: the library
    // the demonstration's example spectrum was made from.
    if (argc == 3 && std::string(argv[1]) == "--example") {
        const std::string dir = std::string(argv[2]) + "/base/";
        std::error_code ec;
        fs::create_directories(dir, ec);
        std::vector<std::vector<double>> fluxes;
        if (!fs::is_directory(dir) || !write_library(dir, test_library(), base_grid(), fluxes)) {
            std::cerr << "make_testdata: cannot write " << dir << "\n";
            return 1;
        }
        std::cout << "make_testdata: the example's synthetic library written to " << dir << "\n";
        return 0;
    }
    const bool kinematics = argc == 3 && std::string(argv[1]) == "--kinematics";
    if (argc != 2 && !kinematics) {
        std::cerr << usage;
        return 2;
    }
    const std::string out = argv[kinematics ? 2 : 1];
    const std::string base_dir = out + "/base/";
    const std::string spec_dir = out + "/spectra/";
    std::error_code ec;
    fs::create_directories(base_dir, ec);
    fs::create_directories(spec_dir, ec);
    if (!fs::is_directory(base_dir) || !fs::is_directory(spec_dir)) {
        std::cerr << "make_testdata: cannot create " << out << "\n";
        return 1;
    }

    // ---- (a) the base library ----------------------------------------------------
    const std::vector<double> grid = base_grid();
    const std::vector<Ssp> lib = test_library();

    std::vector<std::vector<double>> fluxes;
    if (!write_library(base_dir, lib, grid, fluxes)) return 1;

    auto index_of = [&](double age, double z) {
        for (std::size_t i = 0; i < lib.size(); ++i)
            if (lib[i].age == age && lib[i].z == z) return static_cast<int>(i);
        return -1;
    };

    // --kinematics OUTDIR: the base library and the models of OUTDIR/kinematics/ only.
    if (kinematics) {
        const std::string kin_dir = out + "/kinematics/";
        fs::create_directories(kin_dir, ec);
        if (!fs::is_directory(kin_dir) || !write_kinematic_set(kin_dir, grid, fluxes, index_of)) {
            std::cerr << "make_testdata: cannot write " << kin_dir << "\n";
            return 1;
        }
        std::cout << "make_testdata: synthetic kinematics set written to " << kin_dir << "\n";
        return 0;
    }

    // ---- (b) observed spectra ----------------------------------------------------
    const std::vector<Galaxy> galaxies = {
        {"old_red", "old, red galaxy with weak lines",
         {{index_of(1.3e10, 0.02), 6.0e10}, {index_of(7e9, 0.05), 2.0e10}, {index_of(3e9, 0.02), 1.0e10}},
         0.15, 0.30, 220.0, 150.0, 0.045,
         {{"[OII]3727", 3727.4, 2.0e6}, {"Halpha", 6562.8, 1.5e6}, {"[NII]6584", 6583.5, 2.5e6}},
         30.0, 1001},
        {"star_forming", "star-forming galaxy: young and old stars, strong lines",
         {{index_of(3e6, 0.008), 2.0e6}, {index_of(3e7, 0.008), 5.0e7}, {index_of(3e8, 0.02), 4.0e8},
          {index_of(1.3e10, 0.02), 5.0e9}},
         0.70, 1.20, 90.0, 70.0, 0.020,
         {{"[OII]3727", 3727.4, 1.0e7}, {"Hgamma", 4340.5, 2.6e6}, {"Hbeta", 4861.3, 5.6e6},
          {"[OIII]4959", 4958.9, 4.0e6}, {"[OIII]5007", 5006.8, 1.2e7}, {"[NII]6548", 6548.0, 1.6e6},
          {"Halpha", 6562.8, 1.6e7}, {"[NII]6584", 6583.5, 4.8e6}, {"[SII]6717", 6716.4, 2.6e6},
          {"[SII]6731", 6730.8, 2.0e6}},
         20.0, 2002},
        {"post_starburst", "post-starburst galaxy: strong Balmer absorption",
         {{index_of(3e8, 0.02), 3.0e9}, {index_of(1e9, 0.02), 2.0e9}, {index_of(1.3e10, 0.02), 1.5e10}},
         0.30, 0.60, 150.0, 100.0, 0.080,
         {{"[OII]3727", 3727.4, 4.0e6}},
         25.0, 3003},
    };

    std::vector<double> linear, logarithmic;
    for (int i = 0; i < 3667; ++i) linear.push_back(3700.0 + 1.5 * i);
    for (int i = 0; i < 3957; ++i) logarithmic.push_back(std::pow(10.0, 3.5682 + 1e-4 * i));

    std::ostringstream speclist;
    speclist << galaxies.size() * 3 + 1 << "\n";
    for (const Galaxy& g : galaxies) {
        const double dist = g.z * kLightKms / kH0;
        const double scale = kLsun / (4.0 * kPi * std::pow(dist * kMpc, 2)) / kFluxUnit;
        const Written lin = observe(g, grid, fluxes, linear, scale);
        const Written lg = observe(g, grid, fluxes, logarithmic, scale);
        const std::string n = g.name;

        std::string ascii = "# SYNTHETIC spectrum written by make_testdata: " + std::string(g.kind) + "\n";
        ascii += "# truth in " + n + ".truth.txt\n";
        ascii += "# lambda (Angstrom)  flux  error (1e-17 erg/s/cm2/Angstrom)  flag\n";
        for (std::size_t i = 0; i < lin.lam.size(); ++i)
            ascii += fmt("%.2f", lin.lam[i]) + " " + fmt("%.6e", lin.flux[i]) + " " + fmt("%.6e", lin.err[i]) + " " +
                     fmt("%.0f", lin.flag[i]) + "\n";
        if (!write_text(spec_dir + n + ".txt", ascii)) return 1;
        if (!write_fits_image(spec_dir + n + "_image.fits", lin, 3700.0, 1.5)) return 1;
        if (!write_fits_table(spec_dir + n + "_table.fits", lg)) return 1;
        std::string model = "# noiseless model of " + n + ".txt (same wavelengths)\n";
        for (std::size_t i = 0; i < lin.lam.size(); ++i)
            model += fmt("%.2f", lin.lam[i]) + " " + fmt("%.6e", lin.model[i]) + "\n";
        if (!write_text(spec_dir + n + ".model.txt", model)) return 1;
        speclist << n << ".txt\n" << n << "_image.fits\n" << n << "_table.fits\n";

        // kLambdaNorm lies on the grid (2 Å steps from 3000 Å).
        const std::size_t inorm =
            static_cast<std::size_t>(std::lower_bound(grid.begin(), grid.end(), kLambdaNorm) - grid.begin());
        double total = 0.0;
        for (const Component& c : g.components) total += c.mass * fluxes[static_cast<std::size_t>(c.base_index)][inorm];
        std::ostringstream t;
        t << "# SYNTHETIC spectrum: how " << n << " was made (make_testdata)\n";
        t << "kind            " << g.kind << "\n";
        t << "files           " << n << ".txt (lambda flux error flag), " << n << "_image.fits (rows SPECTRUM, ERROR), "
          << n << "_table.fits (loglam flux ivar and_mask), " << n << ".model.txt (noiseless)\n";
        t << "redshift        " << fmt("%.5f", g.z) << "\n";
        t << "distance_Mpc    " << fmt("%.3f", dist) << "   (c z / H0, H0 = 70)\n";
        t << "flux_unit       1e-17 erg/s/cm2/Angstrom\n";
        t << "sigma_star_kms  " << fmt("%.1f", g.sigma_star) << "\n";
        t << "sigma_gas_kms   " << fmt("%.1f", g.sigma_gas) << "\n";
        t << "extinction_law  Cardelli, Clayton & Mathis (1989), R_V = 3.1\n";
        t << "A_V_stars       " << fmt("%.3f", g.av_star) << "\n";
        t << "A_V_gas         " << fmt("%.3f", g.av_gas) << "\n";
        t << "signal_to_noise " << fmt("%.1f", g.sn) << "   (per pixel at the median flux)\n";
        t << "noise_seed      " << g.seed << "\n";
        t << "flagged         5570.0 5585.0   (observed Angstrom; flag 1, a sky-line residual added)\n";
        t << "lambda_norm     " << fmt("%.1f", kLambdaNorm) << "   (rest frame, for the light fractions)\n";
        t << "# component  file  age_yr  Z  mass_Msun  light_fraction_at_lambda_norm (before extinction)\n";
        for (const Component& c : g.components) {
            const Ssp& p = lib[static_cast<std::size_t>(c.base_index)];
            char name[64];
            std::snprintf(name, sizeof name, "ssp_z%04d_t%05.2f.txt", static_cast<int>(std::lround(p.z * 1e4)),
                          std::log10(p.age));
            t << "component       " << name << "  " << fmt("%.4e", p.age) << "  " << fmt("%.4f", p.z) << "  "
              << fmt("%.4e", c.mass) << "  "
              << fmt("%.5f", c.mass * fluxes[static_cast<std::size_t>(c.base_index)][inorm] / total) << "\n";
        }
        t << "# line  name  rest_Angstrom  intrinsic_L_sun  observed_flux (flux_unit x Angstrom, after A_V_gas)\n";
        for (const EmissionLine& e : g.lines) {
            const double f = e.lum * std::pow(10.0, -0.4 * g.av_gas * ccm89(e.rest)) * scale;
            t << "line            " << e.name << "  " << fmt("%.2f", e.rest) << "  " << fmt("%.4e", e.lum) << "  "
              << fmt("%.5e", f) << "\n";
        }
        if (!write_text(spec_dir + n + ".truth.txt", t.str())) return 1;
    }
    // A spectrum in the chain's last format only, without errors or flags.
    {
        std::ifstream in(spec_dir + "old_red.txt");
        std::string line, two = "# SYNTHETIC spectrum: old_red.txt with two columns only\n";
        while (std::getline(in, line)) {
            if (line.starts_with('#')) continue;
            std::istringstream s(line);
            std::string a, b;
            s >> a >> b;
            two += a + " " + b + "\n";
        }
        if (!write_text(spec_dir + "old_red_2col.txt", two)) return 1;
        speclist << "old_red_2col.txt\n";
    }
    if (!write_text(spec_dir + "spectra_list.txt", speclist.str())) return 1;

    // ---- (c) galaxies reddened with the starburst law, for the recovery of the whole fit
    const std::string rec_dir = out + "/recovery/";
    fs::create_directories(rec_dir, ec);
    if (!write_recovery_set(rec_dir, lib, grid, fluxes, index_of)) {
        std::cerr << "make_testdata: cannot write " << rec_dir << "\n";
        return 1;
    }

    const std::string readme =
        "VESK test data -- SYNTHETIC, written by tools/make_testdata.cpp\n"
        "\n"
        "Nothing here is real. The base spectra are sums of black bodies with\n"
        "ionisation edges, a 4000 A break, a Balmer jump, broad Gaussian absorption\n"
        "features and a forest of 595 narrow metal lines (sigma 1.5-2.5 A, fixed\n"
        "invented positions, denser in the blue), plus weak He and metal lines in\n"
        "hot young populations; strengths vary plausibly with age and metallicity.\n"
        "The observed spectra are known mixtures of those base spectra, reddened\n"
        "(Cardelli, Clayton & Mathis 1989, R_V = 3.1), broadened by a velocity\n"
        "dispersion, given emission lines, redshifted and made noisy with a fixed\n"
        "seed.\n"
        "\n"
        "base/base_list.txt   the base list: count, then per spectrum: file, age (yr),\n"
        "                     metallicity, code word, stellar mass fraction, ind_exAV,\n"
        "                     alpha enhancement; columns 8-10 (not read by VESK) hold\n"
        "                     the H, HeI and HeII ionising photon numbers of the file\n"
        "                     (flux x lambda x 19.2607..., summed from the first point\n"
        "                     to 911.76, 504.259 and 227.838 A, each point weighted by\n"
        "                     the width of the interval that starts at it).\n"
        "base/ssp_*.txt       wavelength (A), flux (L_sun/A per solar mass); one grid\n"
        "                     for all: 91-2999 A step 4, 3000-9500 step 2, 9505-12000\n"
        "                     step 5.\n"
        "spectra/NAME.txt            lambda, flux, error, flag (1e-17 erg/s/cm2/A)\n"
        "spectra/NAME_image.fits     FITS image, rows ARRAY1 = SPECTRUM, ARRAY2 = ERROR\n"
        "spectra/NAME_table.fits     FITS binary table: flux, loglam, ivar, and_mask\n"
        "spectra/NAME.model.txt      the noiseless model on the wavelengths of NAME.txt\n"
        "spectra/NAME.truth.txt      redshift, dispersion, extinction, components with\n"
        "                            masses and light fractions, emission-line fluxes\n"
        "spectra/old_red_2col.txt    old_red.txt with wavelength and flux only\n"
        "spectra/spectra_list.txt    list of all spectra for a list-mode run\n"
        "recovery/calNN_snSS.txt     eight galaxies reddened with the starburst law\n"
        "                            (Calzetti et al. 2000, R_V = 4.05: VESK's -e CALR),\n"
        "                            each at S/N 30 and 50; lambda, flux, error, flag\n"
        "recovery/*.truth.txt        redshift, cz, A_V, dispersion, light-weighted mean\n"
        "                            log age and log Z/0.02 at 4020 A, components, and\n"
        "                            each line's observed flux and peak S/N; Halpha is\n"
        "                            case B of Hbeta (2.86) before extinction; no\n"
        "                            nebular continuum\n"
        "recovery/list_sn30.txt, list_sn50.txt   the two lists\n"
        "recovery/survey_like.fits   one galaxy (S/N 30) in a survey's file layout: an\n"
        "                            empty primary image, the table COADD (flux, loglam,\n"
        "                            ivar, and_mask, or_mask, wdisp, sky, model; 3800-\n"
        "                            9200 A in steps of 1e-4 dex; ivar 0 on lost pixels,\n"
        "                            a sky bit in and_mask on bright sky lines), then\n"
        "                            the tables SPALL, SPZLINE and one exposure\n";
    if (!write_text(out + "/README.txt", readme)) return 1;
    std::cout << "make_testdata: synthetic data written to " << out << "\n";
    return 0;
}
