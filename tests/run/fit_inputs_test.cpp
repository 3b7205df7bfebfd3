#include "run/fit_inputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "common/platform.h"
#include "common/run_state.h"
#include "common/span2.h"
#include "nebular/extinction_laws.h"
#include "nebular/line_set.h"
#include "nebular/nebular_continuum.h"
#include "numeric/rebinning.h"
#include "numeric/stats_renorm.h"
#include "run/main_program.h"
#include "run/prepare_spectrum.h"
#include "testkit.h"

namespace vesk {
namespace {

using testkit::slurp;
using testkit::spit;

// A library of three small base spectra (50 to 12000 Å in steps of 10 Å,
// smooth continua that differ) in base/, and a run state as the loop has it
// when a spectrum reaches step e: model grid 2750 to 9250 Å in steps of 2 Å.
class Library : public ::testing::Test {
protected:
    testkit::TempDir dir;

    static std::string spectrum(double slope, bool repeated_point = false) {
        std::ostringstream s;
        s << "# test base spectrum\n";
        // Spectra that start above 100 Å carry no ionising photons: with a
        // repeated wavelength they pass the reader.
        for (int l = repeated_point ? 150 : 50; l <= 12000; l += 10) {
            s << l << " " << 1.0 + slope * (l - 4020) / 4020.0 + 0.5 * std::exp(-l / 2000.0) << "\n";
            if (repeated_point && l == 5000) s << l << " 1.0\n";
        }
        return s.str();
    }

    void SetUp() override {
        std::filesystem::create_directory("base");
        spit("base/a.txt", spectrum(0.2));
        spit("base/b.txt", spectrum(-0.3));
        spit("base/c.txt", spectrum(0.6));
        spit("base/list.txt",
             "3\n"
             "a.txt 1.0e8 0.02 A 1.0 0.0 0.0\n"
             "b.txt 1.0e9 0.02 B 1.0 0.0 0.0\n"
             "c.txt 1.0e10 0.02 C 1.0 0.0 0.0\n");
        reset_run_state();
        mv.fcomment = "[MainVESKv.1]";
        mv.arqglogs = "run.LOG";
        mv.arq_logs = "spec.LOG";
        mv.base_dir = "base/";
        mv.basefile = mv.arq_base = "list.txt";
        mv.olsynini = 3000.0;
        mv.olsynfin = 9000.0;
        mv.olsyndel = 2.0;
        build_model_grid();
        allocate_grid_arrays();
        mv.lbd_norm = 4020.0;
        mv.telectro = mv.t_origin = 1.0e4;
        mv.delectro = mv.d_origin = 100.0;
        mv.z_metals = 0.02;
        mv.r_lawopt = "CAL";
        mv.ai_learn = 1;
        mv.n_cnodes = 360;
        mv.isnebcon = 1;
        mv.isnebcpl = 1;
        mv.verbose1 = mv.verbose2 = mv.verbose5 = 0;
    }

    // The loop head of a spectrum as far as these steps care.
    static void next_spectrum() {
        mv.iskeepon = 1;
        mv.arq_aux2 = mv.baseread == 1 ? mv.arq_base : "NONE";
        mv.arq_aux3 = mv.baseread == 1 ? mv.arq_mask : "NONE";
        for (int i = 1; i <= mv.nglambda; ++i) {
            mv.grmasked(i) = 0.0;
            mv.grerrors(i) = 0.1;
        }
    }

