/*
 * Turns a constant list of emission lines into the parallel, 1-based arrays of a LineTable.
 * build_line_table sizes the arrays to kLineRows, copies the list row by row and then sets two tie
 * weights by row number. The order of the list is therefore part of its meaning: the constants in
 * namespace row rely on it.
 */
#include "lines/line_table.h"

#include <array>


namespace vesk {

namespace {

struct Row {
    const char* name;
    double lambda;
    int group;
    int mark;
};

// An entry's index plus one is its row number, so a line inserted in the middle shifts the rows
// after it: Halpha at index 40 is row 41. A list shorter than kLineRows would still compile, but
// leave rows with a null name, which cannot be copied into a string.
constexpr std::array<Row, kLineRows> kRows = {{
    {"[NeV]", 3425.5, 100, 0},    {"[OII]", 3727.0, 3, 0},     {"[OII]", 3729.0, 3, 0},
    {"H12", 3750.2, 12, -1},      {"H11", 3770.6, 11, -1},     {"H10", 3797.9, 10, -1},
    {"H9", 3835.4, 9, -1},        {"[NeIII]", 3869.1, 100, 0}, {"H8HeI", 3889.0, 8, -1},
    {"[NeIII]", 3967.8, 100, 0},  {"Hepsilon", 3970.1, 7, -1}, {"HeI", 4026.2, 22, 0},
    {"[SII]", 4068.6, 15, 0},     {"[SII]", 4076.3, 15, 0},    {"Hdelta", 4101.7, 6, -1},
    {"Hgamma", 4340.5, 5, -1},    {"[OIII]", 4363.2, 13, 0},   {"HeI", 4471.5, 20, 0},
    {"[FeIII]", 4658.0, 18, 0},   {"HeII", 4685.7, 18, 0},     {"[ArIV]", 4711.4, 29, 0},
    {"HeI", 4713.2, 29, 0},       {"[ArIV]", 4740.2, 29, 0},   {"Hbeta", 4861.3, 4, -1},
    {"HeI", 4921.9, 21, 0},       {"[OIII]", 4958.9, 1, 1},    {"[FeVII]", 4988.6, 100, 0},
    {"[OIII]", 5006.8, 1, 1},     {"HeI", 5015.7, 100, 0},     {"[FeVII]", 5158.4, 100, 0},
    {"[NI]", 5199.1, 100, 0},     {"[FeIII]", 5270.4, 100, 0}, {"[ClIII]", 5519.2, 100, 0},
    {"[NII]", 5754.6, 14, 0},     {"HeI", 5875.6, 16, 0},      {"[FeVII]", 6086.3, 100, 0},
    {"[OI]", 6300.3, 26, 0},      {"[SIII]", 6312.1, 26, 0},   {"[OI]", 6363.8, 28, 0},
    {"[NII]", 6548.0, 0, 1},      {"Halpha", 6562.8, 0, -1},   {"[NII]", 6583.5, 0, 1},
    {"HeI", 6678.2, 17, 0},       {"[SII]", 6716.4, 2, 0},     {"[SII]", 6730.8, 2, 0},
    {"HeI", 7065.2, 19, 0},       {"[ArIII]", 7135.8, 23, 0},  {"[OII]", 7319.5, 25, 0},
    {"[OII]", 7330.2, 25, 0},     {"[ArIII]", 7751.1, 24, 0},  {"[FeII]", 8617.0, 27, 0},
}};

}  // namespace

LineTable build_line_table() {
    LineTable t;
    const auto n = static_cast<std::size_t>(kLineRows);
    t.names.resize(n);
    t.paramlbd.resize(n);
    t.hierarchy.resize(n);
    t.par_flag.resize(n);
    t.tie_weight.resize(n, 0.0);
    t.indexado.resize(n);
    for (int k = 1; k <= kLineRows; ++k) {
        const Row& r = kRows[static_cast<std::size_t>(k - 1)];
        t.names(k) = r.name;
        t.paramlbd(k) = r.lambda;
        t.hierarchy(k) = r.group;
        t.par_flag(k) = r.mark;
        t.indexado(k) = k;
    }
    // The [NII] doublet in its theoretical proportion.
    t.tie_weight(row::NII6548) = 1.0;
    // The [OIII] pair 4958.9 and 5006.8 carries the doublet mark too, but its weights stay 0.
    t.tie_weight(row::NII6584) = 3.0;
    return t;
}

}  // namespace vesk
