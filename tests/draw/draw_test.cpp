#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/platform.h"
#include "draw/canvas.h"
#include "draw/giza_canvas.h"
#include "draw/page_file.h"
#include "draw/recorder.h"
#include "testkit.h"

namespace vesk::draw {
namespace {

namespace fs = std::filesystem;

// What ghostscript sees of a page that draw_it draws on a fresh canvas: its
// bounding-box report ("%%BoundingBox: 0 0 0 0" when nothing was drawn).
template <class Draw>
testkit::RunResult drawn_bounding_box(const std::string& gs, Draw draw_it) {
    GizaCanvas g;
    PageFile page("p.coL.eps");
    EXPECT_TRUE(page.begin(g));
    draw_it(g);
    EXPECT_TRUE(page.finish(g));
    return testkit::run("'" + gs + "' -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox p.coL.eps");
}

// The "%%HiResBoundingBox:" line of such a report ("" when there is none).
std::string hires_line(const std::string& report) {
    const auto at = report.find("%%HiResBoundingBox:");
    return at == std::string::npos ? std::string() : report.substr(at, report.find('\n', at) - at);
}

// The "%%HiResBoundingBox:" line of a page holding one panel (viewport `vp`,
// window `win`) on which `draw_it` draws.
template <class Draw>
std::string panel_hires_box(const std::string& gs, const std::array<float, 4>& vp, const std::array<float, 4>& win,
                            Draw draw_it) {
    const testkit::RunResult r = drawn_bounding_box(gs, [&](Canvas& g) {
        g.vport(vp[0], vp[1], vp[2], vp[3]);
        g.swin(win[0], win[1], win[2], win[3]);
        draw_it(g);
    });
    EXPECT_EQ(r.status, 0) << r.out;
    return hires_line(r.out);
}

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (!e.is_directory()) out.push_back(fs::relative(e.path(), dir).string());
    return out;
}

// A small page with a frame, a curve and texts holding escapes.
void small_page(Canvas& c) {
    c.slw(1);
    c.scr(22, 0.97f, 0.97f, 0.97f);
    c.vport(0.1f, 0.9f, 0.1f, 0.9f);
    c.swin(0.0f, 10.0f, 0.0f, 1.0f);
    c.sci(22);
    c.rect(0.0f, 10.0f, 0.0f, 1.0f);
    c.sci(1);
    const std::vector<float> x{0, 2, 4, 6, 8, 10}, y{0.1f, 0.5f, 0.2f, 0.9f, 0.4f, 0.3f};
    c.line(x, y);
    c.box("BCNST", 0.0f, 0, "BCNST", 0.0f, 0);
    c.label("Wavelength [\\A]", "F\\d\\gl\\u \\(2235)", "");
    c.ptxt(1.0f, 0.8f, 0.0f, 0.0f, "log \\(562)\\dgal\\u \\(2233) \\(627) " + escape_markup("gal_01^x"));
}

TEST(GizaBridging, TextsAsGizaReadsThem) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"F\\dH\\(627)\\u\\uobs\\d", "F\\dH\\(0627)\\u\\uobs\\d"},
        {"\\(562) \\(572) \\(628) \\(639) \\(644) \\(645)", "\\(0562) \\(0572) \\(0628) \\(0639) \\(0644) \\(0645)"},
        {"\\(2233) \\(0642)\\(2726)", "\\(2233) \\(0642)\\(2726)"},  // four digits stay
        {"\\(7)", "\\(0007)"},
        {"\\(12345)", "\\(12345)"},  // not a short code: as it stands
        {"\\(62", "\\(62"},          // unfinished
        {"\\()", "\\()"},
        {"a\\\\(627)b", "a\\\\(627)b"},     // an escaped backslash, then plain text
        {"x\\\\\\(627)", "x\\\\\\(0627)"},  // an escaped backslash, then a code
        {"Wavelength [\\A]", "Wavelength [\\A]"},
        {"trailing \\", "trailing \\"},
        {"", ""},
        // giza cannot draw a character beyond ASCII (it cuts it into bytes,
        // and nothing more of the page is drawn): one "?" each
        {"gal_\xC3\xA9t\xC3\xA9", "gal_?t?"},      // UTF-8, two bytes each
        {"\xE2\x98\x89 \xF0\x9F\x8C\x8C", "? ?"},  // three and four bytes
        {"NGC\xE9", "NGC?"},                       // a lone byte (Latin-1)
        {"a\x80\x80.", "a??."},                    // stray continuation bytes
        {"\xC3", "?"},                             // a sequence cut short
    };
    for (const Case& c : cases) EXPECT_EQ(giza_text(c.in), c.out) << c.in;
}

