// The result page changes no product: the FITS images of a fitted spectrum
// are the same whether no page, a page without or a page with its text
// block was drawn before them (the processing time aside).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/run_state.h"
#include "products/fits_fixture.h"  // the products' test fixture (tests/products)
#include "run/page.h"
#include "testkit.h"

namespace vesk {
namespace {

// The bytes of a FITS file with the card of the processing time blanked.
std::string without_time(const std::string& path) {
    std::string b = testkit::slurp(path);
    for (std::size_t i = 0; i + 80 <= b.size(); i += 80)
        if (b.compare(i, 8, "ELAPSEDT") == 0) b.replace(i, 80, std::string(80, ' '));
    return b;
}

TEST(PageAndProducts, ImagesAreTheSameWithPlottingOnAndOff) {
    testkit::TempDir dir;
    const char* kinds[] = {"off", "page", "text"};  // product stems: no page, a page, a page with its text block
    for (int run = 0; run < 3; ++run) {
        fitstest::make_fitted_state(fitstest::Shape{});
        mv.ew_cebst.assign(4, -3.5);  // the statistics the page reads besides the products'
        mv.cont_bst.assign(4, 0.8);
        mv.m_frames = 3;
        mv.mp1_mode = Vec1<int>{3, 2, 2, 0, 1};
        mv.mp2_mode = Vec1<int>{3, 1, 0};
        mv.mp3_mode = Vec1<int>{1, 3};
        mv.icolourz = mv.isfhvesk = 1;
        mv.itext_on = run == 2 ? 1 : 0;
        mv.fileplot = "gal";
        if (run > 0) {
            testing::internal::CaptureStdout();
            PlotVESKv02();
            testing::internal::GetCapturedStdout();
            EXPECT_TRUE(testkit::slurp("gal.coL.eps").starts_with("%!PS")) << kinds[run];
            std::remove("gal.coL.eps");
        }
        EXPECT_EQ(mv.iskeepon, 1) << kinds[run];
        fitstest::export_all(fitstest::names_of(kinds[run]));
    }
    for (const char* suffix : {"_1D.fits", "_DE.fits", "_EL.fits", "_ST.fits"}) {
        const std::string off = without_time(std::string("off") + suffix);
        ASSERT_GT(off.size(), 2880u) << suffix;
        EXPECT_TRUE(off == without_time(std::string("page") + suffix)) << suffix;
        EXPECT_TRUE(off == without_time(std::string("text") + suffix)) << suffix;
    }
}

}  // namespace
}  // namespace vesk
