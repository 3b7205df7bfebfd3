#include "cli/command_line.h"

#include <cmath>
#include <iostream>
#include <type_traits>

#include "cli/help_texts.h"
#include "cli/list_file.h"
#include "common/fortran_format.h"
#include "common/free_read.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/run_end.h"
#include "common/run_state.h"
#include "common/text.h"
#include "numeric/text_files.h"

namespace vesk {

namespace {

constexpr std::size_t kTextWidth = 300;

// Every existence test of the command line: the result is kept in `filexist`.
bool exists_here(const std::string& path) {
    mv.filexist = Ver_Dir_Arc(path, 0);
    return mv.filexist;
}

bool is_plain_file(const std::string& path) { return platform::exists(path) && !platform::is_directory(path); }

// An argument as the table holds it: cut to 300 characters.
std::string cut300(const std::string& s) {
    if (char_count(s) <= kTextWidth) return rtrim(s);
    std::size_t n = 0, i = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (n == kTextWidth) break;
            ++n;
        }
    }
    return rtrim(s.substr(0, i));
}

// The j-th value after argument k, left-adjusted ("NONE" beyond the last).
std::string value_after(int k, int j) {
    int slot = k + j;
    if (slot > kMaxArgs) return "NONE";
    return ltrim(mv.getparam(slot));
}

std::string join(std::initializer_list<std::string> parts) {
    std::string r;
    for (const auto& p : parts) {
        if (!r.empty()) r += ' ';
        r += trim(p);
    }
    return r;
}

// Arguments longer than a value of the table (300 characters) are cut;
// slot k is true when argument k was.
std::vector<bool>& cut_slots() {
    static std::vector<bool> v;
    return v;
}
bool slot_was_cut(int slot) {
    return slot >= 1 && slot <= static_cast<int>(cut_slots().size()) && cut_slots()[static_cast<std::size_t>(slot - 1)];
}

// What is wrong with the values of a file or directory option that the
// option's own text does not say: a value cut at 300 characters names
// another file, and the later steps cut every name at its first blank, so a
// path with a blank would put logs and placeholders beside another file.
const char* const kTooLong = "a path may hold at most 300 characters";
const char* const kBlank = "a path must not hold a blank: names are cut at their first blank";
bool has_blank(const std::string& s) { return s.find(' ') != std::string::npos; }

// A rejected option: its word and echo text to the help texts, the blank
// line where the table asks for it, and the end of the run. `why`, when
// given, says what is wrong with a value that looks right.
[[noreturn]] void reject(const std::string& word, const std::string& echo, bool blank_first,
                         const std::string& why = {}) {
    mv.arq_aux1 = word;
    mv.arq_lixo = echo;
    if (blank_first) say_blank();
    call4help(why);
    // A word without an error text (-mode) leaves the "Command line: " line
    // open: end it, so the run does not stop in the middle of a line.
    if (!blank_first && option_error_lines(word).empty()) say_blank();
    std::cout.flush();
    end_run(kExitError);
}

// -d, -r, -u, -g: one real value.
void real_option(const std::string& word, int k, double& target, bool& read) {
    const std::string v1 = value_after(k, 1);
    double v = target;
    ReadStatus st = read_listed_real(v1, v);
    if (st == ReadStatus::Failed) reject(word, join({word, v1}), true);
    read = st == ReadStatus::Read;
    if (read) target = v;
}

// -s and -z: three real values, all readable.
bool three_reals(int k, double& a, double& b, double& c) {
    double* t[3] = {&a, &b, &c};
    for (int j = 0; j < 3; ++j)
        if (read_listed_real(value_after(k, j + 1), *t[j]) == ReadStatus::Failed) return false;
    return true;
}

void option_s(int k) {
    const std::string v1 = value_after(k, 1), v2 = value_after(k, 2), v3 = value_after(k, 3);
    bool ok = three_reals(k, mv.olsynini, mv.olsynfin, mv.olsyndel);
    for (const auto* v : {&v1, &v2, &v3})
        if (trim(*v).find('d') != std::string::npos) ok = false;
    if (ok) {
        const double s = mv.olsynini, e = mv.olsynfin, d = mv.olsyndel;
        ok = s >= 0.0 && e >= 0.0 && s <= e && d >= 0.0 && d <= s && d <= e - s;
    }
    if (!ok) reject("-s", join({"-s", v1, v2, v3}), true);
}

