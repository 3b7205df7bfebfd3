/*
 * Fills the global run state `mv` with made-up but traceable values, has the exporter write its
 * four images from it, and reads an image back for comparison. A test calls make_fitted_state
 * first, changes single fields of `mv` where it needs to, then calls export_all and read_image.
 * Most arrays hold tag(a, b), with a often the image row and b the column, so an expected pixel
 * can be worked out without running a fit. Changing a number here therefore changes what the tests
 * expect of the products.
 */
#pragma once
// The run state of a fitted spectrum, made on the spot (no fit runs), and a
// reader of the FITS images the products write.

#include <fitsio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/run_state.h"
#include "products/fits_export.h"
#include "testkit.h"

namespace vesk::fitstest {

// Tests set these by designated initialisers such as {.N = 7, .n = 300, .B = 9}, which must follow
// the order of declaration, so keep that order when adding a field.
struct Shape {
    int N = 5;   // nindivid
    int n = 40;  // nglambda
    int B = 6;   // num_base, nebular and power-law elements included
    // The three switches are added and subtracted as counts below, so they must be 0 or 1, and B
    // must be larger than isnebcon + isnebcpl to leave a stellar element.
    int isnebcon = 1;
    int isnebcpl = 0;
    int isleakon = 0;
};

// The 38 per-solution arrays of the statistics image, in its row order.
inline const std::vector<Vec1<double> SolutionFigures::*>& solution_arrays() {
    // Members are held as pointers to members, not as addresses, so the list is built once and
    // works after each reset of the state. The place in the list fixes the row: chi_square is the
    // 18th entry, so solution 2 gets tag(18, 2) = 1802.123456789.
    static const std::vector<Vec1<double> SolutionFigures::*> rows = {&SolutionFigures::light_weighted_age,
                                                                      &SolutionFigures::mass_weighted_age,
                                                                      &SolutionFigures::light_weighted_log_age,
                                                                      &SolutionFigures::mass_weighted_log_age,
                                                                      &SolutionFigures::light_weighted_metallicity,
                                                                      &SolutionFigures::mass_weighted_metallicity,
                                                                      &SolutionFigures::log_mass_formed,
                                                                      &SolutionFigures::log_mass_present,
                                                                      &SolutionFigures::log_mass_formed_post_agb,
                                                                      &SolutionFigures::log_mass_present_post_agb,
                                                                      &SolutionFigures::log_mass_formed_under_1gyr,
                                                                      &SolutionFigures::log_mass_present_under_1gyr,
                                                                      &SolutionFigures::log_mass_formed_under_5gyr,
                                                                      &SolutionFigures::log_mass_present_under_5gyr,
                                                                      &SolutionFigures::log_luminosity,
                                                                      &SolutionFigures::log_luminosity_under_1gyr,
                                                                      &SolutionFigures::log_luminosity_under_5gyr,
                                                                      &SolutionFigures::chi_square,
                                                                      &SolutionFigures::weight_sum,
                                                                      &SolutionFigures::mass_sum,
                                                                      &SolutionFigures::stellar_extinction,
                                                                      &SolutionFigures::nebular_extinction,
                                                                      &SolutionFigures::stellar_velocity,
                                                                      &SolutionFigures::stellar_dispersion,
                                                                      &SolutionFigures::nebular_velocity,
                                                                      &SolutionFigures::nebular_dispersion,
                                                                      &SolutionFigures::log_hydrogen_photon_rate,
                                                                      &SolutionFigures::log_helium_photon_rate,
                                                                      &SolutionFigures::log_ionised_helium_photon_rate,
                                                                      &SolutionFigures::log_post_agb_photon_rate,
                                                                      &SolutionFigures::halpha_ratio,
                                                                      &SolutionFigures::halpha_ratio_reddened,
                                                                      &SolutionFigures::halpha_ratio_post_agb,
                                                                      &SolutionFigures::halpha_ratio_post_agb_reddened,
                                                                      &SolutionFigures::halpha_less_post_agb,
                                                                      &SolutionFigures::halpha_less_post_agb_reddened,
                                                                      &SolutionFigures::young_share,
                                                                      &SolutionFigures::young_share_reddened};
    return rows;
}

// A value that single precision cannot hold exactly, different for every
// (a, b), so that a value in the wrong place or kept in double shows.
inline double tag(int a, int b) { return a * 100.0 + b + 0.123456789; }

// The state of a fitted spectrum of the given shape: model grid from
// 3462.3 Å in steps of 0.35 Å, every array the products read filled with
// values that tell their place.
inline void make_fitted_state(const Shape& sh, const std::string& logdir = ".") {
    // Must come first: it clears what an earlier test, or an earlier shape in the same test, left
    // in the global state. A test's own changes to `mv` have to follow this call.
    reset_run_state();
    modvariabletype& s = mv;
    const int N = sh.N, n = sh.n, B = sh.B;
    // Stellar elements come first in the base, then the nebular one, then the power law. With B =
    // 8 and both switched on, elements 1 to 6 are stellar, 7 is nebular and 8 is the power law.
    const int ind_base = B - sh.isnebcon - sh.isnebcpl;
    s.nindivid = N;
    s.nglambda = n;
    s.num_base = B;
    s.isnebcon = sh.isnebcon;
    s.isnebcpl = sh.isnebcpl;
    s.isleakon = sh.isleakon;
    // With 0 the nebular light is taken from its own slot of the vector; the tests that want it
    // derived from the stellar photons set 1 or 2 afterwards.
    s.self_con = 0;
    // The population image has numparam - 1 columns, because slot 1 is a scale and gets no column.
    // The default shape gives 6 + 7 = 13 parameters and 12 columns.
    s.numparam = B + 7 + sh.isnebcpl + sh.isleakon;
    s.nleffect = 900;
    s.chrverge = 1;
    s.flag_bpt = 2;
    // Level 0 keeps a successful export silent, which the tests expecting empty output rely on.
    s.fverbose = 0;
    s.comments = "Generated by VESK v.1 @[VESK spectral synthesis team]";
    s.arq_base = "../base/list.txt";
    s.arq_conf = "VESK.config";
    s.arq_mask = "NONE";
    s.r_lawopt = "CCJ";
    s.arq_logs = logdir + "/spec.LOG";
    s.partempo(1) = 1.25;
    s.partempo(2) = 3.75;
    s.lbd_norm = 5500.0;
    s.galsnorm = 2.5;
    s.fluxunit = 1.0e-17;
    s.l_dismpc = -999.0;
    s.telectro = 10000.0;
    s.delectro = 100.0;
    s.z_output = 0.0123456789012345;
    s.z_errors = 1.23456789e-5;

    s.olsyndel = 0.35;
    // The first grid point lies 250 Å below olsynini (3712.3 - 250 = 3462.3) and the last one 250
    // Å above olsynfin, whatever n is.
    s.olsynini = 3712.3;
    s.olsynfin = 3712.3 + (n - 1) * 0.35 - 500.0;
    for (Vec1<double>* a : {&s.grlambda, &s.grfluxes, &s.grerrors, &s.grmasked, &s.synthesy, &s.best_stellar_part,
                            &s.best_nebular_part, &s.best_power_law_part, &s.dispersion_per_pixel})
        a->assign(static_cast<std::size_t>(n), 0.0);
    s.grlambda(1) = 3462.3;
    // Each point is the previous one plus the step, so olsyndel and point 1 must be set before
    // this loop.
    for (int k = 2; k <= n; ++k) s.grlambda(k) = s.grlambda(k - 1) + s.olsyndel;
    s.solutions.model.resize(N, n, 0.0);
    for (int k = 1; k <= n; ++k) {
        // The first tag argument is the row in the spectra image. Rows 5 to 7 (mean, median,
        // deviation) and 11 (mass-to-light) have no array here, as the exporter computes them.
        // Solution 2 at pixel 3 is tag(14, 3), found in row 14.
        s.grfluxes(k) = tag(1, k);
        s.grerrors(k) = tag(2, k);
        // Every seventh pixel is marked, so the default 40 pixels have five: 7, 14, 21, 28 and 35.
        s.grmasked(k) = k % 7 == 0 ? 3.0 : 0.0;
        s.synthesy(k) = tag(4, k);
        s.best_stellar_part(k) = tag(8, k);
        s.best_nebular_part(k) = tag(9, k);
        s.best_power_law_part(k) = tag(10, k);
        s.dispersion_per_pixel(k) = 150.0;
        for (int i = 1; i <= N; ++i) s.solutions.model(i, k) = tag(12 + i, k);
    }

    // Base library on the model grid and the best solution's masses.
    s.s_fluxes.resize(n, B, 0.0);
    s.fluxnorm.assign(2000, 0.0);
    s.qhc_base.assign(static_cast<std::size_t>(B), 0.0);
    for (Vec1<double>* a : {&s.age_base, &s.met_base, &s.alphbase}) a->assign(static_cast<std::size_t>(B), 0.0);
    for (int j = 1; j <= B; ++j) {
        // Kept above zero for every element, since the nebular strength divides by fluxnorm and
        // the mass-to-light ratio by a sum of light that contains it.
        s.fluxnorm(j) = 0.5 * j;
        s.qhc_base(j) = 1.0e-3 * j;
        s.age_base(j) = 1.0e8 * j;
        s.met_base(j) = 0.004 * j;
        s.alphbase(j) = 0.1 * j;
        for (int k = 1; k <= n; ++k) s.s_fluxes(k, j) = 1.0 + 0.01 * k + 0.1 * j;
    }
    // Sized for the stellar elements only: the nebular and power-law elements hold no mass, and
    // their columns come out as -999.
    for (Vec1<double>* a : {&s.best_element_mass_present, &s.best_element_mass_formed, &s.log_base_ages})
        a->assign(static_cast<std::size_t>(ind_base), 0.0);
    for (int j = 1; j <= ind_base; ++j) {
        s.best_element_mass_present(j) = tag(5, j);
        s.best_element_mass_formed(j) = tag(9, j);
        // Reads age_base, so it has to stay after the loop that fills the base.
        s.log_base_ages(j) = std::log10(s.age_base(j));
    }

    // The fit: best vector, final population, single-component fits.
    const int P = s.numparam;
    s.exploded.assign(2000, 0.0);
    s.popx_now.resize(N, P, 0.0);
    for (int k = 1; k <= P; ++k) {
        // Slot 1 scales the base elements, and image column c comes from slot c + 1. Column 3 is
        // 2.0 * tag(1, 4) = 208.246913578, so a forgotten scale or a shift by one slot shows.
        s.exploded(k) = k == 1 ? 2.0 : tag(1, k);
        // The scale differs by solution (1.5, 2.0, 2.5 and so on), which exposes a row multiplied
        // by another solution's scale.
        for (int j = 1; j <= N; ++j) s.popx_now(j, k) = k == 1 ? 1.0 + 0.5 * j : tag(16 + j, k);
    }
    s.solutions.element_mass_present.resize(N, ind_base, 0.0);
    s.solutions.element_mass_formed.resize(N, ind_base, 0.0);
    for (int j = 1; j <= N; ++j)
        for (int c = 1; c <= ind_base; ++c) {
            // Here 30 + j and 60 + j are labels and not image rows, which depend on N. They keep
            // present and formed masses apart for N up to 30.
            s.solutions.element_mass_present(j, c) = tag(30 + j, c);
            s.solutions.element_mass_formed(j, c) = tag(60 + j, c);
        }
    for (int c = 1; c <= B; ++c) {
        // Single-element fits exist for all B elements, not just the stellar ones; the tags match
        // rows 13 to 16.
        s.basepopx(c) = tag(13, c);
        s.basechi2(c) = tag(14, c);
        s.baseadev(c) = tag(15, c);
        s.basegext(c) = tag(16, c);
    }

    // Statistics of the solutions.
    const auto& rows = solution_arrays();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        Vec1<double>& a = s.solutions.*rows[r];
        a.assign(static_cast<std::size_t>(N), 0.0);
        // Index r counts from 0 and rows from 1. Values stay distinct up to N = 100: tag(1, 100)
        // is 200.123456789 and tag(2, 1) is 201.123456789, while a 101st solution would repeat the
        // latter.
        for (int i = 1; i <= N; ++i) a(i) = tag(static_cast<int>(r + 1), i);
    }
    for (Mat1<double>* m : {&s.solutions.balmer_flux, &s.solutions.balmer_width, &s.solutions.balmer_flux_post_agb})
        m->resize(N, 4, 0.0);
    for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= 4; ++j) {
            // Stored before scaling: the exporter multiplies both flux blocks by galsnorm but
            // leaves the widths alone. Row 39, column 1 becomes 3901.123456789 * 2.5, about
            // 9752.81.
            s.solutions.balmer_flux(i, j) = tag(38 + j, i);
            s.solutions.balmer_width(i, j) = tag(42 + j, i);
            s.solutions.balmer_flux_post_agb(i, j) = tag(46 + j, i);
        }
    for (Vec1<double>* a : {&s.balmer_flux.best, &s.balmer_flux.average, &s.balmer_flux.deviation, &s.balmer_width.best,
                            &s.balmer_width.average, &s.balmer_width.deviation})
        a->assign(4, 0.0);
    // Line arrays: 100 j + the array's number, exact in single precision.
    const std::vector<Vec1<double>*> per_line = {&s.balmer_flux.best,      &s.balmer_flux.average,
                                                 &s.balmer_flux.deviation, &s.balmer_width.best,
                                                 &s.balmer_width.average,  &s.balmer_width.deviation};
    for (std::size_t a = 0; a < per_line.size(); ++a)
        for (int j = 1; j <= 4; ++j) (*per_line[a])(j) = 100.0 * j + static_cast<double>(a + 1);
    s.best_chi_square = 1.5;
    s.reduced_chi_square.deviation = 0.25;
    s.reduced_chi_square.best = 1.125;
    s.gextinct = 0.5;
    s.nebular_extinction.best = 0.75;
    s.light_weighted_age.best = 12345.678;

    // The emission-line fit and the diagnostic point.
    // Line fit: the value at position i is i (errors: i + 2000), so a
    // keyword tells which element it took.
    for (int i = 1; i <= kLineRows * kLineValues; ++i) {
        // Whole numbers of this size survive the conversion to float unchanged, so the image can
        // be compared without a tolerance.
        s.paramfit(i) = i;
        s.paramerr(i) = i + 2000.0;
    }
    for (int j = 1; j <= kLineRows; ++j) s.em_lines(j) = "Line " + std::to_string(j);
    s.diagram_point.log_nii_halpha = -0.4;
    s.diagram_point.log_nii_halpha_error = 0.05;
    s.diagram_point.log_oiii_hbeta = 0.3;
    s.diagram_point.log_oiii_hbeta_error = 0.04;
}

