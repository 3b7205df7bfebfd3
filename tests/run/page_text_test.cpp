// The results text block and the emission-line zoom panels of the result
// page, on the recorder, and pages carrying them drawn by giza.

#include "run/page_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/run_state.h"
#include "draw/recorder.h"
#include "page_fixture.h"
#include "prep/eval_cfluxes.h"
#include "products/line_ratios.h"
#include "run/page.h"
#include "testkit.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using draw::Call;
using draw::Recorder;

// The block's strings are compared byte for byte, so the trailing space here and the spaces around
// the code in kPm are part of the expected text.
const std::string kSep = "\\(2726) ";
const std::string kPm = " \\(2233) ";

// Fills the global state mv that the drawing code reads. Tests that change mv call this again
// before their next case, otherwise one case's changes would leak into the following one.
void fixture(int m_frames = 2, int mp3 = 1) {
    pagetest::fitted_spectrum();
    pagetest::fitted_lines();
    pagetest::plot_settings(m_frames, mp3, 1);
}

// The text block alone, recorded.
Recorder block() {
    // The frame and the texts are taken from mv at the moment of the call, so a test has to change
    // mv first and call block() again to see the effect.
    Recorder r;
    text_block(r, pagetest::frame_of_state());
    return r;
}

// The text drawn at a point (to 1e-6).
const Call* at(const Recorder& r, float x, float y) {
    // Gives the first match, as a pointer into the recorder: it dies with the recorder and must
    // not be used after r is assigned a new recording. The small tolerance absorbs float rounding
    // in computed coordinates such as top - 0.02 * k.
    for (const Call& c : r.calls())
        if (c.op == "ptxt" && std::fabs(c.nums[0] - x) < 1e-6f && std::fabs(c.nums[1] - y) < 1e-6f) return &c;
    // Several tests read ->ci from the result directly, so for them a missing entry is a crash and
    // not a failed comparison. Assert on the pointer first where an entry may be absent.
    return nullptr;
}

// Returns a copy of the text, so it also works on a temporary such as block(). A missing entry
// becomes "(nothing)", which shows up in the failure message as a plain mismatch.
std::string text_at(const Recorder& r, float x, float y) {
    const Call* c = at(r, x, y);
    return c ? c->texts.at(0) : "(nothing)";
}

TEST(PageText, ValueTextRules) {
    using namespace pagetext;
    // NaN and infinity are both expected as -999, printed with the decimals asked for: two
    // decimals give -999.00, three give -999.000.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(value(0.5, 10, 3), "0.500");
    EXPECT_EQ(value(-1.25, 15, 2), "-1.25");
    // Written with one decimal the number is 123456.0, eight characters for a field of five, so
    // the field is filled with five asterisks and no digits are cut off silently.
    EXPECT_EQ(value(123456.0, 5, 1), "*****");
    EXPECT_EQ(value(nan, 10, 2), "-999.00");
    EXPECT_EQ(value(std::numeric_limits<double>::infinity(), 10, 3), "-999.000");
    EXPECT_EQ(value_i(20), "20");
    // Zero counts as positive here and takes the plus sign; value() above adds no sign of its own
    // to positive numbers.
    EXPECT_EQ(signed_value(0.0, 15, 2), "+0.00");
    EXPECT_EQ(signed_value(-5.0, 15, 2), "-5.00");
    EXPECT_EQ(signed_value(nan, 15, 3), "-999.000");
    // The mean is signed and the deviation is not. Each has its own width and decimals, here 10
    // and 3, then 10 and 4, and the unit is appended as given, with its leading blank.
    EXPECT_EQ(mean_dev(2.5, 0.1, 10, 3, 10, 4, " [Gyr]"), "+2.500 \\(2233) 0.1000 [Gyr]");
    EXPECT_EQ(mean_dev(-0.1, 0.02, 10, 3, 10, 4, ""), "-0.100 \\(2233) 0.0200");
    // names: cut to their width, then escaped
    EXPECT_EQ(name_text("  gal01  ", 30), "gal01");
    const std::string forty = "base_lists/BC03_padova_1994_chabrier.txt";
    ASSERT_EQ(forty.size(), 40u);
    // The cut to 25 characters comes before the escaping: "base_lists/BC03_padova_19" is 25 long
    // and grows to 28 with three backslashes. Escaping first would lose characters of the name and
    // could split an escape in two.
    EXPECT_EQ(name_text(forty, 25), "base\\_lists/BC03\\_padova\\_19");
    EXPECT_EQ(name_text("x^{2}", 25), "x\\^\\{2\\}");
    // The mantissa is rounded to four decimals, 1.2345678 to 1.2346, and the exponent stands
    // between the codes for raising and lowering the text. NaN goes through the same -999 marker,
    // hence -9.9900 with exponent 2 below.
    EXPECT_EQ(power10(1234.5678), "1.2346x10\\u3\\d");
    EXPECT_EQ(power10(-0.0123), "-1.2300x10\\u-2\\d");
    EXPECT_EQ(power10(nan), "-9.9900x10\\u2\\d");
}

// One entry expected on the page: text ("" = any), position, height, colour, angle.
struct Entry {
    std::string text;
    float x, y, ch;
    int ci;
    float angle = 0.0f;
};

// Label, separator and value of an entry at (x1, x2, x3, y).
void triple(std::vector<Entry>& v, float x1, float x2, float x3, float y, float ch, int ci, const std::string& label,
            const std::string& sep, const std::string& value = "") {
    // All three parts share height and colour. With the default empty value the third entry must
    // still exist with the right place, height and colour, but its text is left open.
    v.push_back({label, x1, y, ch, ci});
    v.push_back({sep, x2, y, ch, ci});
    v.push_back({value, x3, y, ch, ci});
}

