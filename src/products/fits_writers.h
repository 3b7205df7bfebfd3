#pragma once
// The writers of the four FITS images of a fitted spectrum, each given its
// product (not yet created) and the state holding the spectrum's fit and
// statistics. Each creates its file, writes the primary header, the common
// block and its own keywords and rows; the caller closes the file and
// reports its status (fits_export.h).

#include <cmath>
#include <vector>

#include "common/run_state.h"
#include "numeric/vector_stats.h"
#include "products/fits_file.h"

namespace vesk {

enum class FitsKind { Statistics, EmissionLines, PopVectors, Spectra };

// The block every product's header begins with, right after the primary
// header: version texts, the product keyword, the one COMMENT card, the base
// names of the base list, configuration and mask files, the extinction law,
// the product's integer group and the reals ElapsedT, lambda_0, galsnorm,
// FluxUnit and (statistics and population vectors) L_DisMpc.
void fits_common_block(FitsProduct& f, FitsKind kind, const modvariabletype& s);

// Telectro, Delectro, Gextinct, GextBdev, Gnebular, GnebBdev: the electron
// temperature and density, and the best solution's stellar and nebular
// extinction with their deviations (emission lines, population vectors).
void fits_nebular_block(FitsProduct& f, const modvariabletype& s);
// CRVAL1, CRPIX1 and CDELT1 all 1: the first axis counts pixels (every
// product but the spectra).
void fits_pixel_axis(FitsProduct& f);

// "_ST.fits": nindivid x 100, one row per derived quantity of the solutions.
void exportstats(FitsProduct& f, const modvariabletype& s);
// "_EL.fits": 1071 x 3, the line fit's values, errors and predicted values.
void export_emls(FitsProduct& f, const modvariabletype& s);
// "_DE.fits": (numparam - 1) x (3 nindivid + 22), the population vectors.
// Sets sgreater to -999 and issorted to 1, the floor and sort method of its
// medians.
void exportdefit(FitsProduct& f, modvariabletype& s);
// "_1D.fits": nglambda x (nindivid + 12), the spectra on the model grid.
// Sets sgreater and issorted as exportdefit does.
void export_spec(FitsProduct& f, modvariabletype& s);

// Mean, deviation and median over n solutions of value(j, c), j = 1 .. n,
// for the columns c = 1 .. ncols (buffers indexed from 0 by c - 1; columns
// beyond ncols are left as they are). The mean sums the single-precision
// values in single precision and divides by n; the deviation is
// sqrt(|sum (v - mean)^2 / n|) in single precision; the median is that of
// the 8-byte values strictly above `floor` (-999 when there is none), by
// Med1_Vector with the sort method given.
template <class Value>
void population_columns(int n, int ncols, Value value, double floor, int sort_method, std::vector<float>& mean,
                        std::vector<float>& deviation, std::vector<float>& median) {
    Vec1<double> aux(static_cast<std::size_t>(n));
    for (int c = 1; c <= ncols; ++c) {
        float sum = 0.0f;
        for (int j = 1; j <= n; ++j) sum += static_cast<float>(value(j, c));
        const float m = sum / static_cast<float>(n);
        float squares = 0.0f;
        for (int j = 1; j <= n; ++j) {
            const float d = static_cast<float>(value(j, c)) - m;
            squares += d * d;
        }
        for (int j = 1; j <= n; ++j) aux(j) = value(j, c);
        double med = 0.0;
        Med1_Vector(aux, floor, med, n, sort_method, 0);
        const auto k = static_cast<std::size_t>(c - 1);
        mean[k] = m;
        deviation[k] = std::sqrt(std::fabs(squares / static_cast<float>(n)));
        median[k] = static_cast<float>(med);
    }
}

}  // namespace vesk
