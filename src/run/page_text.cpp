// The results text block of the result page: the line diagnostics of the
// top line, the run inputs, the population means, the emission lines, the
// fit quality and the kinematics. It draws only: every value it computes
// (the extinction-split flag, the nebular fraction, the filling factor, the
// observed equivalent widths) is its own, and a window measurement that
// fails shows -999 in its entry and ends nothing.

#include "run/page_text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/run_state.h"
#include "common/text.h"
#include "draw/canvas.h"
#include "numeric/text_files.h"
#include "prep/eval_cfluxes.h"
#include "run/page.h"
#include "run/page_util.h"
#include "stats/statistics.h"

namespace vesk {

namespace pagetext {

// Turns NaN and both infinities into the -999 that the page shows for a missing value. The
// formatting helpers below go through it, so callers may pass the result of a failed division.
double shown(double v) { return std::isfinite(v) ? v : -999.0; }

std::string value(double v, int w, int d) { return ff::tF(shown(v), w, d); }

std::string value_i(long long v, int w) { return ff::tI(v, w); }

std::string signed_value(double v, int w, int d) {
    // The sign is chosen after the replacement, so a value that is not finite shows -999 without a
    // plus; zero does get one.
    const double s = shown(v);
    return (s >= 0.0 ? "+" : "") + ff::tF(s, w, d);
}

std::string mean_dev(double mean, double dev, int w, int d, int wd, int dd, std::string_view unit) {
    // Only the mean carries an explicit plus. The deviation has its own width and decimals, and
    // the unit is appended as given, so it has to bring its own leading blank.
    return signed_value(mean, w, d) + std::string(kPlusMinus) + value(dev, wd, dd) + std::string(unit);
}

std::string name_text(std::string_view name, int w) {
    // (aw) of the name held in a 300-character text: its first w characters
    const std::string cut = ff::A(pad_right(ltrim(name), 300), w);
    // Escaping comes last: the width then counts characters of the name itself, and the cut cannot
    // fall inside an escape sequence.
    return draw::escape_markup(rtrim(cut));
}

std::string power10(double v) {
    int digits = 5;
    return Convert2P10(shown(v), digits, 0);
}

}  // namespace pagetext

namespace {

using namespace pagetext;
using page::f;

const std::string kSep = "\\(2726) ";

// Value p (1 .. 7) of block b (1 .. 3) of line L of the line fit.
double fitted(int line, int b, int p) { return mv.paramfit(21 * (line - 1) + 7 * (b - 1) + p); }
double flux_of(int line, int b) { return fitted(line, b, 6); }

void text(draw::Canvas& c, double x, double y, const std::string& t) { c.ptxt(f(x), f(y), 0.0f, 0.0f, t); }

// Label, separator and value of one entry.
void entry(draw::Canvas& c, double x1, double x2, double x3, double y, const std::string& label, const std::string& sep,
           const std::string& val) {
    text(c, x1, y, label);
    text(c, x2, y, sep);
    text(c, x3, y, val);
}

// Colour of a line-ratio diagnostic: usable (114) when the lines are
// usable and the mean ratio of the three blocks lies within its limits (a
// ratio that is not a number counts as inside), else 21; always 21 when
// the condition switch is off.
int ratio_colour(bool usable, double r, double low, double high) {
    int ci = 21;
    // Written as two negated comparisons on purpose: `r >= low && r <= high` would be false for
    // NaN and change the colour.
    if (usable && !(r < low) && !(r > high)) ci = 114;
    if (mv.condicao == 0) ci = 21;
    return ci;
}

int temperature_colour() {
    const bool usable = mv.physical(17) == 1 && mv.physical(26) == 1 && mv.physical(28) == 1;
    double r = 0.0;
    // This is the mean of three ratios, not the ratio of the means: 20, 30 and 40 give 30, which
    // is inside the limits. A zero divisor under a positive sum gives infinity, which lies above
    // the upper limit and leads to colour 21.
    for (int b = 1; b <= 3; ++b) r += (flux_of(26, b) + flux_of(28, b)) / flux_of(17, b);
    return ratio_colour(usable, r / 3.0, 18.62, 3.8602e9);
}

int density_colour() {
    const bool usable = mv.physical(44) == 1 && mv.physical(45) == 1;
    double r = 0.0;
    // Formed as in temperature_colour: the ratios 1.5, 1.4 and 1.3 give 1.4, just inside the upper
    // limit of 1.4537.
    for (int b = 1; b <= 3; ++b) r += flux_of(44, b) / flux_of(45, b);
    return ratio_colour(usable, r / 3.0, 0.441, 1.4537);
}

// The start position is stored with each word because the words differ in length, and some carry
// leading blanks. A changed word therefore needs its x checked as well.
struct ClassWord {
    const char* word;
    double x;
    int colour;
    bool probabilities;
};

ClassWord class_word(int flag) {
    switch (flag) {
        case 0:
            return {"Pure SF", 0.655, 110, true};
        case 1:
            return {"     SF", 0.655, 111, true};
        case 2:
            return {"Composite", 0.641, 113, true};
        case 3:
            return {"  LINER", 0.66, 114, true};
        case 4:
            return {"Seyfert", 0.662, 101, true};
        case 6:
            return {"AGN", 0.662, 101, true};
        // Flag 5 has no case of its own and ends here with the negative flags; this is the one
        // result that suppresses the four probabilities.
        default:
            return {"Not defined", 0.64, 100, false};
    }
}

void top_line(draw::Canvas& c) {
    const double y = 0.985;
    c.sch(0.55f);
    // Each colour is set just before its entry and covers label, separator and value together.
    c.sci(temperature_colour());
    entry(c, 0.175, 0.19, 0.2, y, "Te", kSep, signed_value(mv.telectro, 15, 2) + " [K]");
    c.sci(density_colour());
    entry(c, 0.3, 0.315, 0.325, y, "ne", kSep, signed_value(mv.delectro, 15, 2) + " [cm\\u-3\\d]");
    c.sci(100);
    const ClassWord w = class_word(mv.flag_bpt);
    // The probabilities are written smaller, and the height goes back to 0.55 afterwards so that
    // the class word keeps the size of the rest of the line.
    if (w.probabilities) {
        c.sch(0.45f);
        text(c, 0.43, y,
             "\\(0642)\\(2726)( " + value(mv.prob__sf, 8, 2) + " , " + value(mv.prob_com, 8, 2) + " , " +
                 value(mv.prob_lin, 8, 2) + " , " + value(mv.prob_sey, 8, 2) + " )");
        c.sch(0.55f);
    }
    c.sci(w.colour);
    text(c, w.x, y, w.word);
    c.sci(100);
    // Height 0.52 and colour 100 are left on purpose: the inputs, means and lines groups set no
    // height of their own and start from these.
    c.sch(0.52f);
}

// The values of the inputs group.
struct Inputs {
    // All texts are made before anything is drawn. The rows of inputs_group hold pointers to these
    // strings, so the struct has to live as long as the rows do.
    std::string spectrum, base, mask, config, range, self_con, neb_con, leakage, x_neb, light, halpha;
};

// The predicted nebular fraction of the best solution (-999 when it cannot
// be formed), from the hydrogen-ionising photons of the stellar elements.
double nebular_fraction() {
    // Without the nebular continuum the fraction is 0, not -999: the component is absent rather
    // than unknown.
    if (mv.isnebcon != 1) return 0.0;
    const int n = mv.num_base - mv.isnebcpl;
    double s = 0.0, t = 0.0;
    for (int j = 1; j <= n - 1; ++j) {
        // The coefficient of element j sits one place further on in `exploded`. With n = 3,
        // coefficients 2 and 3 and rates over norms of 0.1 and 0.2, s is 0.8 and t is 5.
        const double x = mv.exploded(j + 1);
        s += x * mv.qhc_base(j) / mv.fluxnorm(j);
        t += x;
    }
    // Element n supplies the norm of the nebular part; the test keeps the index from falling below
    // 1. A norm of 2 turns the 0.8 into 1.6, and the result is 1.6 / 6.6 = 0.242.
    s *= n >= 1 ? mv.fluxnorm(n) : 0.0;
    // A sum that is zero, negative or NaN fails the comparison and gives -999.
    return t + s > 0.0 ? s / (t + s) : -999.0;
}

Inputs inputs(int isdifext) {
    Inputs in;
    std::string plot = mv.fileplot;
    // Directories are removed first, then only the first word of what remains is kept as the name.
    const std::size_t slash = plot.find_last_of('/');
    if (slash != std::string::npos) plot = plot.substr(slash + 1);
    in.spectrum = name_text(first_word(plot), 30);
    // The count leaves out the nebular elements: 50 in the base with both switches at 1 shows 48.
    in.base = name_text(mv.basefile, 25) + " (" + value_i(mv.num_base - mv.isnebcon - mv.isnebcpl) + ")";
    in.mask = name_text(mv.arq_mask, 25);
    in.config = name_text(mv.arq_conf, 25);
    in.range = value(mv.olsynini, 9, 1) + "-" + value(mv.olsynfin, 9, 1) + " \\A";
    // The second number is 2 only if self_con is 2 and the split of the extinction applies, giving
    // 2-2; otherwise it is 1, as in 2-1.
    in.self_con = value_i(mv.self_con) + "-" + value_i(isdifext == 1 && mv.self_con == 2 ? mv.self_con : 1);
    in.neb_con = value_i(mv.isnebcon);
    in.leakage = value_i(mv.isleakon);
    const bool neb = mv.isnebcon == 1;
    // Two estimates stand side by side: the one predicted from the photon rates, and the one
    // measured on the spectrum, which spectrum_panel stored in mv.nebular_share.
    in.x_neb = value(neb ? 100.0 * nebular_fraction() : 0.0, 15, 2) + " % | " +
               value(neb ? 100.0 * mv.nebular_share : 0.0, 15, 2) + " %";
    // The filling factor is read from `exploded` only when leakage is fitted. Otherwise 1 stands
    // in, so the lost light is 0 %; a factor of 0.85 shows 15.00 %.
    const double fill = mv.isleakon == 1 ? mv.exploded(mv.num_base + mv.isnebcpl + 8) : 1.0;
    in.light = value(100.0 * (1.0 - fill), 15, 2) + " %";
    in.halpha = value(mv.halpha_ratio_reddened.best, 15, 2) + std::string(kPlusMinus) +
                value(mv.halpha_ratio_reddened.deviation, 15, 2);
    return in;
}

void inputs_group(draw::Canvas& c, int isdifext, bool three) {
    const Inputs in = inputs(isdifext);
    const std::string labels[5] = {"Spectrum ", "Base ", "Mask ", "Config ", three ? "Range " : "Range"};
    const std::string values[5] = {in.spectrum, in.base, in.mask, in.config, in.range};
    // Three frames: one column in the lower right-hand corner; else three
    // columns along the bottom.
    struct At {
        double l, s, v, y;
    };
    static const At one_two[5] = {{0.74, 0.8008, 0.812, 0.145},
                                  {0.74, 0.8008, 0.812, 0.125},
                                  {0.524, 0.5848, 0.596, 0.145},
                                  {0.524, 0.5848, 0.596, 0.125},
                                  {0.27, 0.3308, 0.342, 0.145}};
    static const At corner[5] = {{0.74, 0.8008, 0.812, 0.145},
                                 {0.74, 0.8008, 0.812, 0.125},
                                 {0.74, 0.8008, 0.812, 0.105},
                                 {0.74, 0.8008, 0.812, 0.085},
                                 {0.74, 0.8008, 0.812, 0.065}};
    // Both tables list the five names in the same order, so labels, separators and values can
    // share one index whichever layout is chosen.
    const At* at = three ? corner : one_two;
    for (int k = 0; k < 5; ++k) text(c, at[k].l, at[k].y, labels[k]);
    for (int k = 0; k < 5; ++k) text(c, at[k].s, at[k].y, ":");
    for (int k = 0; k < 5; ++k) text(c, at[k].v, at[k].y, values[k]);

    // The entries after the names, in drawing order, with their colour (0:
    // 100 and no change of colour around them).
    struct Row {
        // Each row holds both of its places, so a new entry needs a position for either layout and
        // an index in both order lists below.
        At one_two, corner;
        const char* label;
        bool derived;  // separator "\(2726) " and its own colour, else ":"
        const std::string* value;
        int colour;
    };
    const int halpha_colour = mv.physical(41) == 1 ? 114 : 21;
    const Row rows[6] = {
        {{0.27, 0.3308, 0.342, 0.125}, {0.74, 0.8008, 0.812, 0.005}, "Self-Con.", false, &in.self_con, 0},
        {{0.14, 0.16, 0.17, 0.145}, {0.84, 0.8608, 0.872, 0.045}, "x\\dneb\\u", true, &in.x_neb, 114},
        {{0.05, 0.1108, 0.122, 0.125}, {0.74, 0.8008, 0.812, 0.025}, "Leakage", false, &in.leakage, 0},
        {{0.14, 0.16, 0.17, 0.125}, {0.84, 0.8608, 0.872, 0.025}, "L", true, &in.light, 114},
        {{0.05, 0.1108, 0.122, 0.145}, {0.74, 0.8008, 0.812, 0.045}, "Neb. Con.", false, &in.neb_con, 0},
        {{0.14, 0.16, 0.17, 0.165}, {0.84, 0.8608, 0.872, 0.005}, "\\(0645)", true, &in.halpha, halpha_colour},
    };
    // Three frames draw Neb. Con. first and Self-Con. after L.
    const int one_two_order[6] = {0, 1, 2, 3, 4, 5}, corner_order[6] = {4, 1, 2, 3, 0, 5};
    // The choice between the two arrays works because they have the same length; each must hold
    // every row index once, or an entry is lost or drawn twice.
    for (int k : three ? corner_order : one_two_order) {
        const Row& r = rows[k];
        const At& p = three ? r.corner : r.one_two;
        // Rows with colour 0 rely on 100 being in force, which top_line leaves and each coloured
        // row restores.
        if (r.colour != 0) c.sci(r.colour);
        entry(c, p.l, p.s, p.v, p.y, r.label, r.derived ? kSep : ":", *r.value);
        if (r.colour != 0) c.sci(100);
    }
}

// A row of the means group: label, mean and deviation, unit.
struct MeanRow {
    // Mean and deviation must already be in the unit given, because mean_entry prints them without
    // scaling.
    const char* label;
    double mean, dev;
    const char* unit;
};

std::vector<MeanRow> light_rows() {
    const char* zsun = " [Z\\d\\(2281)\\u]";
    const char* msun = " [M\\d\\(2281)\\u]";
    // Ages in years are divided by 1e9 and metallicities by 0.02, the deviation by the same factor
    // as the mean: 0.03 +/- 0.01 becomes 1.5 +/- 0.5. The logarithmic rows are passed on as they
    // are.
    return {
        {"\\(2227)\\(2620)\\(2228)\\dL\\u", mv.light_weighted_age.best / 1e9, mv.light_weighted_age.deviation / 1e9,
         " [Gyr]"},
        {"\\(2227)\\(2626)\\(2228)\\dL\\u", mv.light_weighted_metallicity.best / 0.02,
         mv.light_weighted_metallicity.deviation / 0.02, zsun},
        {"\\(2227)log \\(2620)\\(2228)\\dL\\u", mv.light_weighted_log_age.best, mv.light_weighted_log_age.deviation,
         " [yr]"},
        {"log \\(2227)\\(2626)\\(2228)\\dL\\u", mv.light_weighted_log_metallicity.best,
         mv.light_weighted_log_metallicity.deviation, zsun},
        {"log \\(2513)\\ue\\d", mv.log_mass_formed.best, mv.log_mass_formed.deviation, msun},
        {"log \\(2513)\\up\\d", mv.log_mass_present.best, mv.log_mass_present.deviation, msun},
        {"log \\(2513)\\ue\\d\\dpAGB\\u", mv.log_mass_formed_post_agb.best, mv.log_mass_formed_post_agb.deviation,
         msun},
        {"log \\(2513)\\up\\d\\dpAGB\\u", mv.log_mass_present_post_agb.best, mv.log_mass_present_post_agb.deviation,
         msun},
    };
}

std::vector<MeanRow> mass_rows() {
    const char* zsun = " [Z\\d\\(2281)\\u]";
    // Same scaling as in light_rows. These four rows, three photon rates and the luminosity make
    // eight, matching the eight light rows, so both columns end level.
    return {
        {"\\(2227)\\(2620)\\(2228)\\dM\\u", mv.mass_weighted_age.best / 1e9, mv.mass_weighted_age.deviation / 1e9,
         " [Gyr]"},
        {"\\(2227)\\(2626)\\(2228)\\dM\\u", mv.mass_weighted_metallicity.best / 0.02,
         mv.mass_weighted_metallicity.deviation / 0.02, zsun},
        {"\\(2227)log \\(2620)\\(2228)\\dM\\u", mv.mass_weighted_log_age.best, mv.mass_weighted_log_age.deviation,
         " [yr]"},
        {"log \\(2227)\\(2626)\\(2228)\\dM\\u", mv.mass_weighted_log_metallicity.best,
         mv.mass_weighted_log_metallicity.deviation, zsun},
    };
}

// The photon rates are the statistics' full log10 of photons per second.
std::vector<MeanRow> photon_rows() {
    return {
        {"log \\(2067)\\dH\\u", mv.log_hydrogen_photon_rate.best, mv.log_hydrogen_photon_rate.deviation,
         " [photons/s]"},
        {"log \\(2067)\\dHeI\\u", mv.log_helium_photon_rate.best, mv.log_helium_photon_rate.deviation, " [photons/s]"},
        {"log \\(2067)\\dHeII\\u", mv.log_ionised_helium_photon_rate.best, mv.log_ionised_helium_photon_rate.deviation,
         " [photons/s]"},
    };
}

MeanRow luminosity_row() {
    return {"log \\(562)\\dgal\\u", mv.log_luminosity.best, mv.log_luminosity.deviation, " [L\\d\\(2281)\\u]"};
}

void mean_entry(draw::Canvas& c, bool left, double y, const MeanRow& r) {
    // One format serves all rows: three decimals for the mean, four for the deviation.
    const std::string v = mean_dev(r.mean, r.dev, 10, 3, 10, 4, r.unit);
    if (left)
        entry(c, 0.05, 0.104, 0.115, y, r.label, kSep, v);
    else
        entry(c, 0.27, 0.315, 0.326, y, r.label, kSep, v);
}

// The means group: from y0 down in steps of 0.02, the light rows on the
// left, the mass rows, the photon rates (colour 114) and the luminosity in
// the middle.
void means_group(draw::Canvas& c, double y0) {
    const std::vector<MeanRow> light = light_rows(), mass = mass_rows(), photons = photon_rows();
    for (std::size_t k = 0; k < light.size(); ++k) mean_entry(c, true, y0 - 0.02 * k, light[k]);
    // The height carries on from one list to the next. From 0.345 the mass rows end at 0.285, the
    // photon rates fill 0.265 to 0.225, and the luminosity lands at 0.205, level with the last
    // light row. A row added to either list pushes the later ones down.
    double y = y0;
    for (const MeanRow& r : mass) {
        mean_entry(c, false, y, r);
        y -= 0.02;
    }
    c.sci(114);
    for (const MeanRow& r : photons) {
        mean_entry(c, false, y, r);
        y -= 0.02;
    }
    c.sci(100);
    mean_entry(c, false, y, luminosity_row());
}

// Observed flux of line j (rule OF) and equivalent width (rule OEW, k the
// line's continuum windows): as fitted when the line is not usable, else
// from the mean of the three blocks in physical units, the equivalent width
// against the continuum of the best fit.
double block_mean(int j, int p) { return (fitted(j, 1, p) + fitted(j, 2, p) + fitted(j, 3, p)) / 3.0; }

double largest_error(int j, int p) {
    // Starting from NaN lets the first block in whatever its sign. Errors of NaN, 0.2 and 0.5 give
    // 0.5; three NaNs stay NaN and are shown as -999.
    double e = std::numeric_limits<double>::quiet_NaN();
    for (int b = 1; b <= 3; ++b) {
        const double v = mv.paramerr(21 * (j - 1) + 7 * (b - 1) + p);
        if (std::isnan(e) || v > e) e = v;  // a NaN loses against a number
    }
    return e;
}

std::string observed_flux(int j) {
    // The first block stands for the line here. The index 21 * j - 15 is its slot 6: for j = 41
    // that is 846, the place `fitted` computes for block 1.
    if (mv.physical(j) != 1)
        return value(fitted(j, 1, 6), 10, 3) + std::string(kPlusMinus) + value(mv.paramerr(21 * j - 15), 10, 3);
    // The factor galsnorm takes the fitted, normalised flux to physical units; the error gets the
    // same factor.
    return power10(block_mean(j, 6) * mv.galsnorm) + std::string(kPlusMinus) +
           power10(largest_error(j, 6) * mv.galsnorm);
}

std::string observed_width(int j, int k, bool three) {
    // As in observed_flux, but slot 7: 21 * j - 14 is the error of the width in block 1.
    if (mv.physical(j) != 1)
        return value(fitted(j, 1, 7), 10, 2) + std::string(kPlusMinus) + value(mv.paramerr(21 * j - 14), 10, 2);
    // The flux is not multiplied by galsnorm here, because the continuum is in the same normalised
    // units: a flux of 6 over a continuum of 2 gives 3.00. The error is that of the fitted width
    // and is not divided.
    const double flux = block_mean(j, 6);
    const double err = largest_error(j, 7);
    double cont = 0.0;
    if (three) {
        cont = mv.best_side_window_continuum(k);
    } else {
        // The windows moved by the velocity of the gas, their middle taken once.
        const double z = 1.0 + mv.nebular_velocity.best / 299792.458;
        const BalmerLine& w = balmer_line(k);
        const double bi = z * w.blue_start, bf = z * w.blue_end, ri = z * w.red_start, rf = z * w.red_end;
        // The middle lies halfway between the outer edges of the two windows: 4800 and 4900 give
        // 4850. It uses edges that are already shifted, so z must not be applied again.
        const double centre = bi + (rf - bi) * 0.5;
        int keep = 1;
        cont = EvalCFluxes(mv.grlambda, mv.synthesy, page::grid_copy(mv.maskzero), centre, bi, bf, ri, rf, mv.sgreater,
                           mv.nglambda, mv.issorted, keep, mv.prolixof);
        if (keep != 1) cont = std::numeric_limits<double>::quiet_NaN();  // the entry shows -999
    }
    return value(flux / cont, 10, 2) + std::string(kPlusMinus) + value(err, 10, 2);
}

void lines_group(draw::Canvas& c, bool three) {
    // Eight rows follow in steps of 0.02, so the group ends 0.14 below this height.
    const double y0 = three ? 0.145 : 0.345;
    const auto at = [&](int row) { return y0 - 0.02 * row; };
    auto row = [&](int r, const std::string& label, const std::string& v) {
        entry(c, 0.524, 0.568, 0.579, at(r), label, kSep, v);
    };
    // The colour follows the observed line and covers the model row as well, although the model
    // values do not depend on that test.
    const auto usable = [](int j) { return mv.physical(j) == 1 ? 114 : 21; };
    c.sci(usable(41));
    row(0, "F\\dH\\(627)\\u\\uobs\\d", observed_flux(41));
    row(1, "F\\dH\\(627)\\u\\umod\\d",
        power10(mv.balmer_flux.best(4) * mv.galsnorm) + std::string(kPlusMinus) +
            power10(mv.balmer_flux.deviation(4) * mv.galsnorm));
    c.sci(usable(24));
    row(2, "F\\dH\\(628)\\u\\uobs\\d", observed_flux(24));
    row(3, "F\\dH\\(628)\\u\\umod\\d",
        power10(mv.balmer_flux.best(3) * mv.galsnorm) + std::string(kPlusMinus) +
            power10(mv.balmer_flux.deviation(3) * mv.galsnorm));
    c.sci(usable(41));
    row(4, "EW\\dH\\(627)\\u\\uobs\\d", observed_width(41, 4, three));
    row(5, "EW\\dH\\(627)\\u\\umod\\d",
        value(mv.best_balmer_width_side_windows(4), 10, 2) + std::string(kPlusMinus) +
            value(mv.balmer_width.deviation(4), 10, 2));
    c.sci(usable(24));
    row(6, "EW\\dH\\(628)\\u\\uobs\\d", observed_width(24, 3, three));
    row(7, "EW\\dH\\(628)\\u\\umod\\d",
        value(mv.best_balmer_width_side_windows(3), 10, 2) + std::string(kPlusMinus) +
            value(mv.balmer_width.deviation(3), 10, 2));
    // deviation_entry sets no colour itself and draws in the one left here.
    c.sci(100);
}

void deviation_entry(draw::Canvas& c, bool three) {
    c.sch(0.65f);
    const std::string label = "\\gD\\d\\gl\\u = ", v = "+" + value(mv.mean_absolute_deviation.best, 15, 4) + " %";
    // The text is turned by 90 degrees and runs upwards, so label and value are set apart in y
    // here, and in x in the other layout.
    if (three) {
        c.ptxt(0.72f, 0.265f, 90.0f, 0.0f, label);
        c.ptxt(0.72f, 0.305f, 90.0f, 0.0f, v);
    } else {
        text(c, 0.27, 0.165, label);
        text(c, 0.33, 0.165, v);
    }
}

int ratio_entry_colour(double ratio, double err) {
    // Both the ratio and its error must be above the missing-value mark. A NaN fails the
    // comparison too and gets colour 21.
    return mv.flag_bpt >= 0 && ratio > -999.0 && err > -999.0 ? 114 : 21;
}

void fit_column(draw::Canvas& c, int isdifext) {
    // The height has to be set again because deviation_entry leaves 0.65.
    c.sch(0.55f);
    auto row = [&](double y, const std::string& label, const std::string& v) {
        entry(c, 0.74, 0.805, 0.815, y, label, kSep, v);
    };
    row(0.345, "\\(2148)\\u2\\d\\d\\(639)\\u",
        mean_dev(mv.reduced_chi_square.best, mv.reduced_chi_square.deviation, 15, 4, 15, 4, "") +
            " | \\(639) \\(2726) " + value_i(mv.nleffect));
    row(0.325, "\\(645)\\dV\\u \\(2246) A\\dV\\u",
        mean_dev(mv.gextinct, mv.stellar_extinction.deviation, 15, 4, 15, 4, " [mag]"));
    // The same condition makes `inputs` print 2 as its second self-consistency number, so the
    // colour and that entry agree on whether the nebular extinction is separate.
    c.sci(isdifext == 1 && mv.self_con == 2 ? 114 : 21);
    row(0.305, "\\(645)\\dV\\u \\(2246) A\\dV neb\\u",
        mean_dev(mv.nebular_extinction.best, mv.nebular_extinction.deviation, 15, 4, 15, 4, " [mag]"));
    c.sci(100);
    row(0.285, "\\(572)\\dsys\\u",
        mean_dev(mv.stellar_velocity.best, mv.stellar_velocity.deviation, 15, 1, 15, 1, " [km/s]"));
    row(0.265, "\\(644)\\dsys\\u",
        mean_dev(mv.stellar_dispersion.best, mv.stellar_dispersion.deviation, 15, 1, 15, 1, " [km/s]"));
    // power10 adds no plus, so it is put in front here. The test goes through `shown`, so a
    // redshift that is not finite gets none.
    row(0.245, "redshift",
        (shown(mv.z_output) >= 0.0 ? "+" : "") + power10(mv.z_output) + std::string(kPlusMinus) + power10(mv.z_errors));
    // A negative distance means that none was given, and the fixed text with 10 Mpc takes its
    // place.
    row(0.225, "Distance",
        (mv.l_dismpc < 0.0 ? std::string("+10 (Assumed)") : signed_value(mv.l_dismpc, 15, 4)) + " [Mpc]");
    row(0.205, "Time", signed_value(mv.partempo(2) - mv.partempo(1), 15, 4) + " [s]");
    // The two ratio rows come last and each sets its colour, so the canvas is left in 114 or 21
    // when the block ends.
    c.sci(ratio_entry_colour(mv.diagram_point.log_oiii_hbeta, mv.diagram_point.log_oiii_hbeta_error));
    row(0.165, "log [OIII]/H\\(628)",
        mean_dev(mv.diagram_point.log_oiii_hbeta, mv.diagram_point.log_oiii_hbeta_error, 15, 3, 15, 3, ""));
    c.sci(100);
    c.sci(ratio_entry_colour(mv.diagram_point.log_nii_halpha, mv.diagram_point.log_nii_halpha_error));
    row(0.185, "log [NII]/H\\(627)",
        mean_dev(mv.diagram_point.log_nii_halpha, mv.diagram_point.log_nii_halpha_error, 15, 3, 15, 3, ""));
}

}  // namespace

// top_line has to come first, since the next three groups draw in the height and colour it leaves.
// No viewport or window is set in this block, so its positions refer to the ones in force on
// entry.
void text_block(draw::Canvas& c, const PageFrame& fr) {
    const bool three = fr.set.m_frames == 3;
    // The flag needs both lines usable and a class from 0 to 2; classes 3 and above and undefined
    // ones give 0. It is computed once and handed to both groups that use it, so they cannot
    // disagree.
    const int isdifext = mv.physical(41) == 1 && mv.physical(24) == 1 && mv.flag_bpt >= 0 && mv.flag_bpt <= 2 ? 1 : 0;
    top_line(c);
    if (!three) {
        inputs_group(c, isdifext, false);
        means_group(c, 0.345);
    } else {
        // With three frames the lower groups start at 0.145 instead of 0.345, because the residual
        // panel takes the height from 0.23 to 0.415 on the left. The fit column stays where it is,
        // and the inputs move below it.
        inputs_group(c, isdifext, true);
        means_group(c, 0.145);
    }
    lines_group(c, three);
    deviation_entry(c, three);
    fit_column(c, isdifext);
}

}  // namespace vesk