// The entries of the block for the fixture (lines usable, class SF,
// self-consistency 2), written from the layout tables.
std::vector<Entry> expected_layout(bool three) {
    // The order of the entries in this list does not matter, since the layout test looks each one
    // up by position.
    std::vector<Entry> v;
    const float h1 = 0.55f, h2 = 0.52f;
    // top line
    triple(v, 0.175f, 0.19f, 0.2f, 0.985f, h1, 114, "Te", kSep, "+10500.00 [K]");
    triple(v, 0.3f, 0.315f, 0.325f, 0.985f, h1, 114, "ne", kSep, "+120.00 [cm\\u-3\\d]");
    v.push_back({"\\(0642)\\(2726)( 71.25 , 20.50 , 5.00 , 3.25 )", 0.43f, 0.985f, 0.45f, 100});
    v.push_back({"     SF", 0.655f, 0.985f, h1, 111});
    // inputs
    const char* labels[5] = {"Spectrum ", "Base ", "Mask ", "Config ", three ? "Range " : "Range"};
    // The number after the base list is 20 here because the fixture has the nebular continuum on;
    // with isnebcon at 0 the same state gives 21, as InputsGroupTexts checks.
    const char* values[5] = {"gal01", "base\\_BC03\\_N.txt (20)", "Masks.EmLines", "VESK.config", "3000.0-9500.0 \\A"};
    const float lx[5] = {0.74f, 0.74f, 0.524f, 0.524f, 0.27f}, ly[5] = {0.145f, 0.125f, 0.145f, 0.125f, 0.145f};
    const float sx[5] = {0.8008f, 0.8008f, 0.5848f, 0.5848f, 0.3308f}, vx[5] = {0.812f, 0.812f, 0.596f, 0.596f, 0.342f};
    for (int k = 0; k < 5; ++k) {
        // With three frames the inputs form one column from 0.145 downwards in steps of 0.02, so
        // the fifth row sits at 0.065 and the nebular rows below carry on at 0.045, 0.025 and
        // 0.005. Otherwise they are spread over three columns and two heights.
        const float y = three ? 0.145f - 0.02f * k : ly[k];
        v.push_back({labels[k], three ? 0.74f : lx[k], y, h2, 100});
        v.push_back({":", three ? 0.8008f : sx[k], y, h2, 100});
        v.push_back({values[k], three ? 0.812f : vx[k], y, h2, 100});
    }
    const std::string xneb = "x\\dneb\\u";
    if (!three) {
        triple(v, 0.27f, 0.3308f, 0.342f, 0.125f, h2, 100, "Self-Con.", ":", "2-2");
        triple(v, 0.14f, 0.16f, 0.17f, 0.145f, h2, 114, xneb, kSep);
        triple(v, 0.05f, 0.1108f, 0.122f, 0.125f, h2, 100, "Leakage", ":", "0");
        triple(v, 0.14f, 0.16f, 0.17f, 0.125f, h2, 114, "L", kSep, "0.00 %");
        triple(v, 0.05f, 0.1108f, 0.122f, 0.145f, h2, 100, "Neb. Con.", ":", "1");
        triple(v, 0.14f, 0.16f, 0.17f, 0.165f, h2, 114, "\\(0645)", kSep, "1.25" + kPm + "0.50");
    } else {
        triple(v, 0.74f, 0.8008f, 0.812f, 0.045f, h2, 100, "Neb. Con.", ":", "1");
        triple(v, 0.84f, 0.8608f, 0.872f, 0.045f, h2, 114, xneb, kSep);
        triple(v, 0.74f, 0.8008f, 0.812f, 0.025f, h2, 100, "Leakage", ":", "0");
        triple(v, 0.84f, 0.8608f, 0.872f, 0.025f, h2, 114, "L", kSep, "0.00 %");
        triple(v, 0.74f, 0.8008f, 0.812f, 0.005f, h2, 100, "Self-Con.", ":", "2-2");
        triple(v, 0.84f, 0.8608f, 0.872f, 0.005f, h2, 114, "\\(0645)", kSep, "1.25" + kPm + "0.50");
    }
    // means group
    const float top = three ? 0.145f : 0.345f;
    // Eight rows, 0.02 apart, counted down from top: the last one is at 0.205 with one or two
    // frames and at 0.005 with three. The order of the array is the order on the page.
    const char* left[8] = {"\\(2227)\\(2620)\\(2228)\\dL\\u",
                           "\\(2227)\\(2626)\\(2228)\\dL\\u",
                           "\\(2227)log \\(2620)\\(2228)\\dL\\u",
                           "log \\(2227)\\(2626)\\(2228)\\dL\\u",
                           "log \\(2513)\\ue\\d",
                           "log \\(2513)\\up\\d",
                           "log \\(2513)\\ue\\d\\dpAGB\\u",
                           "log \\(2513)\\up\\d\\dpAGB\\u"};
    for (int k = 0; k < 8; ++k)
        triple(v, 0.05f, 0.104f, 0.115f, top - 0.02f * k, h2, 100, left[k], kSep,
               k == 0 ? "+2.500" + kPm + "0.1000 [Gyr]" : "");
    const char* middle[8] = {"\\(2227)\\(2620)\\(2228)\\dM\\u",
                             "\\(2227)\\(2626)\\(2228)\\dM\\u",
                             "\\(2227)log \\(2620)\\(2228)\\dM\\u",
                             "log \\(2227)\\(2626)\\(2228)\\dM\\u",
                             "log \\(2067)\\dH\\u",
                             "log \\(2067)\\dHeI\\u",
                             "log \\(2067)\\dHeII\\u",
                             "log \\(562)\\dgal\\u"};
    // The three photon rate rows take the colour used for usable emission-line results, the other
    // rows the plain text colour.
    const int mcol[8] = {100, 100, 100, 100, 114, 114, 114, 100};
    // Texts are pinned for rows 4 and 7 alone; the remaining rows are checked for place, height
    // and colour.
    for (int k = 0; k < 8; ++k)
        triple(v, 0.27f, 0.315f, 0.326f, top - 0.02f * k, h2, mcol[k], middle[k], kSep,
               k == 4   ? "+52.300" + kPm + "0.1000 [photons/s]"
               : k == 7 ? "+10.100" + kPm + "0.0300 [L\\d\\(2281)\\u]"
                        : "");
    // emission lines
    const char* lines[8] = {"F\\dH\\(627)\\u\\uobs\\d",  "F\\dH\\(627)\\u\\umod\\d",  "F\\dH\\(628)\\u\\uobs\\d",
                            "F\\dH\\(628)\\u\\umod\\d",  "EW\\dH\\(627)\\u\\uobs\\d", "EW\\dH\\(627)\\u\\umod\\d",
                            "EW\\dH\\(628)\\u\\uobs\\d", "EW\\dH\\(628)\\u\\umod\\d"};
    // Row 5, the modelled H-alpha equivalent width, has a fixed text here. The observed values
    // depend on the continuum and are worked out in EmissionLinesGroup.
    for (int k = 0; k < 8; ++k)
        triple(v, 0.524f, 0.568f, 0.579f, top - 0.02f * k, h2, 114, lines[k], kSep,
               k == 5 ? "-6.10" + kPm + "0.50" : "");
    // the mean deviation of the fit
    if (three) {
        // Turned by 90 degrees the text runs up the page, so the number follows its label in y,
        // from 0.265 to 0.305, where the horizontal version below moves on in x.
        v.push_back({"\\gD\\d\\gl\\u = ", 0.72f, 0.265f, 0.65f, 100, 90.0f});
        v.push_back({"+3.2500 %", 0.72f, 0.305f, 0.65f, 100, 90.0f});
    } else {
        v.push_back({"\\gD\\d\\gl\\u = ", 0.27f, 0.165f, 0.65f, 100});
        v.push_back({"+3.2500 %", 0.33f, 0.165f, 0.65f, 100});
    }
    // the fit column
    auto fit = [&](float y, int ci, const std::string& label, const std::string& value) {
        triple(v, 0.74f, 0.805f, 0.815f, y, h1, ci, label, kSep, value);
    };
    fit(0.345f, 100, "\\(2148)\\u2\\d\\d\\(639)\\u", "+1.1000" + kPm + "0.0500 | \\(639) \\(2726) 1290");
    fit(0.325f, 100, "\\(645)\\dV\\u \\(2246) A\\dV\\u", "+0.3000" + kPm + "0.0200 [mag]");
    fit(0.305f, 114, "\\(645)\\dV\\u \\(2246) A\\dV neb\\u", "+0.6000" + kPm + "0.1000 [mag]");
    fit(0.285f, 100, "\\(572)\\dsys\\u", "+12.5" + kPm + "3.0 [km/s]");
    fit(0.265f, 100, "\\(644)\\dsys\\u", "+95.0" + kPm + "4.0 [km/s]");
    fit(0.245f, 100, "redshift", "+1.2300x10\\u-2\\d" + kPm + "1.0000x10\\u-4\\d");
    fit(0.225f, 100, "Distance", "+52.0000 [Mpc]");
    // The text depends on the time stamps in partempo and is left open here; FitColumnEntries sets
    // both stamps and checks it.
    fit(0.205f, 100, "Time", "");
    fit(0.165f, 114, "log [OIII]/H\\(628)", "+0.210" + kPm + "0.050");
    fit(0.185f, 114, "log [NII]/H\\(627)", "-0.500" + kPm + "0.040");
    return v;
}