void option_z(int k) {
    const std::string v1 = value_after(k, 1), v2 = value_after(k, 2), v3 = value_after(k, 3);
    bool ok = three_reals(k, mv.vel_zmin, mv.vel_zmax, mv.delta__v);
    // The redshift search steps through the range by delta__v: a step of
    // zero or less would never reach the end.
    ok = ok && mv.vel_zmin < mv.vel_zmax && mv.delta__v < mv.vel_zmax && mv.delta__v > 0.0;
    if (!ok) reject("-z", join({"-z", v1, v2, v3}), false);
}

void option_delay(int k) {
    mv.delay_on = 1;
    const std::string v1 = value_after(k, 1), v2 = value_after(k, 2), v3 = value_after(k, 3);
    int* t[3] = {&mv.day, &mv.hour, &mv.minute};
    bool ok = true;
    for (int j = 0; j < 3; ++j)
        if (read_listed_int(value_after(k, j + 1), *t[j]) == ReadStatus::Failed) ok = false;
    ok = ok && mv.day >= 0 && mv.hour >= 0 && mv.minute >= 0;
    if (!ok) reject("-delay", join({"-delay", v1, v2, v3}), false);
}

// The path checks of every file and directory option (values k + 1 and
// k + 2): rejected, saying why, when a value was cut at 300 characters or
// when the file and directory (or, for a rejected form, the values) hold a
// blank.
void check_path(const std::string& word, const std::string& echo, bool blank_first, int k, const FormResult& f) {
    if (slot_was_cut(k + 1) || (!f.ok && slot_was_cut(k + 2))) reject(word, echo, blank_first, kTooLong);
    const bool blank = f.ok ? has_blank(f.dir + f.file)
                            : has_blank(trim(value_after(k, 1))) || has_blank(trim(value_after(k, 2)));
    if (blank) reject(word, echo, blank_first, kBlank);
    if (!f.ok) reject(word, echo, blank_first);
}

// The file options (-b, -c, -i, -l, -mdir, -pdir): a file and its
// directory by the input form, or the option's rejection (echo: the first value).
void file_option(const std::string& word, bool blank_first, int k, const std::string& v1, const std::string& v2,
                 std::string& file, std::string& dir) {
    FormResult f = input_form(v1, v2);
    check_path(word, trim(v1), blank_first, k, f);
    file = f.file;
    dir = f.dir;
}

// The output options (-o, -p): a name and its directory by the output form;
// the name is also the suffix of the products.
void output_option(const std::string& word, int k, const std::string& v1, const std::string& v2, std::string& name,
                   std::string& dir, std::string& suffix) {
    FormResult f = output_form(v1, v2);
    check_path(word, trim(v1), true, k, f);
    name = f.file;
    dir = f.dir;
    suffix = ltrim(f.file);
}

