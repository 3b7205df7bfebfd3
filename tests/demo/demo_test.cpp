/*
 * Runs the demonstration dialogue on string streams and compares its output, its exceptions and
 * the spectrum file it leaves, then takes the built-in example spectrum apart line by line. The
 * dialogue tests work inside a TempDir, since an accepted answer writes a file. The spectrum tests
 * turn an index of example_spectrum_lines into a wavelength (line k is 3200 + k) and cut the long
 * lines with split, whose text fields go to the digit counters. One dialogue test shows that the
 * file equals those lines joined by newlines, so what the spectrum tests establish holds for the
 * written file too.
 */
#include "demo/demo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/free_read.h"
#include "common/platform.h"
#include "common/run_end.h"
#include "testkit.h"

namespace vesk {
namespace {

using testkit::slurp;
using testkit::spit;
using testkit::TempDir;

const std::string kHead =
    "\n  Welcome to the VESK demonstration tool\n  Would you like to continue? (yes/no or y/n): ";

// Everything printed after an accepted answer. The bytes C3 85 are Å in UTF-8; the blank after
// them ends the hex escape, which would otherwise swallow a following hex digit.
std::string expected_explanation() {
    return "\n"
           "  Demonstration of VESK usage\n"
           "  1- Fitting a star-forming galaxy from SDSS-DR7:\n"
           "     PlateID: 0267 ; MJD: 51608 ; FiberID: 173\n"
           "\n"
           "  If you type the following command in your terminal: (check -options and manual for description)\n"
           "\n"
           "./VESK -i 0267.51608.173.7xt -b BasesDir/Base.BC03.S -r 2.3 -s 3400 9200 1 -d 10.3 -u 1.0e-17\n"
           "\n"
           "  It will run VESK for the 0267.51608.173.7xt spectrum with the following options:\n"
           "  -b: base_dir/basefile, where base_dir=BasesDir and basefile=Base.BC03.S\n"
           "  -r: Resolution, where Resolution=2.3\xC3\x85 FWHM for SDSS DR7\n"
           "  -s: lambdamin lambdamax lambdastep, where lambdamin=3400 lambdamax=9200 lambdastep=1\n"
           "  -d: Distance, where Distance=10.3 Mpc\n"
           "  -u: FluxUnit, where FluxUnit=1.0e-17 erg/(sxcm**2)\n"
           "\n"
           "  VESK will create the ascii file 0267.51608.173.7xt in your execution directory\n"
           "  Make sure that the base_dir and basefile VESK is correctly pointed\n"
           "  This is a star-forming galaxy from SDSS-DR7. You can check the spectrum after the demonstration "
           "has finished\n"
           "\n"
           "  Creating spectrum: 0267.51608.173.7xt - De-redshifted\n"
           "  Run the command above\n";
}

// Returns all that one dialogue prints. An accepted answer also writes the example file, so
// callers set up a TempDir first.
std::string run_demo(const std::string& input) {
    std::istringstream in(input);
    std::ostringstream out;
    DemoFit(in, out);
    return out.str();
}

// ---- The dialogue ----------------------------------------------------------------

TEST(DemoFit, GoesOnForYOrYesOnly) {
    // Blanks around the word are ignored and the closing newline may be absent. In the last case
    // "yes" and 297 blanks fill 300 characters, and the words behind them do not spoil the answer.
    const std::vector<std::string> yes = {"y\n", "yes\n", "   y\n", "yes    \n", "  yes  \n", "yes",
                                          "yes" + std::string(297, ' ') + "and more\n"};
    for (const std::string& a : yes) {
        TempDir dir;
        EXPECT_EQ(run_demo(a), kHead + expected_explanation()) << "answer [" << a << "]";
        EXPECT_TRUE(platform::exists(kExampleSpectrumName)) << "answer [" << a << "]";
    }
    // Capitals are refused, and so is an empty line, which counts as an answer, unlike the end of
    // the input. In the last case the "yes" starts at character 301 and must not be picked up as a
    // second answer.
    const std::vector<std::string> no = {"Y\n", "YES\n", "Yes\n", "n\n", "no\n", "yes please\n", "ye\n",
                                         "\n", "y y\n", "yess\n", "x" + std::string(299, ' ') + "yes\n"};
    for (const std::string& a : no) {
        // A new directory for each answer, so that a file left by one cannot decide the check of
        // the next.
        TempDir dir;
        EXPECT_EQ(run_demo(a), kHead) << "answer [" << a << "]";
        EXPECT_FALSE(platform::exists(kExampleSpectrumName)) << "answer [" << a << "]";
    }
}

TEST(DemoFit, EndOfInputEndsTheRunWithoutAFile) {
    TempDir dir;
    std::istringstream in("");
    std::ostringstream out;
    testing::internal::CaptureStderr();
    // Caught by hand, because the status inside the exception is checked as well as its type.
    try {
        DemoFit(in, out);
        ADD_FAILURE() << "no error at the end of the input";
    } catch (const RunEnded& e) {
        EXPECT_EQ(e.status, kExitError);
    }
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    // The prompt is already out when the missing answer is noticed.
    EXPECT_EQ(out.str(), kHead);
    EXPECT_FALSE(platform::exists(kExampleSpectrumName));
}

TEST(DemoFit, WritesTheSameFileOverAnyOldOneAndAgain) {
    TempDir dir;
    std::string expected;
    for (const auto& s : example_spectrum_lines()) expected += s + "\n";
    // The old file is longer than the 187255 bytes of the new one, so writing over it without
    // truncating would leave a tail of z.
    spit(kExampleSpectrumName, std::string(300000, 'z'));
    run_demo("yes\n");
    const std::string first = slurp(kExampleSpectrumName);
    EXPECT_EQ(first, expected);
    EXPECT_EQ(first.size(), 187255u);
    // A second run must replace the file; appending would double it.
    run_demo("y\n");
    EXPECT_EQ(slurp(kExampleSpectrumName), first);
}

TEST(DemoFit, UnwritableExampleEndsTheRun) {
    TempDir dir;
    std::filesystem::create_directory(kExampleSpectrumName);  // a directory in the file's place
    testing::internal::CaptureStderr();
    EXPECT_THROW(run_demo("y\n"), RunEnded);
    // The message has to name the file that could not be written.
    EXPECT_NE(testing::internal::GetCapturedStderr().find(kExampleSpectrumName), std::string::npos);
}

// ---- The example spectrum --------------------------------------------------------------

struct Long {
    int lambda;
    // Kept as text, because the tests count digits and trailing zeros that a conversion to double
    // would lose.
    std::string flux, error;
    int flag;
    std::size_t blanks;  // trailing blanks
};

// Splits a long line by its layout: wavelength and point, two blanks (or a
// blank and the minus sign), the flux, two blanks, the error, one blank, the
// flag, blanks.
Long split(const std::string& s) {
    Long r;
    r.lambda = std::stoi(s.substr(0, 4));
    EXPECT_EQ(s[4], '.');
    EXPECT_EQ(s[5], ' ');
    // A minus sign takes the place of the second blank, so position 7 holds a digit either way. In
    // "5152. -21.064209  23.9539032 17" the flux starts at 6 and ends before 16, the error runs
    // from 18 to 27, and the flag starts at 29.
    std::size_t p = s[6] == '-' ? 6 : 7;
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(s[7]))) << s;
    std::size_t e = s.find(' ', p);
    r.flux = s.substr(p, e - p);
    EXPECT_EQ(s.substr(e, 2), "  ") << s;
    p = e + 2;
    e = s.find(' ', p);
    r.error = s.substr(p, e - p);
    p = e + 1;
    e = s.find(' ', p);
    // A line without trailing blanks, such as 3504, ends with its flag; the end of the string then
    // stands in for the blank, giving a count of 0.
    if (e == std::string::npos) e = s.size();
    r.flag = std::stoi(s.substr(p, e - p));
    // std::stoi stops quietly at the first non-digit and accepts leading zeros; converting back
    // exposes both.
    EXPECT_EQ(s.substr(p, e - p), std::to_string(r.flag)) << s;
    r.blanks = s.size() - e;
    EXPECT_EQ(s.find_first_not_of(' ', e), std::string::npos) << s;
    return r;
}

