#include <string>
#include <vector>

#include "products/fits_writers.h"

namespace vesk {

namespace {

// Mass-to-light ratio of the best solution at each pixel: the mass presently
// in its stellar elements over the light they give at that wavelength (and,
// with the nebular continuum on, the nebular element scaled by the stellar
// elements' ionising photons); 0 where the light is not positive. The base
// spectra and photon rates are per unit of mass ever formed, so the light is
// built from those masses, not from the present ones; the ratio then does not
// change with the brightness of the galaxy, only with its populations. The
// light is summed in single precision.
void mass_to_light(const modvariabletype& s, int ind_base, std::vector<float>& row) {
    const int neb = s.num_base - s.isnebcpl;
    double M = 0.0, Q = 0.0;
    for (int j = 1; j <= ind_base; ++j) {
        M += s.best_element_mass_present(j);
        Q += s.best_element_mass_formed(j) * s.qhc_base(j);
    }
    for (int k = 1; k <= s.nglambda; ++k) {
        float L = 0.0f;
        for (int j = 1; j <= ind_base; ++j)
            L = static_cast<float>(static_cast<double>(L) +
                                   s.s_fluxes(k, j) * s.best_element_mass_formed(j) * s.fluxnorm(j));
        if (s.isnebcon == 1) L += static_cast<float>(s.fluxnorm(neb) * Q * s.s_fluxes(k, neb));
        row[static_cast<std::size_t>(k - 1)] = L > 0.0f ? static_cast<float>(M / static_cast<double>(L)) : 0.0f;
    }
}

}  // namespace

void export_spec(FitsProduct& f, modvariabletype& s) {
    const int N = s.nindivid, n = s.nglambda;
    const int ind_base = s.num_base - s.isnebcon - s.isnebcpl;
    f.create(n, N + 12L);
    if (f.status() > 0) return;  // nothing more reaches the file
    fits_common_block(f, FitsKind::Spectra, s);
    f.real("chi2_val", s.best_chi_square);
    f.real("chi2_dev", s.reduced_chi_square.deviation);
    f.real("chi2_red", s.reduced_chi_square.best);
    f.real("L_DisMpc", s.l_dismpc);
    // The wavelength axis and the redshift keep their full precision: a
    // single-precision grid start is off by up to a few hundredths of an
    // Ångström, which a reader would carry into every pixel.
    f.real_full("Olsynini", s.olsynini);
    f.real_full("Olsynfin", s.olsynfin);
    f.real_full("Olsyndel", s.olsyndel);
    f.real_full("Lambda_I", s.grlambda(1));
    f.real_full("Lambda_F", s.grlambda(n));
    f.real_full("redshift", s.z_output);
    f.real_full("rederror", s.z_errors);
    f.real_full("CRVAL1", s.grlambda(1), "Coordinate at reference pixel");
    f.real("CRPIX1", 1.0, "Reference pixel");
    f.real_full("CDELT1", s.olsyndel, "Coord. incr. per pixel (original value)");
    static const char* const labels[13] = {"Observed spectrum de-redshifted and rebinned",
                                           "Error spectrum",
                                           "Masked pixels different than zero",
                                           "Best fit-VESK pop. synthesis code",
                                           "Average of N individual solutions",
                                           "Median  of N individual solutions",
                                           "Standard deviation using best fit",
                                           "Stellar            using best fit",
                                           "Nebular            using best fit",
                                           "AGN                using best fit",
                                           "Mass-2-light ratio from continuum",
                                           "Derived VESK Line-spread-function",
                                           "Best-fit for individual solutions"};
    for (int k = 1; k <= 12; ++k) {
        const std::string key = std::string(k < 10 ? "RowNum0" : "RowNum") + std::to_string(k);
        f.text(key.c_str(), labels[k - 1]);
    }
    f.text("Row13-XX", labels[12]);

    const auto width = static_cast<std::size_t>(n);
    std::vector<float> row(width), mean(width), deviation(width), median(width);
    long r = 1;
    auto put = [&](const Vec1<double>& v) {
        for (int k = 1; k <= n; ++k) row[static_cast<std::size_t>(k - 1)] = static_cast<float>(v(k));
        f.write_row(r++, row);
    };
    put(s.grfluxes);
    put(s.grerrors);
    put(s.grmasked);
    put(s.synthesy);
    s.sgreater = -999.0;
    s.issorted = 1;
    population_columns(
        N, n, [&](int i, int k) { return s.solutions.model(i, k); }, s.sgreater, s.issorted, mean, deviation, median);
    f.write_row(r++, mean);
    f.write_row(r++, median);
    f.write_row(r++, deviation);
    put(s.best_stellar_part);
    put(s.best_nebular_part);
    put(s.best_power_law_part);
    mass_to_light(s, ind_base, row);
    f.write_row(r++, row);
    put(s.dispersion_per_pixel);
    for (int i = 1; i <= N; ++i) {
        for (int k = 1; k <= n; ++k) row[static_cast<std::size_t>(k - 1)] = static_cast<float>(s.solutions.model(i, k));
        f.write_row(r++, row);
    }
}

}  // namespace vesk
