// Generates src/demo/example_spectrum.inc: the 5014 long lines (3504 to 8517 Å)
// of the demonstration's example spectrum, a model star-forming galaxy at
// rest in units of 1e-17 erg s^-1 cm^-2 Å^-1.
//
// The model: a mixture of five populations of the test data's synthetic
// library (the one `vesk_make_testdata --example DIR` writes), reddened with
// the starburst law and broadened by a stellar velocity dispersion, so that
// the example's fit with that library can find it; nebular emission lines
// ([O II] 3726/3729, the Balmer series in case B ratios dimmed by the gas
// extinction, [O III] 4959/5007, He I 5876, [O I] 6300, [N II] 6548/6584,
// Hα, [S II] 6717/6731); an error spectrum following the signal, larger at
// the blue edge, on the sky lines of the red and on a stretch of bad pixels;
// and Gaussian noise from a fixed-seed generator. The values the file's
// layout fixes at a few wavelengths (the flux at 5674 Å, the peak of Hα at
// 6563 Å) set the scale of the continuum and the flux of Hα. Every value is
// a single-precision number written in fixed point with nine significant
// digits; the tool then picks, within a few units of the last place, the
// number whose text has the form the file needs at that wavelength. The
// truth (extinction, kinematics, mean age, line fluxes) heads the output.
//
// Usage: example_spectrum_gen OUTPUT.inc BASE_LIST    (deterministic; output checked in)

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "starburst_law.h"

namespace {

constexpr int kFirst = 3504, kLast = 8517, kCount = kLast - kFirst + 1;

[[noreturn]] void fail(const std::string& why) {
    std::cerr << "example_spectrum_gen: " << why << "\n";
    std::exit(1);
}

// ---- Deterministic random numbers ------------------------------------------------
struct Rng {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double normal() {
        double u1 = uniform(), u2 = uniform();
        if (u1 < 1e-300) u1 = 1e-300;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
    }
};

// ---- Flags -------------------------------------------------------------------------
struct FlagRun {
    int lo, hi, flag;
};
const FlagRun kFlagRuns[] = {
    {3504, 3504, 12}, {8490, 8517, 12}, {3720, 3734, 1}, {4855, 4867, 1}, {5000, 5014, 1}, {6536, 6591, 1},
    {6705, 6718, 1}, {6725, 6738, 1}, {6719, 6724, 4}, {5150, 5153, 17}, {5155, 5156, 17}, {5148, 5149, 10},
    {5154, 5154, 10}, {5157, 5159, 10}, {6687, 6695, 10}, {6757, 6760, 10}, {6780, 6784, 10}, {7124, 7133, 10},
    {7157, 7162, 10}, {7198, 7202, 10}, {7223, 7229, 10}, {7253, 7259, 10}, {7287, 7291, 10}, {7308, 7312, 10},
    {7356, 7360, 10}, {7381, 7387, 10}, {7649, 7652, 10}, {7663, 7669, 10}, {7706, 7717, 10}, {7756, 7762, 10},
    {7786, 7790, 10}, {7818, 7825, 10}, {7962, 7979, 10}, {7991, 8009, 10}, {8091, 8101, 10}, {8106, 8113, 10},
    {8151, 8158, 10}, {8161, 8165, 10}, {8206, 8212, 10}, {8223, 8227, 10}, {8236, 8245, 10}, {8272, 8279, 10},
    {8314, 8319, 10},
};

int flag_of(int lambda) {
    for (const FlagRun& r : kFlagRuns)
        if (lambda >= r.lo && lambda <= r.hi) return r.flag;
    return 0;
}

// ---- The model -----------------------------------------------------------------------
// The galaxy, as the example fit should find it: a mixture of the test
// library's populations (light fractions at the normalisation wavelength
// 4020 Å, before extinction), reddened with the starburst law and broadened
// by a Gaussian line-of-sight velocity distribution, at rest.
struct Population {
    double age, z, light;
};
const Population kPopulations[] = {
    {3e6, 0.008, 0.08}, {3e7, 0.008, 0.20}, {3e8, 0.02, 0.35}, {3e9, 0.05, 0.12}, {1.3e10, 0.02, 0.25},
};
constexpr double kAvStars = 0.30;     // mag
constexpr double kAvGas = 0.45;       // mag, of the emission lines
constexpr double kSigmaStars = 95.0;  // km/s
constexpr double kVelocity = 0.0;     // km/s: the spectrum is at rest
constexpr double kSigmaGas = 100.0;   // km/s, the emission lines' width as observed
constexpr double kLambdaNorm = 4020.0;
// The fluxes scatter about their model by half their errors: the errors'
// written forms keep them at 1 or more over most of the file, which alone
// would leave the stars' faint lines too noisy to show their kinematics.
constexpr double kScatter = 0.5;
constexpr double kLight = 299792.458;  // km/s

double gauss(double x, double mu, double sigma) { return std::exp(-0.5 * (x - mu) * (x - mu) / (sigma * sigma)); }

struct Spectrum {
    std::vector<double> lam, flux;
    double at(double l) const {
        const auto it = std::upper_bound(lam.begin(), lam.end(), l);
        if (it == lam.begin() || it == lam.end()) fail("wavelength " + std::to_string(l) + " outside a base spectrum");
        const std::size_t k = static_cast<std::size_t>(it - lam.begin()) - 1;
        const double t = (l - lam[k]) / (lam[k + 1] - lam[k]);
        return flux[k] + t * (flux[k + 1] - flux[k]);
    }
};

Spectrum read_spectrum(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail("cannot read " + path);
    Spectrum s;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        double l = 0, v = 0;
        if (f >> l >> v) {
            s.lam.push_back(l);
            s.flux.push_back(v);
        }
    }
    if (s.lam.size() < 2) fail("no spectrum in " + path);
    return s;
}

