#include "draw/giza_canvas.h"

#include <cpgplot.h>
// giza's own header declares its functions without C linkage.
extern "C" {
#include <giza.h>
}
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <vector>

#include "common/platform.h"

namespace vesk::draw {

namespace {

bool finite(float v) { return std::isfinite(v); }

template <class... F>
bool all_finite(F... v) {
    return (finite(v) && ...);
}

std::string cstr(std::string_view s) { return std::string(s); }

// The family of every text. giza draws its escapes as Unicode characters
// (the angstrom sign, the sun, the cross, angle brackets, the tilde
// operator) that the families it picks by itself lack, so they would come
// out blank; this family has them all and about the width of the texts the
// page was laid out for, for every font number (giza draws its italic font
// upright anyway).
constexpr const char* kTextFamily = "DejaVu Sans Condensed";

// A symbolic link with a short unique name in the system's temporary
// directory, pointing at `dir` (made absolute); registered for removal on a
// signal. Empty when none could be made.
std::string short_link(const std::string& dir, int& ticket) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target = fs::absolute(dir, ec);
    if (ec) return {};
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) return {};
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::minstd_rand pick(static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 16)));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = (tmp / ".vesk-page-").string();
        for (int k = 0; k < 8; ++k) name += kChars[pick() % (sizeof kChars - 1)];
        platform::SignalHold hold;
        if (::symlink(target.c_str(), name.c_str()) == 0) {
            ticket = platform::register_cleanup(name, platform::Cleanup::Remove);
            return name;
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

// Removes the link made by short_link.
void drop_link(const std::string& link, int ticket) {
    platform::SignalHold hold;
    platform::unregister_cleanup(ticket);
    ::unlink(link.c_str());
}

std::vector<float> finite_part(std::span<const float> v, std::span<const float> w, std::vector<float>& w_out) {
    std::vector<float> out;
    w_out.clear();
    for (std::size_t i = 0; i < v.size() && i < w.size(); ++i) {
        if (finite(v[i]) && finite(w[i])) {
            out.push_back(v[i]);
            w_out.push_back(w[i]);
        }
    }
    return out;
}

}  // namespace

bool complete_postscript(const std::string& path) {
    std::string body;
    if (!platform::read_file(path, body)) return false;
    const std::size_t tail = body.size() > 64 ? body.size() - 64 : 0;
    return body.starts_with("%!PS") && body.find("%%EOF", tail) != std::string::npos;
}

GizaCanvas::~GizaCanvas() {
    if (is_open_) cpgend();
}

bool GizaCanvas::open(const std::string& path) {
    reason_.clear();
    if (is_open_) {
        reason_ = "a page is open already";
        return false;
    }
    if (path.find(".eps") == std::string::npos) {
        reason_ = "the page name holds no \".eps\"";
        return false;
    }
    std::string name = path;
    std::string link;
    int ticket = -1;
    if (name.size() > kGizaMaxName) {
        const std::size_t slash = path.find_last_of('/');
        link = short_link(slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash), ticket);
        if (link.empty()) {
            reason_ = "no short route to the directory of a long name";
            return false;
        }
        name = link + "/" + path.substr(slash + 1);
        if (name.size() > kGizaMaxName) {
            drop_link(link, ticket);
            reason_ = "the file name is too long for the plotting library";
            return false;
        }
    }
    const std::string device = name + "/EPS";
    const int id = cpgopen(device.c_str());
    if (!link.empty()) drop_link(link, ticket);  // the file is open: the route may go
    if (id <= 0) {
        reason_ = "the plotting library could not open the page";
        return false;
    }
    giza_set_font(kTextFamily);
    // giza clips nothing to the first viewport set on a fresh device (the page
    // it starts then resets the clip to the whole page), so a curve wider
    // than its panel's window ran over the panels beside it. Setting the
    // viewport it already has once here makes every later viewport clip.
    float vx1 = 0.0f, vx2 = 1.0f, vy1 = 0.0f, vy2 = 1.0f;
    cpgqvp(0, &vx1, &vx2, &vy1, &vy2);
    cpgsvp(vx1, vx2, vy1, vy2);
    is_open_ = true;
    path_ = path;
    return true;
}

bool GizaCanvas::end() {
    if (!is_open_) return false;
    cpgend();
    is_open_ = false;
    if (!complete_postscript(path_)) {
        reason_ = "the plotting library did not write the whole page";
        return false;
    }
    return true;
}

void GizaCanvas::vport(float x1, float x2, float y1, float y2) {
    if (all_finite(x1, x2, y1, y2)) cpgsvp(x1, x2, y1, y2);
}

void GizaCanvas::swin(float x1, float x2, float y1, float y2) {
    if (all_finite(x1, x2, y1, y2)) cpgswin(x1, x2, y1, y2);
}

