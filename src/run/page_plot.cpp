// The result page: its file, window, colour table and the order of its
// panels.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/run_state.h"
#include "common/text.h"
#include "draw/giza_canvas.h"
#include "draw/page_file.h"
#include "run/page.h"
#include "run/page_util.h"
#include "run/spectrum_outcome.h"

namespace vesk {

namespace {

// Colour index and its red, green and blue shares, each from 0 to 1, in the order scr takes them.
struct Rgb {
    int ci;
    float r, g, b;
};

// The fixed entries of the colour table; 110 .. 119 are defined after the
// metallicity ramp.
const std::vector<Rgb>& fixed_colours() {
    static const std::vector<Rgb> t = {
        {0, 1, 1, 1},
        {16, 0.937f, 0.4941f, 0},
        {17, 0.62f, 0.73f, 0.68f},
        {18, 0.88f, 0.94f, 0.94f},
        {19, 0.349f, 0.539f, 0.678f},
        {20, 0.7568f, 0.9568f, 0.475f},
        {21, 0.246f, 0.62f, 1},
        {22, 0.97f, 0.97f, 0.97f},
        {23, 0.2f, 0.3f, 0.4f},
        {24, 0.4f, 0.095f, 0.119f},
        {25, 0.091f, 0.1548f, 0.254f},
        {26, 0.73f, 0.73f, 0.73f},
        {27, 0.15f, 0.3f, 0.15f},
        {28, 0.74509f, 0.74509f, 0.745f},
        {30, 0.65f, 0.65f, 0.65f},
        {32, 0.9f, 0.9f, 0.9f},
        {33, 0.789f, 0.0436f, 0.0833f},
        {34, 0.0436f, 0.54365f, 0.8333f},
        {35, 0.7411f, 0.776f, 0.1098f},
        {36, 0.579f, 0.769f, 0.675f},
        {50, 0.9764f, 0.7922f, 0.8745f},
        {51, 0.6196f, 0.8078f, 1},
        {52, 0.992f, 0.5216f, 0.5216f},
        {60, 1, 0, 0},
        {61, 0.86274f, 0.43137f, 0.0598f},
        {62, 0.98431f, 0.83529f, 0.0392f},
        {63, 0.77255f, 0.82745f, 0},
        {64, 0.16863f, 0.60784f, 0.1333f},
        {65, 0.0051f, 0.60784f, 0.7686f},
        {66, 0.0051f, 0.25882f, 0.5176f},
        {67, 0.11765f, 0.06275f, 0.349f},
        {68, 0.45098f, 0.03137f, 0.3804f},
        {69, 0.76078f, 0.05882f, 0.4078f},
        {100, 0, 0, 0},
        {101, 0.29804f, 0.32549f, 0.2941f},
        {102, 0.52941f, 0.01961f, 0.0157f},
        {103, 0.44706f, 0.62353f, 0.8118f},
        {104, 0.7451f, 0.80392f, 0.8471f},
        {105, 0.6f, 0.66667f, 0.2667f},
        {106, 0.43137f, 0.43137f, 0.4314f},
        {107, 0.6196f, 0.6196f, 0.6196f},
        {120, 0.4314f, 0.6314f, 0.604f},
        {136, 0.388f, 0.6196f, 0.1216f},
        {137, 1, 1, 0},
        {138, 1, 0, 1},
        {139, 0, 1, 1},
    };
    return t;
}

// pgplotcolor hands 110 to 115 to the first six metallicity blocks through metallicity_colours.
const std::vector<Rgb>& block_colours() {
    static const std::vector<Rgb> t = {
        {110, 0.246f, 0.62f, 1},  {111, 0.349f, 0.539f, 0.678f},    {112, 0.741f, 0.776f, 0.1098f},
        {113, 0.937f, 0.494f, 0}, {114, 0.789f, 0.044f, 0.083f},    {115, 0.67f, 0.184f, 0.3529f},
        {116, 0.2941f, 1, 0.8f},  {117, 0.5725f, 0.6549f, 0.7451f}, {118, 0.579f, 0.769f, 0.675f},
        {119, 0.2f, 0.3f, 0.4f},
    };
    return t;
}

// The stellar and nebular parts as the page draws them: outside the window
// and the grid at ypmin, then within [max(ypmin, 0), ypmax].
void clip_to_window(Vec1<double>& v, const PageFrame& f) {
    const int n = v.size();
    for (int k = 1; k <= n; ++k) {
        const double x = mv.grlambda(k);
        // The first and last grid points count as outside too, so the clipped curve starts and
        // ends on the base line. With ypmin at -0.5 such a point is set to -0.5 here and raised to
        // 0 by the last loop.
        if (x <= f.xpmin || x >= f.xpmax || x <= 0.0 || x <= mv.grlambda(1) || x >= mv.grlambda(n)) v(k) = f.ypmin;
    }
    for (int k = 1; k <= n; ++k)
        if (v(k) >= f.ypmax) v(k) = f.ypmax;
    for (int k = 1; k <= n; ++k)
        if (v(k) <= f.ypmin) v(k) = std::max(f.ypmin, 0.0);
}

// The first array the page reads that is too short for the spectrum, named;
// empty when the state holds the spectrum's fit and statistics whole.
std::string missing_input() {
    const int n = mv.nglambda, ages = mv.distinct_age_count, ind_base = mv.stellar_count, base = mv.num_base;
    // page_window falls back to the indices 2 .. n-1, which name at least one point only from n =
    // 3 on.
    if (n < 3) return "nglambda";
    // Gives the name of the first vector in the list with fewer than `size` entries, or an empty
    // string when all are long enough.
    auto vec = [](std::initializer_list<std::pair<const char*, const Vec1<double>*>> list, int size) {
        for (const auto& [name, v] : list)
            if (v->size() < size) return std::string(name);
        return std::string();
    };
    // Each group is held against the count its vectors are indexed with: grid points, distinct
    // ages, stellar elements or the whole base. The panels index these vectors up to those counts
    // without further tests, so a vector newly read by the page belongs in its group here.
    for (std::string miss : {vec({{"grlambda", &mv.grlambda},
                                  {"grfluxes", &mv.grfluxes},
                                  {"grerrors", &mv.grerrors},
                                  {"grmasked", &mv.grmasked},
                                  {"synthesy", &mv.synthesy}},
                                 n),
                             vec({{"fluxebst", &mv.balmer_flux.best},
                                  {"fluxedev", &mv.balmer_flux.deviation},
                                  {"ew_cebst", &mv.best_balmer_width_side_windows},
                                  {"ew__edev", &mv.balmer_width.deviation},
                                  {"cont_bst", &mv.best_side_window_continuum}},
                                 4),
                             vec({{"auxiliar", &mv.distinct_log_ages},
                                  {"sfhlbage", &mv.best_light_history},
                                  {"sfhmbage", &mv.best_mass_history},
                                  {"sfhl_dev", &mv.light_history_deviation},
                                  {"sfhm_dev", &mv.mass_history_deviation}},
                                 ages),
                             vec({{"log_ages", &mv.log_base_ages},
                                  {"msingvec", &mv.best_element_mass_present},
                                  {"met_base", &mv.met_base}},
                                 ind_base),
                             vec({{"qhc_base", &mv.qhc_base}, {"fluxnorm", &mv.fluxnorm}}, base),
                             vec({{"exploded", &mv.exploded}}, base + mv.isnebcpl + 8)})
        if (!miss.empty()) return miss;
    // The histories hold one solution per row and one distinct age per column. Only the columns
    // are tested here; the population panels limit the rows themselves where they loop over the
    // solutions.
    if (ages > 0 && (mv.solutions.light_history.cols() < ages || mv.solutions.mass_history.cols() < ages))
        return "sfhlages, sfhmages";
    // block_metallicity adds up numbages(1) .. numbages(m) for each block m up to num_mets.
    if (mv.num_mets > mv.numbages.size()) return "numbages";
    return {};
}

// Only reports. Whether the page also counts as a product not written is left to PlotVESKv02,
// which calls product_not_written separately.
void page_problem(const std::string& what, const std::string& name, const std::string& why) {
    std::vector<std::string> lines = {msg38("[PlotVESKv02] " + what + " "), "... fileplot: " + name};
    if (!why.empty()) lines.push_back("... Reason: " + why);
    problem(Banner::FIT, lines, mv.arq_logs, true);
}

// The frames in their order, then the whole page for the results text block.
void draw_frames(draw::Canvas& c, PageFrame& f) {
    // With m_frames 1 the spectrum panel stands alone, 2 adds the population panels, and 3 adds
    // the lower row as well, whose content mp3_mode(2) picks: residuals, continuum zooms or line
    // zooms. Another value there leaves the row empty.
    spectrum_panel(c, f);
    if (f.set.m_frames == 2 || f.set.m_frames == 3) population_panels(c, f);
    if (f.set.m_frames == 3) {
        switch (f.set.mp3_mode(2)) {
            case 1:
                residual_panel(c, f);
                break;
            case 2:
                continuum_zooms(c, f);
                break;
            case 3:
                line_zooms(c);
                break;
            default:
                break;
        }
    }
    c.slw(1);
    c.sci(100);
    c.swin(0.0f, 1.0f, 0.0f, 1.0f);
    c.vport(0.0f, 1.0f, 0.0f, 1.0f);
    c.slw(1);
}

}  // namespace

PageSettings page_settings() {
    PageSettings s;
    if (mv.m_frames < 1 || mv.m_frames > 3) return s;  // no plot configuration read yet: the default file's
    s.m_frames = mv.m_frames;
    // Copied only as far as both the page and the run state have entries; the remaining ones keep
    // their default, so a shorter vector in the state is never read past its end.
    for (int k = 1; k <= 5 && k <= mv.mp1_mode.size(); ++k) s.mp1_mode(k) = mv.mp1_mode(k);
    for (int k = 1; k <= 3 && k <= mv.mp2_mode.size(); ++k) s.mp2_mode(k) = mv.mp2_mode(k);
    for (int k = 1; k <= 2 && k <= mv.mp3_mode.size(); ++k) s.mp3_mode(k) = mv.mp3_mode(k);
    s.itext_on = mv.itext_on;
    s.icolourz = mv.icolourz;
    s.isfhvesk = mv.isfhvesk;
    s.izoom_in = mv.izoom_in;
    for (int k = 1; k <= 6 && k <= mv.axesvesk.size(); ++k) s.axesvesk(k) = mv.axesvesk(k);
    return s;
}

bool page_window(PageFrame& f) {
    const int n = mv.nglambda;
    bool any = false;
    double xmin0 = 0.0, xmax0 = 0.0;
    // A value that is not finite has no place on an axis: such a point sets no limit.
    const auto usable = [](double v) { return v > 0.0 && std::isfinite(v); };
    for (int k = 1; k <= n; ++k) {
        if (usable(mv.grlambda(k)) && usable(mv.synthesy(k)) && usable(mv.grfluxes(k))) {
            // `any` makes the first usable point set both limits; without it the starting value 0
            // would stay the minimum.
            if (!any || mv.grlambda(k) < xmin0) xmin0 = mv.grlambda(k);
            if (!any || mv.grlambda(k) > xmax0) xmax0 = mv.grlambda(k);
            any = true;
        }
    }
    if (any) {
        double ymax0 = 0.0;
        bool first = true;
        for (int k = 1; k <= n; ++k) {
            // The height comes from the fit alone: at points with positive flux it has to be
            // finite, while the flux itself does not raise the limit. A flux peak above the fit
            // can therefore leave the panel.
            if (mv.grlambda(k) >= xmin0 && mv.grlambda(k) <= xmax0 && mv.grfluxes(k) > 0.0 &&
                std::isfinite(mv.synthesy(k))) {
                if (first || mv.synthesy(k) > ymax0) ymax0 = mv.synthesy(k);
                first = false;
            }
        }
        // The right margin is worked out after the left one and reads the widened xpmin. Usable
        // points from 3000 to 9000 give xpmin = 3000 - 900 = 2100 and xpmax = 9000 + 900 = 9900; a
        // highest fit of 1.5 gives ypmax = 1.8.
        f.xpmin = xmin0 - 0.1 * std::max(std::fabs(xmin0), std::fabs(xmax0));
        f.xpmax = xmax0 + 0.1 * std::max(std::fabs(xmax0), std::fabs(f.xpmin));
        f.ypmin = 0.0;
        f.ypmax = ymax0 + 0.2 * std::fabs(ymax0);
        f.xptick = f.yptick = 0.0;
    }
    // A window from the configuration replaces the automatic one completely, ticks included, and
    // is accepted even when no point is usable. Only the automatic window can make the function
    // return false.
    if (f.set.izoom_in == 1) {
        f.xpmin = f.set.axesvesk(1);
        f.xpmax = f.set.axesvesk(2);
        f.xptick = f.set.axesvesk(3);
        f.ypmin = f.set.axesvesk(4);
        f.ypmax = f.set.axesvesk(5);
        f.yptick = f.set.axesvesk(6);
    } else if (!any) {
        return false;
    }

    // 0 means not found yet. The search from the left stops at the first wavelength not below
    // xpmin, the one from the right at the last not above xpmax, which relies on grlambda rising
    // with the index.
    f.ipmin = f.ipmax = 0;
    for (int k = 1; k <= n && f.ipmin == 0; ++k)
        if (mv.grlambda(k) >= f.xpmin) f.ipmin = k;
    for (int k = n; k >= 1 && f.ipmax == 0; --k)
        if (mv.grlambda(k) <= f.xpmax) f.ipmax = k;
    if (f.ipmin == 0) f.ipmin = 2;
    if (f.ipmax == 0) f.ipmax = n - 1;
    // Also reached when the window holds one grid point or none. On a grid 4000, 4001, 4002 a
    // window 4000.2 .. 4000.8 gives ipmin = 2 and ipmax = 1, so the range becomes 2 .. n-1.
    // missing_input has already ensured n >= 3.
    if (f.ipmin >= f.ipmax) {
        f.ipmin = 2;
        f.ipmax = n - 1;
    }
    return true;
}

void page_setup(PageFrame& f) {
    // A fileplot of "plots/gal1" gives plotbase "gal1" and final_name "plots/gal1.coL.eps".
    const std::string word = first_word(ltrim(mv.fileplot));
    const std::size_t slash = word.find_last_of('/');
    f.plotbase = slash == std::string::npos ? word : word.substr(slash + 1);
    f.final_name = trim(mv.fileplot) + ".coL.eps";

    bool any = false;
    double lo = 0.0, hi = 0.0;
    for (int i = 1; i <= mv.log_base_ages.size(); ++i) {
        const double a = mv.log_base_ages(i);
        // Entries that are not positive are no ages for the axis and would stretch it to 0. The
        // rest get half a unit of margin on each side: 6.0 .. 10.1 becomes 5.5 .. 10.6.
        if (a <= 0.0) continue;
        if (!any || a < lo) lo = a;
        if (!any || a > hi) hi = a;
        any = true;
    }
    f.agepmin = any ? lo - 0.5 : 0.0;
    f.agepmax = any ? hi + 0.5 : 1.0;

    // Clipping overwrites values, so it works on copies and the run state's parts stay as the fit
    // left them. It reads the window limits, hence page_window has to come first.
    f.best_stellar_part = page::grid_copy(mv.best_stellar_part);
    f.best_nebular_part = page::grid_copy(mv.best_nebular_part);
    clip_to_window(f.best_stellar_part, f);
    clip_to_window(f.best_nebular_part, f);
}

void pgplotcolor(draw::Canvas& c) {
    for (const Rgb& e : fixed_colours()) c.scr(e.ci, e.r, e.g, e.b);
    const int nm = std::max(mv.num_mets, 0);
    // Entries 1 .. nm take the ramp and nm+1 .. nm+6 the six block colours, so the size must be at
    // least nm + 6.
    mv.metallicity_colours.assign(static_cast<std::size_t>(std::max(500, nm + 6)), 0);
    for (int m = 1; m <= nm; ++m) {
        // Runs from blue towards red. Dividing by nm rather than nm - 1 keeps a single metallicity
        // from dividing by zero; with nm = 4, t is 0, 0.25, 0.5, 0.75 and pure red is not reached.
        const double t = static_cast<double>(m - 1) / nm;
        // giza's colour indices end at kMaxColourIndex: further metallicities share it
        const int ci = std::min(150 + m, draw::kMaxColourIndex);
        c.scr(ci, static_cast<float>(std::clamp(t, 0.0, 1.0)), 0.0f, static_cast<float>(std::clamp(1.0 - t, 0.0, 1.0)));
        mv.metallicity_colours(m) = ci;
    }
    for (const Rgb& e : block_colours()) c.scr(e.ci, e.r, e.g, e.b);
    for (int k = 1; k <= 6; ++k) mv.metallicity_colours(nm + k) = 109 + k;
}

// Needs pgplotcolor to have filled the table for the same num_mets. With 4 metallicities block 2
// reads entry 6, which holds colour index 111.
int block_colour(int m) {
    // Six block colours follow the ramp; the blocks after them take their ramp colour.
    return m <= 6 ? mv.metallicity_colours(m + mv.num_mets) : mv.metallicity_colours(m);
}

void PlotVESKv02() {
    draw::GizaCanvas giza;
    PlotVESKv02(giza);
}

void PlotVESKv02(draw::Canvas& canvas) {
    // Taken before any check, so it is set even when no page gets drawn.
    mv.partempo(2) = platform::cpu_time();
    if (mv.verbose1 == 1) {
        say_blank();
        say4("[PlotVESKv02]");
    }
    PageFrame f;
    f.set = page_settings();
    // page_setup sets the same name again, but the two early exits below report a problem before
    // it runs.
    f.final_name = trim(mv.fileplot) + ".coL.eps";
    if (mv.verbose1 == 1) echo_kv("fileplot", f.final_name);
    // Has to come before page_window, which indexes grlambda, synthesy and grfluxes up to nglambda
    // without looking at their sizes.
    const std::string missing = missing_input();
    if (!missing.empty()) {
        page_problem("statistics not complete", f.final_name, "first missing: " + missing);
    } else if (!page_window(f)) {
        page_problem("no point to plot", f.final_name, "no grid point with a positive fit and flux");
    } else {
        page_setup(f);
        draw::PageFile file(f.final_name);
        // Nothing may be drawn or coloured before begin succeeds, since the colour table is
        // defined on the open page. Failure here or in finish is reported and also recorded with
        // product_not_written; the two exits above are reported only.
        if (!file.begin(canvas)) {
            page_problem("page not written", f.final_name, file.reason());
            product_not_written(f.final_name);
        } else {
            canvas.slw(1);
            canvas.sch(0.65f);
            pgplotcolor(canvas);
            draw_frames(canvas, f);
            if (f.set.itext_on == 1) text_block(canvas, f);
            canvas.sch(0.65f);
            if (!file.finish(canvas)) {
                page_problem("page not written", f.final_name, file.reason());
                product_not_written(f.final_name);
            }
        }
    }
    if (mv.verbose1 == 1) say4("[PlotVESKv02]");
}

}  // namespace vesk