TEST(PageText, LayoutOfEveryEntryInTheThreeLayouts) {
    // One and two frames share a single expected layout; three frames is the case with its own.
    for (int frames : {1, 2, 3}) {
        fixture(frames);
        const Recorder r = block();
        const std::vector<Entry> want = expected_layout(frames == 3);
        // The count is what catches surplus entries: the loop below finds the expected ones but
        // would not notice an extra text somewhere else.
        EXPECT_EQ(r.of("ptxt").size(), want.size()) << frames;
        for (const Entry& e : want) {
            const Call* c = at(r, e.x, e.y);
            // This has to be an ASSERT because the lines after it dereference c.
            ASSERT_NE(c, nullptr) << frames << ": nothing at " << e.x << ", " << e.y << " (" << e.text << ")";
            if (!e.text.empty()) {
                EXPECT_EQ(c->texts[0], e.text) << frames << " at " << e.x << ", " << e.y;
            }
            EXPECT_FLOAT_EQ(c->ch, e.ch) << frames << ": " << c->texts[0];
            EXPECT_EQ(c->ci, e.ci) << frames << ": " << c->texts[0];
            // The numbers of a ptxt call are x, y, angle and justification; the justification is
            // expected to be 0, so the coordinates mark the left end of each text.
            EXPECT_EQ(c->nums[2], e.angle) << frames << ": " << c->texts[0];
            EXPECT_EQ(c->nums[3], 0.0f) << frames << ": " << c->texts[0];
        }
    }
}

