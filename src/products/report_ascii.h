#pragma once
// The text report of one fitted spectrum: the inputs and settings of the
// fit, signal-to-noise figures, counters and timings, the best model, the
// table of base components with their single-component fits, the fractions,
// extinction, chi-square and mass of every solution of the final population
// (each re-evaluated through the synthesis objective on a copy of its
// vector), and the observed and synthetic spectra over the synthesis range.
//
// The report is made whole in memory and written under a temporary name
// that replaces the target (an older report or the skip check's
// placeholder) only when complete. No figure of the report is NaN or
// infinite: such a value is written as -999.

#include <string>

#include "common/array1.h"

namespace vesk {

// Everything the report reads, as the main program hands it over. Arrays on
// the model grid have nglambda points; base arrays num_base used slots;
// s_fluxes is grid points x base components, popx_now solutions x slots.
struct ReportInputs {
    Span1<const double> grlambda;
    const Mat1<double>* s_fluxes = nullptr;
    Span1<const double> grfluxes, synthesy, grerrors, grmasked, red_term;
    Span1<const double> age_base, met_base, mst_base, fluxnorm, qhc_base, alphbase;
    Span1<const double> exploded, basepopx, basechi2, baseadev, basegext, best_ssp;
    const Mat1<double>* popx_now = nullptr;
    Span1<const double> oel_nebf, qlbdline, paramfit, paramerr;
    Span1<const int> physical;
    Span1<const double> partempo;  // processor time at the start and at the end of the spectrum
    double olsynini = 0.0, olsynfin = 0.0, olsyndel = 0.0, qlbdnorm = 0.0, galsnorm = 0.0, dcushion = 0.0;
    double power_law_exponent = -9.0, lbd_norm = 0.0, llownorm = 0.0, luppnorm = 0.0, llow_s_n = 0.0, lupp_s_n = 0.0;
    double best_val = 0.0, bestfval = 0.0, tnowloop = 0.0, threshoff = 0.0;
    Span1<const int> numbages;
    int num_mets = 0, nglambda = 0, num_base = 0, flag_bpt = 0, n_lines = 51, n_values = 21, numparam = 0;
    int ni_gauss = 0, nindivid = 0, ncompute = 0, tendless = 0;
    int isnebcon = 0, isnebcpl = 0, isleakon = 0, self_con = 0, seed_pop = 0;
    Span1<const std::string> cod_base;
    std::string arq_gals, arq_base, arq_mask, arq_conf, r_lawopt, output_file;
    std::string spectrum_log;  // where a report that cannot be written is reported
};

// The inputs as the main program hands them over from the run state (the
// views stay valid while the state's arrays are not resized).
struct modvariabletype;
ReportInputs report_inputs(const modvariabletype& s);

// The whole report as text (each line ended by a line feed).
std::string report_text(const ReportInputs& in);

// Writes the report to output_file (leading and trailing blanks ignored).
// False when it could not be written: reported on the terminal and in the
// spectrum's log, any older file of that name left as it was.
bool ExportASCII(const ReportInputs& in);

}  // namespace vesk