    // Steps f to l of one spectrum; whether the base was loaded in it.
    static bool base_steps() {
        next_spectrum();
        const bool base_new = base_library_step();
        clustering_step(base_new);
        reddening_law();
        nebular_step(base_new);
        power_law_step(base_new);
        return base_new;
    }
};

// The base is loaded in the first spectrum only; the columns added after the
// listed spectra are counted in that spectrum and kept for the rest of the run.
TEST_F(Library, ColumnsAddedOnceAndKept) {
    for (int nebular : {0, 1}) {
        for (int power_law : {0, 1}) {
            SCOPED_TRACE(std::to_string(nebular) + std::to_string(power_law));
            mv.baseread = 0;
            mv.isnebcon = nebular;
            mv.isnebcpl = power_law;
            const int columns = 3 + nebular + power_law;
            for (int spectrum = 1; spectrum <= 3; ++spectrum) {
                testing::internal::CaptureStdout();
                const bool base_new = base_steps();
                testing::internal::GetCapturedStdout();
                ASSERT_EQ(mv.iskeepon, 1);
                EXPECT_EQ(base_new, spectrum == 1);
                EXPECT_EQ(mv.baseread, 1);
                EXPECT_EQ(mv.num_base, columns);
                EXPECT_EQ(mv.ncluster, columns);
                EXPECT_EQ(mv.s_fluxes.rows(), mv.nglambda);
                EXPECT_EQ(mv.s_fluxes.cols(), columns);
                // Every per-element array reaches the added elements.
                for (const Vec1<double>* a : {&mv.age_base, &mv.met_base, &mv.qhc_base, &mv.alphbase, &mv.fluxnorm})
                    EXPECT_GE(a->size(), columns);
                EXPECT_GE(mv.cod_base.size(), columns);
            }
            if (columns > 3) {
                EXPECT_EQ(mv.age_base(4), -999.0);
            }
            EXPECT_EQ(mv.nlbdline, NumTNebl);
        }
    }
}

// Each base spectrum is rebinned from its own grid onto the model grid.
TEST_F(Library, BaseSpectraOnTheModelGrid) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(base_steps());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("    ... Rebinning spectra ==> 3"), std::string::npos);
    for (int j = 1; j <= 3; ++j) {
        std::istringstream in(slurp(std::string("base/") + "abc"[j - 1] + ".txt"));
        std::string comment;
        std::getline(in, comment);
        Vec1<double> l, f;
        double a = 0, b = 0;
        while (in >> a >> b) {
            l.vec().push_back(a);
            f.vec().push_back(b);
        }
        Vec1<double> expected(static_cast<std::size_t>(mv.nglambda), 0.0);
        int keep = 1;
        ReBin1_Spec(l, f, mv.grlambda, expected, 1, 1, "x.LOG", keep, 0);
        ASSERT_EQ(keep, 1);
        for (int i = 1; i <= mv.nglambda; ++i) ASSERT_EQ(mv.s_fluxes(i, j), expected(i)) << j << " " << i;
    }
}

// The library serves every later spectrum, so its normalisation fluxes are
// taken at the configured wavelength even when the spectrum that loads it
// moved its own; only a configured wavelength off the model grid, where no
// flux can be taken, leaves the spectrum's.
TEST_F(Library, NormalisedAtTheConfiguredWavelength) {
    struct Case {
        double configured, spectrum, expected;
    };
    for (const Case c : {Case{4020.0, 6000.0, 4020.0}, Case{4020.0, 4020.0, 4020.0}, Case{20000.0, 6000.0, 6000.0}}) {
        SCOPED_TRACE(std::to_string(c.configured) + " " + std::to_string(c.spectrum));
        mv.baseread = 0;
        mv.lbdonorm = c.configured;
        mv.lbd_norm = c.spectrum;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(base_steps());
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(mv.iskeepon, 1);
        const int at = static_cast<int>(std::lround((c.expected - mv.grlambda(1)) / mv.olsyndel)) + 1;
        ASSERT_EQ(mv.grlambda(at), c.expected);
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(mv.fluxnorm(j), mv.s_fluxes(at, j)) << j;
    }
}

// A library without its ultraviolet (spectra from 150 Å, as optical-only
// libraries are) has no ionising photon numbers: the fit gets 0 photons for
// every spectrum and cluster, never the reader's -999 marker, which it would
// take for a negative photon rate. One from 50 Å keeps its own numbers.
TEST_F(Library, LibraryWithoutUltravioletGivesNoPhotons) {
    for (const int start : {50, 150}) {
        SCOPED_TRACE(start);
        for (const char* name : {"base/a.txt", "base/b.txt", "base/c.txt"}) {
            std::ostringstream s;
            s << "# test base spectrum\n";
            for (int l = start; l <= 12000; l += 10) s << l << " " << 1.0 + 0.5 * std::exp(-l / 2000.0) << "\n";
            spit(name, s.str());
        }
        mv.baseread = 0;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(base_steps());
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(mv.iskeepon, 1);
        EXPECT_EQ(out.find("QHc_base: 0") != std::string::npos, start > 100);
        for (int j = 1; j <= 3; ++j) {
            for (const Vec1<double>* q : {&mv.qhc_base, &mv.qhe1base, &mv.qhe2base}) {
                if (start > 100)
                    EXPECT_EQ((*q)(j), 0.0) << j;
                else
                    EXPECT_GT((*q)(j), 0.0) << j;
            }
            EXPECT_EQ(mv.qhcclust(j), mv.qhc_base(j)) << j;
        }
    }
}