void option_scan() {
    const int last = std::min(mv.contagem, kMaxArgs);
    for (int k = 1; k <= last; ++k) {
        const std::string a = trim(mv.getparam(k));
        const std::string v1 = value_after(k, 1), v2 = value_after(k, 2);
        bool read = false;
        if (a == "-b") {
            file_option("-b", true, k, v1, v2, mv.basefile, mv.base_dir);
        } else if (a == "-c") {
            file_option("-c", false, k, v1, v2, mv.arq_conf, mv.conf_dir);
        } else if (a == "-d") {
            real_option("-d", k, mv.l_dismpc, read);
            if (mv.l_dismpc < 0.0) mv.l_dismpc = -999.0;
        } else if (a == "-e") {
            const std::string w = trim(v1);
            if (w == "CALR") {
                mv.ralawopt = w;
                mv.r_lawopt = "CAL";
            } else if (w == "CCMR") {
                mv.ralawopt = w;
                mv.r_lawopt = "CCJ";
            } else {
                reject("-e", join({"-e", v1}), true);
            }
        } else if (a == "-g") {
            real_option("-g", k, mv.lixoreal, read);
            if (read) {
                const double t = std::trunc(mv.lixoreal);
                mv.condicao = (t == 0.0 || t == 1.0) ? static_cast<int>(t) : 1;
            }
        } else if (a == "-i") {
            file_option("-i", true, k, v1, v2, mv.arq_gals, mv.gals_dir);
        } else if (a == "-l") {
            file_option("-l", true, k, v1, v2, mv.lst_gals, mv.gals_dir);
            mv.arq_lixo = trim(mv.gals_dir) + trim(mv.lst_gals);
            open_list_file(mv.arq_lixo);
        } else if (a == "-o") {
            output_option("-o", k, v1, v2, mv.arq_outs, mv.outs_dir, mv.arq_suff);
        } else if (a == "-oooo") {
            FormResult f = paired_output_form(v1, v2);
            std::string echo = join({"-o", v1, v2});
            if (!f.ok && f.file_given) echo += " ----- can not be used with a file";
            check_path("-o", echo, false, k, f);
            mv.arq_outs = f.file;
            mv.outs_dir = f.dir;
            mv.arq_suff = ltrim(f.file);
        } else if (a == "-p") {
            output_option("-p", k, v1, v2, mv.arq_peps, mv.plot_dir, mv.arqpsuff);
        } else if (a == "-r") {
            real_option("-r", k, mv.resolved, read);
            if (mv.resolved < 0.0) mv.resolved = -999.0;
        } else if (a == "-s") {
            option_s(k);
        } else if (a == "-t") {
            FormResult f = paired_form(v1, v2);
            check_path("-t", join({"-t", v1, v2}), false, k, f);
            mv.arqtable = f.file;
            mv.tabledir = f.dir;
            mv.arqtsuff = ltrim(f.file);
        } else if (a == "-u") {
            // Fluxes are multiplied by the unit and its logarithm goes into
            // the headers: only a positive unit makes sense.
            double u = mv.fluxunit;
            ReadStatus st = read_listed_real(v1, u);
            if (st == ReadStatus::Failed || (st == ReadStatus::Read && !(u > 0.0))) reject("-u", join({"-u", v1}), true);
            mv.fluxunit = u;
        } else if (a == "-v") {
            if (!trim(v1).empty() && !read_i15(v1, mv.fverbose)) reject("-v", join({"-v", v1}), true);
        } else if (a == "-z") {
            option_z(k);
        } else if (a == "-cosmo") {
            if (read_listed_int(v1, mv.cosmo_on) == ReadStatus::Failed) reject("-cosmo", join({"-cosmo", v1}), false);
            if (mv.cosmo_on < 0 || mv.cosmo_on > 3) mv.cosmo_on = 0;
        } else if (a == "-delay") {
            option_delay(k);
        } else if (a == "-mdir") {
            file_option("-mdir", false, k, v1, v2, mv.arq_mask, mv.mask_dir);
        } else if (a == "-mode") {
            if (!trim(v1).empty() && !read_i15(v1, mv.run_mode)) reject("-mode", "", false);
        } else if (a == "-pdir") {
            file_option("-pdir", false, k, v1, v2, mv.arq_plot, mv.plot_con);
        }
    }
}

void presence_check() {
    mv.b_active = mv.i_active = mv.l_active = 0;
    const int last = std::min(mv.contagem, kMaxArgs);
    for (int k = 1; k <= last; ++k) {
        const std::string a = trim(mv.getparam(k));
        if (a == "-b") mv.b_active = 1;
        if (a == "-i") mv.i_active = 1;
        if (a == "-l") mv.l_active = 1;
    }
    if (mv.i_active + mv.b_active + mv.l_active == 2) return;
    if (mv.i_active == 1 && mv.l_active == 1) {
        mv.arq_aux1 = "-il";
        call4help();
    }
    if (mv.i_active == 0 && mv.l_active == 0) {
        mv.arq_aux1 = "-il";
        call4help();
    }
    if (mv.b_active == 0) {
        mv.arq_aux1 = "-b";
        call4help();
    }
    std::cout.flush();
    end_run(kExitError);
}

void completion_check() {
    if (is_none(mv.gals_dir)) {
        mv.arq_lixo = "NONE";
        mv.arq_aux1 = "-i";
        call4help();
        if (is_none(mv.base_dir)) {
            mv.arq_aux1 = "-b";
            call4help();
        }
        std::cout.flush();
        end_run(kExitError);
    }
    if (is_none(mv.base_dir)) {
        mv.arq_lixo = "NONE";
        mv.arq_aux1 = "-b";
        call4help();
        std::cout.flush();
        end_run(kExitError);
    }
}

