// Generates src/demo/example_spectrum.inc: the 5014 long lines (3504 to 8517 Å)
// of the demonstration's example spectrum, a model star-forming galaxy at
// rest in units of 1e-17 erg s^-1 cm^-2 Å^-1.
//
// The model: a smooth stellar continuum with a 4000 Å break, Balmer, Ca II,
// G-band, Mg b, Na D and Ca triplet absorption, the falling blue edge of the
// detector, nebular emission lines ([O II] 3726/3729, the Balmer series,
// [O III] 4959/5007, He I 5876, [O I] 6300, [N II] 6548/6584, Hα,
// [S II] 6717/6731), an error spectrum following the signal, larger at the
// blue edge, on the sky lines of the red and on a stretch of bad pixels, and
// Gaussian noise from a fixed-seed generator. Every value is a single-precision
// number written in fixed point with nine significant digits; the tool then
// picks, within a few units of the last place, the number whose text has the
// form the file needs at that wavelength, and checks the whole file against
// the rules of its layout before writing it.
//
// Usage: example_spectrum_gen OUTPUT.inc    (deterministic; output checked in)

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
#include <string>
#include <utility>
#include <vector>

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

double gauss(double x, double mu, double sigma) { return std::exp(-0.5 * (x - mu) * (x - mu) / (sigma * sigma)); }

double continuum(double l) {
    static const std::vector<std::pair<double, double>> a = {
        {3500, 10.9}, {3600, 11.7}, {3700, 13.0}, {3800, 13.6}, {3900, 14.0}, {3950, 14.6}, {4000, 16.5},
        {4100, 18.2}, {4300, 19.6}, {4600, 20.8}, {5000, 21.6}, {5400, 22.3}, {5700, 22.6}, {6000, 22.3},
        {6400, 21.4}, {6800, 20.3}, {7200, 19.4}, {7600, 18.5}, {8000, 17.6}, {8300, 17.0}, {8550, 16.5}};
    double c = interp(a, l);
    // Stellar absorption: depth (fraction), centre, width.
    static const double abs_lines[][3] = {
        {0.06, 3750.2, 4}, {0.07, 3770.6, 4}, {0.08, 3797.9, 5}, {0.10, 3835.4, 5}, {0.12, 3889.1, 6},
        {0.22, 3933.7, 5}, {0.18, 3968.5, 5}, {0.12, 3970.1, 7}, {0.13, 4101.7, 9}, {0.08, 4304.4, 8},
        {0.12, 4340.5, 9}, {0.10, 4861.3, 10}, {0.07, 5175.4, 9}, {0.08, 5270.0, 6}, {0.09, 5892.9, 4},
        {0.08, 6562.8, 12}, {0.06, 8498.0, 4}};
    for (const auto& a2 : abs_lines) c *= 1.0 - a2[0] * gauss(l, a2[1], a2[2]);
    // The blue edge of the detector.
    c *= 1.0 - 0.66 * std::exp(-(l - 3505.0) / 11.0);
    return c;
}

double emission(double l) {
    static const double em[][2] = {
        {3726.0, 21.0}, {3728.8, 26.0}, {3835.4, 1.2}, {3889.0, 2.5}, {3970.1, 2.0}, {4101.7, 3.5},
        {4340.5, 7.5}, {4861.3, 19.5}, {4958.9, 8.5}, {5006.8, 26.0}, {5875.6, 2.4}, {6300.3, 2.6},
        {6548.1, 6.5}, {6562.8, 54.0}, {6583.5, 19.0}, {6716.4, 9.5}, {6730.8, 7.0}};
    double e = 0;
    for (const auto& x : em) e += x[1] * gauss(l, x[0], 2.2);
    return e;
}

double error_base(double l) {
    static const std::vector<std::pair<double, double>> a = {
        {3505, 4.9}, {3612, 3.3}, {3700, 2.4}, {3800, 1.8}, {4000, 1.45}, {4500, 1.2}, {5000, 1.12}, {5600, 1.08},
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
    if (argc != 2) fail("usage: example_spectrum_gen OUTPUT.inc");
    Rng rng{20240607};
    auto idx = [](int l) { return l - kFirst; };

    // Lines whose texts are fixed.
    const std::map<int, std::pair<std::string, std::string>> fixed = {
        {3504, {"2.98422050", "0.000000000"}}, {3505, {"3.74631476", "4.957417960"}},
        {3612, {"12.7517347", "3.35586786"}},  {5152, {"-21.064209", "23.9539032"}},
        {5674, {"22.5937939", "0.0767248943"}}, {5675, {"22.5897598", "0."}},
        {5697, {"22.5014", "0."}},             {6563, {"74.5453796", "1.9818424"}},
        {8517, {"16.4368076", "0.000000000"}}};
    const std::map<int, std::string> fixed_error = {
        {6210, "0.0166017264"}, {8490, "1.790257690"}, {8491, "0.689883232"}};

    std::vector<double> model(kCount), cont(kCount), err(kCount), noise(kCount);
    std::vector<int> flag(kCount);
    for (int l = kFirst; l <= kLast; ++l) {
        const int i = idx(l);
        flag[i] = flag_of(l);
        cont[i] = continuum(l);
        model[i] = cont[i] + emission(l);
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
        // The blue edge scatters less than its errors say.
        double sigma = flag[i] == 10 || flag[i] == 17 ? 0.6 * err[i] : l < 3612 ? 0.45 * err[i] : err[i];
        flux[i] = model[i] + sigma * std::max(-2.5, std::min(2.5, noise[i]));
    }
    // Exactly 36 fluxes below 10 from 3504 to 3611 and 5 from 3612 to 3700:
    // shift each stretch so that its lowest values fall below 10.
    auto below10 = [&](int lo, int hi, int want) {
        std::vector<double> v;
        for (int l = lo; l <= hi; ++l)
            if (!fixed.count(l)) v.push_back(flux[idx(l)]);
        std::sort(v.begin(), v.end());
        const double shift = 10.0 - 0.5 * (v[want - 1] + v[want]);
        for (int l = lo; l <= hi; ++l) {
            double& f = flux[idx(l)];
            f += shift;
            if (f < 3.3) f = 3.3 + 0.5 * (3.3 - f);  // stays above the edge pixel
        }
    };
    below10(3506, 3611, 34);
    below10(3613, 3700, 5);
    for (int l = kFirst; l <= kLast; ++l) {
        double& f = flux[idx(l)];
        if (l > 3700 || (l > 3611 && f >= 10)) f = std::max(f, 10.3);
        f = std::min(f, 73.0);
    }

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
    out << "// Generated by tools/example_spectrum_gen; do not edit.\n"
           "// The long lines of the example spectrum, 3504 to 8517 Å, without their\n"
           "// trailing blanks (each line is 33 characters when written).\n";
    for (const std::string& s : lines) out << "\"" << s << "\",\n";
    if (!out) fail(std::string("cannot write ") + argv[1]);
    return 0;
}