// Digits before the point, without the sign: -21.064209 gives 2 here and 6 from after(). Both
// expect a point in the text, which plain_number checks beforehand.
int before(const std::string& v) { return static_cast<int>(v.find('.')) - (v[0] == '-' ? 1 : 0); }
int after(const std::string& v) { return static_cast<int>(v.size() - v.find('.') - 1); }
// Counts from the first nonzero digit on, trailing zeros included: 0.0767248943 gives 9, and a
// zero in any form gives 0.
int significant(const std::string& v) {
    int n = 0;
    bool started = false;
    for (char c : v) {
        if (!std::isdigit(static_cast<unsigned char>(c))) continue;
        if (c != '0') started = true;
        if (started) ++n;
    }
    return n;
}
// Demands a point and refuses exponents, plus signs and words such as nan, which std::stod would
// accept. A minus sign may only come first.
bool plain_number(const std::string& v) {
    if (v.empty() || v.find('.') == std::string::npos) return false;
    return v.find_first_not_of("-0123456789.") == std::string::npos && v.find('-', 1) == std::string::npos;
}

TEST(ExampleSpectrum, LinesAndShortLines) {
    const auto& lines = example_spectrum_lines();
    // Fatal, because the other checks index by wavelength; 9200 - 3200 + 1 is 6001.
    ASSERT_EQ(lines.size(), 6001u);
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const int lambda = 3200 + static_cast<int>(k);
        const std::string& s = lines[k];
        bytes += s.size() + 1;
        ASSERT_EQ(s.substr(0, 5), std::to_string(lambda) + ".");
        if (lambda < 3504 || lambda > 8517) EXPECT_EQ(s, std::to_string(lambda) + ".  0.  0. 99");
        else EXPECT_EQ(s.size(), 33u) << s;
    }
    // 987 short lines of 17 bytes and 5014 long ones of 34, newlines included: 16779 + 170476.
    EXPECT_EQ(bytes, 187255u);
}