// The nebular column: made for one ionising photon at the spectrum's own
// electron temperature and density, held divided by its flux at lbd_norm,
// with the same copy among the clusters; nothing of the previous
// spectrum's column remains.
TEST_F(Library, NebularColumnOfEachSpectrum) {
    auto expected_column = [](double te, double ne) {
        Mat1<double> c(static_cast<std::size_t>(mv.nglambda), 1, 0.0);
        Vec1<double> l(20000, 0.0), fl(20000, 0.0);
        int keep = 1;
        testing::internal::CaptureStdout();
        NebEmission(mv.grlambda, Span2<double>(c), Vec1<double>{1.0}, l, fl, te, ne, 0.02, "x.LOG", keep);
        testing::internal::GetCapturedStdout();
        double norm = 0.0;
        StatsReNorm(mv.grlambda, c.column(1), mv.lbd_norm, norm, mv.nglambda, keep);
        for (int i = 1; i <= c.rows(); ++i) c(i, 1) /= norm;
        return std::pair{c, norm};
    };
    const double temperatures[] = {1.0e4, 2.0e4, 1.0e4};
    for (int spectrum = 1; spectrum <= 3; ++spectrum) {
        const double te = temperatures[spectrum - 1];
        mv.telectro = te;  // as the spectrum's own line fit left it
        testing::internal::CaptureStdout();
        base_steps();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(mv.iskeepon, 1);
        const auto [column, norm] = expected_column(te, 100.0);
        EXPECT_EQ(mv.fluxnorm(4), norm);
        EXPECT_EQ(mv.fcluster(4), norm);
        EXPECT_EQ(mv.g_renorm, norm);
        for (int i = 1; i <= mv.nglambda; ++i) {
            ASSERT_EQ(mv.s_fluxes(i, 4), column(i, 1)) << spectrum << " " << i;
            ASSERT_EQ(mv.scluster(i, 4), column(i, 1)) << spectrum << " " << i;
            ASSERT_EQ(mv.s_fluxes(i, 5), 0.0) << i;  // the power-law slot, empty until the fit
        }
    }
}

// The law at the nebular lines: q at each line's wavelength.
TEST_F(Library, ExtinctionAtTheNebularLines) {
    testing::internal::CaptureStdout();
    base_steps();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(mv.iskeepon, 1);
    ASSERT_GT(mv.nlbdline, 10);
    int compared = 0;
    for (int k = 1; k <= mv.nlbdline; ++k) {
        const double l = mv.oel_nebl(k);
        if (l < 1200.0 || l > 22000.0) continue;
        int keep = 1;
        EXPECT_NEAR(mv.qlbdline(k), CALR_LawOPT(l, "x.LOG", keep), 1e-12) << l;
        ++compared;
    }
    EXPECT_GT(compared, 10);
    for (int k = mv.nlbdline + 1; k <= 20000; ++k) ASSERT_EQ(mv.qlbdline(k), 0.0);
}

// The power-law slot is emptied in every spectrum, whatever a fit put there.
TEST_F(Library, PowerLawSlotEmptiedInEverySpectrum) {
    testing::internal::CaptureStdout();
    base_steps();
    for (int i = 1; i <= mv.nglambda; ++i) mv.s_fluxes(i, 5) = mv.scluster(i, 5) = 7.0;
    base_steps();
    testing::internal::GetCapturedStdout();
    for (int i = 1; i <= mv.nglambda; ++i) {
        ASSERT_EQ(mv.s_fluxes(i, 5), 0.0);
        ASSERT_EQ(mv.scluster(i, 5), 0.0);
    }
}

