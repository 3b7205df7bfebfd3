// The result page changes no product: the FITS images of a fitted spectrum
// are the same whether no page, a page without or a page with its text
// block was drawn before them (the processing time aside).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_state.h"
#include "page_fixture.h"
#include "products/fits_fixture.h"  // the products' test fixtures (tests/products)
#include "products/tables_fixture.h"
#include "run/page.h"
#include "run/run_tables.h"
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
        mv.best_balmer_width_side_windows.assign(4, -3.5);  // the statistics the page reads besides the products'
        mv.best_side_window_continuum.assign(4, 0.8);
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

// A text product with its dates and times blanked: the first header line
// and column 1 of the rows of a table, line 46 of the report.
std::string without_dates(const std::string& path, bool table) {
    std::istringstream in(testkit::slurp(path));
    std::string line, out;
    for (int k = 1; std::getline(in, line); ++k) {
        if (table && k == 1) line = "(time stamp)";
        if (table && !line.starts_with("#") && line.size() >= 65) line.replace(50, 15, 15, ' ');
        if (!table && k == 46) line = "(date)";
        out += line + "\n";
    }
    return out;
}

TEST(PageAndProducts, TableRowsAndReportAreTheSameWithPlottingOnAndOff) {
    std::vector<std::vector<std::string>> products;  // per run: both tables and the report
    for (int run = 0; run < 3; ++run) {
        testkit::TempDir dir;
        std::filesystem::create_directory("tab");
        std::filesystem::create_directory("out");
        reset_run_state();
        fixture::fill_state(mv, 7);
        mv.isliston = 1;
        mv.tabledir = "tab/";
        mv.outs_dir = "out/";
        mv.isoutput = 2;
        mv.arqglogs = "run.LOG";
        mv.arq_logs = "gal.LOG";
        mv.fcomment = "[MainVESKv.1]";
        mv.best_balmer_width_side_windows.assign(4, -3.5);  // the statistics the page reads besides the products'
        mv.best_side_window_continuum.assign(4, 0.8);
        pagetest::plot_settings(3, 3, run == 2 ? 1 : 0);
        mv.fileplot = "out/gal";
        if (run > 0) {
            testing::internal::CaptureStdout();
            PlotVESKv02();
            testing::internal::GetCapturedStdout();
            EXPECT_TRUE(testkit::slurp("out/gal.coL.eps").starts_with("%!PS")) << run;
        }
        testing::internal::CaptureStdout();
        tables_and_report();
        testing::internal::GetCapturedStdout();
        const TableNames t = table_names(mv.tabledir, mv.lst_gals, mv.arqtsuff, mv.arq_suff);
        products.push_back(
            {without_dates(t.stats, true), without_dates(t.lines, true), without_dates(mv.output_file, false)});
        ASSERT_GT(products.back()[2].size(), 1000u) << run;
    }
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(products[1][k], products[0][k]) << "page, product " << k;
        EXPECT_EQ(products[2][k], products[0][k]) << "page with text, product " << k;
    }
}

}  // namespace
}  // namespace vesk
