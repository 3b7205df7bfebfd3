// Masses, mean ages and metallicities: the best solution's per-element
// vectors and figures, the per-solution masses in logarithms, and the
// averages and deviations over the population.

#include <algorithm>
#include <cmath>

#include "stats/stats_stages.h"

namespace vesk::stats {

void masses_ages(modvariabletype& s) {
    const int N = std::max(s.nindivid, 0), nst = stellar_count(s);
    const Solution x(s, 0);
    const double C = std::log10(s.fluxunit) + s.log4pid2 - kLogLsun;

    // The best solution per stellar element, normalised by the sum of the
    // stellar weights (a vector whose stellar sum is 0 is 0).
    double S = 0.0;
    for (int m = 1; m <= nst; ++m) S += x(m + 1);
    s.sumbpopx = 0.0;
    s.sumbpopm = 0.0;
    for (int m = 1; m <= nst; ++m) {
        s.fsingvec(m) = S > 0.0 ? s.galscorr * x(1) * x(m + 1) / S : 0.0;
        s.maux_vec(m) = s.fluxnorm(m) > 0.0 ? s.fsingvec(m) / s.fluxnorm(m) : 0.0;
        s.msingvec(m) = s.maux_vec(m) * s.mst_base(m);
        s.sumbpopx += x(m + 1);
        s.sumbpopm += s.msingvec(m);
    }

    // Per-solution masses to log10 solar masses.
    for (int i = 1; i <= N; ++i) {
        s.log_mcor(i) = log_or(s.mcor_gal(i), C, kStatsMissing);
        s.log_mini(i) = log_or(s.mini_gal(i), C, kStatsMissing);
        auto pair = [&](double mi, double mc, double& lmi, double& lmc) {
            const bool both = mi > 0.0 && mc > 0.0;
            lmi = both ? std::log10(mi) + C : kStatsMissing;
            lmc = both ? std::log10(mc) + C : kStatsMissing;
        };
        pair(s.minipgal(i), s.mcorpgal(i), s.logpmini(i), s.logpmcor(i));
        pair(s.mini1gyr(i), s.mcor1gyr(i), s.mini1gyr(i), s.mcor1gyr(i));
        pair(s.mini5gyr(i), s.mcor5gyr(i), s.mini5gyr(i), s.mcor5gyr(i));
    }
    ave_dev_valid(s.log_mcor, N, kStatsMissing, s.lmcorave, s.lmcordev);
    ave_dev_valid(s.log_mini, N, kStatsMissing, s.lminiave, s.lminidev);
    ave_dev_valid(s.logpmcor, N, kStatsMissing, s.lmpcrave, s.lmpcrdev);
    ave_dev_valid(s.logpmini, N, kStatsMissing, s.lmpinave, s.lmpindev);
    ave_dev_valid(s.mcor1gyr, N, kStatsMissing, s.lm1crave, s.lm1crdev);
    ave_dev_valid(s.mini1gyr, N, kStatsMissing, s.lm1inave, s.lm1indev);
    ave_dev_valid(s.mcor5gyr, N, kStatsMissing, s.lm5crave, s.lm5crdev);
    ave_dev_valid(s.mini5gyr, N, kStatsMissing, s.lm5inave, s.lm5indev);

    // Masses of the best solution.
    double mc = 0.0, mi = 0.0, mcp = 0.0, mip = 0.0, mc1 = 0.0, mi1 = 0.0, mc5 = 0.0, mi5 = 0.0;
    for (int m = 1; m <= nst; ++m) {
        mc += s.msingvec(m);
        mi += s.maux_vec(m);
        if (s.age_base(m) >= s.tpagbcut) {
            mcp += s.msingvec(m);
            mip += s.maux_vec(m);
        } else {
            mc1 += s.msingvec(m);
            mi1 += s.maux_vec(m);
        }
        if (s.age_base(m) < s.t___5gyr) {
            mc5 += s.msingvec(m);
            mi5 += s.maux_vec(m);
        }
    }
    s.logmcorb = log_or(mc, C, kStatsMissing);
    s.logminib = log_or(mi, C, kStatsMissing);
    s.logmpcrb = log_or(mcp, C, kStatsMissing);
    s.logmpinb = log_or(mip, C, kStatsMissing);
    s.logm1crb = log_or(mc1, C, kStatsMissing);
    s.logm1inb = log_or(mi1, C, kStatsMissing);
    s.logm5crb = log_or(mc5, C, kStatsMissing);
    s.logm5inb = log_or(mi5, C, kStatsMissing);

    // Mean ages and metallicities over the population.
    ave_dev_valid(s.meanlage, N, kStatsMissing, s.mavelage, s.mdevlage);
    ave_dev_valid(s.meanlmet, N, kStatsMissing, s.mavelmet, s.mdevlmet);
    ave_dev_valid(s.meanmage, N, kStatsMissing, s.mavemage, s.mdevmage);
    ave_dev_valid(s.meanmmet, N, kStatsMissing, s.mavemmet, s.mdevmmet);
    ave_dev_valid(s.logmlage, N, kStatsMissing, s.lavelage, s.ldevlage);
    ave_dev_valid(s.logmmage, N, kStatsMissing, s.lavemage, s.ldevmage);
    auto logz = [&](const Vec1<double>& z, double& ave, double& dev) {
        Vec1<double> lz(static_cast<std::size_t>(N));
        for (int i = 1; i <= N; ++i)
            lz(i) = z(i) != kStatsMissing ? log_or(z(i) / kZsun, 0.0, kStatsMissing) : kStatsMissing;
        ave_dev_valid(lz, N, kStatsMissing, ave, dev);
    };
    logz(s.meanlmet, s.lavelmet, s.ldevlmet);
    logz(s.meanmmet, s.lavemmet, s.ldevmmet);

    // Mean age and metallicity of the best solution.
    double al = 0.0, zl = 0.0, ll = 0.0, am = 0.0, zm = 0.0, lm = 0.0;
    for (int m = 1; m <= nst; ++m) {
        al += x(m + 1) * s.age_base(m);
        zl += x(m + 1) * s.met_base(m);
        ll += x(m + 1) * s.log_ages(m);
        am += s.msingvec(m) * s.age_base(m);
        zm += s.msingvec(m) * s.met_base(m);
        lm += s.msingvec(m) * s.log_ages(m);
    }
    s.mlin_l_t = ratio_or(al, s.sumbpopx, kStatsMissing);
    s.mlin_l_z = ratio_or(zl, s.sumbpopx, kStatsMissing);
    s.mlog_l_t = ratio_or(ll, s.sumbpopx, kStatsMissing);
    s.mlog_l_z = s.mlin_l_z != kStatsMissing ? log_or(s.mlin_l_z / kZsun, 0.0, kStatsMissing) : kStatsMissing;
    s.mlin_m_t = ratio_or(am, s.sumbpopm, kStatsMissing);
    s.mlin_m_z = ratio_or(zm, s.sumbpopm, kStatsMissing);
    s.mlog_m_t = ratio_or(lm, s.sumbpopm, kStatsMissing);
    s.mlog_m_z = s.mlin_m_z != kStatsMissing ? log_or(s.mlin_m_z / kZsun, 0.0, kStatsMissing) : kStatsMissing;
}

}  // namespace vesk::stats