TEST(ExampleSpectrum, TellingLines) {
    const auto& lines = example_spectrum_lines();
    // Each entry holds the text up to the flag and the number of blanks that bring a long line to
    // 33 characters, so 5697 with its short numbers needs 13.
    const std::map<int, std::pair<std::string, std::size_t>> telling = {
        {3200, {"3200.  0.  0. 99", 0}},
        {3503, {"3503.  0.  0. 99", 0}},
        {3504, {"3504.  2.98422050  0.000000000 12", 0}},
        {3505, {"3505.  3.74631476  4.957417960 0", 1}},
        {3612, {"3612.  12.7517347  3.35586786 0", 2}},
        {5152, {"5152. -21.064209  23.9539032 17", 2}},
        {5674, {"5674.  22.5937939  0.0767248943 0", 0}},
        {5675, {"5675.  22.5897598  0. 0", 10}},
        {5697, {"5697.  22.5014  0. 0", 13}},
        {6563, {"6563.  74.5453796  1.9818424 1", 3}},
        {8517, {"8517.  16.4368076  0.000000000 12", 0}},
        {8518, {"8518.  0.  0. 99", 0}},
        {9200, {"9200.  0.  0. 99", 0}},
    };
    for (const auto& [lambda, t] : telling)
        EXPECT_EQ(lines[lambda - 3200], t.first + std::string(t.second, ' ')) << lambda;
    // The first nonzero error after the run of "0." and the last two before the closing zeros.
    for (const auto& [lambda, err] : std::map<int, std::string>{
             {6210, "0.0166017264"}, {8490, "1.790257690"}, {8491, "0.689883232"}})
        EXPECT_EQ(split(lines[lambda - 3200]).error, err) << lambda;
}

