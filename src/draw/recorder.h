#pragma once
// The recording back-end of the drawing layer: the layout description that
// the tests read. Each call is kept with its arguments as the plot made them
// (before any bridging to giza) and with the drawing state in force when it
// was made (colour, character height, line width and style, fill style,
// font, viewport and window), and each is written as one line of text:
//   vport 0.05 0.98 0.43 0.98
//   line 3 x 1 2 3 y 4 5 6
//   ptxt 0.175 0.985 0 0 "Te"
// Numbers are written in their shortest form that reads back exactly. At
// end() the lines go into the page file that open() named.

#include <array>
#include <string>
#include <vector>

#include "draw/canvas.h"

namespace vesk::draw {

struct Call {
    std::string op;                  // the call without its "pg": "vport", "line", "ptxt", ...
    std::vector<float> nums;         // its scalar arguments in order
    std::vector<float> x, y, y2;     // its arrays (pgerry: x, y1 = y, y2)
    std::vector<std::string> texts;  // its texts and options in order
    // Drawing state when the call was made.
    int ci = 1, lw = 1, ls = 1, fs = 1, font = 1;
    float ch = 1.0f;
    std::array<float, 4> vp{0.0f, 1.0f, 0.0f, 1.0f}, win{0.0f, 1.0f, 0.0f, 1.0f};

    std::string text_line() const;
};

class Recorder : public Canvas {
public:
    bool open(const std::string& path) override;
    bool end() override;
    const std::string& reason() const override { return reason_; }

    void vport(float x1, float x2, float y1, float y2) override;
    void swin(float x1, float x2, float y1, float y2) override;
    void box(std::string_view xopt, float xtick, int nxsub, std::string_view yopt, float ytick, int nysub) override;
    void label(std::string_view xlbl, std::string_view ylbl, std::string_view toplbl) override;
    void line(std::span<const float> x, std::span<const float> y) override;
    void move(float x, float y) override;
    void draw(float x, float y) override;
    void pt(std::span<const float> x, std::span<const float> y, int symbol) override;
    void ptxt(float x, float y, float angle, float fjust, std::string_view text) override;
    void mtxt(std::string_view side, float disp, float coord, float fjust, std::string_view text) override;
    void poly(std::span<const float> x, std::span<const float> y) override;
    void rect(float x1, float x2, float y1, float y2) override;
    void erry(std::span<const float> x, std::span<const float> y1, std::span<const float> y2, float t) override;
    void arro(float x1, float y1, float x2, float y2) override;
    void sci(int ci) override;
    void scr(int ci, float r, float g, float b) override;
    void sch(float size) override;
    void scf(int font) override;
    void sls(int ls) override;
    void slw(int lw) override;
    void sfs(int fs) override;
    void shs(float angle, float sepn, float phase) override;

    const std::vector<Call>& calls() const { return calls_; }
    // The calls of one kind, in their order.
    std::vector<Call> of(std::string_view op) const;
    // All calls as lines of text, each ended by a line end.
    std::string text() const;
    void clear() { calls_.clear(); }

private:
    Call& add(std::string op);
    std::vector<Call> calls_;
    Call state_;  // the state in force
    std::string path_, reason_;
    bool open_ = false;
};

}  // namespace vesk::draw