// The four product names of a stem, in the order Export_FITS takes them.
struct Names {
    // names_of fills these by position, and all four are strings, so a changed order would compile
    // and silently swap the products.
    std::string d1, de, el, st;
};
inline Names names_of(const std::string& stem) {
    return {stem + "_1D.fits", stem + "_DE.fits", stem + "_EL.fits", stem + "_ST.fits"};
}
inline void export_all(const Names& n) { Export_FITS(n.d1, n.de, n.el, n.st); }

// A FITS image read back whole.
struct Image {
    // The library's status, 0 when all went well. Check it before using the pixels, which are
    // empty if the file could not be opened.
    int status = 0;
    long naxis1 = 0, naxis2 = 0;
    std::vector<std::string> cards;  // every header card but END
    std::vector<float> pixels;

    // Rows and columns count from 1: with naxis1 = 40, at(2, 3) reads index 42. Only the final
    // index is range-checked, so col must stay within naxis1 or a pixel of another row is
    // returned.
    float at(long row, long col) const { return pixels.at(static_cast<std::size_t>((row - 1) * naxis1 + col - 1)); }
    std::vector<float> row(long r) const {
        // No range check here: r must lie between 1 and naxis2.
        auto first = pixels.begin() + (r - 1) * naxis1;
        return std::vector<float>(first, first + naxis1);
    }
    // The card of a keyword (names in upper case); empty when absent.
    std::string card(const std::string& key) const {
        for (const auto& c : cards) {
            // A keyword fills the first eight characters of its card, padded with blanks, so the
            // padding goes before an exact comparison. The first matching card wins.
            std::string k = c.substr(0, 8);
            k.erase(k.find_last_not_of(' ') + 1);
            if (k == key) return c;
        }
        return {};
    }
    // The value field of a keyword's card: what stands between "= " and
    // the comment, blanks around removed; a text without its quotes.
    std::string value(const std::string& key) const {
        const std::string c = card(key);
        // A marker instead of an empty string, so that a missing keyword differs from one whose
        // text is empty.
        if (c.empty()) return "<absent>";
        const std::string raw = raw_value(c);
        if (raw.empty() || raw[0] != '\'') return raw;
        // 'text  ' with doubled quotes inside; trailing blanks do not count.
        std::string text;
        // Runs from after the opening quote to before the closing one. For 'it''s' the first inner
        // quote is kept and its twin skipped, giving it's.
        for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
            text += raw[i];
            if (raw[i] == '\'' && raw[i + 1] == '\'') ++i;
        }
        // For a text of blanks alone the search returns npos, and npos + 1 wraps to 0, so the
        // whole text is erased.
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }
    // The value field of a card as it stands (a text with its quotes).
    static std::string raw_value(const std::string& card) {
        char v[FLEN_VALUE] = {0};
        int st = 0;
        // The cast is needed because the C interface takes a plain char pointer. The zeroed buffer
        // makes a card without a value give an empty string.
        ffpsvc(const_cast<char*>(card.c_str()), v, nullptr, &st);
        return v;
    }
    // The comment of a keyword's card.
    std::string comment(const std::string& key) const {
        char v[FLEN_VALUE] = {0}, comm[FLEN_COMMENT] = {0};
        int st = 0;
        ffpsvc(const_cast<char*>(card(key).c_str()), v, comm, &st);
        return comm;
    }
    // Throws std::invalid_argument for an absent keyword or a text that does not start with a
    // number, which fails the test.
    double number(const std::string& key) const { return std::stod(value(key)); }
    // Position (from 1) of a keyword among the cards, 0 when absent.
    int position(const std::string& key) const {
        // Matches at the start of the card only, and the name must end there, so NAXIS does not
        // find NAXIS1.
        for (std::size_t i = 0; i < cards.size(); ++i)
            if (cards[i].rfind(key, 0) == 0 &&
                (cards[i].size() <= key.size() || cards[i][key.size()] == ' ' || cards[i][key.size()] == '='))
                return static_cast<int>(i + 1);
        return 0;
    }
};