TEST(ExampleSpectrum, FlagsAndZeroErrors) {
    const auto& lines = example_spectrum_lines();
    std::map<int, std::set<int>> by_flag;
    // No flag is -1, so the first line opens a run.
    int runs = 0, prev = -1;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const int lambda = 3200 + static_cast<int>(k);
        const int flag = lambda < 3504 || lambda > 8517 ? 99 : split(lines[k]).flag;
        if (flag != prev) ++runs;
        prev = flag;
        by_flag[flag].insert(lambda);
    }
    // The 45 ranges listed below and the 36 stretches of flag 0 around them.
    EXPECT_EQ(runs, 81);
    // Both ends belong to a range, so {5154, 5154} is a single wavelength.
    auto span = [](std::initializer_list<std::pair<int, int>> ranges) {
        std::set<int> s;
        for (auto [a, b] : ranges)
            for (int l = a; l <= b; ++l) s.insert(l);
        return s;
    };
    EXPECT_EQ(by_flag[99], span({{3200, 3503}, {8518, 9200}}));
    EXPECT_EQ(by_flag[12], span({{3504, 3504}, {8490, 8517}}));
    EXPECT_EQ(by_flag[1], span({{3720, 3734}, {4855, 4867}, {5000, 5014}, {6536, 6591}, {6705, 6718}, {6725, 6738}}));
    EXPECT_EQ(by_flag[4], span({{6719, 6724}}));
    EXPECT_EQ(by_flag[17], span({{5150, 5153}, {5155, 5156}}));
    const std::set<int> sky = span({{5148, 5149}, {5154, 5154}, {5157, 5159}, {6687, 6695}, {6757, 6760},
                                    {6780, 6784}, {7124, 7133}, {7157, 7162}, {7198, 7202}, {7223, 7229},
                                    {7253, 7259}, {7287, 7291}, {7308, 7312}, {7356, 7360}, {7381, 7387},
                                    {7649, 7652}, {7663, 7669}, {7706, 7717}, {7756, 7762}, {7786, 7790},
                                    {7818, 7825}, {7962, 7979}, {7991, 8009}, {8091, 8101}, {8106, 8113},
                                    {8151, 8158}, {8161, 8165}, {8206, 8212}, {8223, 8227}, {8236, 8245},
                                    {8272, 8279}, {8314, 8319}});
    EXPECT_EQ(sky.size(), 229u);
    EXPECT_EQ(by_flag[10], sky);
    // What remains of the 5014 long lines after 29 with flag 12, 127 with 1, 6 with 4, 6 with 17
    // and 229 with 10.
    EXPECT_EQ(by_flag[0].size(), 4617u);
    // Catches a flag not named above, since such a flag would add an eighth key.
    EXPECT_EQ(by_flag.size(), 7u);
    for (int l = 3504; l <= 8517; ++l) {
        const Long r = split(lines[l - 3200]);
        // Flag 12 does not imply a zero error: 8490 and 8491 carry it with nonzero errors.
        const bool zero = l == 3504 || (l >= 5675 && l <= 6209) || l >= 8492;
        if (!zero) {
            EXPECT_NE(std::stod(r.error), 0.0) << l;
        } else if (l >= 5675 && l <= 6209) {
            // These 535 zero errors keep flag 0, so the flag alone does not reveal them.
            EXPECT_EQ(r.error, "0.") << l;
            EXPECT_EQ(r.flag, 0) << l;
        } else {
            EXPECT_EQ(r.error, "0.000000000") << l;
            EXPECT_EQ(r.flag, 12) << l;
        }
    }
}