// A base that cannot be used drops the spectrum and leaves no library
// loaded; the next spectrum reads it again.
TEST_F(Library, BaseThatCannotBeUsed) {
    struct Case {
        const char* what;
        std::string basefile;
        bool repeated_point;
        const char* said;  // in the spectrum's log ("" when the reader reports to the run log)
    };
    const Case cases[] = {
        {"no base named", "NONE", false, "[MainVESKv.1] No base library named @@"},
        {"missing list", "missing.txt", false, ""},
        // the rebinning says why, this step with which base spectrum
        {"a spectrum that cannot be rebinned", "list.txt", true,
         "[MainVESKv.1] Base not rebinned @@@@@@\n    ... filebase: a.txt\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove("spec.LOG");
        // A wavelength given twice (on the one grid of the library) cannot be rebinned.
        spit("base/a.txt", spectrum(0.2, c.repeated_point));
        spit("base/b.txt", spectrum(-0.3, c.repeated_point));
        spit("base/c.txt", spectrum(0.6, c.repeated_point));
        mv.baseread = 0;
        mv.basefile = mv.arq_base = c.basefile;
        testing::internal::CaptureStdout();
        next_spectrum();
        EXPECT_FALSE(base_library_step());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(mv.iskeepon, 0);
        EXPECT_EQ(mv.baseread, 0);
        if (c.repeated_point) {
            EXPECT_EQ(mv.s_fluxes.cols(), 0) << out;  // no half-rebinned library kept
        }
        if (*c.said) {
            EXPECT_NE(slurp("spec.LOG").find(c.said), std::string::npos) << slurp("spec.LOG");
        }

        // Mended, the next spectrum reads the base afresh.
        spit("base/a.txt", spectrum(0.2));
        spit("base/b.txt", spectrum(-0.3));
        spit("base/c.txt", spectrum(0.6));
        mv.basefile = mv.arq_base = "list.txt";
        testing::internal::CaptureStdout();
        EXPECT_TRUE(base_steps());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(mv.iskeepon, 1);
        EXPECT_EQ(mv.num_base, 5);
    }
}

// The mask-file intervals get code 8 and error 0 in every spectrum, not
// only in the one that reads the file, whatever the masking switch; an
// interval off the grid changes nothing.
TEST_F(Library, MaskIntervalsInEverySpectrum) {
    spit("mask.txt", "2\n5000.0 5010.0 0.0\n20000.0 21000.0 0.0\n");
    mv.mask_dir = "./";
    mv.arq_mask = "mask.txt";
    mv.ismaskon = 0;
    for (int spectrum = 1; spectrum <= 2; ++spectrum) {
        next_spectrum();
        testing::internal::CaptureStdout();
        mask_file_step();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(mv.iskeepon, 1);
        EXPECT_EQ(mv.num_mask, 2);
        int masked = 0;
        for (int i = 1; i <= mv.nglambda; ++i) {
            const bool inside = mv.grlambda(i) >= 5000.0 && mv.grlambda(i) <= 5010.0;
            EXPECT_EQ(mv.grmasked(i), inside ? 8.0 : 0.0) << mv.grlambda(i);
            EXPECT_EQ(mv.grerrors(i), inside ? 0.0 : 0.1) << mv.grlambda(i);
            masked += inside;
        }
        EXPECT_EQ(masked, 6);
        // Held from here on: the file is not read again.
        std::filesystem::remove("mask.txt");
        mv.baseread = 1;
    }
}

// A mask file that cannot be read drops the spectrum; the run keeps the
// user's name, applies nothing half read, and the next spectrum that loads
// the run inputs reads the file again.
TEST_F(Library, UnreadableMaskKeepsItsName) {
    spit("mask.txt", "3\n5000.0 5010.0 0.0\n6000.0 6010.0 0.0\n");  // one interval short
    mv.mask_dir = "./";
    mv.arq_mask = "mask.txt";
    next_spectrum();
    testing::internal::CaptureStdout();
    mask_file_step();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mv.iskeepon, 0);
    EXPECT_EQ(mv.arq_mask, "mask.txt");
    EXPECT_EQ(mv.num_mask, 0);
    for (int i = 1; i <= mv.nglambda; ++i) ASSERT_EQ(mv.grmasked(i), 0.0);

    spit("mask.txt", "1\n5000.0 5010.0 0.0\n");
    next_spectrum();
    testing::internal::CaptureStdout();
    mask_file_step();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mv.iskeepon, 1);
    EXPECT_EQ(mv.num_mask, 1);
}

// The clusters of a library of 510 short spectra (learning on, 100 groups)
// do not depend on what the run drew before the library was loaded, and
// the clustering leaves the run's stream where it was.
TEST_F(Library, ClustersWhateverTheRunDrewBefore) {
    std::filesystem::create_directory("big");
    std::ostringstream list;
    list << "510\n";
    for (int j = 1; j <= 510; ++j) {
        std::ostringstream s;
        const double slope = -0.5 + (j % 17) / 16.0, depth = 0.1 * (j % 7), centre = 3900.0 + 20.0 * (j % 29);
        for (int l = 150; l <= 12000; l += 50)
            s << l << " " << 1.0 + slope * (l - 4020) / 4020.0 - depth * std::exp(-0.5 * std::pow((l - centre) / 60.0, 2))
              << "\n";
        spit("big/s" + std::to_string(j) + ".txt", s.str());
        list << "s" << j << ".txt " << 1.0e6 * j << " " << (j % 3 == 0 ? 0.004 : 0.02) << " S 1.0 0.0 0.0\n";
    }
    spit("big/list.txt", list.str());
    mv.base_dir = "big/";
    mv.basefile = mv.arq_base = "list.txt";
    mv.olsynini = 3800.0;
    mv.olsynfin = 4400.0;
    build_model_grid();
    allocate_grid_arrays();
    mv.n_cnodes = 100;
    mv.del_mean = 1e-5;
    mv.seed_org = 777;
    struct Clusters {
        int ncluster;
        Vec1<int> indexbas;
        Mat1<double> scluster;
        double next_draw;
    };
    auto load = [](int draws_before) {
        mv.baseread = 0;
        platform::random_seed(42);
        for (int k = 0; k < draws_before; ++k) platform::random_number();
        testing::internal::CaptureStdout();
        base_steps();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(mv.iskeepon, 1);
        return Clusters{mv.ncluster, mv.indexbas, mv.scluster, platform::random_number()};
    };
    const Clusters first = load(0), later = load(12345);
    EXPECT_EQ(first.ncluster, 100 + 2);  // the clusters, the nebular continuum and the power law
    EXPECT_EQ(first.ncluster, later.ncluster);
    EXPECT_EQ(first.indexbas.vec(), later.indexbas.vec());
    ASSERT_EQ(first.scluster.rows(), later.scluster.rows());
    for (int c = 1; c <= 100; ++c)
        for (int i = 1; i <= mv.nglambda; ++i) ASSERT_EQ(first.scluster(i, c), later.scluster(i, c)) << c << " " << i;
    // The run's stream goes on as if no clustering had been made.
    platform::random_seed(42);
    EXPECT_EQ(first.next_draw, platform::random_number());
}

