#pragma once
// The statistics of the final population of solutions of one spectrum: the
// figures of every solution, of the best solution, and their averages and
// deviations over the population; the star-formation histories and the
// fit-quality figures.
//
// The arrays are sized to the spectrum by OpenVESKstatistics and released by
// closeveskstatistics at the end of the spectrum (empty in between spectra).
// Two-dimensional arrays have the solution as first index: gindivid(i, l) is
// pixel l of solution i. Markers: -999 for a figure that cannot be formed
// (ratio, mass, mean age or metallicity, equivalent width), -1.0e7 for a
// missing log luminosity or log photon rate, -1000 for the log of a
// non-positive smoothed mass history.
#include "common/array1.h"

namespace vesk {

inline constexpr double kStatsMissing = -999.0;     // figure not formed
inline constexpr double kStatsNoLogLum = -1.0e7;    // log luminosity / log photon rate not formed
inline constexpr double kStatsNoLogMass = -1000.0;  // log of a non-positive smoothed mass history

struct StateStats {
    // ---- Constants set at every call -------------------------------------------------
    int ni_gauss = 301;       // points of the Gaussian kernels: 61 for the redshift search (step c), 301 for the broadening of the statistics
    double tpagbcut = 1.0e9;  // years: at least this old counts as post-AGB, younger as < 1 Gyr
    double t___5gyr = 5.0e9;  // years: age limit of the < 5 Gyr figures
    int ind_base = 0;         // stellar base elements: num_base - isnebcon - isnebcpl

    // Hδ, Hγ, Hβ, Hα (entries 1..4): rest centres (single-precision constants
    // widened) and the blue and red continuum windows of the line measurements.
    Vec1<double> oel_lbdc = Vec1<double>{static_cast<double>(4101.734f), static_cast<double>(4340.464f),
                                         static_cast<double>(4861.33f), static_cast<double>(6562.82f)};
    Vec1<double> oel_blu1 = Vec1<double>{4060.0, 4300.0, 4770.0, 6480.0};
    Vec1<double> oel_blu2 = Vec1<double>{4080.0, 4320.0, 4830.0, 6530.0};
    Vec1<double> oel_red1 = Vec1<double>{4120.0, 4360.0, 4890.0, 6600.0};
    Vec1<double> oel_red2 = Vec1<double>{4140.0, 4480.0, 4910.0, 6670.0};
    int ind1 = 15, ind2 = 16, ind3 = 24, ind4 = 41;  // their rows in the 51-line table

    // ---- Group A: spectra of the solutions (nindivid x nglambda, nglambda) -------------
    Mat1<double> gindivid;                      // model of each solution (sum of its three parts)
    Mat1<double> fluxmste, fluxmneb, fluxmagn;  // stellar, nebular-continuum, power-law part
    Vec1<double> v0sysind, vdsysind;            // stellar velocity and dispersion per solution, km/s
    Vec1<double> v0nebind, vdnebind;            // nebular velocity and dispersion per solution, km/s
    Vec1<double> gext_ind, gneb_ind;            // stellar and nebular A_V per solution, mag
    Vec1<double> vd_sigma;                      // dispersion per pixel; after the stage the best's
    Vec1<double> gauxilia;                      // output buffer of the broadening
    Vec1<double> flux_ste, flux_neb, flux_agn;  // the three parts of the best solution
    Vec1<double> fillfacv;                      // filling factor per solution (1 without leakage)
    Vec1<double> log_ages;                      // log10 base ages, raised to the smallest positive (ind_base)