void complete_names() {
    if (is_none(mv.mask_dir)) mv.mask_dir = with_slash(mv.gals_dir);
    if (is_none(mv.outs_dir)) mv.outs_dir = with_slash(mv.gals_dir);
    if (is_none(mv.conf_dir)) mv.conf_dir = "./";
    if (is_none(mv.arq_conf)) mv.arq_conf = "VESK.config";
    if (is_none(mv.plot_con)) mv.plot_con = "./";
    if (is_none(mv.arq_plot)) mv.arq_plot = "PLOT.config";
    if (is_none(mv.plot_dir)) mv.plot_dir = with_slash(mv.outs_dir);
    if (is_none(mv.tabledir)) mv.tabledir = with_slash(mv.outs_dir);
    if (mv.isliston == 0 && (is_none(mv.arq_outs) || trim(mv.arq_outs).empty()))
        mv.arq_outs = trim(mv.arq_gals) + ".VESK";
}

void closing_output() {
    say_blank();
    const bool echo = mv.fverbose > 7;
    if (echo) {
        say_blank();
        say4("[shellscript]");
        if (mv.isliston == 1) {
            echo_kv("N_models", ff::tI(mv.n_models, 15));
            echo_kv("lst_gals", trim(mv.lst_gals));
            echo_kv("IsDistOn", ff::tI(mv.isdiston, 15));
        } else {
            echo_kv("arq_gals", trim(mv.arq_gals));
            echo_kv("arq_outs", trim(mv.arq_outs));
        }
        echo_kv("gals_dir", trim(mv.gals_dir));
        echo_kv("outs_dir", trim(mv.outs_dir));
        echo_kv("base_dir", trim(mv.base_dir));
        echo_kv("mask_dir", trim(mv.mask_dir));
        echo_kv("plot_dir", trim(mv.plot_dir));
        echo_kv("seed_org", ff::tI(mv.seed_org, 10));
        echo_kv("llow_S_N", ff::tF(mv.llow_s_n, 15, 5));
        echo_kv("lupp_S_N", ff::tF(mv.lupp_s_n, 15, 5));
        echo_kv("Olsynini", ff::tF(mv.olsynini, 15, 5));
        echo_kv("Olsynfin", ff::tF(mv.olsynfin, 15, 5));
        echo_kv("Olsyndel", ff::tF(mv.olsyndel, 15, 5));
        echo_kv("FluxUnit", ff::tE(mv.fluxunit, 15, 5));
        echo_kv("Inputype", ff::tI(mv.inputype, 15));
        echo_kv("LinLogOn", ff::tI(mv.linlogon, 15));
        echo_kv("RsORFWHM", ff::tI(mv.rsorfwhm, 15));
    }
    mv.isgridon = 0;
    if (echo) say4("[shellscript]");
}

}  // namespace

// ---- Value readers -------------------------------------------------------------

namespace {
// The first list-directed item of a text; the target changes only on a good read.
template <class T>
ReadStatus read_first_item(const std::string& text, T& v) {
    std::vector<std::string> it = lr::items(text);
    if (it.empty()) return ReadStatus::Empty;
    T x{};
    bool ok;
    if constexpr (std::is_same_v<T, int>) ok = lr::to_int(it.front(), x);
    else ok = lr::to_real(it.front(), x);
    if (!ok) return ReadStatus::Failed;
    v = x;
    return ReadStatus::Read;
}
}  // namespace

ReadStatus read_listed_real(const std::string& text, double& v) { return read_first_item(text, v); }

ReadStatus read_listed_int(const std::string& text, int& v) { return read_first_item(text, v); }

bool read_i15(const std::string& text, int& v) {
    std::string field;
    for (std::size_t i = 0; i < text.size() && i < 15; ++i)
        if (text[i] != ' ' && text[i] != '\t') field += text[i];
    if (field.empty()) {
        v = 0;
        return true;
    }
    return lr::to_int(field, v);
}

// ---- Path forms -------------------------------------------------------------------

std::string with_slash(const std::string& dir) {
    std::string d = first_word(dir);
    if (d.empty() || d.back() != '/') d += '/';
    return d;
}

PathSplit split_path(const std::string& path) {
    const std::string p = trim(path);
    std::size_t k = p.find_last_of('/');
    if (k == std::string::npos || k == 0) return {p, "./"};
    return {p.substr(k + 1), p.substr(0, k + 1)};
}

