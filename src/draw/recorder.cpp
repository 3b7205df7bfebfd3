/*
 * Turns drawing calls into records and the records into lines of text. Every drawing method goes
 * through add(), which stamps the call with the state held in state_ and appends it to calls_; the
 * method then fills in the arguments. State setters change state_ first, so their own record
 * already carries the new value. end() writes all of calls_ to the path that open() stored,
 * including calls recorded before that open() unless clear() came between.
 */
#include "draw/recorder.h"

#include <charconv>

#include "common/platform.h"

namespace vesk::draw {

namespace {

std::string num(float v) {
    char buf[32];
    // to_chars ignores the locale and adds no terminator, so the string ends at r.ptr; 3.0f
    // becomes "3".
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// A span only borrows the caller's array, so the record takes its own values.
std::vector<float> copy(std::span<const float> v) { return std::vector<float>(v.begin(), v.end()); }

}  // namespace

// A pt call with symbol 17 at (1, 2) and (3, 4) gives "pt 17 2 x 1 3 y 2 4": scalars, point count,
// arrays, then any quoted texts.
std::string Call::text_line() const {
    std::string s = op;
    for (float v : nums) s += " " + num(v);
    auto array = [&](const char* name, const std::vector<float>& a) {
        s += std::string(" ") + name;
        for (float v : a) s += " " + num(v);
    };
    if (!x.empty() || op == "line" || op == "poly" || op == "pt" || op == "erry") {
        s += " " + std::to_string(x.size());
        array("x", x);
        array("y", y);
        if (op == "erry") array("y2", y2);
    }
    for (const std::string& t : texts) s += " \"" + t + "\"";
    return s;
}

// The reference points into calls_ and may dangle after the next add(), so each caller fills it at
// once.
Call& Recorder::add(std::string op) {
    Call c = state_;
    c.op = std::move(op);
    c.nums.clear();
    c.x.clear();
    c.y.clear();
    c.y2.clear();
    c.texts.clear();
    calls_.push_back(std::move(c));
    return calls_.back();
}

bool Recorder::open(const std::string& path) {
    add("open").texts = {path};
    path_ = path;
    open_ = true;
    reason_.clear();
    return true;
}

bool Recorder::end() {
    // Recorded before the file is written, so that text() includes it; it is kept even when no
    // page is open.
    add("end");
    if (!open_) return false;
    // Cleared before the write, so after a failed one a second end() returns false without trying
    // again.
    open_ = false;
    if (!platform::write_atomic(path_, text())) {
        reason_ = "the layout description could not be written";
        return false;
    }
    return true;
}

void Recorder::vport(float x1, float x2, float y1, float y2) {
    state_.vp = {x1, x2, y1, y2};
    add("vport").nums = {x1, x2, y1, y2};
}

void Recorder::swin(float x1, float x2, float y1, float y2) {
    state_.win = {x1, x2, y1, y2};
    add("swin").nums = {x1, x2, y1, y2};
}

void Recorder::box(std::string_view xopt, float xtick, int nxsub, std::string_view yopt, float ytick, int nysub) {
    Call& c = add("box");
    c.nums = {xtick, static_cast<float>(nxsub), ytick, static_cast<float>(nysub)};
    c.texts = {std::string(xopt), std::string(yopt)};
}

void Recorder::label(std::string_view xlbl, std::string_view ylbl, std::string_view toplbl) {
    add("label").texts = {std::string(xlbl), std::string(ylbl), std::string(toplbl)};
}

void Recorder::line(std::span<const float> x, std::span<const float> y) {
    Call& c = add("line");
    c.x = copy(x);
    c.y = copy(y);
}

void Recorder::move(float x, float y) { add("move").nums = {x, y}; }
void Recorder::draw(float x, float y) { add("draw").nums = {x, y}; }

void Recorder::pt(std::span<const float> x, std::span<const float> y, int symbol) {
    Call& c = add("pt");
    c.nums = {static_cast<float>(symbol)};
    c.x = copy(x);
    c.y = copy(y);
}

void Recorder::ptxt(float x, float y, float angle, float fjust, std::string_view text) {
    Call& c = add("ptxt");
    c.nums = {x, y, angle, fjust};
    c.texts = {std::string(text)};
}

void Recorder::mtxt(std::string_view side, float disp, float coord, float fjust, std::string_view text) {
    Call& c = add("mtxt");
    c.nums = {disp, coord, fjust};
    c.texts = {std::string(side), std::string(text)};
}

void Recorder::poly(std::span<const float> x, std::span<const float> y) {
    Call& c = add("poly");
    c.x = copy(x);
    c.y = copy(y);
}

void Recorder::rect(float x1, float x2, float y1, float y2) { add("rect").nums = {x1, x2, y1, y2}; }

void Recorder::erry(std::span<const float> x, std::span<const float> y1, std::span<const float> y2, float t) {
    Call& c = add("erry");
    c.nums = {t};
    c.x = copy(x);
    c.y = copy(y1);
    c.y2 = copy(y2);
}

void Recorder::arro(float x1, float y1, float x2, float y2) { add("arro").nums = {x1, y1, x2, y2}; }

void Recorder::sci(int ci) {
    state_.ci = ci;
    add("sci").nums = {static_cast<float>(ci)};
}

// A colour table entry is no part of the state kept in Call, so state_ stays as it is.
void Recorder::scr(int ci, float r, float g, float b) { add("scr").nums = {static_cast<float>(ci), r, g, b}; }

void Recorder::sch(float size) {
    state_.ch = size;
    add("sch").nums = {size};
}

void Recorder::scf(int font) {
    state_.font = font;
    add("scf").nums = {static_cast<float>(font)};
}

void Recorder::sls(int ls) {
    state_.ls = ls;
    add("sls").nums = {static_cast<float>(ls)};
}

void Recorder::slw(int lw) {
    state_.lw = lw;
    add("slw").nums = {static_cast<float>(lw)};
}

void Recorder::sfs(int fs) {
    state_.fs = fs;
    add("sfs").nums = {static_cast<float>(fs)};
}

void Recorder::shs(float angle, float sepn, float phase) { add("shs").nums = {angle, sepn, phase}; }

// Returns copies, which stay valid when later calls make calls_ grow.
std::vector<Call> Recorder::of(std::string_view op) const {
    std::vector<Call> out;
    for (const Call& c : calls_)
        if (c.op == op) out.push_back(c);
    return out;
}

std::string Recorder::text() const {
    std::string out;
    for (const Call& c : calls_) out += c.text_line() + "\n";
    return out;
}

}  // namespace vesk::draw
