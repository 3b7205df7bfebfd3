// The chain of readers as the main program runs it: FITS image, then FITS
// table, then text table, each tried only when the one before failed.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "input/ascii_spectrum.h"
#include "input/fits_image.h"
#include "input/fits_table.h"
#include "input/fits_units.h"
#include "spectrum_test_util.h"
#include "testkit.h"

namespace vesk {
namespace {

using testkit::slurp;
using testkit::spit;
using testutil::Observed;

struct ChainRun {
    Observed o;
    std::string reader;  // "image", "table", "text" or "none"
    int iserroon = 1, isflagon = 1;
    std::string out, log;
};

ChainRun read_chain(const std::string& path) {
    ChainRun r;
    std::filesystem::remove("spec.LOG");
    int n = 0, iskeepon = 0;
    testing::internal::CaptureStdout();
    Read_1DSpec(path, r.o.lambda, r.o.fluxes, r.o.errors, r.o.flags, n, 1, r.iserroon, iskeepon, 0);
    r.reader = "image";
    if (iskeepon == 0) {
        ReadFITStab(path, r.o.lambda, r.o.fluxes, r.o.errors, r.o.flags, n, 1, r.iserroon, iskeepon, 0);
        r.reader = "table";
    }
    if (iskeepon == 0) {
        Read_OBSpec(r.o.lambda, r.o.fluxes, r.o.errors, r.o.flags, path, "spec.LOG", r.iserroon, r.isflagon,
                    iskeepon, 0);
        r.reader = "text";
    }
    if (iskeepon == 0) r.reader = "none";
    r.out = testing::internal::GetCapturedStdout();
    r.log = slurp("spec.LOG");
    return r;
}

int positive(const Vec1<double>& a) {
    int n = 0;
    for (double v : a) n += v > 0.0;
    return n;
}

class ReaderChain : public testing::Test {
protected:
    static void SetUpTestSuite() {
        data_ = new testkit::TempDir();
        ok_ = testutil::make_testdata(data_->path());
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(ok_) << "the test-data tool failed"; }
    static std::string spectra(const std::string& name) { return data_->path() + "/spectra/" + name; }

