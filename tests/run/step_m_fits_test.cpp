#include "run/step_m_fits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/run_state.h"
#include "products/fits_fixture.h"
#include "testkit.h"

namespace vesk {
namespace {

TEST(StepMFits, TimesOfTheSpectrum) {
    struct Case {
        std::int32_t start, end, rate, tendless;
    };
    // Single-precision quotient cut toward zero; no clock rate gives 0.
    for (const Case c : {Case{1000, 13750, 1000, 12}, Case{5, 5, 1000, 0}, Case{0, 999, 1000, 0}, Case{7, 99, 0, 0}}) {
        testkit::TempDir dir;
        fitstest::make_fitted_state({}, dir.path());
        mv.isoutput = 2;
        mv.strltr_a = c.start;
        mv.endltr_m = c.end;
        mv.rteltr_a = c.rate;
        mv.partempo(2) = -1.0;
        step_m_fits_products();
        EXPECT_EQ(mv.tendless, c.tendless) << c.start << " " << c.end;
        EXPECT_GE(mv.partempo(2), 0.0);
    }
}

// The images are written only for the output switch 1 or 3, under names
// cut at the first blank of the directory and of the stem.
TEST(StepMFits, ImagesFollowTheOutputSwitch) {
    for (int isoutput : {0, 1, 2, 3}) {
        SCOPED_TRACE(isoutput);
        testkit::TempDir dir;
        fitstest::make_fitted_state({}, dir.path());
        std::filesystem::create_directory(dir.file("out"));
        mv.isoutput = isoutput;
        mv.outs_dir = dir.file("out/") + " ignored";
        mv.arq_outs = "gal01.VESK  spare";
        step_m_fits_products();
        const std::string stem = dir.file("out/gal01.VESK");
        const bool written = isoutput == 1 || isoutput == 3;
        int files = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.file("out"))) files += e.is_regular_file();
        EXPECT_EQ(files, written ? 4 : 0);
        if (!written) continue;
        EXPECT_EQ(mv.output_file, stem + "_1D.fits");
        EXPECT_EQ(mv.arq_aux1, stem + "_DE.fits");
        EXPECT_EQ(mv.arq_aux2, stem + "_EL.fits");
        EXPECT_EQ(mv.arq_aux3, stem + "_ST.fits");
        for (const std::string& n : {mv.output_file, mv.arq_aux1, mv.arq_aux2, mv.arq_aux3})
            EXPECT_EQ(fitstest::read_image(n).status, 0) << n;
    }
}

// A long directory and stem keep the whole name: cut to a fixed length,
// the four products would end alike and overwrite each other.
TEST(StepMFits, LongNamesStayWhole) {
    reset_run_state();
    mv.outs_dir = std::string(290, 'd') + "/";
    mv.arq_outs = "stem";
    EXPECT_EQ(product_name("_1D.fits"), std::string(290, 'd') + "/stem_1D.fits");
}

}  // namespace
}  // namespace vesk