TEST(PageText, TopLineValuesColoursAndClasses) {
    // temperature 0 with "+", negative density without
    fixture();
    mv.telectro = 0.0;
    mv.delectro = -5.0;
    Recorder r = block();
    EXPECT_EQ(text_at(r, 0.2f, 0.985f), "+0.00 [K]");
    EXPECT_EQ(text_at(r, 0.325f, 0.985f), "-5.00 [cm\\u-3\\d]");

    struct Class {
        int flag;
        const char* word;
        float x;
        int ci;
        bool list;
    };
    // Class 1 is missing because the layout test covers it. Each word has its own x, so a word
    // drawn at another class's position is not found at all. The last column tells whether the
    // parenthesised list at x 0.43 is drawn, which it is not for the "Not defined" classes.
    const Class classes[] = {{-1, "Not defined", 0.64f, 100, false}, {0, "Pure SF", 0.655f, 110, true},
                             {2, "Composite", 0.641f, 113, true},    {3, "  LINER", 0.66f, 114, true},
                             {4, "Seyfert", 0.662f, 101, true},      {5, "Not defined", 0.64f, 100, false},
                             {6, "AGN", 0.662f, 101, true},          {7, "Not defined", 0.64f, 100, false}};
    for (const Class& c : classes) {
        fixture();
        mv.flag_bpt = c.flag;
        r = block();
        const Call* w = at(r, c.x, 0.985f);
        ASSERT_NE(w, nullptr) << c.flag;
        EXPECT_EQ(w->texts[0], c.word) << c.flag;
        EXPECT_EQ(w->ci, c.ci) << c.flag;
        EXPECT_EQ(at(r, 0.43f, 0.985f) != nullptr, c.list) << c.flag;
    }

    // the temperature and density rules: ratios on their limits count as
    // inside, a NaN too; a line not usable or the condition switch off gives 21
    struct Rule {
        // The two fluxes set the temperature and density ratios, p26 and condicao are the
        // switches, and te and ne are the expected colours: 114 for inside the rules, 21 for not.
        const char* what;
        double f17, f44;
        int p26, condicao, te, ne;
    };
    const Rule rules[] = {
        {"inside", 0.05, 0.75, 1, 1, 114, 114},
        {"on the lower limits", 5.06 / 18.62, 0.441 * 0.6, 1, 1, 114, 114},
        {"below", 5.06 / 18.0, 0.2, 1, 1, 21, 21},
        {"not a number", 0.0, 0.0, 1, 1, 114, 114},
        {"[OIII] 4959 not usable", 0.05, 0.75, 0, 1, 21, 114},
        {"condition off", 0.05, 0.75, 1, 0, 21, 21},
    };
    for (const Rule& u : rules) {
        fixture();
        for (int b = 1; b <= 3; ++b) {
            // The factors are 0.99, 1.00 and 1.01, so the mean of the three blocks is the flux of
            // the rule while the first block alone differs from it.
            const double w = 1.0 + 0.01 * (b - 2);
            pagetest::fit_value(17, b, 6) = u.f17 * w;
            pagetest::fit_value(44, b, 6) = u.f44 * w;
            // The other side of the ratio must be zero as well, to get 0 / 0 and thus a NaN; a
            // zero flux alone would give infinity or a plain 0.
            if (u.f17 == 0.0) pagetest::fit_value(26, b, 6) = pagetest::fit_value(28, b, 6) = 0.0;
            if (u.f44 == 0.0) pagetest::fit_value(45, b, 6) = 0.0;
        }
        mv.physical(26) = u.p26;
        mv.condicao = u.condicao;
        r = block();
        EXPECT_EQ(at(r, 0.2f, 0.985f)->ci, u.te) << u.what;
        EXPECT_EQ(at(r, 0.325f, 0.985f)->ci, u.ne) << u.what;
    }
}

TEST(PageText, InputsGroupTexts) {
    struct Case {
        int self_con, p41, flag;
        const char* text;
    };
    const Case cases[] = {{2, 1, 1, "2-2"}, {2, 0, 1, "2-1"}, {2, 1, 3, "2-1"}, {0, 1, 1, "0-1"}};
    for (const Case& c : cases) {
        fixture(2);
        mv.self_con = c.self_con;
        mv.physical(41) = c.p41;
        mv.flag_bpt = c.flag;
        const Recorder r = block();
        EXPECT_EQ(text_at(r, 0.342f, 0.125f), c.text);
        // the nebular extinction is marked usable only with the split
        EXPECT_EQ(at(r, 0.815f, 0.305f)->ci, std::string(c.text) == "2-2" ? 114 : 21) << c.text;
        EXPECT_EQ(at(r, 0.17f, 0.165f)->ci, c.p41 == 1 ? 114 : 21) << c.text;
    }

    fixture(2);
    // Both switches off must still leave the rows on the page, with "0" and zero percentages in
    // place of missing entries.
    mv.isnebcon = 0;
    mv.isleakon = 0;
    Recorder r = block();
    EXPECT_EQ(text_at(r, 0.122f, 0.145f), "0");
    EXPECT_EQ(text_at(r, 0.17f, 0.145f), "0.00 % | 0.00 %");
    EXPECT_EQ(text_at(r, 0.122f, 0.125f), "0");
    EXPECT_EQ(text_at(r, 0.17f, 0.125f), "0.00 %");
    EXPECT_EQ(text_at(r, 0.812f, 0.125f), "base\\_BC03\\_N.txt (21)");  // no nebular element to take off

    // nebular fraction of the photons: S / (T + S), -999 without light
    fixture(2);
    // A share of -999 is scaled to percent like any other value, which is why the second number
    // reads -99900.00 in both checks below.
    mv.nebular_share = -999.0;
    for (int j = 1; j <= 20; ++j) mv.qhc_base(j) = 0.0;
    // With all other rates at zero, S reduces to one product: fluxnorm(21) times the weight of
    // element 3 times its rate, 0.5 * exploded(4) * 2.0.
    mv.qhc_base(3) = 2.0;
    mv.fluxnorm(21) = 0.5;
    double t = 0.0;
    // The weight of base element j is stored in exploded(j + 1), so the sum runs over entries 2 to
    // 21.
    for (int j = 1; j <= 20; ++j) t += mv.exploded(j + 1);
    const double s = 0.5 * mv.exploded(4) * 2.0;
    r = block();
    EXPECT_EQ(text_at(r, 0.17f, 0.145f), pagetext::value(100.0 * s / (t + s), 15, 2) + " % | -99900.00 %");
    // Goes one element further than the sum above and clears entries 2 to 22. T and S are then
    // both zero, and the fraction must become the marker instead of 0 / 0.
    for (int j = 1; j <= 21; ++j) mv.exploded(j + 1) = 0.0;
    r = block();
    EXPECT_EQ(text_at(r, 0.17f, 0.145f), "-99900.00 % | -99900.00 %");

    // leakage: the filling factor of the best solution
    fixture(2);
    mv.isleakon = 1;
    // The place of the filling factor moves with the number of base elements and with isnebcpl, so
    // the index is computed. A factor of 0.75 is a leakage of 1 - 0.75, printed as 25.00 %.
    mv.exploded(mv.num_base + mv.isnebcpl + 8) = 0.75;
    r = block();
    EXPECT_EQ(text_at(r, 0.17f, 0.125f), "25.00 %");
    EXPECT_EQ(mv.filling_factor, 1.0);  // the block's own value

    // the spectrum's plot name after its directories, the base list cut to 25
    fixture(3);
    // The two names are treated differently: the plot name loses its directories, while the base
    // list keeps its own and is only cut at 25 characters.
    mv.fileplot = "out/run1/gal01";
    mv.basefile = "base_lists/BC03_padova_1994_chabrier.txt";
    r = block();
    EXPECT_EQ(text_at(r, 0.812f, 0.145f), "gal01");
    EXPECT_EQ(text_at(r, 0.812f, 0.125f), "base\\_lists/BC03\\_padova\\_19 (20)");
}