bool is_option_word(const std::string& value) {
    const std::string w = first_word(value);
    // A value of one character has no character before it to test.
    return w.size() >= 2 && w[w.size() - 2] == '-';
}

namespace {
// Steps 1 and 2 of the input and output forms: file (or name) and
// directory in either order.
bool either_order(const std::string& v1, const std::string& v2, FormResult& r) {
    std::string dir = with_slash(v2);
    if (exists_here(dir + trim(v1))) {
        r = {true, trim(v1), dir, false};
        return true;
    }
    dir = with_slash(v1);
    if (exists_here(dir + trim(v2))) {
        r = {true, trim(v2), dir, false};
        return true;
    }
    return false;
}

// Step 3 of the paired forms: the name alone, split at its last "/".
FormResult name_alone(const std::string& v1) {
    PathSplit s = split_path(v1);
    FormResult r;
    r.ok = exists_here(s.dir);
    r.file = s.file;
    r.dir = s.dir;
    return r;
}

// Step 4 of the paired forms: the value that names a directory is the directory.
FormResult name_and_directory(const std::string& v1, const std::string& v2) {
    const bool d1 = platform::is_directory(first_word(v1)), d2 = platform::is_directory(first_word(v2));
    mv.filexist = d1 || d2;
    FormResult r;
    if (d1 == d2) return r;
    r.ok = true;
    r.file = trim(d1 ? v2 : v1);
    r.dir = with_slash(d1 ? v1 : v2);
    return r;
}
}  // namespace

FormResult input_form(const std::string& v1, const std::string& v2) {
    FormResult r;
    if (either_order(v1, v2, r)) return r;
    PathSplit s = split_path(v1);
    r.file = s.file;
    r.dir = s.dir;
    r.ok = exists_here(trim(v1));
    return r;
}

FormResult output_form(const std::string& v1, const std::string& v2) {
    FormResult r;
    if (either_order(v1, v2, r)) return r;
    PathSplit s = split_path(v1);
    r.file = s.file;
    r.dir = s.dir;
    r.ok = exists_here(s.dir);
    return r;
}

FormResult paired_form(const std::string& v1, const std::string& v2) {
    if (is_none(v1) && is_none(v2)) return {};
    if (is_option_word(v1)) return {};
    if (is_option_word(v2) || is_none(v2)) return name_alone(v1);
    return name_and_directory(v1, v2);
}

FormResult paired_output_form(const std::string& v1, const std::string& v2) {
    if (is_none(v1) && is_none(v2)) return {};
    if (is_option_word(v1)) return {};
    if (is_option_word(v2) || is_none(v2)) {
        const std::string p = first_word(v1);
        if (is_plain_file(p)) {
            FormResult r;
            r.file_given = true;
            return r;
        }
        if (platform::is_directory(p)) return {true, "", with_slash(p), false};
        return name_alone(v1);
    }
    return name_and_directory(v1, v2);
}

// ---- The reader -------------------------------------------------------------------

// The run state holds its defaults from the start (its member initialisers):
// the reader only records what the arguments change.
void shellscript(const std::vector<std::string>& args) {
    name_run_log();

    // The line stays open: what is printed next completes it.
    say_blank();
    say_raw("    Command line: ");

    mv.contagem = static_cast<int>(args.size());
    const Span1<const std::string> arg(args);
    cut_slots().assign(static_cast<std::size_t>(kMaxArgs), false);
    for (int k = 1; k <= std::min(mv.contagem, kMaxArgs); ++k) {
        mv.getparam(k) = cut300(arg(k));
        cut_slots()[static_cast<std::size_t>(k - 1)] = char_count(rtrim(arg(k))) > kTextWidth;
    }

    if (mv.contagem == 0) {
        mv.command_line = 0;
        say(ff::tI(mv.command_line, 15));
        mv.arq_aux1 = "error";
        call4help();
        std::cout.flush();
        end_run(kExitError);
    }
    if (mv.contagem == 1) {
        mv.command_line = 0;
        say(trim(mv.getparam(1)));
        mv.arq_aux1 = ltrim(mv.getparam(1));
        const bool informational = call4help();
        std::cout.flush();
        end_run(informational ? kExitOk : kExitError);
    }

    presence_check();
    option_scan();
    completion_check();
    complete_names();
    closing_output();
}

}  // namespace vesk
