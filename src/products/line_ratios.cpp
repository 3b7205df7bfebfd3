#include "products/line_ratios.h"

#include <cmath>

namespace vesk {

namespace {

constexpr double kMissing = -999.0;

// Mean of the three block values when both line flags are 1 and every value
// lies in [low, high], with the largest of the three errors.
void ratio(bool lines_usable, Span1<const double> value, Span1<const double> error, double low, double high,
           double& mean, double& err) {
    mean = err = kMissing;
    if (!lines_usable) return;
    for (int b = 1; b <= 3; ++b)
        if (!(value(b) >= low && value(b) <= high)) return;
    mean = (value(1) + value(2) + value(3)) / 3.0;
    err = std::fmax(std::fmax(error(1), error(2)), error(3));
    if (!std::isfinite(err)) err = kMissing;
}

}  // namespace

DiagramPoint line_ratio_summary(Span1<const int> physical, Span1<const double> log_n2ha, Span1<const double> elogn2ha,
                                Span1<const double> log_o3hb, Span1<const double> elogo3hb) {
    DiagramPoint out;
    ratio(physical(28) == 1 && physical(24) == 1, log_o3hb, elogo3hb, -2.0, 2.0, out.log_oiii_hbeta,
          out.log_oiii_hbeta_error);
    ratio(physical(42) == 1 && physical(41) == 1, log_n2ha, elogn2ha, -3.0, 0.6, out.log_nii_halpha,
          out.log_nii_halpha_error);
    return out;
}

}  // namespace vesk
