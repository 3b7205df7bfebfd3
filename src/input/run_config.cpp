/*
 * Writes the default run configuration and reads such a file into a StateConfig. Both directions
 * rest on fixed line positions: the table of rows gives the order of the 90 lines, and the reader
 * walks the same order with skips over headers and separators. Reading goes block by block: take
 * the values, correct those out of range with a note in the run log, then echo them if the
 * verbosity asks for it. An unreadable line or an unusable normalisation window rejects the file
 * instead, and values stored up to that point stay in the StateConfig, so the caller must go by
 * iskeepon.
 */
#include "input/run_config.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

#include "common/fortran_format.h"
#include "common/free_read.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/run_end.h"
#include "common/text.h"
#include "input/config_common.h"

namespace vesk {

namespace {

// ---- The default file -------------------------------------------------------------

// A line of the default file: a literal (header, separator) when key is
// null, otherwise a value line built from its value, key, type and unit.
struct ConfRow {
    // For a literal this is the complete line; for a value line it is only the value, which goes
    // into the first column.
    const char* text;
    // A row written with the text alone leaves this null, and that is what makes
    // default_run_config copy it unchanged.
    const char* key = nullptr;
    const char* type = nullptr;
    const char* unit = nullptr;
};

constexpr const char* kHash = "#########################################################################";
constexpr const char* kDash = "-------------------------------------------------------------------------";

// 73 characters: the value in columns 1-14, "#", the bracketed key after four
// blanks in 16-33, "#", the type right-adjusted in 35-44, " #", the unit
// right-adjusted in 47-59, " #", the line number as four digits in 66-69.
std::string conf_value_line(const ConfRow& r, int line) {
    return pad_right(r.text, 14) + "#" + pad_right(std::string("    ") + r.key, 18) + "#" + pad_left(r.type, 10) +
           " #" + pad_left(r.unit, 13) + " #    " + pad_left(std::to_string(line), 4, '0') + "   #";
}

// The position of a row is its line number in the file, and ReadFConfig counts on it. Adding,
// removing or moving a row here means changing the skip counts and the order of the reads there as
// well. Each block of values is parted from the next by five literal lines, except the last, which
// has three.
const std::vector<ConfRow>& conf_rows() {
    static const std::vector<ConfRow> rows = {
        {kHash},
        {"#     RESUME : Configuration file for VESK @ KLR!                       #"},
        {kHash},
        {"#     DO NOT CHANGE THE ORDER OF THESE LINES. A brief description of    #"},
        {"#     the content is available at the end of the file.                  #"},
        {kHash},
        {"#  VALUE      #    <VARIABLES>   #      Type #        Units #    Line   #"},
        {kHash},
        {"Version01", "[CVersion]", "string", "----"},
        {"10", "[Fverbose]", "Integer", "----"},
        {"+4020.000", "[lbd_norm]", "float", "Å"},
        {"+4000.000", "[llownorm]", "float", "Å"},
        {"+4040.000", "[luppnorm]", "float", "Å"},
        {kHash},
        {kDash},
        {kHash},
        {"#  VALUE      #     <FLAGS>      #     Type  #        Units #    Line   #"},
        {kHash},
        {"1", "[IsErroOn]", "Integer", "----"},
        {"0", "[IsFlagOn]", "Integer", "----"},
        {"2", "[IsKinVOn]", "Integer", "----"},
        {"0", "[IsLeakOn]", "Integer", "----"},
        {"0", "[IsMaskOn]", "Integer", "----"},
        {"1", "[IsNEBcOn]", "Integer", "----"},
        {"0", "[IsNEBcPL]", "Integer", "----"},
        {"3", "[IsOutput]", "Integer", "----"},
        {"1", "[IsPlotOn]", "Integer", "----"},
        {"1", "[IsSkipOn]", "Integer", "----"},
        {"2", "[Self_Con]", "Integer", "----"},
        {"0", "[TypeErro]", "Integer", "----"},
        {kHash},
        {kDash},
        {kHash},
        {"#  VALUE      #   <PARAMETERS>   #     Type  #        Units #    Line   #"},
        {kHash},
        {"+0000.500", "[fnormlow]", "float", "Fraction"},
        {"+0001.500", "[fnormupp]", "float", "Fraction"},
        {"+0000.000", "[fpopxlow]", "float", "Fraction"},
        {"+0001.000", "[fpopxupp]", "float", "Fraction"},
        {"-0000.500", "[AVredlow]", "float", "Mag"},
        {"+0006.000", "[AVredupp]", "float", "Mag"},
        {"-0500.000", "[v0syslow]", "float", "km/s"},
        {"+0500.000", "[v0sysupp]", "float", "km/s"},
        {"+0000.000", "[vdsyslow]", "float", "km/s"},
        {"+0500.000", "[vdsysupp]", "float", "km/s"},
        {"+0000.000", "[Fill_low]", "float", "Fraction"},
        {"+0001.000", "[Fill_upp]", "float", "Fraction"},
        {"+0000.500", "[Powerlow]", "float", "index"},
        {"+0004.000", "[Powerupp]", "float", "index"},
        {kHash},
        {kDash},
        {kHash},
        {"#  VALUE      #  <VESK FITTING>  #     Type  #        Units #    Line   #"},
        {kHash},
        {"123456", "[seed_pop]", "Integer", "----"},
        {"6", "[Numloops]", "Integer", "----"},
        {"7", "[Nindivid]", "Integer", "----"},
        {"800", "[Maxitera]", "Integer", "----"},
        {"6", "[strategy]", "Integer", "----"},
        {"1", "[PAverage]", "Integer", "----"},
        {"200", "[Fresresh]", "Integer", "----"},
        {"-1.000e-15", "[FitnessV]", "float", "----"},
        {"+0000.7500", "[Cruzover]", "float", "----"},
        {"+0000.8000", "[Mutation]", "float", "----"},
        {"+0000.8000", "[randomCR]", "float", "----"},
        {"+1.0000e+2", "[Tinitial]", "float", "----"},
        {"+1.0000e-3", "[T_ending]", "float", "----"},
        {"+1.3000000", "[PopConvI]", "float", "----"},
        {"+1.100000", "[PopConvF]", "float", "----"},
        {"+0.0600000", "[Threshold]", "float", "----"},
        {kHash},
        {kDash},
        {kHash},
        {"#  VALUE      #   <AI LEARNING>  #     Type  #        Units #    Line   #"},
        {kHash},
        {"1", "[AI_learn]", "Integer", "----"},
        {"360", "[Ncluster]", "Integer", "----"},
        {"+000.00001", "[del_mean]", "float", "Percentage"},
        {kHash},
        {kDash},
        {kHash},
        {"#  VALUE      #     <NEBULAR>    #     Type  #        Units #    Line   #"},
        {kHash},
        {"10000.000", "[Telectro]", "float", "Kelvin"},
        {"00100.000", "[Delectro]", "float", "1/cm³"},
        {"0.0200000", "[Z_metals]", "float", "Z=1-x-Y"},
        {kHash},
        {kDash},
        {"# MISCELLANEOUS #########################################################"},
        {"50", "[N_chunks]", "integer", "----"},
    };
    return rows;
}

// ---- Reading -----------------------------------------------------------------

const std::string kTag = "[Read_Config]";

// Reports a value that was corrected, to the run log only; the read goes on with the new value. A
// log that cannot be written is handled with EndRun here, unlike in Create_Conf, which passes
// GoOn.
void soft(const std::string& arqglogs, std::vector<std::string> texts) {
    cfgreport::log_only(arqglogs, texts, kTag, cfgreport::LogFailure::EndRun);
}

// Switch or small integer range [lo, hi]; outside it the value becomes `to`.
void test_int(int& v, int lo, int hi, int to, const std::string& arqglogs, std::vector<std::string> texts) {
    // Both ends belong to the range. The replacement is not always the nearer bound: Maxitera 60
    // lies below 100 and becomes 1000, and Nindivid 200 lies above 100 and becomes 5.
    if (v < lo || v > hi) {
        v = to;
        soft(arqglogs, std::move(texts));
    }
}

// Two one-sided tests of a real; the upper one only when the lower passed.
void test_real(double& v, double lo, double to_lo, std::vector<std::string> texts_lo, double hi, double to_hi,
               std::vector<std::string> texts_hi, const std::string& arqglogs) {
    // Values equal to a bound pass. Each side has its own replacement, so a call can clamp, as
    // del_mean 60 becomes 50, or fall back to one value from both sides, as Threshold does with
    // 0.02.
    if (v < lo) {
        v = to_lo;
        soft(arqglogs, std::move(texts_lo));
    } else if (v > hi) {
        v = to_hi;
        soft(arqglogs, std::move(texts_hi));
    }
}

void echo_int(const char* name, long long v, int w = 15) { echo_kv(name, ff::tI(v, w)); }
void echo_real(const char* name, double v, int w = 25) { echo_kv(name, ff::tF(v, w, 5)); }

}  // namespace

std::string default_run_config() {
    std::string out;
    int line = 0;
    for (const ConfRow& r : conf_rows()) {
        // Literal lines are counted too, so the number printed in a value line is its true place
        // in the file: eight literals come first, and the version label carries 0009.
        ++line;
        out += r.key ? conf_value_line(r, line) : std::string(r.text);
        out += '\n';
    }
    return out;
}

void Create_Conf(const std::string& arq, const std::string& arqglogs) {
    const std::string path = trim(arq);
    // Cleared first, so that a nonzero value after the call stems from the call and not from
    // something earlier. If the failure leaves no code, EIO stands in, and the report still has a
    // reason to give.
    errno = 0;
    // Any outcome other than Failed returns to the caller, which can then read the file at this
    // path.
    if (platform::publish_new(path, default_run_config()) != platform::NewFile::Failed) return;
    const int err = errno != 0 ? errno : EIO;
    cfgreport::terminal_and_log(arqglogs,
                                {msg38("[Create_Conf] default not written "), "[Create_Conf] arq_conf: " + path,
                                 "[Create_Conf] Reason: " + platform::error_text(err)},
                                "[Create_Conf]", cfgreport::LogFailure::GoOn);
    // Without a configuration there is nothing to run with, so the run ends here, after the report
    // is out. Create_PLOT, by contrast, returns after the same failure.
    end_run(kExitError);
}

// iskeepon is only ever lowered here, never set to 1, so the caller must set it before the call.
// The order of the reads is the order of the lines in the file.
void ReadFConfig(StateConfig& cfg, std::string& arq, const std::string& arqglogs, int& iskeepon) {
    const std::string path = trim(arq);
    // A missing file is the caller's cue to write the default: no report.
    if (!platform::exists(path)) {
        // arq is left as it was, which tells this case from a rejected file, where it becomes
        // "NONE".
        iskeepon = 0;
        return;
    }
    // Common way out for a file that exists but cannot be used: report on the terminal and in the
    // log, then mark both arq and iskeepon. It does not leave ReadFConfig by itself, so each
    // caller must return right after it.
    auto reject = [&](std::vector<std::string> texts, bool blank_first) {
        cfgreport::terminal_and_log(arqglogs, texts, kTag, cfgreport::LogFailure::EndRun, blank_first);
        arq = "NONE";
        iskeepon = 0;
    };

    // A file that is there but cannot be read is rejected like a faulty one,
    // so that the caller never writes a default over it.
    auto src = lr::LineSource::open(path);
    if (!src) return reject({msg38("[Read_Config] conf-file not readable ")}, true);
    // The cursor takes over the opened source, so src must not be used from here on. read_error
    // below holds the cursor by reference and asks it for the position at the moment of the
    // failure, hence no further read may come between a failed one and the report.
    cfgreport::LineCursor c(std::move(*src));
    // The failing line, its number and its text, so that the user finds it.
    auto read_error = [&] {
        reject({"[Read_Config] conf-file contains ERROR", "[Read_Config] " + c.where()}, true);
    };

    // Lines 1 to 10: version label and verbosity.
    if (!c.skip(8) || !c.get(cfg.cversion)) return read_error();
    // The level is read into a local even when it will not be used, because its line has to be
    // consumed before the window values that follow.
    int level = 0;
    if (!c.get(level)) return read_error();
    // A level of -999 or lower means that none has been set yet, and the file decides. Any higher
    // value present before the call wins over the file: with 3 already set, the file's 10 is read
    // and ignored.
    if (cfg.rverbose < -998) cfg.rverbose = level;
    cfg.rverbose = std::clamp(cfg.rverbose, 0, 10);
    // Echoing is on at 1, 3, 5 and 7 to 10, and off at 0, 2, 4 and 6. It is settled once, after
    // the clamp, and holds for every block below.
    const bool echo = cfg.rverbose == 1 || cfg.rverbose == 3 || cfg.rverbose == 5 || cfg.rverbose >= 7;
    if (echo) {
        say_blank();
        say4("[ReadFConfig] ----- ");
    }

    // Lines 11 to 13: the normalisation window; an unusable one rejects the file.
    if (!c.get(cfg.lbd_norm) || !c.get(cfg.llownorm) || !c.get(cfg.luppnorm)) return read_error();
    // The centre may coincide with either edge. The defaults pass with 4000 <= 4020 <= 4040. No
    // replacement is tried for the window, unlike for most values further down.
    if (cfg.llownorm > cfg.lbd_norm || cfg.lbd_norm > cfg.luppnorm)
        return reject({"[Read_Config] lbd_norm is out of range", "[Read_Config] @ llownorm => luppnorm @"}, false);
    // The order is already known to be right, so the difference cannot be negative. A width of
    // exactly 0.5 is still refused: 4000.0 to 4000.5 fails, 4000.0 to 4000.6 passes.
    if (cfg.luppnorm - cfg.llownorm <= 0.5) return reject({"[Read_Config] @ llownorm ~= luppnorm @"}, false);
    // Given the order checked above, a lower edge above 0 means that all three are. The report
    // lists all three conditions whichever of them failed.
    if (cfg.lbd_norm <= 0.0 || cfg.llownorm <= 0.0 || cfg.luppnorm <= 0.0)
        return reject({"[Read_Config] lbd_norm must be > 0 @@@", "[Read_Config] llownorm must be > 0 @@@",
                       "[Read_Config] luppnorm must be > 0 @@@"},
                      false);
    if (echo) {
        echo_tag("[Config FVer]");
        echo_kv("CVersion", cfg.cversion);
        // This is the level in force after the override and the clamp, which may differ from the
        // one written in the file.
        echo_int("Fverbose", cfg.rverbose, 10);
        echo_tag("[Config FVer]");
        say_blank();
        echo_tag("[Norm_Window]");
        echo_real("lbd_norm", cfg.lbd_norm, 15);
        echo_real("llownorm", cfg.llownorm, 15);
        echo_real("luppnorm", cfg.luppnorm, 15);
        echo_tag("[Norm_Window]");
    }

    // Lines 19 to 30: the switches.
    if (!c.skip(5)) return read_error();
    for (int* v : {&cfg.iserroon, &cfg.isflagon, &cfg.iskinvon, &cfg.isleakon, &cfg.ismaskon, &cfg.isnebcon,
                   &cfg.isnebcpl, &cfg.isoutput, &cfg.isploton, &cfg.isskipon, &cfg.self_con, &cfg.typeerro})
        if (!c.get(*v)) return read_error();
    test_int(cfg.iserroon, 0, 1, 0, arqglogs, {"[Read_Config] IsErroOn != 0 or 1 @@@@@", "[Read_Config] IsErroOn set = to 0 @@@@"});
    test_int(cfg.isflagon, 0, 1, 0, arqglogs, {"[Read_Config] IsFlagOn != 0 or 1 @@@@@", "[Read_Config] IsFlagOn set = to 0 @@@@"});
    test_int(cfg.iskinvon, 0, 4, 0, arqglogs, {"[Read_Config] IsKinVOn != 0,1,2,3 or 4", "[Read_Config] IsKinVOn set = to 0 @@@@"});
    // Its line is still read above to keep the position, but whatever the file holds is dropped,
    // without a note in the log.
    cfg.isleakon = 0;  // the leakage parameter is not offered: always off
    test_int(cfg.ismaskon, 0, 1, 0, arqglogs, {"[Read_Config] IsMaskOn != 0 or 1 @@@@@", "[Read_Config] IsMaskOn set = to 0 @@@@"});
    test_int(cfg.isnebcon, 0, 1, 0, arqglogs, {"[Read_Config] IsNEBcOn != 0-----1 @@@@", "[Read_Config] IsNEBcOn set = to 0 @@@@"});
    test_int(cfg.isnebcpl, 0, 1, 0, arqglogs, {"[Read_Config] IsNEBcPL != 0-----1 @@@@", "[Read_Config] IsNEBcPL set = to 0 @@@@"});
    test_int(cfg.isoutput, 0, 3, 0, arqglogs, {"[Read_Config] IsOutput != 0,1,2 or 3 @", "[Read_Config] IsOutput set = to 0 @@@@"});
    test_int(cfg.isploton, 0, 1, 0, arqglogs, {"[Read_Config] IsPlotOn != 0 or 1 @@@@@", "[Read_Config] IsPlotOn set = to 0 @@@@"});
    // Back to the written default (skip a spectrum whose products exist).
    test_int(cfg.isskipon, 0, 1, 1, arqglogs, {"[Read_Config] IsSkipOn != 0 or 1 @@@@@", "[Read_Config] IsSkipOn set = to 1 @@@@"});
    test_int(cfg.self_con, 0, 2, 0, arqglogs, {"[Read_Config] Self_Con != 0-----2 @@@@", "[Read_Config] Self_Con set = to 0 @@@@"});
    // The echo follows the tests, so it shows the values the run will use and not those written in
    // the file. IsNEBcPL and IsSkipOn are not among the lines shown.
    if (echo) {
        say_blank();
        echo_tag("[GVESK flags]");
        echo_int("IsErroOn", cfg.iserroon);
        echo_int("IsFlagOn", cfg.isflagon);
        echo_int("IsKinVOn", cfg.iskinvon);
        echo_int("IsLeakOn", cfg.isleakon);
        echo_int("IsMaskOn", cfg.ismaskon);
        echo_int("IsNEBcOn", cfg.isnebcon);
        echo_int("IsOutput", cfg.isoutput);
        echo_int("IsPlotOn", cfg.isploton);
        echo_int("Self_Con", cfg.self_con);
        echo_int("TypeErro", cfg.typeerro);
        echo_tag("[GVESK flags]");
    }

    // Lines 36 to 49: bounds of the seven fit parameters, no test.
    if (!c.skip(5)) return read_error();
    // The arrays are enlarged when too short but never shortened. The fill that follows clears all
    // elements, including those past the seventh that a longer array may have.
    if (cfg.paramlow.size() < 7) cfg.paramlow.resize(7);
    if (cfg.paramupp.size() < 7) cfg.paramupp.resize(7);
    cfg.paramlow.fill(0.0);
    cfg.paramupp.fill(0.0);
    for (int k = 1; k <= 7; ++k)
        if (!c.get(cfg.paramlow(k)) || !c.get(cfg.paramupp(k))) return read_error();

    // Lines 55 to 70: the optimiser.
    if (!c.skip(5)) return read_error();
    if (!c.get(cfg.seed_org)) return read_error();
    for (int* v : {&cfg.numloops, &cfg.nindivid, &cfg.maxitera, &cfg.strategy, &cfg.paverage, &cfg.frefresh})
        if (!c.get(*v)) return read_error();
    for (double* v : {&cfg.fitnessv, &cfg.cruzover, &cfg.mutation, &cfg.randomcr, &cfg.tinitial, &cfg.t_ending, &cfg.popconvi, &cfg.popconvf, &cfg.threshold})
        if (!c.get(*v)) return read_error();

    // Seeds too large for the generator's seeding are scaled down, in single
    // precision: 123456789 becomes 123.
    {
        const float s = static_cast<float>(cfg.seed_org);
        // Only magnitudes above 1.0e8 are touched, and a seed of exactly 100000000 stays. The sign
        // survives and the fraction is cut off: -250000000 becomes -250. The division also brings
        // the largest int down to 2147, so the cast back cannot overflow.
        if (std::fabs(s) > 1.0e8f) cfg.seed_org = static_cast<int>(s / 1.0e6f);
    }

    // 0 loops is accepted as it stands; a negative count or one above 20 falls back to 1.
    test_int(cfg.numloops, 0, 20, 1, arqglogs, {"[Read_Config] Numloops < 0 or > 20 @@@", "[Read_Config] Numloops set = to 01 @@@"});
    test_int(cfg.nindivid, 5, 100, 5, arqglogs, {"[Read_Config] Nindivid < 5 or > 100 @@", "[Read_Config] Nindivid set equal to 5@"});
    test_int(cfg.maxitera, 100, 50000, 1000, arqglogs,
             {"[Read_Config] Maxitera < 1e2 or > 5e4@", "[Read_Config] Maxitera set = to 1000 @"});
    test_int(cfg.strategy, 1, 6, 6, arqglogs, {"[Read_Config] strategy < 1 or > 6 @@@@", "[Read_Config] strategy set = to 6 @@@@"});
    // The value becomes 1 here, though the log text names only the fault and not the replacement.
    test_int(cfg.paverage, 0, 1, 1, arqglogs, {"[Read_Config] Paverage < 0 or > 1 @@@@"});
    // 0 means no progress report at all; only a negative interval is wrong.
    if (cfg.frefresh < 0) {
        cfg.frefresh = 0;
        soft(arqglogs, {"[Read_Config] Frefresh < 0 @@@@@@@@@@@", "[Read_Config] Frefresh set = to 0 @@@@"});
    }
    // Only the upper side is tested, as negative values are legitimate: the default file itself
    // gives -1.000e-15.
    if (cfg.fitnessv > 1.0e10) {
        cfg.fitnessv = -1.0e-5;
        soft(arqglogs, {"[Read_Config] FitnessV > 1e10 @@@@@@@@", "[Read_Config] FitnessV set = -1.0e-5 @"});
    }
    test_real(cfg.cruzover, 0.0, 0.0, {"[Read_Config] Cruzover < zero @@@@@@@@", "[Read_Config] Cruzover set = 0.0 @@@@@"}, 1.0, 1.0,
              {"[Read_Config] Cruzover > one @@@@@@@@@", "[Read_Config] Cruzover set = 1.0 @@@@@"}, arqglogs);
    test_real(cfg.mutation, 0.0, 0.0, {"[Read_Config] Mutation < zero @@@@@@@@", "[Read_Config] Mutation set = 0.0 @@@@@"}, 1.0, 1.0,
              {"[Read_Config] Mutation > one @@@@@@@@@", "[Read_Config] Mutation set = 1.0 @@@@@"}, arqglogs);
    test_real(cfg.randomcr, 0.0, 0.0, {"[Read_Config] randomCR < zero @@@@@@@@", "[Read_Config] randomCR set = 0.0 @@@@@"}, 1.0, 1.0,
              {"[Read_Config] randomCR > one @@@@@@@@@", "[Read_Config] randomCR set = 1.0 @@@@@"}, arqglogs);
    test_real(cfg.tinitial, 0.0, 1.0, {"[Read_Config] Tinitial < zero @@@@@@@@", "[Read_Config] Tinitial set = 1.0 @@@@@"}, 1.0e5, 1.0,
              {"[Read_Config] Tinitial > 1e5 @@@@@@@@@", "[Read_Config] Tinitial set = 1.0 @@@@@"}, arqglogs);
    test_real(cfg.t_ending, 0.0, 1.0, {"[Read_Config] T_ending < zero @@@@@@@@", "[Read_Config] T_ending set = 1.0 @@@@@"}, 1.0e5, 1.0,
              {"[Read_Config] T_ending > 1e5 @@@@@@@@@", "[Read_Config] T_ending set = 1.0 @@@@@"}, arqglogs);
    // This must follow the two range tests, since they can create the conflict themselves.
    // Tinitial 2e5 is first reset to 1.0; with T_ending 50 the pair is then out of order, and
    // Tinitial is raised to 50. T_ending is never lowered.
    if (cfg.t_ending > cfg.tinitial) {
        cfg.tinitial = cfg.t_ending;
        soft(arqglogs, {"[Read_Config] Tinitial < T_ending @@@@", "[Read_Config] Tinitial = T_ending @@@@"});
    }
    // Equal values pass. A pair in the wrong order is replaced as a whole: PopConvI 1.2 with
    // PopConvF 1.3 gives 1.1 and 1.01, not the two values exchanged.
    if (cfg.popconvf > cfg.popconvi) {
        cfg.popconvi = 1.1;
        cfg.popconvf = 1.01;
        soft(arqglogs, {"[Read_Config] PopConvI < PopConvF @@@@", "[Read_Config] Recommended value 1.1 @@",
                        "[Read_Config] Converge set = to 1.1 @@"});
    }
    // Catches pairs in the right order that start too low, such as 0.9 and 0.8. After the reset
    // above PopConvI is 1.1, so this test cannot fire a second time for the same file.
    if (cfg.popconvi < 1.0) {
        cfg.popconvi = 1.1;
        cfg.popconvf = 1.01;
        soft(arqglogs, {"[Read_Config] Converge < 1 @@@@@@@@@@@", "[Read_Config] Recommended value 1.1 @@",
                        "[Read_Config] Converge set = to 1.1 @@"});
    }
    // Both sides fall back to 0.02 and not to the bound passed: 0.7 becomes 0.02, while 0.5 itself
    // is kept. The 0.06 of the default file lies inside the range.
    test_real(cfg.threshold, 0.0, 0.02,
              {"[Read_Config] Threshold < 0 @@@@@@@@@@", "[Read_Config] Recommended value  0.02@",
               "[Read_Config] Threshold set = to 0.02@"},
              0.5, 0.02,
              {"[Read_Config] Threshold > 0.5 @@@@@@@@", "[Read_Config] Recommended value  0.02@",
               "[Read_Config] Threshold set = to 0.02@"},
              arqglogs);
    if (echo) {
        say_blank();
        echo_tag("[VESKfitting]");
        echo_int("Numloops", cfg.numloops);
        echo_int("Nindivid", cfg.nindivid);
        echo_int("Maxitera", cfg.maxitera);
        echo_int("strategy", cfg.strategy);
        echo_int("Frefresh", cfg.frefresh);
        echo_real("FitnessV", cfg.fitnessv);
        echo_real("CruzOver", cfg.cruzover);
        echo_real("Mutation", cfg.mutation);
        echo_real("randomCR", cfg.randomcr);
        echo_real("Tinitial", cfg.tinitial);
        echo_real("T_ending", cfg.t_ending);
        say4("... Threshold:" + ff::tF(cfg.threshold, 25, 5));
        echo_tag("[VESKfitting]");
    }

    // Lines 76 to 78: the reduction of the base library.
    if (!c.skip(5)) return read_error();
    // Two integers and a real in file order; all three lines are taken before any of them is
    // tested, so a broken line rejects the file before a correction is logged for this block.
    if (!c.get(cfg.ai_learn) || !c.get(cfg.n_cnodes) || !c.get(cfg.del_mean)) return read_error();
    test_int(cfg.ai_learn, 0, 1, 0, arqglogs, {"[Read_Config] AI_learn != 0-----1 @@@@", "[Read_Config] AI_learn set = to 0 @@@@"});
    // There is no upper limit at this point. The fallback of 1500 is not the 360 that the default
    // file carries.
    if (cfg.n_cnodes < 3) {
        cfg.n_cnodes = 1500;
        soft(arqglogs, {"[Read_Config] Ncluster < 3 @@@@@@@@@@@", "[Read_Config] Ncluster set = 1500 @@@@"});
    }
    // Here the bounds are also the replacements, so the value is clamped with a note: -1 becomes 0
    // and 60 becomes 50.
    test_real(cfg.del_mean, 0.0, 0.0, {"[Read_Config] del_mean < 0 percent @@@", "[Read_Config] del_mean set = to zero @"}, 50.0, 50.0,
              {"[Read_Config] del_mean > 50 percent @@", "[Read_Config] del_mean set = 50 % @@@@"}, arqglogs);
    if (echo) {
        say_blank();
        echo_tag("[AI Learning]");
        echo_int("AI_learn", cfg.ai_learn);
        echo_int("Ncluster", cfg.n_cnodes);
        echo_real("del_mean", cfg.del_mean);
        echo_tag("[AI Learning]");
    }

    // Lines 84 to 86: the nebular continuum.
    if (!c.skip(5)) return read_error();
    if (!c.get(cfg.telectro) || !c.get(cfg.delectro) || !c.get(cfg.z_metals)) return read_error();
    // Temperature and density are both moved to the nearer bound, for instance 25000 to 20000 and
    // 10 to 100, and the log tells it. The metallicity after them is clamped without a note.
    test_real(cfg.telectro, 5000.0, 5000.0, {"[Read_Config] Telectro < 5000 Kelvin @", "[Read_Config] Telectro set = to 5000 @"},
              20000.0, 20000.0, {"[Read_Config] Telectro > 20000 Kelvin@", "[Read_Config] Telectro set = to 20000@"},
              arqglogs);
    test_real(cfg.delectro, 100.0, 100.0, {"[Read_Config] Delectro < 1e2/cm³ @@@@@", "[Read_Config] Delectro set to 1e2/cm³@"},
              1.0e6, 1.0e6, {"[Read_Config] Delectro > 1e6/cm³ @@@@@", "[Read_Config] Delectro set to 1e6/cm³@"},
              arqglogs);
    // The nebular tables cover 0.0004 to 0.008 only.
    cfg.z_metals = std::clamp(cfg.z_metals, 0.0004, 0.008);
    if (echo) {
        say_blank();
        echo_tag("[VESKNEBULAR]");
        echo_real("Telectro", cfg.telectro);
        echo_real("Delectro", cfg.delectro);
        echo_real("Z_metals", cfg.z_metals);
        echo_tag("[VESKNEBULAR]");
    }

    // Line 90.
    if (!c.skip(3)) return read_error();
    if (!c.get(cfg.n_chunks)) return read_error();
    // Every branch ends at 50, and the branches differ in the text logged. Their order matters,
    // because the test for less than 3 would also take negative values and 0. Counts from 3 to 500
    // are kept.
    if (cfg.n_chunks < 0) {
        cfg.n_chunks = 50;
        soft(arqglogs, {"[Read_Config] N_chunks < 0 @@@@@@@@@@@", "[Read_Config] N_chunks set to 50 @@@@@"});
    } else if (cfg.n_chunks == 0) {
        // The pseudo-continuum divides its range into the chunks.
        cfg.n_chunks = 50;
        soft(arqglogs, {"[Read_Config] N_chunks = 0 @@@@@@@@@@@", "[Read_Config] N_chunks set to 50 @@@@@"});
    } else if (cfg.n_chunks < 3) {
        // The pseudo-continuum is zero within one chunk of both ends of its
        // range: one or two chunks leave no continuum anywhere, and every
        // spectrum would be dropped for want of usable pixels.
        cfg.n_chunks = 50;
        soft(arqglogs, {"[Read_Config] N_chunks < 3 @@@@@@@@@@@", "[Read_Config] N_chunks set to 50 @@@@@"});
    } else if (cfg.n_chunks > 500) {
        cfg.n_chunks = 50;
        soft(arqglogs, {"[Read_Config] N_chunks > 500 @@@@@@@@@", "[Read_Config] N_chunks set to 50 @@@@@"});
    }
    if (echo) {
        say_blank();
        echo_tag("[VESKMISCELLANEOUS]");
        echo_int("N_chunks", cfg.n_chunks);
        echo_tag("[VESKMISCELLANEOUS]");
        // Closes the frame opened before the window checks. A file rejected in between leaves the
        // frame open in the output, as the function returns early.
        say4("[ReadFConfig] ----- ");
    }
}

}  // namespace vesk