    // ---- Group B: per-solution and best-solution figures --------------------------------
    Mat1<double> flux_vec, mini_vec, mcor_vec;  // nindivid x ind_base: flux at lbd_norm, mass formed, mass now
    Mat1<double> flmeline, ew_eline;            // nindivid x 4: predicted Balmer fluxes, their EWs
    Mat1<double> flmepagb, ewlftrgt;            // post-AGB predicted fluxes; EWs against the side windows
    Mat1<double> continua, centrado;            // side-window continuum and line-centre flux (Hδ, Hγ)
    Vec1<double> fsingvec, maux_vec, msingvec;  // best solution per stellar element (ind_base)
    Vec1<double> flux_tot, mini_gal, mcor_gal;  // per solution: totals
    Vec1<double> minipgal, mcorpgal;            // post-AGB masses
    Vec1<double> log_mini, log_mcor, logpmini, logpmcor;  // their log10 in solar masses
    Vec1<double> sum_popx, sum_popm;                      // stellar weight sum; present mass
    Vec1<double> meanlage, meanmage;                      // light- and mass-weighted mean age, years
    Vec1<double> meanlmet, meanmmet;                      // light- and mass-weighted mean metallicity
    Vec1<double> logmlage, logmmage;                      // light- and mass-weighted mean log age
    Vec1<double> mini1gyr, mcor1gyr, mini5gyr, mcor5gyr;  // masses < 1 and < 5 Gyr (then their log10)
    Vec1<double> lgal1gyr, lgal5gyr;                      // log luminosity of the < 1 and < 5 Gyr populations
    Vec1<double> tauratio, tau__ext, tau_pagb, tau_pext;  // predicted over observed Hα
    Vec1<double> psi_eval, psi__ext, zetaeval, zeta_ext;  // observed Hα less post-AGB; young share
    Vec1<double> log_qh__, log_qhe1, log_qhe2, log_qhp_;  // log10 ionising photon rates, photons/s
    Vec1<double> fluxebst, fluxeave, fluxedev;            // 4: Balmer fluxes best / average / deviation
    Vec1<double> ew__ebst, ew__eave, ew__edev;            // 4: equivalent widths
    Vec1<double> ew_cebst, cont_bst;                      // 4: best EW against, and value of, the side-window continuum
    Vec1<double> fpagbbst, fpagbave, fpagbdev;            // 4: post-AGB line fluxes
    Vec1<double> log_lgal;                                // log luminosity at lbd_norm per solution, solar units

    // ---- Group C: star-formation histories and fit quality ------------------------------
    Vec1<double> auxiliar;            // distinct base ages, then their log10, ascending
    Mat1<double> sfhlages, sfhmages;  // nindivid x nremages: light / mass history, percent
    Vec1<double> sfhlbage, sfhmbage;  // the best solution's
    Vec1<double> sfhl_dev, sfhm_dev;  // deviation of the histories over the solutions
    Vec1<double> logsages, fwhmlogt;  // nz + 2: log-age grid and kernel widths (dex)
    Vec1<double> sfhsbage, sfhnbage;  // smoothed light history, log10 smoothed mass history (best)
    Mat1<double> sfhsages, sfhnages;  // nindivid x (nz + 2): the same per solution
    Vec1<double> massbest;            // cumulative mass assembly of the best solution
    Mat1<double> mass_ass;            // nindivid x (nz + 2): per solution
    Vec1<double> chi2_val, chi2_red;  // chi-square and reduced chi-square per solution
    Vec1<double> adev_val;            // mean absolute deviation per solution, percent

    // ---- The best solution ------------------------------------------------------------------
    double gnebular = 0.0;                  // nebular A_V (stellar: gextinct, fit group)
    double fill_fac = 1.0;                  // filling factor
    double v0sysgal = 0.0, vdsysgal = 0.0;  // stellar velocity and dispersion, km/s
    double v0nebgal = 0.0, vdnebgal = 0.0;  // nebular velocity and dispersion, km/s

    // ---- Work values of the stages (the last solution's or the best's) ----------------------
    double ext_diff = 1.0, ageb_min = 0.0, galscorr = 0.0, nebscorr = 0.0;
    double xpartial = 0.0, ypartial = 0.0, fluxline = 0.0, fluxerro = 0.0;
    double lcentral = 0.0, lambda_c = 0.0, cauxilia = 0.0, ccentral = 0.0, cobserve = 0.0;
    double bilambda = 0.0, bflambda = 0.0, rilambda = 0.0, rflambda = 0.0;