TEST(GizaBridging, NamesKeepTheirMarkupCharacters) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"gal01", "gal01"},           {"NGC_1068_blue", "NGC\\_1068\\_blue"},
        {"a^b{c}d", "a\\^b\\{c\\}d"}, {"dir\\name", "dir\\\\name"},
        {"x(627)", "x(627)"},
    };
    for (const Case& c : cases) EXPECT_EQ(escape_markup(c.in), c.out) << c.in;
    // An escaped name that looks like a code is left alone by the text bridging.
    EXPECT_EQ(giza_text(escape_markup("\\(627)")), "\\\\(627)");
}

TEST(Recorder, OneLinePerCallWithTheStateInForce) {
    Recorder r;
    r.sci(100);
    r.sch(0.65f);
    r.vport(0.05f, 0.7f, 0.43f, 0.98f);
    r.swin(3000.0f, 9500.0f, 0.0f, 1.2f);
    r.line(std::vector<float>{1, 2}, std::vector<float>{3.5f, 4});
    r.ptxt(0.175f, 0.985f, 0.0f, 0.5f, "T\\de\\u");
    r.box("BCNST", 0.0f, 0, "BC", 0.0f, 0);
    r.erry(std::vector<float>{7}, std::vector<float>{1}, std::vector<float>{2}, 1.0f);
    EXPECT_EQ(r.text(),
              "sci 100\n"
              "sch 0.65\n"
              "vport 0.05 0.7 0.43 0.98\n"
              "swin 3000 9500 0 1.2\n"
              "line 2 x 1 2 y 3.5 4\n"
              "ptxt 0.175 0.985 0 0.5 \"T\\de\\u\"\n"
              "box 0 0 0 0 \"BCNST\" \"BC\"\n"
              "erry 1 1 x 7 y 1 y2 2\n");
    const Call t = r.of("ptxt").at(0);
    EXPECT_EQ(t.ci, 100);
    EXPECT_FLOAT_EQ(t.ch, 0.65f);
    EXPECT_FLOAT_EQ(t.win[1], 9500.0f);
    EXPECT_FLOAT_EQ(t.vp[3], 0.98f);
}

TEST(PageFile, RecordedPageTakesItsFullNameAndLeavesNothingElse) {
    testkit::TempDir dir;
    fs::create_directories("out/run1");
    Recorder r;
    PageFile page("out/run1/gal01.coL.eps");
    ASSERT_TRUE(page.begin(r));
    // drawn under a temporary name beside the final one, which holds ".eps"
    const std::string temp = r.of("open").at(0).texts.at(0);
    EXPECT_EQ(fs::path(temp).parent_path(), fs::path("out/run1"));
    EXPECT_NE(temp, "out/run1/gal01.coL.eps");
    EXPECT_NE(temp.find(".eps"), std::string::npos);
    small_page(r);
    ASSERT_TRUE(page.finish(r));
    EXPECT_EQ(files_in("."), std::vector<std::string>{"out/run1/gal01.coL.eps"});
    EXPECT_EQ(testkit::slurp("out/run1/gal01.coL.eps"), r.text());
}

