/*
 * Reads the settings of a run, one value per line in a fixed order, from a grid file or from
 * standard input, and checks them before they are used. Both sources are wrapped in one
 * line-fetching callable, so the readers below do not know where a line comes from. Values go
 * straight into the caller's variables, so a refused input can leave some of them already changed.
 * Refusal is reported by setting iskeepon to 0 and returning; the run is not ended here.
 */
#include "cli/grid_file.h"

#include <functional>
#include <iostream>
#include <optional>
#include <type_traits>

#include "common/fortran_format.h"
#include "common/free_read.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/text.h"
#include "numeric/text_files.h"

namespace vesk {

namespace {

using NextLine = std::function<bool(std::string&)>;

// End is not a failure: the callers test for Error alone, so when the input stops early the
// remaining variables keep the values they came in with.
enum class Got { Value, End, Error };

// A numeric line, read list-directed: lines without any item are passed
// over, the first item counts.
template <class T>
Got read_number(const NextLine& next, T& v) {
    std::string line;
    while (next(line)) {
        std::vector<std::string> it = lr::items(line);
        // Blank lines are skipped here but not in read_text, so an extra blank line is harmless
        // before a number, while before a directory it is taken as that directory and shifts what
        // follows.
        if (it.empty()) continue;
        bool ok;
        if constexpr (std::is_same_v<T, int>) ok = lr::to_int(it.front(), v);
        else ok = lr::to_real(it.front(), v);
        return ok ? Got::Value : Got::Error;
    }
    return Got::End;
}

// A directory line, read whole.
Got read_text(const NextLine& next, std::string& v) {
    std::string line;
    if (!next(line)) return Got::End;
    v = line;
    return Got::Value;
}

// Returns to its caller, unlike the function of the same name in the command-line reader, so each
// call must be followed by a return. The abort line goes to the terminal and not to the log.
void reject(const std::string& message, const std::string& arqglogs, int& iskeepon) {
    problem_terminal(Banner::FIT, {message, "[Read_GRIarc] RUN ABORTED ==>>>>>>>>>>"});
    log_problem(arqglogs, Banner::FIT, {message});
    iskeepon = 0;
}

}  // namespace

// iskeepon is set to 0 on refusal and is not touched on success, so the caller must give it its
// starting value. n_models is an input as well: it stands when the count is not read.
void Read_GRIarc(const std::string& arq_grid, std::string& main_dir, std::string& base_dir, std::string& gals_dir,
                 std::string& mask_dir, std::string& outs_dir, std::string& plot_dir, int& seed_org, double& llow_s_n,
                 double& lupp_s_n, double& olsynini, double& olsynfin, double& olsyndel, double& scalechi,
                 int& n_models, double& fluxunit, int& linlogon, int& rsorfwhm, const std::string& arqglogs,
                 int& isseedon, int isgridon, int& inputype, int& iskeepon, int verbose) {
    if (verbose == 1) {
        say_blank();
        say4("[Read_GRIarc]");
    }
    std::optional<lr::LineSource> file;
    NextLine next;
    if (isgridon == 1) {
        const std::string name = first_word(arq_grid);
        // The existence test also accepts directories, as its use on the directory settings
        // further down shows, hence the separate directory test. The last operand opens the source
        // and fills file, which next then reads through a reference, so file must outlive next.
        if (!Ver_Dir_Arc(name, 0) || platform::is_directory(name) || !(file = lr::LineSource::open(name))) {
            reject("[Read_GRIarc] arq_grid> does not exist", arqglogs, iskeepon);
            return;
        }
        next = [&file](std::string& l) { return file->next_line(l); };
        if (verbose == 1) say4("... Reading " + std::string(" ") + trim(arq_grid));  // the label, then one blank
        // Read into a copy, so a bad count leaves n_models as it was; an empty file yields End and
        // the caller's count is kept.
        int n = n_models;
        Got g = read_number(next, n);
        if (g == Got::Error) {
            problem_terminal(Banner::FIT, {"[Read_GRIarc] grid-file contains ERROR"});
            iskeepon = 0;
            return;
        }
        n_models = n;
    } else {
        // No count is read from standard input: its first line is already main_dir.
        next = [](std::string& l) { return static_cast<bool>(std::getline(std::cin, l)); };
        say4("... Reading grid file furnished by usr");
    }
    if (n_models < 1) {
        reject("[Read_GRIarc] N_models is negative @@@", arqglogs, iskeepon);
        return;
    }

    // Lines 2 to 18, in the order of the file.
    bool error = false;
    // Once error is set, both lambdas stop consuming lines, so the calls below can run on without
    // a check after each one.
    auto text = [&](std::string& v) {
        if (!error) read_text(next, v);
    };
    auto number = [&](auto& v) {
        if (!error && read_number(next, v) == Got::Error) error = true;
    };
    text(main_dir);
    text(base_dir);
    text(gals_dir);
    // The order of these calls is the file's layout: outs_dir comes before mask_dir, the reverse
    // of the parameter list.
    text(outs_dir);
    text(mask_dir);
    text(plot_dir);
    int seed = seed_org;
    number(seed);
    if (!error) seed_org = seed;
    number(llow_s_n);
    number(lupp_s_n);
    number(olsynini);
    number(olsynfin);
    number(olsyndel);
    number(scalechi);
    number(fluxunit);
    number(inputype);
    number(linlogon);
    number(rsorfwhm);
    if (error) {
        problem_terminal(Banner::FIT, {"[Read_GRIarc] grid-file contains ERROR"});
        iskeepon = 0;
        return;
    }

    const char* bad = nullptr;
    // The first failing test picks the message. Equal bounds pass, so 10 and 10 is accepted and 20
    // and 10 is refused. Zero is refused for Olsynini and Olsyndel, though the -s option accepts
    // it.
    if (llow_s_n <= 0.0 || lupp_s_n <= 0.0 || llow_s_n > lupp_s_n) bad = "[Read_GRIarc] llow_S_N  OR lupp_S_N @@";
    else if (olsynini <= 0.0 || olsynfin <= 0.0 || olsynini > olsynfin) bad = "[Read_GRIarc] Olsynini OR Olsynfin @@@";
    else if (olsyndel <= 0.0) bad = "[Read_GRIarc] Olsyndel is negative @@@";
    else if (scalechi <= 0.0) bad = "[Read_GRIarc] scalechi is negative @@@";
    else if (fluxunit <= 0.0) bad = "[Read_GRIarc] FluxUnit is negative @@@";
    else if (inputype != 1 && inputype != 2) bad = "[Read_GRIarc] Inputype is not 1 or 2 @";
    else if (linlogon != 1 && linlogon != 2) bad = "[Read_GRIarc] LinLogOn is not 1 or 2 @";
    else if (rsorfwhm != 1 && rsorfwhm != 2) bad = "[Read_GRIarc] RsORFWHM is not 1 or 2 @";
    if (bad) {
        reject(bad, arqglogs, iskeepon);
        return;
    }

    // Each directory is its line's first word.
    for (std::string* d : {&main_dir, &base_dir, &gals_dir, &mask_dir, &outs_dir, &plot_dir}) *d = first_word(*d);
    const std::pair<std::string*, const char*> dirs[] = {
        {&main_dir, "[Read_GRIarc] main_dir> does not exist"}, {&base_dir, "[Read_GRIarc] base_dir> does not exist"},
        {&gals_dir, "[Read_GRIarc] gals_dir> does not exist"}, {&mask_dir, "[Read_GRIarc] mask_dir> does not exist"},
        {&outs_dir, "[Read_GRIarc] outs_dir> does not exist"}, {&plot_dir, "[Read_GRIarc] plot_dir> does not exist"},
    };
    // Stops at the first directory that is not found, so one message is given even if several are
    // missing.
    for (const auto& [dir, message] : dirs)
        if (!Ver_Dir_Arc(*dir, 0)) {
            reject(message, arqglogs, iskeepon);
            return;
        }

    isseedon = 1;
    // A seed of 0 switches isseedon off and is replaced by a fixed number, which the echo below
    // then shows; a seed of 42 stays 42 with isseedon at 1.
    if (seed_org == 0) {
        isseedon = 0;
        seed_org = -987654321;
    }

    if (verbose == 1) {
        echo_kv("N_models", ff::tI(n_models, 10));
        echo_kv("main_dir", trim(main_dir));
        echo_kv("base_dir", trim(base_dir));
        echo_kv("gals_dir", trim(gals_dir));
        echo_kv("outs_dir", trim(outs_dir));
        echo_kv("mask_dir", trim(mask_dir));
        echo_kv("plot_dir", trim(plot_dir));
        echo_kv("seed_org", ff::tI(seed_org, 10));
        echo_kv("llow_S_N", ff::tF(llow_s_n, 15, 5));
        echo_kv("lupp_S_N", ff::tF(lupp_s_n, 15, 5));
        echo_kv("Olsynini", ff::tF(olsynini, 15, 5));
        echo_kv("Olsynfin", ff::tF(olsynfin, 15, 5));
        echo_kv("Olsyndel", ff::tF(olsyndel, 15, 5));
        echo_kv("scalechi", ff::tF(scalechi, 15, 5));
        echo_kv("FluxUnit", ff::tE(fluxunit, 15, 5));
        echo_kv("LinLogOn", ff::tI(linlogon, 15));
        echo_kv("RsORFWHM", ff::tI(rsorfwhm, 15));
        say4("[Read_GRIarc]");
    }
}

}  // namespace vesk