void GizaCanvas::box(std::string_view xopt, float xtick, int nxsub, std::string_view yopt, float ytick, int nysub) {
    if (all_finite(xtick, ytick)) cpgbox(cstr(xopt).c_str(), xtick, nxsub, cstr(yopt).c_str(), ytick, nysub);
}

// The pages leave room for axis labels at the classic displacements (top 2.0,
// bottom 3.2, left 2.2 character heights). giza's own pglab puts the left
// label about a character further out, onto the frame of a panel to the left
// (the population column's labels covered the spectrum panel's frame), so the
// labels are placed here.
void GizaCanvas::label(std::string_view xlbl, std::string_view ylbl, std::string_view toplbl) {
    mtxt("T", 2.0f, 0.5f, 0.5f, toplbl);
    mtxt("B", 3.2f, 0.5f, 0.5f, xlbl);
    mtxt("L", 2.2f, 0.5f, 0.5f, ylbl);
}

void GizaCanvas::line(std::span<const float> x, std::span<const float> y) {
    // Drawn run by run between points that are not finite.
    const std::size_t n = std::min(x.size(), y.size());
    std::size_t start = 0;
    while (start < n) {
        while (start < n && !all_finite(x[start], y[start])) ++start;
        std::size_t stop = start;
        while (stop < n && all_finite(x[stop], y[stop])) ++stop;
        if (stop - start >= 2) cpgline(static_cast<int>(stop - start), x.data() + start, y.data() + start);
        start = stop;
    }
}

void GizaCanvas::move(float x, float y) {
    if (all_finite(x, y)) cpgmove(x, y);
}

void GizaCanvas::draw(float x, float y) {
    if (all_finite(x, y)) cpgdraw(x, y);
}

void GizaCanvas::pt(std::span<const float> x, std::span<const float> y, int symbol) {
    std::vector<float> ys;
    const std::vector<float> xs = finite_part(x, y, ys);
    if (!xs.empty()) cpgpt(static_cast<int>(xs.size()), xs.data(), ys.data(), symbol);
}

void GizaCanvas::ptxt(float x, float y, float angle, float fjust, std::string_view text) {
    if (all_finite(x, y, angle, fjust)) cpgptxt(x, y, angle, fjust, giza_text(text).c_str());
}

void GizaCanvas::mtxt(std::string_view side, float disp, float coord, float fjust, std::string_view text) {
    if (all_finite(disp, coord, fjust)) cpgmtxt(cstr(side).c_str(), disp, coord, fjust, giza_text(text).c_str());
}

void GizaCanvas::poly(std::span<const float> x, std::span<const float> y) {
    const std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i)
        if (!all_finite(x[i], y[i])) return;
    if (n == 2)
        cpgline(2, x.data(), y.data());  // giza draws no polygon of two points: the segment it stands for
    else if (n >= 3)
        cpgpoly(static_cast<int>(n), x.data(), y.data());
}

void GizaCanvas::rect(float x1, float x2, float y1, float y2) {
    if (all_finite(x1, x2, y1, y2)) cpgrect(x1, x2, y1, y2);
}

void GizaCanvas::erry(std::span<const float> x, std::span<const float> y1, std::span<const float> y2, float t) {
    std::vector<float> xs, a, b;
    const std::size_t n = std::min({x.size(), y1.size(), y2.size()});
    for (std::size_t i = 0; i < n; ++i) {
        if (all_finite(x[i], y1[i], y2[i])) {
            xs.push_back(x[i]);
            a.push_back(y1[i]);
            b.push_back(y2[i]);
        }
    }
    if (!xs.empty() && finite(t)) cpgerry(static_cast<int>(xs.size()), xs.data(), a.data(), b.data(), t);
}

void GizaCanvas::arro(float x1, float y1, float x2, float y2) {
    if (all_finite(x1, y1, x2, y2)) cpgarro(x1, y1, x2, y2);
}

void GizaCanvas::sci(int ci) { cpgsci(ci); }
void GizaCanvas::scr(int ci, float r, float g, float b) {
    if (all_finite(r, g, b)) cpgscr(ci, r, g, b);
}
void GizaCanvas::sch(float size) {
    if (finite(size)) cpgsch(size);
}
void GizaCanvas::scf(int font) {
    cpgscf(font);
    giza_set_font(kTextFamily);
}
void GizaCanvas::sls(int ls) { cpgsls(ls); }
void GizaCanvas::slw(int lw) { cpgslw(lw); }
void GizaCanvas::sfs(int fs) { cpgsfs(fs); }
void GizaCanvas::shs(float angle, float sepn, float phase) {
    if (all_finite(angle, sepn, phase)) cpgshs(angle, sepn, phase);
}

}  // namespace vesk::draw