// The base spectrum of each population, from the library's list file.
std::vector<Spectrum> read_populations(const std::string& list_path) {
    std::ifstream in(list_path);
    if (!in) fail("cannot read " + list_path);
    const std::string dir = list_path.substr(0, list_path.find_last_of('/') + 1);
    std::string line;
    std::getline(in, line);  // the count
    std::vector<Spectrum> out(std::size(kPopulations));
    std::vector<bool> found(out.size(), false);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string file;
        double age = 0, z = 0;
        if (!(f >> file >> age >> z)) continue;
        for (std::size_t k = 0; k < out.size(); ++k)
            if (std::fabs(age / kPopulations[k].age - 1) < 1e-6 && std::fabs(z / kPopulations[k].z - 1) < 1e-6) {
                out[k] = read_spectrum(dir + file);
                found[k] = true;
            }
    }
    for (std::size_t k = 0; k < out.size(); ++k)
        if (!found[k]) fail("the library holds no population of age " + std::to_string(kPopulations[k].age));
    return out;
}

// The stellar continuum at the integer wavelengths 3504 .. 8517, up to a
// scale: the mixture on a grid uniform in ln(lambda), where the velocity
// distribution is one Gaussian kernel, then interpolated.
std::vector<double> stellar_shape(const std::vector<Spectrum>& pops) {
    const double dln = 1e-4, l0 = 3300.0, l1 = 8800.0;
    const std::size_t n = static_cast<std::size_t>(std::log(l1 / l0) / dln) + 1;
    std::vector<double> lam(n), mix(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        lam[i] = l0 * std::exp(dln * static_cast<double>(i));
        for (std::size_t k = 0; k < pops.size(); ++k)
            mix[i] += kPopulations[k].light * pops[k].at(lam[i]) / pops[k].at(kLambdaNorm);
        mix[i] *= std::pow(10.0, -0.4 * kAvStars * vesk::tools::starburst_law(lam[i]));
    }
    const double sig = kSigmaStars / kLight / dln, shift = kVelocity / kLight / dln;
    const int half = static_cast<int>(std::ceil(6.0 * sig + std::fabs(shift)));
    std::vector<double> kernel(static_cast<std::size_t>(2 * half + 1));
    double sum = 0;
    for (int j = -half; j <= half; ++j) sum += kernel[static_cast<std::size_t>(j + half)] = gauss(j, shift, sig);
    std::vector<double> out;
    for (int l = kFirst; l <= kLast; ++l) {
        const double pos = std::log(l / l0) / dln;
        const long i0 = static_cast<long>(pos);
        const double t = pos - static_cast<double>(i0);
        double v[2] = {0, 0};
        for (int m = 0; m < 2; ++m)
            for (int j = -half; j <= half; ++j)
                v[m] += kernel[static_cast<std::size_t>(j + half)] * mix[static_cast<std::size_t>(i0 + m - j)];
        out.push_back((v[0] + t * (v[1] - v[0])) / sum);
    }
    return out;
}