    static testkit::TempDir* data_;
    static bool ok_;
    testkit::TempDir dir;
};
testkit::TempDir* ReaderChain::data_ = nullptr;
bool ReaderChain::ok_ = false;

// Each format of the synthetic data is read by its own reader, and the
// three files of one galaxy agree.
TEST_F(ReaderChain, EachFormatByItsReader) {
    ChainRun img = read_chain(spectra("star_forming_image.fits"));
    ChainRun tab = read_chain(spectra("star_forming_table.fits"));
    ChainRun txt = read_chain(spectra("star_forming.txt"));
    ChainRun two = read_chain(spectra("old_red_2col.txt"));
    EXPECT_EQ(img.reader, "image");
    EXPECT_EQ(tab.reader, "table");
    EXPECT_EQ(txt.reader, "text");
    EXPECT_EQ(two.reader, "text");
    // The FITS readers are silent; only the two-column text warns.
    EXPECT_TRUE(img.out.empty() && tab.out.empty() && txt.out.empty());
    EXPECT_NE(two.out.find("No error column read"), std::string::npos);
    EXPECT_EQ(two.iserroon, 0);
    EXPECT_TRUE(img.log.empty() && tab.log.empty() && txt.log.empty());

    EXPECT_EQ(positive(img.o.lambda), 3667);
    EXPECT_EQ(positive(txt.o.lambda), 3667);
    EXPECT_EQ(positive(tab.o.lambda), 3957);
    for (int i : {1, 1000, 3667}) {
        EXPECT_DOUBLE_EQ(img.o.lambda(i), txt.o.lambda(i));
        EXPECT_NEAR(img.o.fluxes(i), txt.o.fluxes(i), 1e-6 * std::fabs(txt.o.fluxes(i)));
        EXPECT_NEAR(img.o.errors(i), txt.o.errors(i), 1e-6 * txt.o.errors(i));
    }
    EXPECT_DOUBLE_EQ(img.o.lambda(1), 3700.0);
    EXPECT_NEAR(tab.o.lambda(1), std::pow(10.0, 3.5682), 0.01);
    EXPECT_NEAR(tab.o.lambda(3957), std::pow(10.0, 3.5682 + 0.3956), 0.02);
    // The flagged sky region: flags from the text table and the FITS table,
    // none from the image.
    EXPECT_DOUBLE_EQ(txt.o.flags(1248), 1.0);  // 3700 + 1.5 * 1247 = 5570.5
    EXPECT_DOUBLE_EQ(img.o.flags(1248), 0.0);
    int table_flags = 0;
    for (int i = 1; i <= 3957; ++i) table_flags += tab.o.flags(i) == 1.0;
    EXPECT_GT(table_flags, 5);
}

TEST_F(ReaderChain, FailuresGoToTheSpectrumLog) {
    ChainRun r = read_chain("no_such_spectrum.fits");
    EXPECT_EQ(r.reader, "none");
    EXPECT_EQ(r.out, "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [Read_OBSpec] arq_gals> does not exist\n");
    EXPECT_TRUE(r.log.starts_with("    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                                  "    [Read_OBSpec] arq_gals> does not exist\n    VESK - "))
        << r.log;
}

// Broken files, as a new user would hand them over: each ends in a clear
// message in the spectrum's log, and nothing crashes.
TEST_F(ReaderChain, BrokenFiles) {
    const std::string image = slurp(spectra("old_red_image.fits"));
    const std::string table = slurp(spectra("old_red_table.fits"));
    ASSERT_GT(image.size(), 8640u);
    std::string corrupt = image;
    for (std::size_t i = 2880; i < corrupt.size(); i += 97) corrupt[i] = static_cast<char>(0xFF);
    std::string header_damaged = image;
    header_damaged.replace(80 * 3, 30, std::string(30, '\x01'));
    std::string random;
    for (int i = 0; i < 5000; ++i) random.push_back(static_cast<char>((i * 31 + 7) % 251));
    const struct {
        const char* name;
        std::string content;
        std::string message;
    } cases[] = {
        // a FITS file that no FITS reader could read: the failure block says
        // why, in the FITS library's own words where it has them
        {"image cut in its data", image.substr(0, image.size() / 2),
         "[Read_OBSpec] NOL_gals: 0\n    [Read_1DSpec] data section larger than the file: NAXIS1 3667 x NAXIS2 2 x "
         "|BITPIX|/8 4 bytes after byte 2880, file of 17280 bytes\n"},
        {"image cut in its header", image.substr(0, 1000),
         "[Read_OBSpec] NOL_gals: 0\n    [Read_1DSpec] FITS status 108: error reading from FITS file\n"},
        {"image with damaged header", header_damaged,
         "[Read_OBSpec] NOL_gals: 0\n    [Read_1DSpec] FITS status 207: illegal character in keyword\n"},
        {"empty file", "", "arq_gals> is empty"},
        {"binary file", random, "[Read_OBSpec] # of λ's is not suffient for a fit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        spit("broken.dat", c.content);
        ChainRun r = read_chain("broken.dat");
        EXPECT_EQ(r.reader, "none");
        EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
        EXPECT_NE(r.out.find("[PROBLEM_FIT]"), std::string::npos);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
    // A table without a loglam column: the failure block gives the table's
    // reason, and the image reader's is that there is no image, not a
    // missing keyword.
    testutil::write_table("nowave.fits", {"flux", "ivar", "and_mask"},
                          {std::vector<float>(60, 1.0f), std::vector<float>(60, 4.0f), std::vector<float>(60, 0.0f)});
    ChainRun nowave = read_chain("nowave.fits");
    EXPECT_EQ(nowave.reader, "none");
    EXPECT_NE(nowave.log.find("[Read_OBSpec] NOL_gals: 0\n    [Read_1DSpec] no image in the primary HDU (NAXIS = 0)\n"
                              "    [ReadFITStab] wavelength and flux both from column 1: columns are found by the "
                              "names loglam and flux, in lower case\n"),
              std::string::npos)
        << nowave.log;
    // A table cut short keeps the rows before the cut, and says so.
    spit("cut.fits", table.substr(0, table.size() - 3000));
    ChainRun cut = read_chain("cut.fits");
    EXPECT_EQ(cut.reader, "table");
    EXPECT_NE(cut.out.find("    [ReadFITStab] WARNING! table ends at row 3601 of 3957\n"), std::string::npos);
    EXPECT_EQ(positive(cut.o.lambda), 3600);
    // Garbage inside the data of a complete image is still an image: the
    // reader delivers it, and nothing is read outside the arrays.
    spit("garbled.fits", corrupt);
    EXPECT_EQ(read_chain("garbled.fits").reader, "image");
    EXPECT_EQ(fits_units::get(), 50);
    fits_units::release(50);
}

}  // namespace
}  // namespace vesk
