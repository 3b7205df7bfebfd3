#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "input/fits_image.h"
#include "input/fits_table.h"
#include "input/fits_units.h"
#include "spectrum_test_util.h"
#include "testkit.h"

namespace vesk {
namespace {

using testutil::Keys;
using testutil::Observed;
using testutil::write_image;
using testutil::write_table;

std::vector<float> ramp(int n, float start, float step) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(start + step * static_cast<float>(i));
    return v;
}

struct FitsRun {
    Observed o;
    int npoints = -1, iskeepon = -1;
    std::string out;
};

// Both FITS readers take the same arguments.
using FitsReader = void (*)(const std::string&, Vec1<double>&, Vec1<double>&, Vec1<double>&, Vec1<double>&, int&,
                            int, int, int&, int);

FitsRun run_reader(FitsReader reader, const std::string& path, int linlogon, int iserroon, int capacity,
                   int verbose) {
    FitsRun r{Observed(capacity), -1, -1, ""};
    testing::internal::CaptureStdout();
    reader(path, r.o.lambda, r.o.fluxes, r.o.errors, r.o.flags, r.npoints, linlogon, iserroon, r.iskeepon, verbose);
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

FitsRun read_image(const std::string& path, int linlogon = 1, int iserroon = 1, int capacity = 20000,
                   int verbose = 0) {
    return run_reader(Read_1DSpec, path, linlogon, iserroon, capacity, verbose);
}

FitsRun read_table(const std::string& path, int linlogon = 1, int iserroon = 1, int capacity = 20000,
                   int verbose = 0) {
    return run_reader(ReadFITStab, path, linlogon, iserroon, capacity, verbose);
}

class FitsSpectrum : public testing::Test {
protected:
    testkit::TempDir dir;
    const Keys linear{{"CRVAL1", 4000.0}, {"CDELT1", 2.0}, {"CRPIX1", 1.0}};
};

TEST_F(FitsSpectrum, ImageRowsByLabel) {
    const auto a = ramp(80, 10.0f, 1.0f), b = ramp(80, 0.5f, 0.0f), c = ramp(80, 3.0f, 0.0f);

    // Two rows and no labels: row 1 fluxes, row 2 errors.
    write_image("plain.fits", {a, b}, linear);
    FitsRun r = read_image("plain.fits");
    ASSERT_EQ(r.iskeepon, 1);
    EXPECT_EQ(r.npoints, 80);
    EXPECT_DOUBLE_EQ(r.o.lambda(1), 4000.0);
    EXPECT_DOUBLE_EQ(r.o.lambda(80), 4158.0);
    EXPECT_DOUBLE_EQ(r.o.fluxes(80), 89.0);
    EXPECT_DOUBLE_EQ(r.o.errors(80), 0.5);
    EXPECT_DOUBLE_EQ(r.o.flags(3), 0.0);
    EXPECT_DOUBLE_EQ(r.o.lambda(81), 0.0);  // the rest is cleared, not left as it was
    EXPECT_DOUBLE_EQ(r.o.fluxes(81), 0.0);
    EXPECT_TRUE(r.out.empty());

    // Labels pick the rows; the third row is the flux here.
    Keys labelled = linear;
    labelled.push_back({"ARRAY1", std::string("ERROR")});
    labelled.push_back({"ARRAY2", std::string("sky")});
    labelled.push_back({"ARRAY3", std::string("SPECTRUM")});
    write_image("labelled.fits", {b, c, a}, labelled);
    r = read_image("labelled.fits");
    ASSERT_EQ(r.iskeepon, 1);
    EXPECT_DOUBLE_EQ(r.o.fluxes(5), 14.0);
    EXPECT_DOUBLE_EQ(r.o.errors(5), 0.5);

    // Errors not wanted: zeros.
    r = read_image("labelled.fits", 1, 0);
    EXPECT_DOUBLE_EQ(r.o.errors(5), 0.0);

    // A name with a leading zero is not a row label; the echo shows the
    // labels the header holds, one line each.
    Keys swapped = linear;
    swapped.push_back({"ARRAY01", std::string("SPECTRUM")});
    swapped.push_back({"ARRAY1", std::string("ERROR")});
    swapped.push_back({"ARRAY2", std::string("SPECTRUM")});
    write_image("swapped.fits", {b, a}, swapped);
    r = read_image("swapped.fits", 1, 1, 20000, 1);
    ASSERT_EQ(r.iskeepon, 1);
    EXPECT_DOUBLE_EQ(r.o.fluxes(5), 14.0);
    EXPECT_DOUBLE_EQ(r.o.errors(5), 0.5);
    EXPECT_NE(r.out.find("    ... ARRAY1: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    ... ARRAY2: "), std::string::npos) << r.out;

    // A damaged header that claims two thousand million rows: refused at
    // once, whatever the verbosity, with the reason noted for the chain's
    // failure block; no line per claimed row.
    {
        // The value field of the NAXIS2 card, columns 11 to 30, edited in
        // the file's bytes (the library would make the data that large).
        std::string bytes = testkit::slurp("swapped.fits");
        const std::size_t at = bytes.find("NAXIS2  = ");
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at + 10, 20, "          2000000000");
        testkit::spit("damaged.fits", bytes);
    }
    r = read_image("damaged.fits", 1, 1, 20000, 1);
    EXPECT_EQ(r.iskeepon, 0);
    EXPECT_LT(r.out.size(), 1000u) << r.out;
    const std::vector<std::string> why = fits_units::failures("damaged.fits");
    ASSERT_EQ(why.size(), 1u);
    EXPECT_EQ(why[0], "[Read_1DSpec] data section larger than the file: NAXIS1 80 x NAXIS2 2000000000 x "
                      "|BITPIX|/8 4 bytes after byte 2880, file of 5760 bytes");

    // A one-dimensional image: the default error row 2 does not exist.
    write_image("oned.fits", {a}, linear, true);
    r = read_image("oned.fits");
    ASSERT_EQ(r.iskeepon, 1);
    EXPECT_DOUBLE_EQ(r.o.fluxes(1), 10.0);
    EXPECT_DOUBLE_EQ(r.o.errors(1), 0.0);
}

// A gzip-packed image is read like the plain one: the data section is
// judged against the size the library unpacks, not the packed file's.
TEST_F(FitsSpectrum, PackedImageIsReadLikeThePlainOne) {
    const auto a = ramp(500, 10.0f, 0.0f), b = ramp(500, 0.5f, 0.0f);   // constant rows pack well
    write_image("plain.fits", {a, b}, linear);
    fitsfile *in = nullptr, *out = nullptr;
    int st = 0;
    ffdkopn(&in, "plain.fits", READONLY, &st);
    ffinit(&out, "packed.fits.gz", &st);   // the library gzips what it writes under this name
    ffcpfl(in, out, 1, 1, 1, &st);
    ffclos(out, &st);
    ffclos(in, &st);
    ASSERT_EQ(st, 0);
    ASSERT_LT(std::filesystem::file_size("packed.fits.gz"), std::filesystem::file_size("plain.fits") / 2);
    FitsRun plain = read_image("plain.fits"), packed = read_image("packed.fits.gz");
    ASSERT_EQ(packed.iskeepon, 1);
    EXPECT_EQ(packed.o.lambda.vec(), plain.o.lambda.vec());
    EXPECT_EQ(packed.o.fluxes.vec(), plain.o.fluxes.vec());
    EXPECT_EQ(packed.o.errors.vec(), plain.o.errors.vec());
}

// Pixels the file marks as undefined: a flux arrives as NaN, so that the
// spectrum is refused naming the pixel, and an error as 0, no error given,
// as for a table's undefined inverse variance. A number in their place
// (-999) was fitted as a flux and an error without a word. A real image
// marks them by NaN, an integer image by its BLANK value; every other
// pixel, -999 included, is read as it stands.
TEST_F(FitsSpectrum, UndefinedImagePixelsAreNotNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto flux = ramp(60, 10.0f, 1.0f), error = ramp(60, 0.5f, 0.0f);
    flux[4] = nan;
    flux[5] = -999.0f;
    error[6] = nan;
    write_image("real.fits", {flux, error}, linear);

    {
        fitsfile* f = nullptr;
        int st = 0;
        std::filesystem::remove("integer.fits");
        ffdkinit(&f, "integer.fits", &st);
        long naxes[2] = {60, 2};
        ffcrim(f, SHORT_IMG, 2, naxes, &st);
        for (const auto& [k, v] : linear) ffpkyd(f, k.c_str(), std::get<double>(v), 10, nullptr, &st);
        ffpkyj(f, "BLANK", -32768, "undefined pixel", &st);
        std::vector<short> data(120, 2);
        data[4] = -32768;
        data[60 + 6] = -32768;
        ffpssi(f, 1, 2, naxes, std::vector<long>{1, 1}.data(), std::vector<long>{60, 2}.data(), data.data(), &st);
        ffclos(f, &st);
        ASSERT_EQ(st, 0);
    }
    for (const char* name : {"real.fits", "integer.fits"}) {
        SCOPED_TRACE(name);
        FitsRun r = read_image(name);
        ASSERT_EQ(r.iskeepon, 1);
        EXPECT_TRUE(std::isnan(r.o.fluxes(5)));
        EXPECT_DOUBLE_EQ(r.o.errors(7), 0.0);
        EXPECT_TRUE(std::isfinite(r.o.fluxes(4)) && std::isfinite(r.o.errors(5)));
        EXPECT_DOUBLE_EQ(r.o.lambda(5), 4008.0);
    }
    FitsRun r = read_image("real.fits");
    EXPECT_DOUBLE_EQ(r.o.fluxes(6), -999.0);
    EXPECT_DOUBLE_EQ(r.o.fluxes(7), 16.0);
    // The row reader itself marks an undefined error pixel as such.
    Vec1<double> row(60, 7.0);
    int ok = 1;
    ReadROWFITS("real.fits", 60, 2, row, 2, ok, 0);
    EXPECT_EQ(ok, 1);
    EXPECT_TRUE(std::isnan(row(7)));
    EXPECT_DOUBLE_EQ(row(6), 0.5);
}

// The grid keywords and the logarithm test.
TEST_F(FitsSpectrum, ImageWavelengthGrid) {
    struct Case {
        const char* what;
        Keys keys;
        int linlogon;
        double first, second;
    };
    const Case cases[] = {
        {"reference pixel 11", {{"CRVAL1", 4020.0}, {"CDELT1", 2.0}, {"CRPIX1", 11.0}}, 1, 4000.0, 4002.0},
        {"CD1_1 without CDELT1", {{"CRVAL1", 4000.0}, {"CD1_1", 1.5}, {"CRPIX1", 1.0}}, 1, 4000.0, 4001.5},
        {"CDELT1 before CD1_1", {{"CRVAL1", 4000.0}, {"CD1_1", 1.5}, {"CDELT1", 3.0}}, 1, 4000.0, 4003.0},
        {"COEFF0 and COEFF1, no CRPIX1", {{"COEFF0", 3.6}, {"COEFF1", 0.0001}}, 1, std::pow(10.0, 3.6),
         std::pow(10.0, static_cast<double>(3.6f + 0.0001f))},
        {"log step whatever linlogon says", {{"CRVAL1", 3.6}, {"CDELT1", 0.0001}}, 1, std::pow(10.0, 3.6),
         std::pow(10.0, static_cast<double>(3.6f + 0.0001f))},
        {"linlogon 2 forces the power", {{"CRVAL1", 3.0}, {"CDELT1", 1.0}}, 2, 1000.0, 10000.0},
        {"linlogon 1 keeps a linear grid", {{"CRVAL1", 3.0}, {"CDELT1", 1.0}}, 1, 3.0, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_image("grid.fits", {ramp(60, 1.0f, 0.0f)}, c.keys, true);
        FitsRun r = read_image("grid.fits", c.linlogon);
        ASSERT_EQ(r.iskeepon, 1);
        EXPECT_NEAR(r.o.lambda(1), c.first, 1e-6 * c.first);
        EXPECT_NEAR(r.o.lambda(2), c.second, 1e-6 * c.second);
        EXPECT_DOUBLE_EQ(r.o.lambda(61), 0.0);
    }
}

// Everything that is not a readable image of this kind fails silently.
TEST_F(FitsSpectrum, ImageFailuresAreSilent) {
    write_image("nostep.fits", {ramp(60, 1.0f, 0.0f)}, {{"CRVAL1", 4000.0}}, true);
    write_image("noref.fits", {ramp(60, 1.0f, 0.0f)}, {{"CDELT1", 1.0}}, true);
    write_table("table.fits", {"loglam", "flux", "ivar"}, {ramp(60, 3.6f, 0.0001f), ramp(60, 1.0f, 0.0f),
                                                          ramp(60, 1.0f, 0.0f)});
    testkit::spit("text.txt", testutil::text_table(60, 2));
    for (const char* name : {"nostep.fits", "noref.fits", "table.fits", "text.txt", "missing.fits", "."}) {
        SCOPED_TRACE(name);
        FitsRun r = read_image(name);
        EXPECT_EQ(r.iskeepon, 0);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_DOUBLE_EQ(r.o.fluxes(1), 0.0);
        EXPECT_DOUBLE_EQ(r.o.flags(1), 0.0);
    }
    // Every unit was given back.
    EXPECT_EQ(fits_units::get(), 50);
    fits_units::release(50);
}

TEST_F(FitsSpectrum, ImageLongerThanTheArrays) {
    write_image("long.fits", {ramp(120, 1.0f, 0.0f)}, linear, true);
    FitsRun r = read_image("long.fits", 1, 1, 100);
    EXPECT_EQ(r.iskeepon, 0);
    EXPECT_NE(r.out.find("[Read_1DSpec] NAXIS1 > Maximum @"), std::string::npos);
    EXPECT_NE(r.out.find("[Read_1DSpec] NAXIS1: 120"), std::string::npos);
    EXPECT_EQ(read_image("long.fits", 1, 1, 120).iskeepon, 1);
}

// A name is only a name: no filter syntax, blanks inside kept.
TEST_F(FitsSpectrum, FileNamesAreNames) {
    write_image("with blank.fits", {ramp(60, 2.0f, 0.0f)}, linear, true);
    FitsRun r = read_image("  with blank.fits");
    ASSERT_EQ(r.iskeepon, 1);
    EXPECT_DOUBLE_EQ(r.o.fluxes(60), 2.0);

    // Brackets are part of the name, not an extension or a filter.
    write_image("odd.fits[1]", {ramp(60, 3.0f, 0.0f)}, linear, true);
    r = read_image("odd.fits[1]");
    ASSERT_EQ(r.iskeepon, 1);
    EXPECT_DOUBLE_EQ(r.o.fluxes(60), 3.0);
    EXPECT_EQ(read_image("odd.fits").iskeepon, 0);
}

TEST_F(FitsSpectrum, ImageEcho) {
    Keys keys = linear;
    keys.push_back({"ARRAY1", std::string("SPECTRUM")});
    keys.push_back({"ARRAY2", std::string("ERROR")});
    write_image("echo.fits", {ramp(60, 1.0f, 0.0f), ramp(60, 1.0f, 0.0f)}, keys);
    FitsRun r = read_image("echo.fits", 1, 1, 20000, 1);
    ASSERT_EQ(r.iskeepon, 1);
    EXPECT_TRUE(r.out.starts_with("    ... f_l_unit: 50\n\n    [Read_1DSpec]\n    ... numbkeys: ")) << r.out;
    EXPECT_NE(r.out.find("    ... ARRAY1: " + std::string(32, ' ') + "SPECTRUM    2    1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    ... row_numb: 2\n"), std::string::npos);
    // The error row's pixels as positions in storage order: 61 to 120.
    EXPECT_NE(r.out.find("    ... bottomlf: \n    01 -> 61\n    02 -> 1\n    ... topright: \n    01 -> 120\n"
                         "    02 -> 1\n    ... FITS exported to array\n    ... f_status: 0\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(r.out.ends_with("    [ReadROWFITS]\n    [Read_1DSpec]\n"));
}

TEST_F(FitsSpectrum, ReadHeaderListsTheRecords) {
    write_image("head.fits", {ramp(60, 1.0f, 0.0f)}, linear, true);
    int flag = 1;
    testing::internal::CaptureStdout();
    Read_Header("head.fits", flag);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(flag, 1);
    EXPECT_NE(out.find("    ... comments: SIMPLE  =                    T"), std::string::npos) << out;
    EXPECT_NE(out.find("    ... comments: CRVAL1  ="), std::string::npos);
    EXPECT_TRUE(out.ends_with("    ... f_status: 0\n    [Read_Header]\n"));

    testing::internal::CaptureStdout();
    Read_Header("absent.fits", flag);
    EXPECT_TRUE(testing::internal::GetCapturedStdout().empty());
    EXPECT_EQ(flag, 0);
}

TEST_F(FitsSpectrum, TableColumnsByName) {
    const int n = 60;
    std::vector<float> ivar(n, 4.0f);
    ivar[2] = 0.0f;
    ivar[3] = -1.0f;
    std::vector<float> mask(n, 0.0f);
    mask[9] = 16.0f;
    write_table("sdss.fits", {"flux", "loglam", "ivar", "and_mask"},
                {ramp(n, 5.0f, 1.0f), ramp(n, 3.6f, 0.0001f), ivar, mask});
    FitsRun r = read_table("sdss.fits");
    ASSERT_EQ(r.iskeepon, 1);
    EXPECT_EQ(r.npoints, n);
    EXPECT_NEAR(r.o.lambda(1), std::pow(10.0, static_cast<double>(3.6f)), 1e-9);
    EXPECT_DOUBLE_EQ(r.o.fluxes(2), 6.0);
    EXPECT_DOUBLE_EQ(r.o.errors(1), 0.5);
    EXPECT_DOUBLE_EQ(r.o.errors(3), 0.0);  // zero inverse variance
    EXPECT_DOUBLE_EQ(r.o.errors(4), 0.0);  // negative inverse variance
    EXPECT_DOUBLE_EQ(r.o.flags(10), 16.0);
    EXPECT_DOUBLE_EQ(r.o.lambda(n + 1), 0.0);
    EXPECT_TRUE(r.out.empty());

    r = read_table("sdss.fits", 1, 0);
    EXPECT_DOUBLE_EQ(r.o.errors(1), 0.0);

    // Three columns: no flags.
    write_table("three.fits", {"loglam", "flux", "ivar"}, {ramp(n, 3.6f, 0.0001f), ramp(n, 5.0f, 1.0f), ivar});
    r = read_table("three.fits");
    ASSERT_EQ(r.iskeepon, 1);
    EXPECT_DOUBLE_EQ(r.o.flags(10), 0.0);
}

TEST_F(FitsSpectrum, TableEcho) {
    const int n = 60;
    write_table("echo.fits", {"loglam", "flux", "ivar", "and_mask"},
                {ramp(n, 3.6f, 0.0001f), ramp(n, 5.0f, 1.0f), ramp(n, 4.0f, 0.0f), ramp(n, 0.0f, 0.0f)});
    FitsRun r = read_table("echo.fits", 1, 1, 20000, 1);
    ASSERT_EQ(r.iskeepon, 1);
    EXPECT_TRUE(r.out.starts_with("    ... f_l_unit: 50\n\n    [ReadFITStab]\n    ... numbkeys: ")) << r.out;
    EXPECT_NE(r.out.find("\n    ... Extension is a binary FITS table\n    ... n_founds: 4\n"
                         "    ... loglam           flux             ivar             and_mask         \n"
                         "    [ReadFITStab]\n"),
              std::string::npos)
        << r.out;
}

TEST_F(FitsSpectrum, TableFailures) {
    auto cols = [](int n) {
        return std::vector<std::vector<float>>{ramp(n, 3.6f, 0.0001f), ramp(n, 5.0f, 1.0f), ramp(n, 1.0f, 0.0f)};
    };
    write_table("fifty.fits", {"loglam", "flux", "ivar"}, cols(50));
    write_table("fiftyone.fits", {"loglam", "flux", "ivar"}, cols(51));
    write_table("twocols.fits", {"loglam", "flux"}, {ramp(60, 3.6f, 0.0001f), ramp(60, 1.0f, 0.0f)});
    write_table("nologlam.fits", {"flux", "wave", "ivar"}, cols(60));
    write_image("image.fits", {ramp(60, 1.0f, 0.0f)}, {{"CRVAL1", 4000.0}, {"CDELT1", 1.0}}, true);
    EXPECT_EQ(read_table("fiftyone.fits").iskeepon, 1);
    // Silent, but a table says why for the chain's failure block, which
    // else gives only the image reader's reason.
    const struct {
        const char* name;
        std::vector<std::string> why;
    } silent[] = {
        {"fifty.fits", {"[ReadFITStab] rows read: 50, more than 50 needed"}},
        {"twocols.fits", {"[ReadFITStab] named columns in the first extension: 2, at least 3 needed"}},
        {"nologlam.fits",
         {"[ReadFITStab] wavelength and flux both from column 1: columns are found by the names loglam and flux, "
          "in lower case"}},
        {"image.fits", {}},
        {"missing.fits", {}},
    };
    for (const auto& c : silent) {
        SCOPED_TRACE(c.name);
        fits_units::clear_failures();
        FitsRun r = read_table(c.name);
        EXPECT_EQ(r.iskeepon, 0);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(fits_units::failures(c.name), c.why);
    }
    // Longer than the arrays: refused, with a message, nothing stored past
    // them; the reason is noted for the chain's failure block, which goes to
    // the spectrum's log (else that block tells only the image reader's).
    fits_units::clear_failures();
    FitsRun r = read_table("fiftyone.fits", 1, 1, 50);
    EXPECT_EQ(r.iskeepon, 0);
    EXPECT_NE(r.out.find("[ReadFITStab] Numb_max > Maximum @"), std::string::npos);
    EXPECT_EQ(fits_units::failures("fiftyone.fits"),
              std::vector<std::string>{"[ReadFITStab] Numb_max > Maximum: more than 50 rows"});
    EXPECT_EQ(fits_units::get(), 50);
    fits_units::release(50);

    // A damaged TFIELDS (the standard allows 999 fields): refused before the
    // library moves to the table, silently, with the reason noted for the
    // chain's failure block. Moving there first makes the library describe
    // every claimed field: 99999999 of them took 16 GB and half a minute.
    // Only values that fail at once without the check are used here.
    for (const char* claimed : {"1000", "9999999999999999"}) {
        SCOPED_TRACE(claimed);
        std::string bytes = testkit::slurp("fiftyone.fits");
        const std::size_t at = bytes.find("TFIELDS = ");
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at + 10, 20, std::string(20 - std::strlen(claimed), ' ') + claimed);
        testkit::spit("fields.fits", bytes);
        fits_units::clear_failures();
        r = read_table("fields.fits", 1, 1, 20000, 0);
        EXPECT_EQ(r.iskeepon, 0);
        EXPECT_TRUE(r.out.empty()) << r.out;
        const std::vector<std::string> why = fits_units::failures("fields.fits");
        ASSERT_EQ(why.size(), 1u);
        EXPECT_EQ(why[0], std::string("[ReadFITStab] TFIELDS above 999 in the first extension: ") + claimed);
    }
    // The limit itself is no damage.
    {
        std::string bytes = testkit::slurp("fiftyone.fits");
        bytes.replace(bytes.find("TFIELDS = ") + 10, 20, "                 999");
        testkit::spit("fields.fits", bytes);
        fits_units::clear_failures();
        read_table("fields.fits");
        for (const std::string& line : fits_units::failures("fields.fits"))
            EXPECT_EQ(line.find("TFIELDS above"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace vesk
