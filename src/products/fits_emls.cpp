#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "products/fits_writers.h"

namespace vesk {

namespace {

// The label of line j: its name cut or padded to 25 characters, then the
// first and last pixel of its 21 values ("0001--0021"). Names are held in
// bytes here, as the file holds them, so the range always starts at
// character 26.
std::string line_label(const std::string& name, int j) {
    std::string field = name.substr(0, 25);
    field.resize(25, ' ');
    return field + ff::I(kLineValues * (j - 1) + 1, 4, 4) + "--" + ff::I(kLineValues * j, 4, 4);
}

}  // namespace

void export_emls(FitsProduct& f, const modvariabletype& s) {
    constexpr int kTotal = kLineRows * kLineValues;
    f.create(kTotal, 3);
    fits_common_block(f, FitsKind::EmissionLines, s);
    f.real("logBN2Ha", s.diagram_point.log_nii_halpha);
    f.real("errBN2Ha", s.diagram_point.log_nii_halpha_error);
    f.real("logBO3Hb", s.diagram_point.log_oiii_hbeta);
    f.real("errBO3Hb", s.diagram_point.log_oiii_hbeta_error);
    fits_nebular_block(f, s);
    f.text("OrderPar", "| Lambda | Amplitude | Sigma | Vel. | shift | Flux | EW |");
    f.text("OrderNum", "|      1 |         2 |     3 |    4 |     5 |    6 |  7 |");
    f.text("Row_Num1", "Observed  values");
    f.text("Row_Num2", "Observed  errors");
    f.text("Row_Num3", "Predicted values");
    f.text("Block__1", "Best values X 07");
    f.text("Block__2", "Mean values X 07");
    f.text("Block__3", "Median val. X 07");
    for (int j = 1; j <= kLineRows; ++j) {
        const std::string n = std::to_string(j);
        const std::string key = "EL" + std::string(6 - n.size(), '_') + n;
        f.text(key.c_str(), line_label(s.em_lines(j), j));
    }
    fits_pixel_axis(f);

    std::vector<float> row(kTotal);
    const Vec1<double>* rows[3] = {&s.paramfit, &s.paramerr, &s.parampre};
    for (long r = 1; r <= 3; ++r) {
        for (int i = 1; i <= kTotal; ++i) row[static_cast<std::size_t>(i - 1)] = static_cast<float>((*rows[r - 1])(i));
        f.write_row(r, row);
    }
}

}  // namespace vesk
