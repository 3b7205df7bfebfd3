#pragma once
// The grid description file: directories, seed, signal-to-noise window,
// synthesis range and step and the input switches of a whole run in a
// fixed header of 18 lines, then one line per spectrum.

#include <string>

namespace vesk {

// Reads and checks the header of the grid file `arq_grid` (isgridon = 1) or
// the same items 2 to 18 from standard input (isgridon = 0). A rejected
// header is reported on the terminal and in the run log and returns with
// iskeepon = 0; the caller decides how the run ends.
void Read_GRIarc(const std::string& arq_grid, std::string& main_dir, std::string& base_dir, std::string& gals_dir,
                 std::string& mask_dir, std::string& outs_dir, std::string& plot_dir, int& seed_org, double& llow_s_n,
                 double& lupp_s_n, double& olsynini, double& olsynfin, double& olsyndel, double& scalechi,
                 int& n_models, double& fluxunit, int& linlogon, int& rsorfwhm, const std::string& arqglogs,
                 int& isseedon, int isgridon, int& inputype, int& iskeepon, int verbose);

}  // namespace vesk