TEST(PageText, EmissionLinesGroup) {
    // H-alpha not usable: the first block as fitted, in normalised units, colour 21 for both rows
    fixture(2);
    mv.physical(41) = 0;
    Recorder r = block();
    EXPECT_EQ(text_at(r, 0.579f, 0.345f), pagetext::value(pagetest::fit_value(41, 1, 6), 10, 3) + kPm +
                                              pagetext::value(pagetest::fit_error(41, 1, 6), 10, 3));
    EXPECT_EQ(at(r, 0.579f, 0.345f)->ci, 21);
    EXPECT_EQ(at(r, 0.579f, 0.325f)->ci, 21);
    EXPECT_EQ(text_at(r, 0.579f, 0.265f),  // EW as fitted, first block
              pagetext::value(pagetest::fit_value(41, 1, 7), 10, 2) + kPm +
                  pagetext::value(pagetest::fit_error(41, 1, 7), 10, 2));

    // usable: mean of the blocks in physical units, the largest error
    fixture(2);
    r = block();
    EXPECT_EQ(text_at(r, 0.579f, 0.345f),
              pagetext::power10(6.02 * mv.galsnorm) + kPm + pagetext::power10(0.21 * mv.galsnorm));
    EXPECT_EQ(at(r, 0.579f, 0.345f)->ci, 114);
    EXPECT_EQ(text_at(r, 0.579f, 0.325f),
              pagetext::power10(6.2 * mv.galsnorm) + kPm + pagetext::power10(0.3 * mv.galsnorm));

    // observed EW against the fit's continuum in windows moved once by the gas velocity
    const double z = 1.0 + mv.nebular_velocity.best / 299792.458;
    // The rest windows are 6480 to 6530 and 6600 to 6670. They are multiplied by 1 + v/c a single
    // time; shifting them twice would measure another stretch of the continuum and change the
    // equivalent width.
    const double bi = z * 6480.0, bf = z * 6530.0, ri = z * 6600.0, rf = z * 6670.0;
    int keep = 1;
    // The centre handed over is the midpoint between the outer edges, 6575 at rest, and not the
    // wavelength of H-alpha. The measurement reports failure through keep, which is checked before
    // cont is used.
    const double cont = EvalCFluxes(mv.grlambda, mv.synthesy, mv.maskzero, bi + (rf - bi) * 0.5, bi, bf, ri, rf,
                                    mv.sgreater, mv.nglambda, mv.issorted, keep, 0);
    ASSERT_EQ(keep, 1);
    EXPECT_EQ(text_at(r, 0.579f, 0.265f), pagetext::value(6.02 / cont, 10, 2) + kPm + "0.24");
    // three frames: the statistics' continuum
    fixture(3);
    r = block();
    // The mean observed flux 6.02 is divided by the stored side-window continuum of 1.05, so no
    // new measurement enters the three-frame page. The error 0.24 is the same on both routes.
    EXPECT_EQ(text_at(r, 0.579f, 0.065f), pagetext::value(6.02 / 1.05, 10, 2) + kPm + "0.24");

    // a continuum of 0, and a window measurement that fails: -999.00, the spectrum goes on
    fixture(3);
    mv.best_side_window_continuum(4) = 0.0;
    // Dividing by this would give infinity. The value turns into the marker while the error next
    // to it is still printed.
    r = block();
    EXPECT_EQ(text_at(r, 0.579f, 0.065f), "-999.00" + kPm + "0.24");
    fixture(2);
    for (int k = 1; k <= mv.nglambda; ++k) mv.grlambda(k) = 6000.0;  // equal wavelengths: the statistics refuse them
    // Set explicitly so that the last check of this test means something: the failed measurement
    // inside the block must not clear the flag that lets the spectrum continue.
    mv.iskeepon = 1;
    testing::internal::CaptureStdout();
    r = block();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(text_at(r, 0.579f, 0.265f), "-999.00" + kPm + "0.24");
    EXPECT_EQ(mv.iskeepon, 1);
}

