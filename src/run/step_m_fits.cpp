#include "run/step_m_fits.h"

#include "common/platform.h"
#include "common/run_state.h"
#include "common/text.h"
#include "products/fits_export.h"
#include "run/spectrum_outcome.h"

namespace vesk {

std::string product_name(const std::string& suffix) {
    // Not cut to a fixed length: the four names of a long stem would lose
    // their endings and overwrite each other.
    return first_word(mv.outs_dir) + first_word(mv.arq_outs) + suffix;
}

void step_m_fits_products() {
    mv.tendless = 0;
    if (mv.rteltr_a > 0) {
        const float secs =
            static_cast<float>(platform::elapsed_ticks(mv.strltr_a, mv.endltr_m)) / static_cast<float>(mv.rteltr_a);
        mv.tendless = static_cast<std::int32_t>(secs);
    }
    mv.partempo(2) = platform::cpu_time();
    if (mv.isoutput != 1 && mv.isoutput != 3) return;
    mv.output_file = product_name("_1D.fits");
    mv.arq_aux1 = product_name("_DE.fits");
    mv.arq_aux2 = product_name("_EL.fits");
    mv.arq_aux3 = product_name("_ST.fits");
    for (const std::string& name : Export_FITS(mv.output_file, mv.arq_aux1, mv.arq_aux2, mv.arq_aux3))
        product_not_written(name);
}

}  // namespace vesk
