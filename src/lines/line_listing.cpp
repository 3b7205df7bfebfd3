/*
 * Prints three rows per line, one for each block, with the flags in the first row only, and then
 * rewrites the line's name with its wavelength for later use.
 */
#include "lines/line_listing.h"

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/text.h"

namespace vesk {

void result_table(const LineFitCall& c, Span1<std::string> em_lines) {
    const std::string separator = std::string(kIndent) + std::string(240, '-');
    say_blank();
    std::string header = std::string(kIndent) + ff::A("Em_Lines", 8) + ff::A("FIT", 8) + ff::A("Flag", 8) + ff::A("ORDER", 8);
    const char* pairs[7][2] = {{"Lambda", "lbd Error"}, {"Amplitude", "Amp Error"}, {"Sigma", "Sig Error"},
                               {"Velocity", "Vel Error"}, {"Y-shift", "Y Error"},  {"Fluxes", "Flx Error"},
                               {"EW", "EW Error"}};
    // Each pair takes 12 + 2 + 3 + 12 = 29 characters, as do a value, its "  +/-" and its error
    // below; the order of the pairs must follow the index m.
    for (const auto& p : pairs) header += pad_left(p[0], 12) + "  " + ff::A("", 3) + pad_left(p[1], 12);
    say(header);
    for (int k = 1; k <= kLineRows; ++k) {
        say(separator);
        // Exactly 8 characters, padded or cut, so a second call drops the wavelength added by the
        // first instead of appending another.
        const std::string name8 = pad_right(em_lines(k), 8).substr(0, 8);
        for (int b = 1; b <= 3; ++b) {
            std::string line = b == 1 ? std::string(kIndent) + name8 + ff::I(c.physical(k), 8) +
                                            ff::I(c.table.par_flag(k), 8) + ff::I(c.table.hierarchy(k), 8)
                                      : std::string(36, ' ');
            for (int m = 1; m <= 7; ++m) line += ff::F(c.fit(k, b, m), 12, 4) + "  +/-" + ff::F(c.err(k, b, m), 12, 4);
            say(line);
        }
        em_lines(k) = name8 + " " + ff::tF(c.table.paramlbd(k), 25, 5);
    }
    say(separator);
}

}  // namespace vesk