TEST(PageText, FitColumnEntries) {
    struct Case {
        const char* what;
        double z, dist, adev, n2ha, n2err;
        int flag;
        std::string redshift, distance, deviation;
        int n2colour;
    };
    // A distance of -999 is replaced by the assumed 10 Mpc, but 0.0 is printed as it is. A
    // redshift of exactly 0 has no power of ten and appears in plain decimals. The [NII] colour
    // drops to 21 for a marker ratio and also for class -1, even when the ratio itself is good.
    const Case cases[] = {
        {"blueshift, no distance", -0.0012, -999.0, 0.0, -0.5, 0.04, 1, "-1.2000x10\\u-3\\d", "+10 (Assumed) [Mpc]",
         "+0.0000 %", 114},
        {"ratio out of range", 0.0, 10.0, 1.5, -999.0, -999.0, 1, "+0.00000", "+10.0000 [Mpc]", "+1.5000 %", 21},
        {"no class", 0.0123, 0.0, 1.5, -0.5, 0.04, -1, "+1.2300x10\\u-2\\d", "+0.0000 [Mpc]", "+1.5000 %", 21},
    };
    for (const Case& c : cases) {
        fixture(2);
        mv.z_output = c.z;
        mv.l_dismpc = c.dist;
        mv.mean_absolute_deviation.best = c.adev;
        mv.diagram_point.log_nii_halpha = c.n2ha;
        mv.diagram_point.log_nii_halpha_error = c.n2err;
        mv.flag_bpt = c.flag;
        const Recorder r = block();
        // The redshift entry may carry its error after the value, so only as many characters as
        // the expected text has are compared.
        EXPECT_EQ(text_at(r, 0.815f, 0.245f).substr(0, c.redshift.size()), c.redshift) << c.what;
        EXPECT_EQ(text_at(r, 0.815f, 0.225f), c.distance) << c.what;
        EXPECT_EQ(text_at(r, 0.33f, 0.165f), c.deviation) << c.what;
        EXPECT_EQ(at(r, 0.815f, 0.185f)->ci, c.n2colour) << c.what;
        if (c.n2ha == -999.0) {
            EXPECT_EQ(text_at(r, 0.815f, 0.185f), "-999.000" + kPm + "-999.000") << c.what;
        }
    }
    // the ratios as step m's summary forms them: a block's [NII]/H-alpha at 0.7 leaves it -999
    fixture(2);
    mv.log_n2ha = Vec1<double>{-0.5, 0.7, -0.4};
    mv.elogn2ha = Vec1<double>{0.04, 0.05, 0.03};
    mv.log_o3hb = Vec1<double>{0.2, 0.21, 0.22};
    mv.elogo3hb = Vec1<double>{0.05, 0.06, 0.04};
    // The summary is formed by the product code itself, so the page and the emission-line product
    // are tested on the same numbers.
    mv.diagram_point = line_ratio_summary(mv.physical, mv.log_n2ha, mv.elogn2ha, mv.log_o3hb, mv.elogo3hb);
    {
        const Recorder r = block();
        EXPECT_EQ(text_at(r, 0.815f, 0.185f), "-999.000" + kPm + "-999.000");
        EXPECT_EQ(at(r, 0.815f, 0.185f)->ci, 21);
        // The [OIII] blocks average to (0.2 + 0.21 + 0.22) / 3 = 0.21 and the largest of their
        // errors is 0.06. The rejected [NII] block does not affect this ratio.
        EXPECT_EQ(text_at(r, 0.815f, 0.165f), "+0.210" + kPm + "0.060");
        EXPECT_EQ(at(r, 0.815f, 0.165f)->ci, 114);
        EXPECT_EQ(mv.diagram_point.log_nii_halpha, -999.0);  // what the emission-line product writes
    }
    // the [NII] entry is drawn after the [OIII] entry, and its colour stays
    fixture(2);
    const Recorder r = block();
    // The check takes the very last call, so it also fails if anything at all is recorded after
    // the [NII] entry, a colour change included.
    EXPECT_EQ(r.calls().back().texts.at(0), "-0.500" + kPm + "0.040");
    // time since the spectrum started, as the page took it
    mv.partempo(1) = 2.0;
    // The entry is the difference of the two stamps, 2.5 - 2.0 = 0.5 s. It needs a new recording
    // because r was made before they were set.
    mv.partempo(2) = 2.5;
    EXPECT_EQ(text_at(block(), 0.815f, 0.205f), "+0.5000 [s]");
}

TEST(PageText, BlockOnlyWithItsSwitchAndWithoutChangingTheState) {
    testkit::TempDir dir;
    fixture(3, 3);
    // A copy of the whole state from before the drawing. The page needs shifted windows, fluxes
    // and a filling factor of its own, and these must not replace the values in mv that other
    // products use.
    const modvariabletype before = mv;
    Recorder on;
    testing::internal::CaptureStdout();
    PlotVESKv02(on);
    testing::internal::GetCapturedStdout();
    EXPECT_GT(on.of("ptxt").size(), 100u);
    // nothing the products read has moved
    EXPECT_EQ(mv.filling_factor, before.filling_factor);
    EXPECT_EQ(mv.observed_halpha_flux, before.observed_halpha_flux);
    EXPECT_EQ(mv.measured_centre, before.measured_centre);
    EXPECT_EQ(mv.side_continuum, before.side_continuum);
    EXPECT_EQ(mv.blue_window_start, before.blue_window_start);
    EXPECT_EQ(mv.diagram_point.log_nii_halpha, before.diagram_point.log_nii_halpha);
    EXPECT_EQ(mv.diagram_point.log_oiii_hbeta, before.diagram_point.log_oiii_hbeta);
    EXPECT_EQ(mv.iskeepon, before.iskeepon);
    EXPECT_EQ(mv.paramfit, before.paramfit);

    // The state is not rebuilt here, so the second page differs from the first by this switch
    // alone.
    mv.itext_on = 0;
    Recorder off;
    testing::internal::CaptureStdout();
    PlotVESKv02(off);
    testing::internal::GetCapturedStdout();
    // without the block: only the panels' texts (zoom titles, legend, half-mass age), and the page ends at once
    EXPECT_EQ(off.of("ptxt").size(), 10u);
    const std::vector<Call>& calls = off.calls();
    // Guards the index calls.size() - 2 below, which would wrap around on an empty recording.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 2].op, "sch");
    EXPECT_EQ(calls.back().op, "end");
}