TEST(PageFile, PageThatCannotBeWrittenSaysWhyAndLeavesNothing) {
    testkit::TempDir dir;
    testkit::spit("afile", "x");
    for (const char* name : {"missing/gal.coL.eps", "afile/gal.coL.eps"}) {
        Recorder r;
        PageFile page(name);
        EXPECT_FALSE(page.begin(r)) << name;
        EXPECT_FALSE(page.reason().empty()) << name;
        EXPECT_TRUE(r.calls().empty()) << name;
    }
    // a canvas that does not complete the page: the temporary goes, an older page stays
    struct Incomplete : Recorder {
        std::string why = "page cut short";
        bool end() override { return false; }
        const std::string& reason() const override { return why; }
    };
    // A whole page drawn on `c` under `name` that cannot be finished: why.
    const auto finish_fails = [](Canvas& c, const std::string& name) {
        PageFile page(name);
        EXPECT_TRUE(page.begin(c)) << name;
        small_page(c);
        EXPECT_FALSE(page.finish(c)) << name;
        return page.reason();
    };
    testkit::spit("gal.coL.eps", "older page");
    Incomplete c;
    EXPECT_EQ(finish_fails(c, "gal.coL.eps"), "page cut short");
    EXPECT_EQ(testkit::slurp("gal.coL.eps"), "older page");
    std::vector<std::string> left = files_in(".");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"afile", "gal.coL.eps"}));

    // a whole page whose name is taken by a directory: said with the system's reason
    fs::create_directory("dir.coL.eps");
    Recorder whole;
    EXPECT_EQ(finish_fails(whole, "dir.coL.eps"), "the page could not take its name: Is a directory");
    EXPECT_TRUE(fs::is_empty("dir.coL.eps"));
    EXPECT_EQ(files_in(".").size(), 2u);  // afile and gal.coL.eps: no temporary left
}

TEST(GizaCanvas, PagesAtShortAndLongNamesWithoutWarnings) {
    testkit::TempDir dir;
    // a directory path far beyond giza's name limit, in nested directories
    std::string deep = "d";
    while (deep.size() < 320) deep += "/" + std::string(60, 'n');
    fs::create_directories(deep);
    const std::string gs = testkit::ghostscript();
    for (const std::string& name : {std::string("gal01.coL.eps"), deep + "/gal_01.coL.eps"}) {
        GizaCanvas g;
        PageFile page(name);
        testkit::StderrCapture err;
        ASSERT_TRUE(page.begin(g)) << page.reason();
        small_page(g);
        ASSERT_TRUE(page.finish(g)) << page.reason();
        EXPECT_EQ(err.text(), "") << name.size();
        EXPECT_TRUE(complete_postscript(name));
        if (!gs.empty()) {
            const testkit::RunResult r = testkit::render_png(gs, name, "page.png");
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.out, "");
            fs::remove("page.png");
        }
    }
    EXPECT_GT(deep.size() + 15, kGizaMaxName);
    std::vector<std::string> left = files_in(".");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{deep + "/gal_01.coL.eps", "gal01.coL.eps"}));
    // the short route to the long directory is gone
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".vesk-page-") && e.is_symlink() &&
                     fs::equivalent(e.path(), deep))
            << e.path();
}

TEST(GizaCanvas, RefusesANameGizaWouldChange) {
    testkit::TempDir dir;
    GizaCanvas g;
    EXPECT_FALSE(g.open("page.ps"));
    EXPECT_FALSE(g.reason().empty());
    EXPECT_FALSE(fs::exists("page.ps.eps"));
}

