// The loop over the spectra: the loop head, step a (the list entry and the
// output base name), step b (log, run configuration, verbosity, parameter
// echo, seed, skip-if-done check, distance term) and step c as far as the
// observed spectrum, its resolution, the plot configuration and the font
// file; then the rest of step c, steps d to l (run/prepare_spectrum.h,
// run/fit_inputs.h) and step m with the products (run/step_m.h). A step
// that cannot go on with a spectrum leaves the skip flag at 0; the loop then
// drops the spectrum (spectrum_failed, run/spectrum_outcome.h).

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/list_file.h"
#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/run_end.h"
#include "common/run_state.h"
#include "common/text.h"
#include "font/font.h"
#include "input/ascii_spectrum.h"
#include "input/fits_image.h"
#include "input/fits_table.h"
#include "input/plot_config.h"
#include "input/run_config.h"
#include "numeric/clearing.h"
#include "numeric/text_files.h"
#include "numeric/timers.h"
#include "run/fit_inputs.h"
#include "run/locks.h"
#include "run/main_program.h"
#include "run/observed_prep.h"
#include "run/output_name.h"
#include "run/prepare_spectrum.h"
#include "run/skip_check.h"
#include "run/spectrum_outcome.h"
#include "run/step_m.h"
#include "run/step_m_fits.h"
#include "run/verbosity.h"

