// Recovery of known emission lines by the line fit: Gaussians of known flux
// (sigma 2 A, 50 km/s) in groups 0, 1, 2, 4, 13, 16 and 26 on the default
// grid, white noise, 40 realisations at S/N 10, 30 and 100. Prints the RMS
// relative flux error and the RMS error of the total velocity per line and
// result block, and the RMS errors of the [NII] and [OIII] doublet ratios.
//   vesk_lines_recovery [realisations]

#include <cstdio>
#include <cstdlib>

#include "common/platform.h"
#include "line_spectrum_fixture.h"

int main(int argc, char** argv) {
    using namespace vesk;
    using namespace vesk::testlines;
    const int realisations = argc > 1 ? std::atoi(argv[1]) : 40;
    const LineTable t = build_line_table();
    platform::random_seed(1);
    std::printf("%-10s %9s %4s %3s  %-23s  %-23s\n", "line", "lambda", "S/N", "n", "flux RMS % (best mean med)",
                "vel RMS km/s (best mean med)");
    for (double sn : {10.0, 30.0, 100.0}) {
        const RecoveryStats st = recover_lines(sn, realisations, {0, 1, 2, 4, 13, 16, 26}, 1000);
        for (const auto& [k, s] : st.rows) {
            std::printf("%-10s %9.1f %4.0f %3d  %6.2f %6.2f %6.2f    %6.2f %6.2f %6.2f\n", t.names(k).c_str(),
                        t.paramlbd(k), sn, s.count, 100 * st.rms_flux(k, 1), 100 * st.rms_flux(k, 2),
                        100 * st.rms_flux(k, 3), st.rms_vel(k, 1), st.rms_vel(k, 2), st.rms_vel(k, 3));
        }
        std::printf("ratio [NII] 6583.5/6548 RMS %.2f %% (%d), [OIII] 5006.8/4958.9 RMS %.2f %% (%d)\n\n",
                    100 * std::sqrt(st.nii2 / st.nii_count), st.nii_count, 100 * std::sqrt(st.oiii2 / st.oiii_count),
                    st.oiii_count);
    }
    return 0;
}
