#pragma once
// Command-line options, file names and directories, run switches.
#include <string>

#include "common/array1.h"
#include "common/limits.h"

namespace vesk {

struct StateOptions {
    // ---- Command line: the argument table and its counters
    // The arguments in their order, "NONE" beyond the last
    Vec1<std::string> getparam = Vec1<std::string>(kMaxArgs, "NONE");
    int contagem = 0;             // number of arguments
    int command_line = 0;
    int b_active = 0, i_active = 0, l_active = 0;   // "-b", "-i", "-l" among the arguments
    std::string arq_aux1;         // word handed to the help texts (later: held names)
    std::string arq_aux2, arq_aux3, arq_aux4;
    std::string arq_lixo;         // echo text of a rejected option
    bool filexist = false;        // result of the last existence test

    // ---- Run settings and their option
    int fverbose = -999;          // verbosity level (-v); -999: the run configuration gives it
    int n_models = 1;             // number of spectra
    int isseedon = 0;
    int isdiston = 0, isliston = 0, isgridon = 0;
    int baseread = 0;
    int delay_on = 0;             // delay mode of the skip check (-delay)
    int day = 0, hour = 0, minute = 0;
    int loopunit = 0;
    double v0sysini = 0.0, vdsysini = 50.0;
    double vel_zmin = -400.0, vel_zmax = 400.0, delta__v = 10.0;   // -z
    int linlogon = 1, rsorfwhm = 1;
    int cosmo_on = 0;             // -cosmo
    double llow_s_n = 5000.0, lupp_s_n = 5100.0;
    double l_dismpc = -999.0;     // luminosity distance in Mpc (-d, list entries)
    double fluxunit = 1.0;        // -u
    double resolved = -999.0;     // -r
    int inputype = 1;
    int condicao = 1;             // -g
    double lixoreal = 0.0;
    double threshoff = 0.0;
    int demethod[3] = {0, 1, 0};
    std::string r_lawopt = "CCJ"; // extinction law code (-e)
    std::string ralawopt;
    int run_mode = 0;             // -mode
    int per_bins = 1, slow_int = 1;
    double scalechi = 0.0;

    // ---- File names, name parts and directories ("NONE": not given)
    std::string arq_gals = "NONE", arq_outs = "NONE", arq_base = "NONE", basefile = "NONE";
    std::string arq_suff = "NONE", arq_peps = "NONE", arqpsuff = "NONE";
    std::string arq_conf = "NONE", arq_mask = "NONE", arq_plot = "NONE", arq_grid = "NONE";
    std::string arqtable = "NONE", arqtsuff = "NONE", lst_gals = "NONE";
    std::string main_dir = "NONE", base_dir = "NONE", gals_dir = "NONE", outs_dir = "NONE";
    std::string tabledir = "NONE", mask_dir = "NONE", plot_dir = "NONE", conf_dir = "NONE", plot_con = "NONE";

    // ---- Run log and list file
    std::string arqglogs;         // run log name
    std::string set;              // characters removed from the stamp for the run log name
    int openunit = 5;             // channel of the list file
    int ndoexist = 0, ndoesnot = 0;
};

}  // namespace vesk