TEST(ExampleSpectrum, NumberFormsValuesAndBlanks) {
    const auto& lines = example_spectrum_lines();
    std::map<std::pair<int, int>, int> flux_forms;
    std::map<std::string, int> error_forms;
    int below10 = 0, full = 0, most_blanks_at = 0;
    std::size_t most_blanks = 0;
    double min_flux = 1e9, max_flux = -1e9, max_err = -1, min_err = 1e9;
    int min_flux_at = 0, max_flux_at = 0, max_err_at = 0, min_err_at = 0;
    for (int l = 3504; l <= 8517; ++l) {
        const Long r = split(lines[l - 3200]);
        // Fatal, since std::stod and the digit counters below rely on this form.
        ASSERT_TRUE(plain_number(r.flux)) << l;
        ASSERT_TRUE(plain_number(r.error) && r.error[0] != '-') << l;
        const double f = std::stod(r.flux), e = std::stod(r.error);
        ASSERT_NE(f, 0.0) << l;
        if (f < 0) {
            EXPECT_EQ(l, 5152);
        }
        // The single negative flux, at 5152, is left out, so this finds the smallest positive one.
        if (f > 0 && f < min_flux) min_flux = f, min_flux_at = l;
        if (f > max_flux) max_flux = f, max_flux_at = l;
        if (e > max_err) max_err = e, max_err_at = l;
        if (e > 0 && e < min_err) min_err = e, min_err_at = l;
        if (std::fabs(f) < 10) ++below10;
        flux_forms[{before(r.flux), after(r.flux)}]++;
        EXPECT_LE(significant(r.flux), 9) << l;

        // Flux: nine significant digits where trailing zeros stay, none
        // ending in 0 where they go.
        if (l <= 3611 || l >= 8224) {
            EXPECT_EQ(significant(r.flux), 9) << l;
        } else {
            EXPECT_NE(r.flux.back(), '0') << l;
        }

        // Error forms.
        std::string form;
        // The order matters: "0.000000000" has 11 characters and nine decimals, so it would pass
        // for "0.9" if it were not tested first. An unforeseen form keeps its text and shows up in
        // the comparison of the counts.
        if (r.error == "0.") form = "0.";
        else if (r.error == "0.000000000") form = "0.000000000";
        else if (r.error.size() == 11 && r.error[0] >= '1' && r.error[1] == '.' && r.error.back() == '0') form = "d.9(0)";
        else if (r.error.size() == 11 && r.error[0] == '0' && after(r.error) == 9) form = "0.9";
        else if (r.error.size() == 12 && r.error[0] == '0' && after(r.error) == 10) form = "0.10";
        else if (before(r.error) == 1 && after(r.error) >= 5 && after(r.error) <= 8) form = "d.5-8";
        else if (before(r.error) == 2 && (after(r.error) == 6 || after(r.error) == 7)) form = "dd.6-7";
        else form = "other " + r.error;
        error_forms[form]++;
        // At both ends errors have nine decimals whatever their size, as in 4.957417960 at 3505;
        // 3612 is the first line outside, with 3.35586786.
        const bool padded = l <= 3611 || l >= 8451;
        if (padded) {
            EXPECT_EQ(after(r.error), 9) << l;
        }
        if (e != 0) {
            // Padded values of 1 or more show a tenth digit, 0.
            const std::string digits = padded && e >= 1 ? r.error.substr(0, r.error.size() - 1) : r.error;
            EXPECT_LE(significant(digits), 9) << l;
            // Between the padded ends lie two bands: up to 8295 trailing zeros are gone, and from
            // 8296 to 8450 they stay, so that nine digits are always shown.
            if (!padded && l <= 8295) {
                EXPECT_NE(r.error.back(), '0') << l;
            }
            if (l >= 8296 && l <= 8450) {
                EXPECT_EQ(significant(r.error), 9) << l;
            }
        }
        if (r.blanks == 0) ++full;
        // A tie erases the position and a later, larger count sets it again, so a wavelength left
        // at the end proves the maximum unique.
        if (r.blanks > most_blanks) most_blanks = r.blanks, most_blanks_at = l;
        else if (r.blanks == most_blanks) most_blanks_at = -1;  // not unique
    }
    // The counts add up to 5014, one for each long line, as do those of the errors.
    EXPECT_EQ(flux_forms, (std::map<std::pair<int, int>, int>{
                              {{2, 7}, 4557}, {{2, 6}, 377}, {{2, 5}, 35}, {{2, 4}, 4}, {{1, 8}, 38}, {{1, 7}, 2}, {{1, 6}, 1}}));
    // The same lines as the one-digit forms above: 38 + 2 + 1.
    EXPECT_EQ(below10, 41);
    // The two "0.10" errors are 0.0767248943 at 5674 and 0.0166017264 at 6210.
    EXPECT_EQ(error_forms, (std::map<std::string, int>{{"0.", 535}, {"0.000000000", 27}, {"d.5-8", 4166},
                                                        {"d.9(0)", 147}, {"0.9", 106}, {"0.10", 2}, {"dd.6-7", 31}}));
    EXPECT_EQ(min_flux_at, 3504);
    EXPECT_EQ(max_flux_at, 6563);
    EXPECT_EQ(max_err_at, 5152);
    EXPECT_EQ(min_err_at, 6210);
    EXPECT_EQ(full, 31);
    EXPECT_EQ(most_blanks, 13u);
    EXPECT_EQ(most_blanks_at, 5697);
}

// The example reads as a spectrum of four numeric columns: every line gives
// wavelength, flux, error and flag, and the long lines, with their flags
// other than 99, are the usable points.
TEST(ExampleSpectrum, ReadsAsFourColumnTable) {
    int usable = 0;
    double prev = 0;
    for (const auto& s : example_spectrum_lines()) {
        const auto it = lr::items(s);
        // Trailing blanks must not yield a fifth item.
        ASSERT_EQ(it.size(), 4u) << s;
        double w, f, e;
        int flag;
        ASSERT_TRUE(lr::to_real(it[0], w) && lr::to_real(it[1], f) && lr::to_real(it[2], e) && lr::to_int(it[3], flag))
            << s;
        EXPECT_GT(w, prev);
        prev = w;
        if (flag != 99 && f != 0) ++usable;
    }
    // The long lines, 3504 to 8517; none of them has a zero flux.
    EXPECT_EQ(usable, 5014);
}

}  // namespace
}  // namespace vesk