// What giza does with a polygon of two points and with coordinates that are
// not finite, seen by ghostscript: the bounding box of what was drawn.
TEST(GizaCanvas, TwoPointPolygonIsDrawnAndNonFiniteValuesNeverReachThePage) {
    const std::string gs = testkit::ghostscript();
    if (gs.empty()) GTEST_SKIP() << "ghostscript (gs) is not installed: pages are not rendered";
    testkit::TempDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto bbox = [&](auto draw_it) {
        return drawn_bounding_box(gs, [&](Canvas& g) {
            g.vport(0.1f, 0.9f, 0.1f, 0.9f);
            g.swin(0.0f, 1.0f, 0.0f, 1.0f);
            g.slw(3);
            draw_it(g);
        });
    };
    const testkit::RunResult seg = bbox([](Canvas& g) {
        g.poly(std::vector<float>{0.5f, 0.5f}, std::vector<float>{0.2f, 0.4f});
    });
    EXPECT_EQ(seg.status, 0);
    EXPECT_EQ(seg.out.find("%%BoundingBox: 0 0 0 0"), std::string::npos) << seg.out;

    const testkit::RunResult bad = bbox([&](Canvas& g) {
        g.line(std::vector<float>{0.1f, 0.2f, nan, 0.4f, 0.5f}, std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
        g.rect(nan, 0.5f, 0.1f, 0.2f);
        g.ptxt(0.5f, nan, 0.0f, 0.0f, "x");
        g.poly(std::vector<float>{0.1f, nan, 0.3f}, std::vector<float>{0.1f, 0.2f, 0.3f});
        g.pt(std::vector<float>{0.6f, nan}, std::vector<float>{0.6f, 0.7f}, -1);
    });
    EXPECT_EQ(bad.status, 0) << bad.out;
    EXPECT_EQ(bad.out.find("Error"), std::string::npos) << bad.out;
    const std::string ps = testkit::slurp("p.coL.eps");
    EXPECT_EQ(ps.find("nan"), std::string::npos);
    EXPECT_EQ(ps.find("inf"), std::string::npos);
}

// Every symbol the pages write by escape is drawn, in every font the pages
// select: giza turns these escapes into Unicode characters, and a font
// without them leaves the place blank (seen by ghostscript as a bounding
// box of nothing).
TEST(GizaCanvas, SymbolsOfThePagesLeaveInk) {
    const std::string gs = testkit::ghostscript();
    if (gs.empty()) GTEST_SKIP() << "ghostscript (gs) is not installed: pages are not rendered";
    testkit::TempDir dir;
    const char* const symbols[] = {"\\A", "\\(2281)", "\\(2235)", "\\(2227)", "\\(2228)", "\\(2246)", "\\(627)"};
    for (int font : {1, 2}) {
        for (const char* symbol : symbols) {
            const testkit::RunResult r = drawn_bounding_box(gs, [&](Canvas& g) {
                g.vport(0.1f, 0.9f, 0.1f, 0.9f);
                g.swin(0.0f, 1.0f, 0.0f, 1.0f);
                g.scf(font);
                g.sch(3.0f);
                g.ptxt(0.5f, 0.5f, 0.0f, 0.5f, symbol);
            });
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_NE(r.out.find("%%BoundingBox:"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("%%BoundingBox: 0 0 0 0"), std::string::npos)
                << "font " << font << ", " << symbol << " drew nothing";
        }
    }
}

// A curve reaching beyond its panel's window (a page zoomed in by hand) is
// cut at the panel's edge, also in the first panel of a page: the curves of
// the spectrum panel ran over the population column and the text block.
TEST(GizaCanvas, CurvesAreCutAtTheEdgeOfTheFirstPanel) {
    const std::string gs = testkit::ghostscript();
    if (gs.empty()) GTEST_SKIP() << "ghostscript (gs) is not installed: pages are not rendered";
    testkit::TempDir dir;
    auto right_edge = [&](auto draw_it) {
        const std::string box =
            panel_hires_box(gs, {0.05f, 0.70f, 0.43f, 0.98f}, {4800.0f, 5100.0f, 0.5f, 3.0f}, [&](Canvas& g) {
                g.slw(3);
                draw_it(g);
            });
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        std::sscanf(box.c_str(), "%%%%HiResBoundingBox: %lf %lf %lf %lf", &x1, &y1, &x2, &y2);
        return x2;
    };
    // The panel's right edge: a frame drawn along it.
    const double edge = right_edge([](Canvas& g) {
        g.move(5100.0f, 1.0f);
        g.draw(5100.0f, 2.0f);
    });
    ASSERT_GT(edge, 0.0);
    const double line = right_edge([](Canvas& g) {
        g.sci(22);
        g.rect(4850.0f, 4860.0f, 1.0f, 2.0f);
        g.sci(1);
        g.line(std::vector<float>{4900.0f, 9000.0f}, std::vector<float>{1.0f, 1.0f});
    });
    const double segment = right_edge([](Canvas& g) {
        g.move(5000.0f, 1.0f);
        g.draw(9000.0f, 1.0f);
    });
    EXPECT_LE(line, edge + 0.5);
    EXPECT_LE(segment, edge + 0.5);
}

// Axis labels stand where the pages leave room for them: the left one 2.2
// character heights off the frame, the bottom one 3.2, the top one 2.0.
// giza's own pglab put the left label about a character further out, onto
// the frame of the spectrum panel beside the population column.
TEST(GizaCanvas, AxisLabelsStandAtTheirClassicDisplacements) {
    const std::string gs = testkit::ghostscript();
    if (gs.empty()) GTEST_SKIP() << "ghostscript (gs) is not installed: pages are not rendered";
    testkit::TempDir dir;
    auto bbox = [&](auto draw_it) {
        return panel_hires_box(gs, {0.74f, 0.995f, 0.70f, 0.95f}, {0.0f, 1.0f, 0.0f, 1.0f}, [&](Canvas& g) {
            g.sch(0.6f);
            draw_it(g);
        });
    };
    struct Case {
        const char* side;
        float disp;
    };
    for (const Case& c : {Case{"L", 2.2f}, Case{"B", 3.2f}, Case{"T", 2.0f}}) {
        const std::string side = c.side;
        const std::string text = "L (%) @ 4020 \\A";
        const std::string by_label = bbox([&](Canvas& g) {
            g.label(side == "B" ? text : " ", side == "L" ? text : " ", side == "T" ? text : " ");
        });
        const std::string reference = bbox([&](Canvas& g) { g.mtxt(side, c.disp, 0.5f, 0.5f, text); });
        EXPECT_FALSE(reference.empty());
        EXPECT_EQ(by_label, reference) << "side " << side;
    }
}

// A name beyond ASCII (a user's file name) reaches giza as a text it can
// draw, and every text after it is still on the page.
TEST(GizaCanvas, NameBeyondAsciiLeavesTheRestOfThePage) {
    const std::string gs = testkit::ghostscript();
    if (gs.empty()) GTEST_SKIP() << "ghostscript (gs) is not installed: pages are not rendered";
    testkit::TempDir dir;
    GizaCanvas g;
    PageFile page("p.coL.eps");
    ASSERT_TRUE(page.begin(g));
    g.vport(0.1f, 0.9f, 0.1f, 0.9f);
    g.swin(0.0f, 1.0f, 0.0f, 1.0f);
    g.ptxt(0.1f, 0.8f, 0.0f, 0.0f, "Spectrum " + escape_markup("M\xC3\xA9nard_01"));
    g.ptxt(0.1f, 0.5f, 0.0f, 0.0f, "drawn after it");
    ASSERT_TRUE(page.finish(g));
    const testkit::RunResult txt =
        testkit::run("'" + gs + "' -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -sOutputFile=- p.coL.eps");
    ASSERT_EQ(txt.status, 0) << txt.out;
    EXPECT_NE(txt.out.find("M?nard_01"), std::string::npos) << txt.out;
    EXPECT_NE(txt.out.find("drawn after it"), std::string::npos) << txt.out;
}

}  // namespace
}  // namespace vesk::draw