namespace vesk {

namespace {

// ---- Loop head -------------------------------------------------------------

void clear_grid_arrays() {
    CleanAClear(mv.grfluxes, 1);
    CleanAClear(mv.grerrors, 1);
    CleanAClear(mv.goerrors, 1);
    CleanAClear(mv.grweight);
    CleanAClear(mv.glweight);
    CleanAClear(mv.g1errors, 1);
    CleanAClear(mv.grsmooth, 1);
    CleanAClear(mv.grmasked, 1);
    CleanAClear(mv.gomasked, 1);
    CleanAClear(mv.red_term, 1);
    CleanAClear(mv.synthesy);
    CleanAClear(mv.maskzero);
    CleanAClear(mv.maskprio);
    CleanAClear(mv.best_ssp);
    CleanAClear(mv.residual);
}

void loop_head() {
    clear_grid_arrays();
    SystemClock(mv.tstarter, mv.tendless, mv.t_rating, mv.prolixof);
    mv.partempo(1) = platform::cpu_time();
    mv.iskeepon = 1;
    if (mv.baseread == 1) {
        mv.arq_aux1 = mv.arq_conf;
        mv.arq_aux2 = mv.arq_base;
        mv.arq_aux3 = mv.arq_mask;
        mv.arq_aux4 = mv.arq_plot;
    } else {
        mv.arq_aux1 = mv.arq_aux2 = mv.arq_aux3 = mv.arq_aux4 = "NONE";
    }
}

// ---- Step a ----------------------------------------------------------------

[[noreturn]] void list_file_ends(const std::string& message, bool with_values) {
    const std::string tag = trim(mv.fcomment);
    problem_terminal(Banner::FIT, {tag + message}, true);
    if (with_values) {
        say(ff::listed({trim(mv.arq_gals), mv.l_dismpc, mv.resolved, trim(mv.arq_conf), trim(mv.arq_plot),
                        trim(mv.basefile), trim(mv.arq_mask), trim(mv.r_lawopt), mv.v0sysini, mv.vdsysini,
                        trim(mv.arq_outs)}));
    }
    log_problem(mv.arqglogs, Banner::FIT, {tag + message});
    close_list_file();
    end_run(kExitError);
}

// Reads the next entry of the list: its name and, when every entry carries
// one, its distance (taken from the next line when the entry lacks it).
// 0 after a good read, 1 after a read error, -1 at the end of the list.
int read_list_entry() {
    lr::LineSource* src = list_file();
    if (src == nullptr) return -1;
    std::vector<std::string> items;
    const std::size_t want = mv.isdiston == 1 ? 2 : 1;
    if (!src->read_items(want, items)) {
        if (items.empty()) return -1;
        mv.arq_gals = items[0];
        return -1;
    }
    mv.arq_gals = items[0];
    if (want == 2) {
        double d = 0.0;
        if (!lr::to_real(items[1], d)) return 1;
        mv.l_dismpc = d;
    }
    return 0;
}

void step_a() {
    SystemClock(mv.strltr_a, mv.endltr_a, mv.rteltr_a, mv.prolixof);
    int n = 0;
    if (mv.isliston == 1) {
        n = read_list_entry();
        if (n == 0) mv.arq_outs = output_base_name(mv.arq_gals, mv.arq_suff);
    }
    if (mv.iskeepon == 1) mv.arq_base = mv.basefile;
    if (n > 0) list_file_ends(" Error in grid-file @@@@@", true);
    if (n < 0) list_file_ends("... Ending of grid-file @@@@", false);
}

// ---- Step b ----------------------------------------------------------------

void read_run_configuration() {
    mv.arq_lixo = first_word(trim(mv.conf_dir)) + trim(mv.arq_conf);
    mv.lockfile = trim(mv.conf_dir) + trim(mv.arq_conf) + ".lock";
    mv.rverbose = mv.fverbose;
    HeldLock lock = take_config_lock(mv.lockfile);
    auto read = [] {
        ReadFConfig(mv, mv.arq_lixo, mv.arqglogs, mv.iskeepon);
    };
    read();
    if (mv.iskeepon != 1) {
        if (is_none(mv.arq_lixo)) {
            // An existing file was rejected: the reader has said why; the file stays as it is.
            end_run(kExitError);
        }
        problem_terminal(Banner::FIT, {"[Read_Config] arq_conf> does not exist",
                                       "[Read_Config] attempt to create config",
                                       "[Read_Config] arq_conf: " + trim(mv.arq_conf)});
        mv.iskeepon = 1;
        Create_Conf(mv.arq_lixo, mv.arqglogs);
        read();
        if (mv.iskeepon != 1) {
            log_problem(mv.arqglogs, Banner::FIT, {"[Read_Config] arq_conf> does not exist"});
            end_run(kExitError);
        }
    }
    mv.lbdonorm = mv.lbd_norm;
    mv.t_origin = mv.telectro;
    mv.d_origin = mv.delectro;
    mv.iserroon_cfg = mv.iserroon;
    mv.isflagon_cfg = mv.isflagon;
    release_config_lock(lock);
}

void parameter_echo() {
    const std::string tag = "[MainVESK" + trim(mv.fversion) + "]";
    say_blank();
    say4(tag);
    echo_kv("i_models", ff::tI(mv.i_models, 10));
    echo_kv("arq_gals", trim(mv.arq_gals));
    echo_kv("arq_outs", trim(mv.arq_outs));
    echo_kv("arq_logs", trim(mv.arq_logs));
    if (mv.isliston == 1) mv.fileplot = mv.arq_outs;
    echo_kv("fileplot", trim(mv.fileplot));
    echo_kv("arq_base", trim(mv.basefile));
    echo_kv("arq_conf", trim(mv.arq_conf));
    echo_kv("arq_plot", trim(mv.arq_plot));
    echo_kv("arq_mask", trim(mv.arq_mask));
    echo_kv("R_LawOPT", ff::A(mv.r_lawopt, 3));
    if (mv.l_dismpc >= 0.0) echo_kv("L_DisMpc", ff::tF(mv.l_dismpc, 8, 3));
    else echo_kv("L_DisMpc", ff::tF(10.0, 8, 3) + " ( Assumed!!! )");
    echo_kv("Resolved", ff::tF(mv.resolved, 8, 3));
    echo_kv("v0sysini", ff::tF(mv.v0sysini, 8, 3));
    echo_kv("vdsysini", ff::tF(mv.vdsysini, 8, 3));
    say4(tag);
}

void step_b() {
    if (mv.fverbose >= 8) SystemClock(mv.strltr_a, mv.endltr_a, mv.rteltr_a, mv.prolixon);
    if (mv.iskeepon != 1) return;
    SystemClock(mv.strltr_b, mv.endltr_b, mv.rteltr_b, mv.prolixof);
    mv.arq_logs = product_name(".LOG");

    if (read_due(mv.arq_conf, mv.arq_aux1)) {
        read_run_configuration();
    } else {
        mv.telectro = mv.t_origin;
        mv.delectro = mv.d_origin;
    }
    // What a spectrum's own data decides holds for that spectrum only: each
    // one starts from the configured switches and the command line's resolution.
    mv.iserroon = mv.iserroon_cfg;
    mv.isflagon = mv.isflagon_cfg;
    mv.resolved = mv.resolved_cfg;

    mv.fverbose = mv.rverbose;
    if (mv.fverbose < 0) mv.fverbose = mv.verbose1;
    verbositymode(mv.verbose1, mv.verbose2, mv.verbose3, mv.verbose4, mv.verbose5, mv.verbose6, mv.iskeepon,
                  mv.fverbose);
    mv.lbd_norm = mv.lbdonorm;
    if (mv.isliston == 1) mv.isskipon = 1;
    parameter_echo();
    mv.seed_pop = mv.i_models + mv.seed_org - 1;
    // Every draw of the spectrum (redshift, line fits, fit) comes from a
    // stream set by its own place in the list, never from what the spectra
    // before it drew; no optimiser run seeds with fewer than 12 elements,
    // so this stream is none of theirs.
    const std::array<std::int32_t, 2> seeds{mv.seed_pop, mv.seed_pop + 1};
    platform::random_seed_vector(seeds);

    SkippedFile();
    if (mv.iskeepon != 1) return;
    // The old log of the spectrum is removed only once this run has taken
    // the spectrum: a copy that skips it must not delete the log of the copy
    // that works on it.
    Remove_File(mv.arq_logs, mv.prolixof);

    // log10(4 pi d^2 / cm^2) with the distance d in Mpc; 10 Mpc when none is given.
    if (mv.l_dismpc > 0.0) mv.log4pid2 = 2.0 * std::log10(mv.l_dismpc) + kLog10FourPi + kLog10MpcSquared;
    else if (mv.l_dismpc == 0.0) mv.log4pid2 = 0.0;
    else mv.log4pid2 = kLog4PiD2TenMpc;

    if (mv.verbose1 == 1) {
        SystemClock(mv.strltr_b, mv.endltr_b, mv.rteltr_b, mv.prolixon);
        say4("b) Read configuration file");
    }
}

// ---- Step c ----------------------------------------------------------------

// Whatever a reader delivered, nothing computes with a wavelength that is
// not finite or does not increase, or with a flux or error that is not
// finite: the spectrum is refused, naming the first bad point.
bool points_are_sound() {
    const BadPoint bad = first_bad_point(mv.g_lambda, mv.g_fluxes, mv.g_errors);
    if (bad.kind == BadPoint::None) return true;
    const std::string tag = trim(mv.fcomment);
    auto num = [](double v) { return trim(ff::listed({v})); };
    const std::string at = "... point " + std::to_string(bad.index) + ": \u03bb = " + num(mv.g_lambda(bad.index));
    std::vector<std::string> lines;
    const std::string point = "point " + std::to_string(bad.index);
    switch (bad.kind) {
    case BadPoint::LambdaNotFinite:
        lines = {msg38(tag + " \u03bb not finite "), at};
        drop_reason("the wavelength of " + point + " is not a finite number");
        break;
    case BadPoint::LambdaNotIncreasing:
        lines = {msg38(tag + " \u03bb not increasing "),
                 at + " after \u03bb = " + num(mv.g_lambda(bad.previous)) + " at point " + std::to_string(bad.previous)};
        drop_reason("its wavelengths do not increase (" + point + ")");
        break;
    case BadPoint::FluxNotFinite:
        lines = {msg38(tag + " flux not finite "), at + ", flux = " + num(mv.g_fluxes(bad.index))};
        drop_reason("the flux of " + point + " is not a finite number");
        break;
    case BadPoint::ErrorNotFinite:
        lines = {msg38(tag + " error not finite "), at + ", error = " + num(mv.g_errors(bad.index))};
        drop_reason("the error of " + point + " is not a finite number");
        break;
    case BadPoint::None: break;
    }
    problem(Banner::FIT, lines, mv.arq_logs, true);
    mv.iskeepon = 0;
    return false;
}

void read_observed_spectrum() {
    std::size_t blank = mv.gals_dir.find(' ');
    std::string dir = blank == std::string::npos ? mv.gals_dir : mv.gals_dir.substr(0, blank);
    if (is_none(dir)) dir.clear();
    mv.arq_aux5 = dir + trim(mv.arq_gals);
    for (Vec1<double>* a : {&mv.g_lambda, &mv.g_fluxes, &mv.g_errors, &mv.g_masked})
        a->assign(static_cast<std::size_t>(kMaxObserved), 0.0);

    int npoints = 0;
    mv.iskeepon = 0;
    Read_1DSpec(mv.arq_aux5, mv.g_lambda, mv.g_fluxes, mv.g_errors, mv.g_masked, npoints, mv.linlogon, mv.iserroon,
                mv.iskeepon, mv.verbose1);
    if (mv.iskeepon != 1) {
        mv.iskeepon = 0;
        ReadFITStab(mv.arq_aux5, mv.g_lambda, mv.g_fluxes, mv.g_errors, mv.g_masked, npoints, mv.linlogon,
                    mv.iserroon, mv.iskeepon, mv.verbose1);
    }
    if (mv.iskeepon != 1) {
        mv.iskeepon = 1;
        Read_OBSpec(mv.g_lambda, mv.g_fluxes, mv.g_errors, mv.g_masked, mv.arq_aux5, mv.arq_logs, mv.iserroon,
                    mv.isflagon, mv.iskeepon, mv.verbose1);
    }
    if (mv.iskeepon != 1) return;
    if (!points_are_sound()) return;

    mv.n_lambda = count_positive(mv.g_lambda);
    mv.n_errors = count_positive(mv.g_errors);
    if (mv.n_lambda == 0) {
        say4("... Error running spectrum: " + trim(mv.arq_gals));
        drop_reason("no point has a positive wavelength");
        mv.iskeepon = 0;
        return;
    }
    if (mv.n_errors >= 1) repair_zero_errors(mv.g_errors, mv.g_masked, mv.n_lambda);
    usable_range(mv.g_lambda, mv.g_fluxes, mv.g_errors, mv.g_masked, mv.n_lambda, mv.lamb_min, mv.lamb_max);
    if (mv.lamb_min > mv.lamb_max) {
        // Nothing is refused here, but such a spectrum is dropped later for
        // want of usable points, under a name that does not say why.
        const std::vector<std::string> lines = {trim(mv.fcomment) + " WARNING! every point flagged",
                                                "... flag column: 0 marks a usable point"};
        for (const auto& l : lines) say4(l);
        log_block(mv.arq_logs, lines);
    }

    mv.n_lambda = count_positive(mv.g_lambda);
    if (mv.n_lambda < 50) {
        problem(Banner::FIT, {"Observed spectrum has less than 50 pts"}, mv.arq_logs, true);
        drop_reason("only " + std::to_string(mv.n_lambda) + " points, fewer than the 50 a fit needs");
        mv.iskeepon = 0;
        return;
    }
    if (mv.resolved <= 0.0) {
        say_blank();
        say4("[Resolution]");
        say4("... WARNING: Spectrum resolution not set");
        say4("             -r option to set resolution");
        CoverageGap gap;
        mv.resolved = resolution_from_sampling(mv.g_lambda, mv.n_lambda, &gap);
        if (gap.width > 0.0) {
            // Said on the terminal and in the spectrum's log: a user who
            // meant the gap as sampling sets -r.
            const std::vector<std::string> lines = {
                "[Resolution] gap in the coverage left out of the estimate",
                "... gap: " + trim(ff::F(gap.width, 25, 2)) + " \u00c5 after \u03bb = " + trim(ff::F(gap.from, 25, 2))};
            for (const auto& l : lines) say4(l);
            log_block(mv.arq_logs, lines);
        }
        echo_kv("Resolved", ff::tF(mv.resolved, 25, 2));
        say4("[Resolution]");
    }
    compact_observed(mv.g_lambda, mv.g_fluxes, mv.g_errors, mv.g_masked);
}

// A font file that cannot be written ends the run: said with the system's
// reason on the terminal and in the run log.
[[noreturn]] void font_not_written(const std::string& file, int err) {
    problem(Banner::FIT,
            {msg38(trim(mv.fcomment) + " font file not written "), "... file: " + file,
             "... reason: " + platform::error_text(err)},
            mv.arqglogs, true);
    end_run(kExitError);
}

// Both font files are written only when missing or different from the ones
// the program builds (a run on a full disk goes on while they are in
// place), each in one step, so no copy of the program ever reads half a
// font file and no temporary file remains.
void make_font_file() {
    const std::string arqfont1 = "grfont.txt", arqfont2 = "grfont.dat";
    if (const int err = Create_FONT(arqfont1); err != 0) font_not_written(arqfont1, err);
    const std::string packed = pack_font(font_description(), arqfont1, mv.prolixof);
    if (packed.empty()) return;  // the cell store ran full: said
    std::string present;
    if (platform::read_file(arqfont2, present) && present == packed) return;
    if (const int err = platform::write_atomic_status(arqfont2, packed); err != 0) font_not_written(arqfont2, err);
}

void read_plot_configuration() {
    SystemClock(mv.strltr_g, mv.endltr_g, mv.rteltr_g, mv.prolixof);
    if (mv.iskeepon != 1) return;
    const bool due = read_due(mv.arq_plot, mv.arq_aux4);
    if (due) {
        mv.arq_lixo = trim(mv.plot_con) + ltrim(mv.arq_plot);
        mv.lockfile = trim(mv.plot_con) + trim(mv.arq_plot) + ".lock";
        HeldLock lock = take_plot_lock(mv.lockfile);
        if (lock.held()) {
            auto read = [] {
                ReadPLOTcon(mv.arq_lixo, mv.arqglogs, mv.axesvesk, mv.m_frames, mv.mp1_mode, mv.mp2_mode,
                            mv.mp3_mode, mv.itext_on, mv.icolourz, mv.isfhvesk, mv.izoom_in, mv.red_plot,
                            mv.typesynt, mv.iskeepon, mv.verbose1);
            };
            read();
            if (mv.iskeepon != 1) {
                if (platform::exists(mv.arq_lixo)) end_run(kExitError);  // rejected: the reader said why
                problem_terminal(Banner::FIT, {"[Read_Config] arq_plot> does not exist",
                                               "[Read_Config] attempt to create config",
                                               "[Read_Config] arq_plot:" + trim(mv.arq_plot)});
                mv.iskeepon = 1;
                Create_PLOT(mv.arq_lixo);
                read();
                if (mv.iskeepon != 1) {
                    log_problem(mv.arqglogs, Banner::FIT, {"[ReadPLOTcon] arq_plot> does not exist"});
                    end_run(kExitError);
                }
            }
            make_font_file();
            release_plot_lock(lock);
        }
    }
    if (mv.iskeepon == 1 && due && mv.verbose1 == 1) {
        SystemClock(mv.strltr_g, mv.endltr_g, mv.rteltr_g, mv.prolixon);
        say4("g prime) Read config plot");
    }
}

void step_c() {
    if (mv.iskeepon != 1) return;
    SystemClock(mv.strltr_c, mv.endltr_c, mv.rteltr_c, mv.prolixof);
    read_observed_spectrum();
    if (mv.iskeepon == 1) read_plot_configuration();
    if (mv.iskeepon == 1) redshift_and_model_grid();
    release_observed();
    if (mv.iskeepon == 1 && mv.verbose1 == 1) {
        SystemClock(mv.strltr_c, mv.endltr_c, mv.rteltr_c, mv.prolixon);
        say4("c) READ observed spectrum");
    }
}

// After a step: a spectrum this copy took and the step gave up on is
// dropped (a skip that found the spectrum done elsewhere is no failure: no
// spectrum is in hand then).
void dropped_at(const char* step) {
    if (mv.iskeepon != 1) spectrum_failed(step);
}

void one_spectrum() {
    loop_head();
    step_a();
    step_b();
    dropped_at("b");
    step_c();
    dropped_at("c");
    final_masking();
    line_fit_step();
    dropped_at("d");
    mask_file_step();
    dropped_at("e");
    const bool base_new = base_library_step();
    dropped_at("f");
    clustering_step(base_new);
    dropped_at("h");
    reddening_law();
    dropped_at("i");
    nebular_step(base_new);
    dropped_at("j");
    power_law_step(base_new);
    dropped_at("l");
    // A library whose columns were not all added is not kept: the next
    // spectrum reads it afresh.
    if (base_new && mv.iskeepon != 1) mv.baseread = 0;
    step_m();
    dropped_at("m");
    if (mv.iskeepon == 1) spectrum_done();
}

}  // namespace

void loop_over_spectra() {
    mv.resolved_cfg = mv.resolved;
    for (mv.i_models = 1; mv.i_models <= mv.n_models; ++mv.i_models) one_spectrum();
}

}  // namespace vesk
