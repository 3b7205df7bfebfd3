#include "input/plot_config.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <vector>

#include "common/fortran_format.h"
#include "common/free_read.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/text.h"
#include "input/config_common.h"

namespace vesk {

namespace {

// A line of the default file: a literal when key is null, otherwise a value
// line built from its value, key, type and unit.
struct PlotRow {
    std::string text;
    const char* key = nullptr;
    const char* type = nullptr;
    const char* unit = nullptr;
};

// A section line: its title, then "#" up to column 73.
std::string section(const char* title) { return pad_right(title, 73, '#'); }

// 73 characters: the value in columns 1-15, "#", the bracketed key after
// three blanks in 17-30, "#", the type right-adjusted in 32-44, " #", the
// unit right-adjusted in 47-59, " #", the line number as four digits in 66-69.
std::string plot_value_line(const PlotRow& r, int line) {
    return pad_right(r.text, 15) + "#" + pad_right(std::string("   ") + r.key, 14) + "#" + pad_left(r.type, 13) +
           " #" + pad_left(r.unit, 13) + " #    " + pad_left(std::to_string(line), 4, '0') + "   #";
}

const std::vector<PlotRow>& plot_rows() {
    static const std::vector<PlotRow> rows = {
        {section("")},
        {"#     RESUME : Configuration file and the respective parameters for     #"},
        {"#              VESK plotting mode. DO NOT ERASE THESE COMMENTS AND/OR   #"},
        {"#              CHANGE THE ORDER OF THE LINES. A brief description of    #"},
        {"#              the content is available at the end of the file.         #"},
        {section("")},
        {"#   Value      #    Variables #         Type #        Units #    Line   #"},
        {section("")},
        {"000003", "[m_frames]", "Integer", "----"},
        {section("# FRAME 1 ")},
        {"000001", "[Best_Fit]", "Integer", "----"},
        {"000002", "[StellarE]", "Integer", "----"},
        {"000002", "[NebularE]", "Integer", "----"},
        {"000002", "[AGN____E]", "Integer", "----"},
        {"000001", "[Smoothed]", "Integer", "----"},
        {section("# FRAME 2 ")},
        {"000001", "[SFHpanel]", "Integer", "----"},
        {"000001", "[Vertical]", "Integer", "----"},
        {"000000", "[Frameopt]", "Integer", "----"},
        {section("# FRAME 3 ")},
        {"000001", "[Sigmaval]", "Integer", "----"},
        {"000001", "[Frameopt]", "Integer", "----"},
        {section("# itextON ")},
        {"000001", "[itext_ON]", "Integer", "----"},
        {section("# Options ")},
        {"000001", "[icolourZ]", "Integer", "----"},
        {"000001", "[isfhVESK]", "Integer", "----"},
        {"auto", "[TypeSynt]", "string", "----"},
        {section("# X-Y axes limit ")},
        {"03500.000", "[xini_lim]", "float", "Å"},
        {"09500.000", "[xfin_lim]", "float", "Å"},
        {"00100.000", "[xt_marks]", "float", "Å"},
        {"00000.200", "[yini_lim]", "float", "Normalized"},
        {"00001.500", "[yfin_lim]", "float", "Normalized"},
        {"00000.200", "[yt_marks]", "float", "Normalized"},
        {section("#        Extra ")},
        {"000001", "[Redshift]", "Integer", "----"},
        {section("")},
    };
    return rows;
}

const std::string kTag = "[ReadPLOTcon]";

// A limit the page can draw with: finite, and still finite in the single
// precision the page works in.
bool drawable(double v) { return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max(); }

}  // namespace

std::vector<std::string> manual_axis_warnings(Span1<const double> axes) {
    const double x1 = axes(1), x2 = axes(2), dx = axes(3);
    const double y1 = axes(4), y2 = axes(5), dy = axes(6);
    std::vector<std::string> out;
    if (!drawable(x1) || !drawable(x2) || x1 < 0.0 || x2 < 0.0 || !(x1 < x2))
        out.emplace_back("[ReadPLOTcon] axesVESK-1-2 set wrong @");
    // At most 200 ticks over the range.
    if (!drawable(dx) || dx < 0.0 || dx > x2 || dx < (x2 - x1) / 200.0)
        out.emplace_back("[ReadPLOTcon] axesVESK-3 are set wrong");
    // The y axis as the x axis: limits in order (the page clips every curve
    // into [lower, upper], so reversed limits would flatten them) and at
    // most 200 ticks.
    if (!drawable(y1) || !drawable(y2) || !drawable(dy) || y1 < 0.0 || y2 < 0.0 || !(dy < y2) || !(y1 < y2) ||
        dy < (y2 - y1) / 200.0)
        out.emplace_back("[ReadPLOTcon] axesVESK-6 are set wrong");
    return out;
}

std::string default_plot_config() {
    std::string out;
    int line = 0;
    for (const PlotRow& r : plot_rows()) {
        ++line;
        out += r.key ? plot_value_line(r, line) : r.text;
        out += '\n';
    }
    return out;
}

void Create_PLOT(const std::string& arq) {
    const std::string path = trim(arq);
    errno = 0;
    if (platform::publish_new(path, default_plot_config()) != platform::NewFile::Failed) return;
    const int err = errno != 0 ? errno : EIO;
    problem_terminal(Banner::FIT, {msg38("[Create_PLOT] default not written "), "[Create_PLOT] arq_plot: " + path,
                                   "[Create_PLOT] Reason: " + platform::error_text(err)});
}

void ReadPLOTcon(const std::string& arq, const std::string& arqglogs, Vec1<double>& axesvesk, int& m_frames,
                 Vec1<int>& mp1_mode, Vec1<int>& mp2_mode, Vec1<int>& mp3_mode, int& itext_on, int& icolourz,
                 int& isfhvesk, int& izoom_in, int& red_plot, std::string& typesynt, int& iskeepon, int verbose) {
    const std::string path = trim(arq);
    // A missing file is the caller's cue to write the default: no report.
    if (!platform::exists(path)) {
        iskeepon = 0;
        return;
    }
    auto report = [&](const std::string& text) {
        cfgreport::terminal_and_log(arqglogs, {text}, kTag, cfgreport::LogFailure::GoOn);
    };
    // A file that is there but cannot be read is rejected like a faulty one,
    // so that the caller never writes a default over it.
    auto src = lr::LineSource::open(path);
    if (!src) {
        report(msg38("[ReadPLOTcon] plot-file not readable "));
        iskeepon = 0;
        return;
    }
    cfgreport::LineCursor c(std::move(*src));
    // The failing line, its number and its text, so that the user finds it.
    auto read_error = [&] {
        cfgreport::terminal_and_log(arqglogs, {"[ReadPLOTcon] Plot-file contains ERROR", "[ReadPLOTcon] " + c.where()},
                                    kTag, cfgreport::LogFailure::GoOn);
        iskeepon = 0;
    };

    if (verbose == 1) {
        echo_tag(kTag);
        say4("... Reading " + path);
    }
    if (mp1_mode.size() < 5) mp1_mode.resize(5);
    if (mp2_mode.size() < 3) mp2_mode.resize(3);
    if (mp3_mode.size() < 2) mp3_mode.resize(2);
    if (axesvesk.size() < 6) axesvesk.resize(6);
    mp1_mode.fill(0);
    mp2_mode.fill(0);
    mp3_mode.fill(0);

    if (!c.skip(8) || !c.get(m_frames)) return read_error();
    m_frames = std::clamp(m_frames, 1, 3);
    if (!c.skip(1)) return read_error();
    for (int k = 1; k <= 5; ++k)
        if (!c.get(mp1_mode(k))) return read_error();
    if (!c.skip(1)) return read_error();
    for (int k = 1; k <= 3; ++k)
        if (!c.get(mp2_mode(k))) return read_error();
    if (!c.skip(1)) return read_error();
    for (int k = 1; k <= 2; ++k)
        if (!c.get(mp3_mode(k))) return read_error();
    if (!c.skip(1) || !c.get(itext_on)) return read_error();
    if (!c.skip(1) || !c.get(icolourz) || !c.get(isfhvesk)) return read_error();
    if (!c.get(typesynt)) return read_error();
    typesynt = to_lower(ltrim(typesynt));

    if (typesynt == "manual") {
        if (!c.skip(1)) return read_error();
        izoom_in = 1;
        for (int k = 1; k <= 6; ++k) {
            if (!c.get(axesvesk(k))) {
                izoom_in = 0;  // never zoom on limits read only in part
                return read_error();
            }
        }
        for (const std::string& text : manual_axis_warnings(axesvesk)) {
            report(text);
            izoom_in = 0;
        }
    } else {
        if (!c.skip(7)) return read_error();
        izoom_in = 0;
        axesvesk.fill(0.0);
    }

    if (!c.skip(1) || !c.get(red_plot)) return read_error();

    if (verbose == 1) {
        echo_kv("arq_plot", path);
        echo_kv("m_frames", ff::tI(m_frames));
        echo_kv("izoom_in", ff::tI(izoom_in));
        if (izoom_in == 1) {
            echo_kv("xini_lim", ff::tF(axesvesk(1), 25, 5));
            echo_kv("xfin_lim", ff::tF(axesvesk(2), 25, 5));
            echo_kv("xt_marks", ff::tF(axesvesk(3), 25, 5));
            echo_kv("yini_lim", ff::tF(axesvesk(4), 25, 5));
            echo_kv("yfin_lim", ff::tF(axesvesk(5), 25, 5));
            echo_kv("yt_marks", ff::tF(axesvesk(6), 25, 5));
        }
        echo_kv("Red_Plot", ff::tI(red_plot));
        echo_tag(kTag);
    }
}

}  // namespace vesk