// A galaxy fitted with a large library of real populations: photon rates
// of 10^56 and more, ages beyond the Hubble time, and a helium rate that
// could not be formed (the statistics' -1e7 marker). Every text of the page
// reaches giza whole (nothing giza would draw as "?", which is what a
// character beyond ASCII becomes), and a number too wide for its field is
// a field of asterisks.
TEST(PageText, EveryTextOfAPageIsDrawnWithLargeNumbers) {
    // The loop covers both placements of the means group, since the same rows are drawn at other
    // heights with three frames.
    testkit::TempDir dir;
    for (int frames : {2, 3}) {
        fixture(frames, 3);
        mv.basefile = "base_MILES_150.txt";
        mv.light_weighted_age.best = 1.8e10;
        mv.mass_weighted_age.best = 1.95e10;
        mv.light_weighted_log_age.best = 10.25;
        mv.mass_weighted_log_age.best = 10.29;
        mv.log_mass_formed.best = 11.9;
        mv.log_hydrogen_photon_rate.best = 56.789;
        mv.log_hydrogen_photon_rate.deviation = 0.0123;
        mv.log_helium_photon_rate.best = 55.912;
        // With four decimals this is 1234567.0000, twelve characters for a field of ten, so it
        // must appear as asterisks while the mean beside it stays readable.
        mv.log_helium_photon_rate.deviation = 1234567.0;
        mv.log_ionised_helium_photon_rate.best = kStatsNoLogLum;
        mv.log_ionised_helium_photon_rate.deviation = kStatsNoLogLum;
        Recorder r;
        testing::internal::CaptureStdout();
        PlotVESKv02(r);
        testing::internal::GetCapturedStdout();
        int texts = 0;
        for (const Call& c : r.calls()) {
            if (c.op != "ptxt" && c.op != "mtxt") continue;
            // The drawn text is the last string of a call: mtxt also has a string for the side of
            // the frame, which comes before it.
            const std::string& t = c.texts.back();
            ++texts;
            EXPECT_EQ(draw::giza_text(t).find('?'), std::string::npos) << frames << ": " << t;
            // Holds whether char is signed or not: a byte above 0x7f is either negative and fails
            // the first comparison, or large and fails the second.
            EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](char ch) { return ch >= 0x20 && ch < 0x7f; }))
                << frames << ": " << t;
        }
        // Without a lower bound the loop would pass on a page that recorded no text.
        EXPECT_GT(texts, 100);
        // Row 4 of the middle column, the hydrogen rate: 0.145 - 0.08 = 0.065 with three frames
        // and 0.345 - 0.08 = 0.265 with two. The two helium rows follow 0.02 apart.
        const float x = 0.326f, y = frames == 3 ? 0.065f : 0.265f;
        EXPECT_EQ(text_at(r, x, y), "+56.789" + kPm + "0.0123 [photons/s]") << frames;
        EXPECT_EQ(text_at(r, x, y - 0.02f), "+55.912" + kPm + "********** [photons/s]") << frames;
        EXPECT_EQ(text_at(r, x, y - 0.04f), "**********" + kPm + "********** [photons/s]") << frames;
    }
}

