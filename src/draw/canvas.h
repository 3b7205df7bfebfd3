#pragma once
// The thin drawing layer: every plot of the program draws through a Canvas,
// whose calls are those of the PGPLOT interface the plots are written for
// (pgsvp, pgswin, pgbox, pgline, pgptxt, pgsci, ...), with its arguments:
// single-precision coordinates in the window of the viewport in force,
// colour indices of the table the page defines, texts with PGPLOT's escapes
// ("\d", "\u", "\g", "\A", "\(nnnn)").
//
// Two back-ends: GizaCanvas (draw/giza_canvas.h) draws with giza's
// PGPLOT-compatible library and bridges what giza does differently;
// Recorder (draw/recorder.h) writes each call as a line of text, as the
// plot makes it, for the tests.

#include <span>
#include <string>
#include <string_view>

namespace vesk::draw {

// The highest colour index giza offers; a plot that needs more colours
// reuses this one.
inline constexpr int kMaxColourIndex = 271;

class Canvas {
public:
    virtual ~Canvas() = default;

    // Opens the page file `path` as encapsulated colour PostScript; false
    // when it cannot be opened (reason() says why).
    virtual bool open(const std::string& path) = 0;
    // Closes the page (pgend); true when the file holds a complete page.
    virtual bool end() = 0;
    virtual const std::string& reason() const = 0;

    virtual void vport(float x1, float x2, float y1, float y2) = 0;  // pgsvp
    virtual void swin(float x1, float x2, float y1, float y2) = 0;
    virtual void box(std::string_view xopt, float xtick, int nxsub, std::string_view yopt, float ytick, int nysub) = 0;
    virtual void label(std::string_view xlbl, std::string_view ylbl, std::string_view toplbl) = 0;  // pglab
    virtual void line(std::span<const float> x, std::span<const float> y) = 0;
    virtual void move(float x, float y) = 0;
    virtual void draw(float x, float y) = 0;
    virtual void pt(std::span<const float> x, std::span<const float> y, int symbol) = 0;
    virtual void ptxt(float x, float y, float angle, float fjust, std::string_view text) = 0;
    virtual void mtxt(std::string_view side, float disp, float coord, float fjust, std::string_view text) = 0;
    virtual void poly(std::span<const float> x, std::span<const float> y) = 0;
    virtual void rect(float x1, float x2, float y1, float y2) = 0;
    virtual void erry(std::span<const float> x, std::span<const float> y1, std::span<const float> y2, float t) = 0;
    virtual void arro(float x1, float y1, float x2, float y2) = 0;
    virtual void sci(int ci) = 0;
    virtual void scr(int ci, float r, float g, float b) = 0;
    virtual void sch(float size) = 0;
    virtual void scf(int font) = 0;
    virtual void sls(int ls) = 0;
    virtual void slw(int lw) = 0;
    virtual void sfs(int fs) = 0;
    virtual void shs(float angle, float sepn, float phase) = 0;
};

// A name (of a file, a spectrum) put into a text: PGPLOT's markup
// characters that giza reads as marks ("_" subscript, "^" superscript, "{"
// and "}" grouping, "\" escape) get a backslash, so the name shows as it is.
// Applied to the name alone, never to a whole text, whose escapes must stay.
std::string escape_markup(std::string_view name);

// A text as giza takes it: a character code of one to three digits,
// "\(627)", written with four ("\(0627)"), which is the form giza reads
// (it refuses the short one); a character beyond ASCII (from a user's file
// name), which giza cuts into bytes and with it stops drawing the rest of
// the page, becomes "?"; an escaped backslash ("\\") and everything else
// pass unchanged.
std::string giza_text(std::string_view text);

}  // namespace vesk::draw