inline Image read_image(const std::string& path) {
    Image im;
    fitsfile* f = nullptr;
    // Opens the path literally. The ordinary open call would read brackets in a name such as
    // a[1]_ST.fits as an extension or filter.
    ffdkopn(&f, path.c_str(), READONLY, &im.status);
    // Nothing was opened, so there is nothing to close.
    if (im.status) return im;
    int nkeys = 0, more = 0;
    // The count leaves out END, and header records are numbered from 1. Library calls do nothing
    // once the status is set, so the first error is carried to the end.
    ffghsp(f, &nkeys, &more, &im.status);
    char card[FLEN_CARD];
    for (int k = 1; k <= nkeys; ++k) {
        ffgrec(f, k, card, &im.status);
        im.cards.emplace_back(card);
    }
    long naxes[2] = {0, 0};
    int naxis = 0, bitpix = 0;
    ffgipr(f, 2, &bitpix, &naxis, naxes, &im.status);
    im.naxis1 = naxes[0];
    im.naxis2 = naxes[1];
    // The library writes straight into this buffer, so it must have its full size before the read.
    im.pixels.assign(static_cast<std::size_t>(naxes[0] * naxes[1]), 0.0f);
    int anynul = 0;
    // Reads the whole image in one call from element 1, row after row, which is the layout at()
    // counts on. The null pointer turns off the check for undefined pixels.
    ffgpv(f, TFLOAT, 1, static_cast<LONGLONG>(im.pixels.size()), nullptr, im.pixels.data(), &anynul, &im.status);
    ffclos(f, &im.status);
    return im;
}

}  // namespace vesk::fitstest