    // ---- Photon rates and luminosities of the best solution; averages, deviations ----------
    double log_bh__ = 0.0, log_bhe1 = 0.0, log_bhe2 = 0.0;  // log10 photons/s (linear before their stage)
    double log_bhp_ = 0.0;                                  // post-AGB H rate, linear
    double lavebh__ = 0.0, lavebhe1 = 0.0, lavebhe2 = 0.0, ldevbh__ = 0.0, ldevbhe1 = 0.0, ldevbhe2 = 0.0;
    double logblgal = 0.0, lbst1gyr = 0.0, lbst5gyr = 0.0;
    double lavelgal = 0.0, ldevlgal = 0.0, lave1gyr = 0.0, ldev1gyr = 0.0, lave5gyr = 0.0, ldev5gyr = 0.0;

    // ---- Hα budget: best, average, deviation ------------------------------------------------
    double tau__bst = 0.0, tau__ave = 0.0, tau__dev = 0.0;
    double text_bst = 0.0, text_ave = 0.0, text_dev = 0.0;
    double taup_bst = 0.0, taup_ave = 0.0, taup_dev = 0.0;
    double textpbst = 0.0, textpave = 0.0, textpdev = 0.0;
    double psi__bst = 0.0, psi__ave = 0.0, psi__dev = 0.0;
    double pext_bst = 0.0, pext_ave = 0.0, pext_dev = 0.0;
    double zeta_bst = 0.0, zeta_ave = 0.0, zeta_dev = 0.0;
    double zext_bst = 0.0, zext_ave = 0.0, zext_dev = 0.0;

    // ---- Masses (log10 solar masses), ages and metallicities --------------------------------
    double sumbpopx = 0.0, sumbpopm = 0.0;  // best: stellar weight sum, present mass
    double logmcorb = 0.0, logminib = 0.0, lmcorave = 0.0, lmcordev = 0.0, lminiave = 0.0, lminidev = 0.0;
    double logmpcrb = 0.0, logmpinb = 0.0, lmpcrave = 0.0, lmpcrdev = 0.0, lmpinave = 0.0, lmpindev = 0.0;
    double logm1crb = 0.0, logm1inb = 0.0, lm1crave = 0.0, lm1crdev = 0.0, lm1inave = 0.0, lm1indev = 0.0;
    double logm5crb = 0.0, logm5inb = 0.0, lm5crave = 0.0, lm5crdev = 0.0, lm5inave = 0.0, lm5indev = 0.0;
    double mavelage = 0.0, mdevlage = 0.0, mavelmet = 0.0, mdevlmet = 0.0;
    double mavemage = 0.0, mdevmage = 0.0, mavemmet = 0.0, mdevmmet = 0.0;
    double lavelage = 0.0, ldevlage = 0.0, lavemage = 0.0, ldevmage = 0.0;
    double lavelmet = 0.0, ldevlmet = 0.0, lavemmet = 0.0, ldevmmet = 0.0;
    double mlin_l_t = 0.0, mlin_l_z = 0.0, mlog_l_t = 0.0, mlog_l_z = 0.0;
    double mlin_m_t = 0.0, mlin_m_z = 0.0, mlog_m_t = 0.0, mlog_m_z = 0.0;

    // ---- Star-formation histories ---------------------------------------------------------
    int nremages = 0;                       // distinct base ages
    int nz = 0;                             // points of the smoothing grid (the arrays hold nz + 2)
    double epsvalue = 1.0;                  // years: ages this close are one age
    double del_logt = 0.01;                 // step of the log-age grid
    double dy1separ = 0.0, dy2separ = 0.0;  // layout values of the result page
    double monehalf = 0.5;                  // mass fraction of the half-mass age
    double tonehalf = 0.0;                  // log10 age (years) at which the best solution had half its mass

    // ---- Kinematics, extinction and fit quality --------------------------------------------
    double gextbave = 0.0, gextbdev = 0.0, gnebbave = 0.0, gnebbdev = 0.0;
    double v0_b_ave = 0.0, v0_b_dev = 0.0, vd_b_ave = 0.0, vd_b_dev = 0.0;
    double v0_bnave = 0.0, v0_bndev = 0.0, vd_bnave = 0.0, vd_bndev = 0.0;
    double chi2bval = 0.0, chi2bred = 0.0, chi2bave = 0.0, chi2bdev = 0.0;
    double adevbval = 0.0, adevbave = 0.0, adevbdev = 0.0;
};

}  // namespace vesk
