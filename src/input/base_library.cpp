#include "input/base_library.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "common/fortran_format.h"
#include "common/free_read.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/constants.h"
#include "common/limits.h"
#include "common/text.h"
#include "input/config_common.h"
#include "numeric/clearing.h"
#include "numeric/integration.h"
#include "numeric/text_files.h"

namespace vesk {

namespace {

// The photon numbers are pixel sums (IntegralALL's rule S).
constexpr int kPhotonRule = 3;

std::string cut300(std::string s) {
    if (s.size() > 300) s.resize(300);
    return s;
}

std::string question_line(int n) { return "    " + std::string(static_cast<std::size_t>(n), '?'); }

// A block whose lines carry their own indentation, on the terminal and in
// the run log, closed in the log by the date line.
void problem_raw(const std::vector<std::string>& lines, const std::string& arqglogs) {
    for (const auto& l : lines) say(l);
    log_lines(arqglogs, lines);
}

std::string element_line(int j, const std::string& file, double age, double met, const std::string& code,
                         double mst, double exav, double alpha) {
    return "    " + pad_right(std::to_string(j), 6) + trim(file) + ff::E(age, 15, 5) + ff::E(met, 15, 5) + "     " +
           trim(code) + ff::E(mst, 15, 5) + ff::E(exav, 15, 5) + ff::E(alpha, 15, 5);
}

}  // namespace

void ReadTextBAS(const std::string& path, const std::string& arqglogs, int N_lambda, int& NOl_base, int& ilowbase,
                 int& iuppbase, double lower, double upper, Vec1<double>& wavelengths, Vec1<double>& fluxes,
                 int& iskeepon) {
    const std::string name = trim(path);
    const std::string file_line = "[ReadTextBAS] arq_file> " + name;
    std::string text;
    if (name.empty() || !platform::read_file(name, text)) {
        // Only a name that is not there "does not exist"; a file that is
        // there and cannot be read is reported as such.
        problem(Banner::FIT,
                name.empty() || !platform::exists(name)
                    ? std::vector<std::string>{"[ReadTextBAS] arq_file> does not exist", file_line}
                    : cfgreport::unreadable_lines("[ReadTextBAS]", "arq_file", name),
                arqglogs);
        iskeepon = 0;
        return;
    }

    lr::LineSource data(std::move(text));
    std::string_view line;
    // The leading comment block: lines whose very first character is "#".
    bool more = data.next_line(line);
    while (more && line.starts_with('#')) more = data.next_line(line);
    ilowbase = 0;
    iuppbase = 0;
    std::vector<double> lam, flx;
    lam.reserve(4096);
    flx.reserve(4096);
    // Every line is read on its own: a line without two numbers is a read
    // problem, never completed from the next line. Blank lines are passed
    // over. Lines of plain items (the library's own) are read in place.
    std::string_view first[2];
    std::vector<std::string> it;
    for (; more; more = data.next_line(line)) {
        std::size_t count = 0;
        double w = 0.0, f = 0.0;
        bool ok = false;
        if (lr::plain_items(line, first, count)) {
            if (count == 0) continue;
            ok = count == 2 && lr::to_real(first[0], w) && lr::to_real(first[1], f);
        } else {
            it = lr::items(line);
            if (it.empty()) continue;
            ok = it.size() >= 2 && lr::to_real(it[0], w) && lr::to_real(it[1], f);
        }
        if (static_cast<int>(lam.size()) >= N_lambda) {
            if (ok)
                problem(Banner::FIT, {"[ReadTextBAS] NOl_base > N_lambda @@@@", file_line}, arqglogs);
            break;
        }
        if (!ok) {
            problem(Banner::FIT,
                    {"[ReadTextBAS] arq_file> read problem @", file_line,
                     "[ReadTextBAS] Line_num: " + std::to_string(data.line_number())},
                    arqglogs);
            wavelengths = Vec1<double>(lam);
            fluxes = Vec1<double>(flx);
            NOl_base = static_cast<int>(lam.size());
            iskeepon = 0;
            return;
        }
        lam.push_back(w);
        flx.push_back(f);
        const int i = static_cast<int>(lam.size());
        if (w <= lower) ilowbase = i;
        if (i >= 2 && Span1<const double>(lam)(i - 1) <= upper && upper < w) iuppbase = i;
    }
    NOl_base = static_cast<int>(lam.size());
    wavelengths = Vec1<double>(std::move(lam));
    fluxes = Vec1<double>(std::move(flx));
    if (ilowbase == 0 || iuppbase == 0) {
        // The range to be covered and the file's own, so that a library that
        // starts too late, ends too early or runs backwards says so.
        std::vector<std::string> lines = {"[ReadTextBAS] Ilowbase--Iuppbase === 0", file_line,
                                          "[ReadTextBAS] Olsyn: " + ff::E(lower, 15, 3) + "---" + ff::E(upper, 15, 3)};
        if (NOl_base > 0)
            lines.push_back("[ReadTextBAS] λ_arq: " + ff::E(wavelengths(1), 15, 3) + "---" +
                            ff::E(wavelengths(NOl_base), 15, 3));
        problem(Banner::FIT, lines, arqglogs);
        iskeepon = 0;
    }
}

void Read_BASpec(StateBase& base, double lower, double upper, std::string& arq_base, const std::string& base_dir,
                 const std::string& arqglogs, int& photon_switch, int& iskeepon, int verbose) {
    if (iskeepon == 0) {
        arq_base = "NONE";
        return;
    }
    if (verbose == 1) {
        say_blank();
        echo_tag("[Read_BASpec]");
        echo_kv("arq_base", trim(arq_base));
        echo_kv("base_dir", trim(base_dir));
        echo_kv("Olsynini", ff::tF(lower, 25, 5));
        echo_kv("Olsynfin", ff::tF(upper, 25, 5));
    } else if (verbose == 0) {
        say_blank();
        echo_tag("[Read_BASpec]");
    }

    const std::string list_path = trim(arq_base);
    // Gives up on the library: the block in the run log and, for the line
    // the loop gives the spectrum it drops, the reason in words (by default
    // the block's first line without its tag).
    auto fail = [&](const std::vector<std::string>& lines, std::string why = {}) {
        if (!lines.empty()) problem(Banner::FIT, lines, arqglogs);
        if (why.empty() && !lines.empty()) {
            why = lines[0].substr(lines[0].find(']') + 1);
            while (!why.empty() && (why.back() == '@' || why.back() == ' ')) why.pop_back();
            why = "the base list " + list_path + " was refused:" + why + " (see the run log)";
        }
        if (!why.empty()) drop_reason(why);
        arq_base = "NONE";
        iskeepon = 0;
    };
    const std::string corrupt = "[Read_BASpec] Base File contains ERROR";

    if (!Ver_Dir_Arc(list_path, verbose == 1 ? 1 : 0))
        return fail({"[Read_BASpec] arq_base> does not exist"}, "the base list " + list_path + " does not exist");

    std::string text;
    if (!platform::read_file(list_path, text)) return fail({corrupt});
    lr::LineSource list(text);
    std::vector<std::string> it;
    int nbase = 0;
    // An empty list, or one whose first value is not an integer, is refused:
    // a library of unknown size is no library.
    if (!list.next_items(it) || !lr::to_int(it[0], nbase))
        return fail({corrupt, "[Read_BASpec] Line_num: " + std::to_string(std::max(list.line_number(), 1))});
    base.num_base = nbase;
    // A library of no spectrum, or a model range upside down (whose lower
    // index would come out above the upper one), leaves nothing to fit
    // with: refused instead of "read".
    if (nbase < 1)
        return fail({"[Read_BASpec] Num_base < 1 @@@@@@@@@@@", "[Read_BASpec] Num_base: " + std::to_string(nbase),
                     "[Read_BASpec] arq_base> " + list_path});
    if (!(lower < upper))
        return fail({"[Read_BASpec] Olsynini >= Olsynfin @@@",
                     "[Read_BASpec] " + ff::E(lower, 15, 3) + "---" + ff::E(upper, 15, 3)});
    if (nbase > kMaxBase)
        return fail({"[Read_BASpec] Whoops-a-daisy--Num_base", "[Read_BASpec] Num_base: " + std::to_string(nbase),
                     "[Read_BASpec] Nbasemax: " + std::to_string(kMaxBase)});

    if (verbose == 1) echo_kv("Set_base", "Reset arrays");
    const std::size_t nb = static_cast<std::size_t>(std::max(nbase, 0));
    base.age_base.assign(nb, -999.0);
    base.qhc_base.assign(nb, -999.0);
    base.qhe1base.assign(nb, -999.0);
    base.qhe2base.assign(nb, -999.0);
    base.met_base.assign(nb, 0.0);
    base.mst_base.assign(nb, 0.0);
    base.ind_exav.assign(nb, 0.0);
    base.alphbase.assign(nb, 0.0);
    base.filebase.assign(nb, "NONE");
    base.cod_base.assign(nb, "NONE");
    base.s_lambda.clear();
    base.s_fluxes.resize(0, nb, -999.0);

    std::vector<double> aux_ages(nb, -999.0), aux_mets(nb, -999.0);
    if (verbose == 1) echo_kv("FWARNING", "Wavelengths must have the same range for all SSPs");

    const std::string prefix = first_word(base_dir);
    int nol = 0;
    static const char spinner[4] = {'|', '/', '-', '\\'};

    for (int j = 1; j <= nbase; ++j) {
        // Seven values: file name, age, metallicity, code word, stellar mass
        // fraction, "ind_exAV", alpha enhancement; a short line is completed
        // from the next, and an entry that cannot be completed or read is
        // an error of the list.
        std::vector<std::string> vals;
        while (vals.size() < 7) {
            if (!list.next_items(it)) break;
            vals.insert(vals.end(), it.begin(), it.end());
        }
        double v[5] = {0, 0, 0, 0, 0};
        bool ok = vals.size() >= 7;
        const int numeric_items[5] = {1, 2, 4, 5, 6};
        static const char* const names[5] = {"age_base", "met_base", "Mst_base", "ind_exAV", "alphbase"};
        int bad = -1;
        for (int k = 0; k < 5 && ok; ++k) {
            ok = lr::to_real(vals[static_cast<std::size_t>(numeric_items[k])], v[k]);
            if (!ok) bad = k;
        }
        if (!ok) {
            // At the end of the list the entry is missing from the line after the last one.
            const int at = list.line_number() + (vals.size() < 7 ? 1 : 0);
            std::vector<std::string> lines = {corrupt, "[Read_BASpec] Line_num: " + std::to_string(at)};
            // The value that is not a number: a list of fewer than seven
            // values per entry shows here the next entry's file name.
            if (bad >= 0)
                lines.push_back("[Read_BASpec] " + std::string(names[bad]) + "> " +
                                vals[static_cast<std::size_t>(numeric_items[bad])]);
            return fail(lines);
        }
        // An age below zero is no population (its logarithm has no value
        // and it prints as asterisks): the entry's line is named.
        if (!(v[0] >= 0.0))
            return fail({"[Read_BASpec] age_base < 0 @@@@@@@@@@@",
                         "[Read_BASpec] Line_num: " + std::to_string(list.line_number()),
                         "[Read_BASpec] age_base> " + vals[1]},
                        "the base list " + list_path + " gives the negative age " + vals[1] + " on line " +
                            std::to_string(list.line_number()));
        base.filebase(j) = cut300(vals[0]);
        base.age_base(j) = v[0];
        base.met_base(j) = v[1];
        base.cod_base(j) = cut300(vals[3]);
        base.mst_base(j) = v[2];
        base.ind_exav(j) = v[3];
        base.alphbase(j) = v[4];

        if (verbose == 1 && j == 1) {
            std::string head = "    #     " + [&] {
                const std::size_t w = char_count(first_word(base.filebase(1)));
                std::string f = "filebase";
                return f.size() > w ? f.substr(0, w) : pad_right(f, w);
            }();
            for (const char* c : {"age_base", "met_base", "cod_base", "Mst_base", "ind_exAV", "alphbase"})
                head += ff::A(c, 15);
            if (photon_switch == 1)
                for (const char* c : {"QHc_base", "QHe1base", "QHe2base"}) head += ff::A(c, 15);
            say(head);
        } else if (verbose == 0) {
            const int q = static_cast<int>(100.0f * (static_cast<float>(j) / static_cast<float>(nbase)) / 1.92f);
            say_raw("    " + std::string(1, spinner[(j - 1) % 4]) + " " + std::string(static_cast<std::size_t>(q), '*') +
                    ff::F(100.0 * j / nbase, 7, 2) + " %\r");
        }

        const std::size_t jj = static_cast<std::size_t>(j - 1);
        if (std::none_of(aux_ages.begin(), aux_ages.end(), [&](double a) { return a == base.age_base(j); }))
            aux_ages[jj] = base.age_base(j);
        if (std::none_of(aux_mets.begin(), aux_mets.end(), [&](double a) { return a == base.met_base(j); }))
            aux_mets[jj] = base.met_base(j);

        auto element = [&] {
            return element_line(j, base.filebase(j), base.age_base(j), base.met_base(j), base.cod_base(j),
                                base.mst_base(j), base.ind_exav(j), base.alphbase(j));
        };
        if (verbose == 1 && photon_switch != 1) say(element());

        const std::string path = cut300(prefix + base.filebase(j));
        Vec1<double> wl, fl;
        ReadTextBAS(path, arqglogs, kMaxGrid, nol, base.ilowbase, base.iuppbase, lower, upper, wl, fl, iskeepon);
        const std::string unusable = "the base spectrum " + path + " could not be used (see the run log)";
        if (iskeepon == 0) return fail({}, unusable);
        const int n = nol;

        if (verbose == 2)
            for (int i = 1; i <= n; ++i) {
                say4(ff::tF(wl(i), 25, 5));
                say4(ff::tF(fl(i), 25, 5));
            }

        if (wl(1) >= upper || lower >= wl(n)) {
            problem_raw({std::string(kIndent) + banner(Banner::FIT),
                         std::string(kIndent) + "[Read_BASpec] Fit out of range allowed",
                         "[Read_BASpec] " + ff::E(lower, 15, 3) + "---" + ff::E(upper, 15, 3),
                         "[Read_BASpec] " + ff::E(wl(1), 15, 3) + "---" + ff::E(wl(n), 15, 3)},
                        arqglogs);
            return fail({}, unusable);
        }
        if (wl(1) > lower) {
            say(question_line(65));
            say4("[Read_BASpec] WARNING! Olsynini is out of range");
            say4("[Read_BASpec] " + ff::F(lower, 8, 3) + "---" + ff::F(wl(1), 8, 3));
            say(question_line(65));
        }
        if (upper > wl(n)) {
            say(question_line(65));
            say4("[Read_BASpec] WARNING! Olsynfin is out of range");
            say4("[Read_BASpec] " + ff::F(upper, 8, 3) + "---" + ff::F(wl(n), 8, 3));
            say(question_line(65));
        }
        for (int k = 1; k < n; ++k)
            if (wl(k) > wl(k + 1)) return fail({"[Read_BASpec] λ is not incresing order"});

        // One grid for the whole library: a spectrum on other wavelengths
        // would be used on the first one's grid without anyone knowing.
        if (j == 1) {
            base.s_lambda = wl;
            base.s_fluxes.resize(static_cast<std::size_t>(n), nb, -999.0);
        } else if (n != base.s_lambda.size()) {
            return fail({"[Read_BASpec] λ grid differs from 1st@", "[Read_BASpec] arq_file> " + path,
                         "[Read_BASpec] NOl_base: " + std::to_string(n) + " /= " +
                             std::to_string(base.s_lambda.size())});
        } else {
            for (int k = 1; k <= n; ++k) {
                const double a = base.s_lambda(k), b = wl(k);
                if (std::fabs(a - b) > 1e-9 * std::max(std::fabs(a), std::fabs(b))) {
                    return fail({"[Read_BASpec] λ grid differs from 1st@", "[Read_BASpec] arq_file> " + path,
                                 "[Read_BASpec] point " + std::to_string(k) + ": " + ff::tES(b, 20, 8) +
                                     " /= " + ff::tES(a, 20, 8)});
                }
            }
        }
        std::copy(fl.begin(), fl.end(), base.s_fluxes.col(j));

        if (photon_switch == 1) {
            if (wl(1) > 100.0) {
                photon_switch = 0;
            } else {
                // The integrals run over this spectrum's own points.
                double lmin = std::numeric_limits<double>::max();
                for (double x : wl)
                    if (x > 0.0) lmin = std::min(lmin, x);
                Vec1<double> y(static_cast<std::size_t>(n));
                for (int k = 1; k <= n; ++k) y(k) = fl(k) * wl(k) * kPhotonFactor;
                base.qhc_base(j) = IntegralALL(wl, y, lmin, kEdgeH, n, iskeepon, kPhotonRule, 0);
                base.qhe1base(j) = IntegralALL(wl, y, lmin, kEdgeHe1, n, iskeepon, kPhotonRule, 0);
                base.qhe2base(j) = IntegralALL(wl, y, lmin, kEdgeHe2, n, iskeepon, kPhotonRule, 0);
                // The integral has told why on the terminal; which spectrum
                // goes to both, with the run log.
                if (iskeepon == 0)
                    return fail({"[Read_BASpec] QHc_base not integrable@", "[Read_BASpec] arq_file> " + path});
                if (verbose == 1)
                    say(element() + ff::E(base.qhc_base(j), 15, 5) + ff::E(base.qhe1base(j), 15, 5) +
                        ff::E(base.qhe2base(j), 15, 5));
            }
        }
    }

    auto known = [](double a) { return a >= 0.0; };
    base.num_ages = static_cast<int>(std::count_if(aux_ages.begin(), aux_ages.end(), known));
    base.num_mets = static_cast<int>(std::count_if(aux_mets.begin(), aux_mets.end(), known));

    const int good = static_cast<int>(
        std::count_if(base.mst_base.begin(), base.mst_base.end(), [](double m) { return m > 0.0 && m <= 1.0; }));
    if (good != nbase) {
        base.mst_base.fill(0.0);
        problem(Banner::FIT, {"[Read_BASpec] Stellar Mass % set === 0", "[Read_BASpec] M* are not reliable @@@@"},
                arqglogs);
    }

    if (verbose == 1) {
        echo_kv("Num base", ff::tI(nbase));
        echo_kv("Num_ages", ff::tI(base.num_ages));
        echo_kv("Num_mets", ff::tI(base.num_mets));
        echo_kv("NOl_base", ff::tI(nol));
        echo_kv("Ilowbase", ff::tI(base.ilowbase));
        echo_kv("Iuppbase", ff::tI(base.iuppbase));
        echo_tag("[Read_BASpec]");
    } else if (verbose == 0) {
        say_blank();
        echo_tag("[Read_BASpec]");
    }
}

}  // namespace vesk