TEST(ClusterCount, LearningSizeAndShare) {
    struct Case {
        int ai_learn, n_cnodes, num_base, ncluster;
    };
    for (const Case c : {Case{1, 360, 400, 400},      // fewer than 500 spectra
                         Case{1, 360, 1500, 360},
                         Case{1, 400, 1000, 1000},    // three times the groups reach the library
                         Case{1, 499, 1500, 499},
                         Case{1, 500, 1500, 1500},
                         Case{0, 360, 1500, 1500},    // learning off
                         Case{1, 360, 500, 500}}) {
        EXPECT_EQ(cluster_count(c.ai_learn, c.n_cnodes, c.num_base), c.ncluster)
            << c.ai_learn << " " << c.n_cnodes << " " << c.num_base;
    }
}

// The labels of the steps, by verbosity: e with verbose1 and masking on, f
// and h when the base is loaded, j when the nebular continuum is made in
// that spectrum, l in every spectrum with the power law on.
TEST_F(Library, LabelsByVerbosity) {
    spit("mask.txt", "1\n5000.0 5010.0 0.0\n");
    mv.mask_dir = "./";
    mv.arq_mask = "mask.txt";
    struct Case {
        int verbose1, verbose2, ismaskon;
        const char* first;   // labels of the spectrum that loads the base, in order
        const char* second;  // labels of the next spectrum
    };
    const Case cases[] = {
        {0, 0, 1, "i", "i"},
        {1, 0, 1, "e f i", "e i"},
        {1, 0, 0, "f i", "i"},
        {0, 1, 0, "h i j l", "i l"},
        {1, 1, 1, "e f h i j l", "e i l"},
    };
    const std::pair<char, const char*> labels[] = {{'e', "e) Read mask spectrum"},
                                                   {'f', "f) Read & rebin base spectra"},
                                                   {'h', "h) Processing learning strategy"},
                                                   {'i', "i) Processing reddening law"},
                                                   {'j', "j) Processing nebular continuum"},
                                                   {'l', "l) Processing featureless continuum"}};
    for (const Case& c : cases) {
        mv.baseread = 0;
        for (const char* expected : {c.first, c.second}) {
            SCOPED_TRACE(std::to_string(c.verbose1) + std::to_string(c.verbose2) + std::to_string(c.ismaskon) +
                         " " + expected);
            mv.verbose1 = c.verbose1;
            mv.verbose2 = c.verbose2;
            mv.ismaskon = c.ismaskon;
            testing::internal::CaptureStdout();
            next_spectrum();
            mask_file_step();
            base_library_step() ? (clustering_step(true), reddening_law(), nebular_step(true), power_law_step(true))
                                : (clustering_step(false), reddening_law(), nebular_step(false), power_law_step(false));
            const std::string out = testing::internal::GetCapturedStdout();
            ASSERT_EQ(mv.iskeepon, 1);
            std::string shown;
            std::size_t at = 0;
            for (const auto& [letter, text] : labels) {
                const std::size_t k = out.find("    " + std::string(text) + "\n");
                if (k == std::string::npos) continue;
                EXPECT_GT(k + 1, at) << text;  // in their order
                at = k;
                shown += (shown.empty() ? "" : " ") + std::string(1, letter);
            }
            EXPECT_EQ(shown, expected) << out;
        }
    }
}

}  // namespace
}  // namespace vesk