TEST(LineZooms, PanelsLimitsAndProfiles) {
    // the first panel turns to [OIII] 4363 for a usable line in classes 0 to 4
    struct Case {
        int p17, flag;
        const char* title;
    };
    // The cases stand on both sides of the rule: classes 0 and 4 are its ends, 5, 6 and -1 lie
    // outside, and the last case has a fitting class but an unusable line.
    const Case cases[] = {{1, 0, "Te [OIII] 4363"},  {1, 4, "Te [OIII] 4363"},   {1, 5, "[OII] 3727,3729"},
                          {1, 6, "[OII] 3727,3729"}, {1, -1, "[OII] 3727,3729"}, {0, 1, "[OII] 3727,3729"}};
    for (const Case& c : cases) {
        fixture(3, 3);
        mv.physical(17) = c.p17;
        mv.flag_bpt = c.flag;
        Recorder r;
        line_zooms(r);
        const std::vector<Call> titles = r.of("ptxt");
        // One title per panel, so the count also fixes the number of panels; the order of the
        // titles is the order in which the panels are drawn.
        ASSERT_EQ(titles.size(), 5u);
        EXPECT_EQ(titles[0].texts[0], c.title) << c.flag;
        EXPECT_EQ(titles[4].texts[0], "ne [SII] 6717,6730");
        const std::array<float, 4> w = r.of("box").at(0).win;
        if (std::string(c.title) == "Te [OIII] 4363") {
            EXPECT_EQ(w[0], 4323.0f);
            EXPECT_EQ(w[1], 4399.0f);
        } else {
            EXPECT_EQ(w[0], 3690.0f);
        }
    }

    // limits from the residual over the limit range; a residual of zero gives 0 .. 1
    fixture(3, 3);
    // The start values lie far outside the residual, so the first sample in range replaces both.
    double y1 = 1e9, y2 = -1e9;
    for (int k = 1; k <= mv.nglambda; ++k)
        if (mv.grlambda(k) >= 4821.0 && mv.grlambda(k) <= 4899.0) {
            y1 = std::min(y1, mv.residual(k));
            y2 = std::max(y2, mv.residual(k));
        }
    Recorder r;
    win_lin(r, 4821.0, 4899.0, 4821.0, 4899.0, {24}, "H\\gb");
    const double ymin = y1 - 0.2 * std::max(std::fabs(y1), std::fabs(y2));
    // The upper margin uses ymin after it was lowered, not y1. For a residual from -1 to 0.5, ymin
    // is -1.2 and ymax is 0.5 + 0.2 * 1.2 = 0.74; with y1 it would be 0.7.
    const double ymax = y2 + 0.2 * std::max(std::fabs(ymin), std::fabs(y2));
    EXPECT_EQ(r.of("box").at(0).win,
              (std::array<float, 4>{4821.0f, 4899.0f, static_cast<float>(ymin), static_cast<float>(ymax)}));
    mv.residual.fill(0.0);
    r.clear();
    win_lin(r, 4821.0, 4899.0, 4821.0, 4899.0, {24}, "H\\gb");
    EXPECT_EQ(r.of("box").at(0).win, (std::array<float, 4>{4821.0f, 4899.0f, 0.0f, 1.0f}));
    r.clear();
    // No grid point falls into this range, so there is no minimum or maximum to use, and the panel
    // must fall back to the same upper limit of 1 as for a zero residual.
    win_lin(r, 100.0, 200.0, 100.0, 200.0, {24}, "off the grid");
    EXPECT_EQ(r.of("box").at(0).win[3], 1.0f);

    // per block: one profile per line (colours 111, 112, 114), then the dashed sum;
    // 400 abscissae from 100 A below the block's first line
    fixture(3, 3);
    pagetest::fit_value(41, 2, 3) = 0.0;  // no width in block 2: its level, flat
    pagetest::fit_value(42, 3, 2) = 0.0;  // no amplitude in block 3: flat too
    r.clear();
    win_lin(r, 6510.0, 6620.0, 6510.0, 6620.0, {40, 41, 42}, "H\\ga");
    const std::vector<Call> lines = r.of("line");
    // One curve comes before the blocks, then each of the three blocks adds three profiles and
    // their sum, 13 in all. The indices 1 + 4 * b below rest on this order.
    ASSERT_EQ(lines.size(), 1u + 3u * 4u);
    for (int b = 0; b < 3; ++b) {
        const Call* blk = &lines[1 + 4 * b];
        EXPECT_EQ(blk[0].ci, 111);
        EXPECT_EQ(blk[1].ci, 112);
        EXPECT_EQ(blk[2].ci, 114);
        EXPECT_EQ(blk[3].ci, 100);
        EXPECT_EQ(blk[3].ls, 2);
        EXPECT_EQ(blk[0].x.size(), 400u);
        EXPECT_FLOAT_EQ(blk[0].x.front(), static_cast<float>(6548.05 - 100.0));
        // The step is 0.5 A, so 400 points run from 6448.05 to 6647.55.
        EXPECT_FLOAT_EQ(blk[0].x.back(), static_cast<float>(6548.05 - 100.0 + 0.5 * 399));
        // The fixture gives the blocks levels of 0.001, 0.002 and 0.003, which lets a curve taken
        // from the wrong block show up.
        const float level = static_cast<float>(0.001 * (b + 1));
        EXPECT_FLOAT_EQ(blk[0].y.front(), level);  // far from the line: its level
        // the sum carries the level once
        for (std::size_t m = 0; m < 400; m += 50)
            EXPECT_NEAR(blk[3].y[m], blk[0].y[m] + blk[1].y[m] + blk[2].y[m] - 2.0f * level, 1e-6f);
    }
    // Index 1 + 4 + 1 is the second line of block 2, the one whose width was set to 0. A Gaussian
    // would divide by that width, so the curve must stay at the level throughout.
    for (float y : lines[1 + 4 + 1].y) EXPECT_FLOAT_EQ(y, 0.002f);  // block 2, no width
    for (float y : lines[1 + 8 + 2].y) EXPECT_FLOAT_EQ(y, 0.003f);  // block 3, no amplitude
    // the centre moved by the line's velocity: the profile's peak
    const std::vector<float>& p = lines[1].y;
    const std::size_t peak = static_cast<std::size_t>(std::max_element(p.begin(), p.end()) - p.begin());
    // A velocity of 20 km/s moves the centre by about 0.44 A, to 6548.49, and the nearest sample
    // is 6548.55. The tolerance of half a step is tight enough to fail an unshifted peak at
    // 6548.05.
    EXPECT_NEAR(lines[1].x[peak], 6548.05 * (1.0 + 20.0 / 299792.458), 0.25);
}

// Pages with the text block drawn by giza: no warning of the library (no
// code it refuses), rendered by ghostscript, the name with its markup
// characters standing whole in the page's text.
TEST(GizaTextPage, RendersWithTheNameWhole) {
    testkit::TempDir dir;
    // The result is empty when ghostscript is not found; the page is then still drawn and checked
    // for warnings, but not rendered.
    const std::string gs = testkit::ghostscript();
    for (int frames : {1, 3}) {
        fixture(frames, 3);
        mv.fileplot = "NGC_1068_{b}^2";
        // Has to exist before the page is drawn, because the library reports codes it cannot draw
        // on the error stream.
        testkit::StderrCapture err;
        testing::internal::CaptureStdout();
        PlotVESKv02();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        const std::string warnings = err.text();
        EXPECT_EQ(warnings, "") << frames;
        EXPECT_EQ(warnings.find("Hershey"), std::string::npos);
        // The file takes the plot name literally, without the escapes that the text on the page
        // needs.
        const std::string page = "NGC_1068_{b}^2.coL.eps";
        ASSERT_TRUE(fs::exists(page));
        if (gs.empty()) {
            std::cout << "ghostscript (gs) is not installed: the page is not rendered\n";
            continue;
        }
        const testkit::RunResult png = testkit::render_png(gs, page, "page.png");
        EXPECT_EQ(png.status, 0) << png.out;
        EXPECT_EQ(png.out, "");
        const testkit::RunResult txt =
            testkit::run("'" + gs + "' -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -sOutputFile=- '" + page + "'");
        // "Spectrum" is a label of the block and serves as a probe: if the text device fails or
        // returns no readable words, the check of the name is skipped and not counted as a
        // failure.
        if (txt.status == 0 && txt.out.find("Spectrum") != std::string::npos) {
            EXPECT_NE(txt.out.find("NGC_1068_{b}^2"), std::string::npos) << txt.out;
        }
        // Both rounds write the same file name, so a page left over from the first would satisfy
        // the existence check of the second.
        fs::remove(page);
        fs::remove("page.png");
    }
}

}  // namespace
}  // namespace vesk