// Nebular lines: rest wavelength and flux (1e-17 erg s^-1 cm^-2), as
// observed, with the Balmer lines in case B ratios to H-beta dimmed by the
// gas extinction; H-alpha's flux is set so that the line's peak pixel
// (6563 Å) holds the value the file fixes there.
struct Line {
    const char* name;
    double lam, flux;
};
std::vector<Line> nebular_lines(double halpha) {
    const auto dim = [](double l) { return std::pow(10.0, -0.4 * kAvGas * vesk::tools::starburst_law(l)); };
    const double hbeta = halpha / 2.86 / dim(6562.8) * dim(4861.3);
    const auto balmer = [&](double l, double case_b) { return hbeta * case_b / dim(4861.3) * dim(l); };
    return {
        {"[OII]3726", 3726.0, 0.95 * hbeta}, {"[OII]3729", 3728.8, 1.2 * hbeta},
        {"H9", 3835.4, balmer(3835.4, 0.0731)}, {"H8", 3889.0, balmer(3889.0, 0.105)},
        {"Hepsilon", 3970.1, balmer(3970.1, 0.159)}, {"Hdelta", 4101.7, balmer(4101.7, 0.259)},
        {"Hgamma", 4340.5, balmer(4340.5, 0.468)}, {"Hbeta", 4861.3, hbeta},
        {"[OIII]4959", 4958.9, 0.45 * hbeta}, {"[OIII]5007", 5006.8, 1.35 * hbeta},
        {"HeI5876", 5875.6, 0.11 * hbeta}, {"[OI]6300", 6300.3, 0.12 * hbeta},
        {"[NII]6548", 6548.1, 0.12 * halpha}, {"Halpha", 6562.8, halpha},
        {"[NII]6584", 6583.5, 0.36 * halpha}, {"[SII]6717", 6716.4, 0.17 * halpha},
        {"[SII]6731", 6730.8, 0.13 * halpha},
    };
}

double line_sigma(double lam) { return lam * kSigmaGas / kLight; }

double emission(const std::vector<Line>& lines, double l) {
    double e = 0;
    for (const Line& x : lines) {
        const double s = line_sigma(x.lam);
        e += x.flux * gauss(l, x.lam, s) / (s * std::sqrt(2.0 * std::numbers::pi));
    }
    return e;
}

// A smooth curve through anchor points.
double interp(const std::vector<std::pair<double, double>>& pts, double x) {
    if (x <= pts.front().first) return pts.front().second;
    for (std::size_t i = 1; i < pts.size(); ++i)
        if (x <= pts[i].first) {
            // Smoothstep between anchors keeps the curve free of kinks.
            double t = (x - pts[i - 1].first) / (pts[i].first - pts[i - 1].first);
            t = t * t * (3 - 2 * t);
            return pts[i - 1].second + t * (pts[i].second - pts[i - 1].second);
        }
    return pts.back().second;
}

double error_base(double l) {
    static const std::vector<std::pair<double, double>> a = {
        {3505, 4.9}, {3612, 3.3}, {3700, 2.0}, {3800, 1.6}, {4000, 1.4}, {4500, 1.2}, {5000, 1.12}, {5600, 1.08},
        {6300, 1.02}, {7000, 1.06}, {7600, 1.2}, {8000, 1.4}, {8500, 1.8}};
    return interp(a, l);
}

// ---- Number texts ----------------------------------------------------------------------
// A single-precision value in fixed point with nine significant digits.
std::string sig9(float f) {
    const double v = std::fabs(static_cast<double>(f));
    int decimals = v >= 10 ? 7 : v >= 1 ? 8 : v >= 0.1 ? 9 : 10;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(f));
    return buf;
}
std::string strip_zeros(std::string s) {
    while (s.back() == '0') s.pop_back();
    return s;
}
int decimals_of(const std::string& s) { return static_cast<int>(s.size() - s.find('.') - 1); }
int before_point(const std::string& s) { return static_cast<int>(s.find('.')) - (s[0] == '-' ? 1 : 0); }
int trailing_zeros(const std::string& s) {
    int n = 0;
    for (std::size_t i = s.size(); i-- > 0 && s[i] == '0';) ++n;
    return n;
}

