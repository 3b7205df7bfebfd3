#pragma once
// The giza back-end of the drawing layer. It draws with giza's
// PGPLOT-compatible library and bridges what giza 1.3.2 does differently
// from the interface the plots are written for:
// - the file: giza's "/EPS" device adds ".eps" to a device name that does
//   not hold ".eps" anywhere, and refuses a name of more than 256
//   characters; a page is therefore only opened under a name that holds
//   ".eps", and a longer name is reached through a short symbolic link to
//   its directory in the system's temporary directory, removed as soon as
//   the file is open. giza opens a file in a missing directory without
//   complaint and fails only when it closes the page, so end() checks that
//   the file holds a whole PostScript page;
// - a polygon of two points, which giza does not draw, is drawn as the
//   segment it stands for;
// - texts go through giza_text (character codes of three digits written
//   with four);
// - no coordinate that is not finite reaches giza (it would write it into
//   the PostScript): a line is broken there, any other call with one is
//   left out.
// Accepted as giza has them: pgbox ignores its options "1" and "2"; the
// page is 612 x 459 pt; colour indices end at kMaxColourIndex.

#include "draw/canvas.h"

namespace vesk::draw {

// Device names up to this many characters reach giza as they stand.
inline constexpr std::size_t kGizaMaxName = 255;

class GizaCanvas final : public Canvas {
public:
    GizaCanvas() = default;
    ~GizaCanvas() override;
    GizaCanvas(const GizaCanvas&) = delete;
    GizaCanvas& operator=(const GizaCanvas&) = delete;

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

private:
    bool is_open_ = false;
    std::string path_, reason_;
};

// True when the file holds a whole PostScript page: it begins with "%!PS"
// and its last lines hold the "%%EOF" trailer.
bool complete_postscript(const std::string& path);

}  // namespace vesk::draw