// The nearest single-precision number to v whose nine-digit text passes `ok`.
float nearest_with(double v, const std::function<bool(float, const std::string&)>& ok) {
    float up = static_cast<float>(v), down = up;
    for (int step = 0; step < 400000; ++step) {
        if (ok(up, sig9(up))) return up;
        if (ok(down, sig9(down))) return down;
        up = std::nextafter(up, 1e30f);
        down = std::nextafter(down, -1e30f);
    }
    fail("no number of the needed form near " + std::to_string(v));
}

// ---- Forms ---------------------------------------------------------------------------------
enum class FluxForm { D2_7, D2_6, D2_5, D2_4, D1_8, D1_7, D1_6 };

bool keeps_flux_zeros(int l) { return (l >= 3504 && l <= 3611) || (l >= 8224 && l <= 8517); }
bool pads_error(int l) { return (l >= 3504 && l <= 3611) || (l >= 8451 && l <= 8517); }
bool keeps_error_zeros(int l) { return l >= 8296 && l <= 8450; }

std::string flux_text(int l, float f) { return keeps_flux_zeros(l) ? sig9(f) : strip_zeros(sig9(f)); }
std::string error_text(int l, float e) {
    if (e == 0) return pads_error(l) ? "0.000000000" : "0.";
    std::string s = sig9(e);
    if (pads_error(l)) {
        while (decimals_of(s) < 9) s += '0';
        return s;
    }
    return keeps_error_zeros(l) ? s : strip_zeros(s);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) fail("usage: example_spectrum_gen OUTPUT.inc BASE_LIST");
    Rng rng{20240607};
    auto idx = [](int l) { return l - kFirst; };
    const std::vector<Spectrum> pops = read_populations(argv[2]);

    // Lines whose texts are fixed.
    const std::map<int, std::pair<std::string, std::string>> fixed = {
        {3504, {"2.98422050", "0.000000000"}}, {3505, {"3.74631476", "4.957417960"}},
        {3612, {"12.7517347", "3.35586786"}},  {5152, {"-21.064209", "23.9539032"}},
        {5674, {"22.5937939", "0.0767248943"}}, {5675, {"22.5897598", "0."}},
        {5697, {"22.5014", "0."}},             {6563, {"74.5453796", "1.9818424"}},
        {8517, {"16.4368076", "0.000000000"}}};
    const std::map<int, std::string> fixed_error = {
        {6210, "0.0166017264"}, {8490, "1.790257690"}, {8491, "0.689883232"}};

    // The stellar continuum scaled to the flux the file fixes at 5674 Å
    // (whose error is small), H-alpha to its fixed peak at 6563 Å.
    std::vector<double> cont = stellar_shape(pops);
    const double scale = std::stod(fixed.at(5674).first) / cont[idx(5674)];
    for (double& c : cont) c *= scale;
    const double peak = std::stod(fixed.at(6563).first) - cont[idx(6563)];
    const double halpha = peak / (emission(nebular_lines(1.0), 6563.0));
    const std::vector<Line> nebular = nebular_lines(halpha);

    std::vector<double> model(kCount), err(kCount), noise(kCount);
    std::vector<int> flag(kCount);
    for (int l = kFirst; l <= kLast; ++l) {
        const int i = idx(l);
        flag[i] = flag_of(l);
        model[i] = cont[i] + emission(nebular, l);
        err[i] = error_base(l) * std::sqrt(model[i] / cont[i]) * std::exp(0.06 * rng.normal());
        noise[i] = rng.normal();
    }

    auto zero_error = [](int l) { return l == 3504 || (l >= 5675 && l <= 6209) || l >= 8492; };
    auto fixed_err = [&](int l) { return fixed.count(l) || fixed_error.count(l); };

    // Exactly 105 errors below 1 outside the padded stretches: scale the
    // ordinary errors so that the 105 smallest fall below 1.
    {
        std::vector<double> v;
        for (int l = 3612; l <= 8450; ++l)
            if (!zero_error(l) && !fixed_err(l) && flag[idx(l)] != 10 && flag[idx(l)] != 17) v.push_back(err[idx(l)]);
        std::sort(v.begin(), v.end());
        const double k = 2.0 / (v[104] + v[105]);
        for (int l = 3612; l <= 8450; ++l) err[idx(l)] *= k;
    }
    // Sky lines and bad pixels: larger errors, 30 of the sky-line errors at 10 or more.
    {
        std::vector<std::pair<double, int>> sky;
        for (int l = kFirst; l <= kLast; ++l) {
            const int i = idx(l);
            if (flag[i] == 17) err[i] = 5.0 + 4.5 * rng.uniform();
            if (flag[i] == 10 && l < 5200) err[i] = 3.0 + 5.5 * rng.uniform();
            if (flag[i] == 10 && l > 6000) {
                err[i] *= 2.0 + 5.0 * rng.uniform();
                sky.emplace_back(err[i], l);
            }
        }
        std::sort(sky.rbegin(), sky.rend());
        const double f = 20.0 / (sky[29].first + sky[30].first);
        for (auto& [e, l] : sky) err[idx(l)] = std::min(e * f, 23.0);
    }

    // Fluxes: model plus noise, kept positive and below the Hα peak.
    std::vector<double> flux(kCount);
    for (int l = kFirst; l <= kLast; ++l) {
        const int i = idx(l);
        // From 3612 Å to the Ca II lines the fluxes scatter less than their
        // errors say (no flux may fall below 10 there).
        const double blue = l < 3612 ? 1.0 : std::clamp((l - 3700.0) / 300.0, 0.0, 1.0);
        double sigma = flag[i] == 10 || flag[i] == 17 ? 0.6 * err[i] : (0.45 + 0.55 * blue) * err[i];
        flux[i] = model[i] + kScatter * sigma * std::max(-2.5, std::min(2.5, noise[i]));
    }
    // Exactly 36 fluxes below 10 from 3504 to 3611 (the blue edge, shifted
    // so that its lowest values fall below 10) and 5 beyond: the five
    // lowest of 3612 .. 8223 (the cores of Ca II H and K), taken just below
    // 10 when they are not already; the few other fluxes that fall below
    // 10.3 there are folded back above it.
    {
        std::vector<double> v;
        for (int l = 3506; l <= 3611; ++l) v.push_back(flux[idx(l)]);
        std::sort(v.begin(), v.end());
        const double shift = 10.0 - 0.5 * (v[33] + v[34]);
        for (int l = 3506; l <= 3611; ++l) {
            double& f = flux[idx(l)];
            f += shift;
            if (f < 3.3) f = 3.3 + 0.5 * (3.3 - f);  // stays above the edge pixel
        }
    }
    {
        std::vector<std::pair<double, int>> v;
        for (int l = 3612; l <= 8223; ++l)
            if (!fixed.count(l)) v.emplace_back(flux[idx(l)], l);
        std::sort(v.begin(), v.end());
        for (std::size_t k = 0; k < 5; ++k) flux[idx(v[k].second)] = std::min(v[k].first, 9.95);
        for (std::size_t k = 5; k < v.size() && v[k].first < 10.3; ++k)
            flux[idx(v[k].second)] = 10.3 + 0.5 * (10.3 - v[k].first);
    }
    for (int l = 8224; l <= kLast; ++l) {
        double& f = flux[idx(l)];
        if (f < 10.3) f = 10.3 + 0.5 * (10.3 - f);
    }
    for (double& f : flux) f = std::min(f, 73.0);

    // Flux forms of the stretch that drops trailing zeros.
    std::vector<FluxForm> form(kCount, FluxForm::D2_7);
    {
        std::vector<int> pool, low;
        for (int l = 3612; l <= 8223; ++l) {
            if (fixed.count(l)) continue;
            if (flux[idx(l)] < 10) low.push_back(l);
            else pool.push_back(l);
        }
        if (low.size() != 5) fail("not five low fluxes after 3611");
        const FluxForm low_forms[] = {FluxForm::D1_8, FluxForm::D1_7, FluxForm::D1_8, FluxForm::D1_6, FluxForm::D1_7};
        for (int k = 0; k < 5; ++k) form[idx(low[k])] = low_forms[k];
        auto take = [&](int n, FluxForm f, bool outside_zero_errors) {
            while (n > 0) {
                const int l = pool[static_cast<std::size_t>(rng.uniform() * pool.size())];
                if (form[idx(l)] != FluxForm::D2_7) continue;
                if (outside_zero_errors && l >= 5675 && l <= 6209) continue;
                form[idx(l)] = f;
                --n;
            }
        };
        take(3, FluxForm::D2_4, true);
        take(35, FluxForm::D2_5, false);
        take(376, FluxForm::D2_6, false);
        for (int l = kFirst; l <= 3611; ++l)
            if (flux[idx(l)] < 10) form[idx(l)] = FluxForm::D1_8;
    }

    std::vector<std::string> lines;
    for (int l = kFirst; l <= kLast; ++l) {
        const int i = idx(l);
        std::string ft, et;
        if (fixed.count(l)) {
            ft = fixed.at(l).first;
            et = fixed.at(l).second;
        } else {
            const FluxForm fm = form[i];
            const bool keep = keeps_flux_zeros(l);
            auto ok = [&](float, const std::string& s) {
                const int zeros = trailing_zeros(s);
                const int bp = before_point(s);
                switch (fm) {
                    case FluxForm::D2_7: return bp == 2 && (keep || zeros == 0);
                    case FluxForm::D2_6: return bp == 2 && zeros == 1;
                    case FluxForm::D2_5: return bp == 2 && zeros == 2;
                    case FluxForm::D2_4: return bp == 2 && zeros == 3;
                    case FluxForm::D1_8: return bp == 1 && (keep || zeros == 0);
                    case FluxForm::D1_7: return bp == 1 && zeros == 1;
                    case FluxForm::D1_6: return bp == 1 && zeros == 2;
                }
                return false;
            };
            ft = flux_text(l, nearest_with(flux[i], ok));
            if (fixed_error.count(l)) {
                et = fixed_error.at(l);
            } else if (zero_error(l)) {
                et = error_text(l, 0.0f);
            } else {
                const double e = err[i];
                auto eok = [&](float, const std::string& s) {
                    const int zeros = trailing_zeros(s);
                    if (e < 1) return s.size() == 11 && s[0] == '0' && s[2] != '0' && (keeps_error_zeros(l) || zeros == 0);
                    if (e < 10) return before_point(s) == 1 && s[0] != '0' && (pads_error(l) || keeps_error_zeros(l) || zeros <= 3) &&
                                       !(l >= 8279 && l <= 8295 && zeros > 0);
                    return before_point(s) == 2 && (keeps_error_zeros(l) || zeros <= 1);
                };
                et = error_text(l, nearest_with(e, eok));
            }
        }
        std::string line = std::to_string(l) + "." + (ft[0] == '-' ? " " : "  ") + ft + "  " + et + " " +
                           std::to_string(flag[i]);
        if (line.size() > 33) fail("line " + std::to_string(l) + " is longer than 33 characters: " + line);
        lines.push_back(line);
    }

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    if (!out) fail(std::string("cannot write ") + argv[1]);
    double log_age = 0, light = 0;
    for (const Population& p : kPopulations) {
        log_age += p.light * std::log10(p.age);
        light += p.light;
    }
    const auto line_flux = [&](const std::string& name) {
        for (const Line& x : nebular)
            if (name == x.name) return x.flux;
        fail("no line " + name);
    };
    char truth[512];
    std::snprintf(truth, sizeof truth,
                  "// truth A_V_stars %.2f mag\n// truth A_V_gas %.2f mag\n// truth sigma_stars %.1f km/s\n"
                  "// truth v_stars %.1f km/s\n// truth log_age_light %.2f (log10 yr, light at 4020 A)\n"
                  "// truth flux_Halpha %.1f (1e-17 erg/s/cm2)\n// truth flux_OIII5007 %.1f (1e-17 erg/s/cm2)\n",
                  kAvStars, kAvGas, kSigmaStars, kVelocity, log_age / light, line_flux("Halpha"),
                  line_flux("[OIII]5007"));
    out << "// Generated by tools/example_spectrum_gen; do not edit.\n"
           "// The long lines of the example spectrum, 3504 to 8517 Å, without their\n"
           "// trailing blanks (each line is 33 characters when written). The galaxy\n"
           "// it shows, as a fit of it with the test library should find it:\n"
        << truth;
    for (const std::string& s : lines) out << "\"" << s << "\",\n";
    if (!out) fail(std::string("cannot write ") + argv[1]);
    return 0;
}
