#include "input/fits_table.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "common/fortran_format.h"
#include "common/free_read.h"
#include "common/messages.h"
#include "common/text.h"
#include "input/fits_units.h"

// The library's reader of raw bytes at its file position, exported but
// declared only in its internal header.
extern "C" int ffgbyt(fitsfile* fptr, LONGLONG nbytes, void* buffer, int* status);

namespace vesk {

namespace {
constexpr int kReportEnd = 0;  // ffmbyt: a position past the end is an error
constexpr int kMaxNames = 50;
constexpr long kMaxRows = 200000;
constexpr int kMaxFields = 999;  // the most fields a FITS table may have

// True unless the header of the HDU after the current one claims more fields
// than a table may have. Moving to such an HDU makes the library describe
// every claimed field first: a damaged TFIELDS of 99999999 took 16 GB and
// half a minute before the move failed, enough to stop a whole run for want
// of memory. Its cards are therefore read as raw text beforehand; anything
// else wrong with the header is left to the move to find.
bool fields_within_limit(fitsfile* fp, const std::string& name) {
    LONGLONG headstart = 0, datastart = 0, dataend = 0;
    int status = 0;
    ffghadll(fp, &headstart, &datastart, &dataend, &status);
    char card[80];
    for (LONGLONG pos = dataend; status == 0; pos += 80) {
        ffmbyt(fp, pos, kReportEnd, &status);
        ffgbyt(fp, 80, card, &status);
        if (status != 0) break;
        const std::string_view c(card, 80);
        if (c.starts_with("END ")) break;
        if (!c.starts_with("TFIELDS =")) continue;
        std::string_view value = c.substr(10);
        value = value.substr(0, value.find('/'));
        const std::string text = trim(value);
        double fields = 0.0;
        if (lr::to_real(text, fields) && fields > kMaxFields) {
            fits_units::note_failure(name, "[ReadFITStab] TFIELDS above 999 in the first extension: " + text);
            return false;
        }
        break;
    }
    ffcmsg();  // a short file's end is for the move to report
    return true;
}
}  // namespace

void ReadFITStab(const std::string& filename, Vec1<double>& wavelengths, Vec1<double>& fluxes,
                 Vec1<double>& errors, Vec1<double>& flags, int& npoints, int linlogon, int iserroon,
                 int& iskeepon, int verbose) {
    std::string name;
    int capacity = 0;
    if (!start_spectrum_read(filename, name, wavelengths, fluxes, errors, flags, capacity, iskeepon)) return;
    int status = 0;

    FitsHandle fits(verbose);
    const int nkeys = fits.open_and_count(name, status, "[ReadFITStab]", verbose);
    auto failed = [&]() {
        fits_units::note_status(name, "[ReadFITStab]", status);
        fits.close();
        iskeepon = 0;
        if (verbose > 0) echo_tag("[ReadFITStab]");
    };
    if (status != 0 || nkeys <= 0) return failed();

    if (!fields_within_limit(fits.get(), name)) return failed();
    int hdutype = 0;
    ffmrhd(fits.get(), 1, &hdutype, &status);
    if (status == END_OF_FILE) status = 0;  // no extension: an image, whose reader tells what is wrong
    if (status != 0 || hdutype == IMAGE_HDU) return failed();
    if (verbose > 0 && hdutype == ASCII_TBL) say4("... Extension is an ASCII table");
    if (verbose > 0 && hdutype == BINARY_TBL) say4("... Extension is a binary FITS table");

    std::vector<std::vector<char>> store(kMaxNames, std::vector<char>(FLEN_VALUE, 0));
    std::vector<char*> names(kMaxNames);
    for (int k = 0; k < kMaxNames; ++k) names[static_cast<std::size_t>(k)] = store[static_cast<std::size_t>(k)].data();
    int nfound = 0;
    ffgkns(fits.get(), "TTYPE", 1, kMaxNames, names.data(), &nfound, &status);
    // The failures below are the table's own: without these lines the
    // chain's failure block would give only the image reader's reason (a
    // NAXIS1 missing from the primary header), which is true of every table.
    if (status == 0 && nfound < 3) {
        fits_units::note_failure(name, "[ReadFITStab] named columns in the first extension: " +
                                           std::to_string(nfound) + ", at least 3 needed");
        return failed();
    }
    if (status != 0) return failed();
    nfound = std::min(nfound, kMaxNames);
    if (verbose > 0) {
        echo_kv("n_founds", ff::tI(nfound));
        std::string line = "... ";
        // Each name in a field of its first 15 characters.
        for (int k = 0; k < nfound; ++k)
            line += pad_right(std::string(names[static_cast<std::size_t>(k)]).substr(0, 15), 15) + "  ";
        say4(line);
    }

    int col_lam = 1, col_flux = 2, col_ivar = 3, col_mask = 4;
    const Span1<char* const> column_name(names);
    for (int k = 1; k <= nfound; ++k) {
        const std::string n = ltrim(column_name(k));
        if (n == "loglam") col_lam = k;
        if (n == "flux") col_flux = k;
        if (n == "ivar") col_ivar = k;
        if (n == "and_mask") col_mask = k;
    }
    if (col_lam == col_flux) {
        fits_units::note_failure(name, "[ReadFITStab] wavelength and flux both from column " + std::to_string(col_lam) +
                                           ": columns are found by the names loglam and flux, in lower case");
        return failed();
    }

    // One value per call, row by row; the first row that cannot be read
    // ends the table.
    Vec1<float> row(static_cast<std::size_t>(nfound), 0.0f);
    long stored = 0;
    for (long j = 1; status == 0 && j <= kMaxRows; ++j) {
        for (int k = 1; k <= nfound && status == 0; ++k) {
            int anynul = 0;
            ffgcve(fits.get(), k, j, 1, 1, 0.0f, &row(k), &anynul, &status);
        }
        if (status != 0) break;
        if (j > capacity) {
            problem_terminal(Banner::FIT, {msg38("[ReadFITStab] Numb_max > Maximum @"),
                                           "[ReadFITStab] Nrows_max: " + std::to_string(capacity)});
            // The spectrum's log gets the chain's failure block: it must say this reason.
            fits_units::note_failure(
                name, "[ReadFITStab] Numb_max > Maximum: more than " + std::to_string(capacity) + " rows");
            npoints = static_cast<int>(stored);
            return failed();
        }
        stored = j;
        auto value = [&](int col) { return static_cast<double>(row(col)); };
        wavelengths(j) = value(col_lam);
        fluxes(j) = value(col_flux);
        if (iserroon == 1 && col_ivar <= nfound) {
            const double v = value(col_ivar);
            if (v > 0.0) errors(j) = std::sqrt(1.0 / v);
        }
        if (col_mask <= nfound) flags(j) = value(col_mask);
    }
    npoints = static_cast<int>(stored);
    if (stored <= 50) {
        fits_units::note_failure(name, "[ReadFITStab] rows read: " + std::to_string(stored) + ", more than 50 needed");
        long nrows = 0;
        int rs = 0;
        ffgnrw(fits.get(), &nrows, &rs);
        if (rs == 0 && stored >= nrows) status = 0;  // the normal end of the rows is no reason to give
        return failed();
    }
    // Rows missing before the count of the header mean a damaged or cut
    // file: the rows before are kept, but not without a word.
    long nrows = 0;
    int rs = 0;
    ffgnrw(fits.get(), &nrows, &rs);
    if (rs == 0 && stored < nrows && stored < kMaxRows) {
        say4(std::string(65, '?'));
        say4("[ReadFITStab] WARNING! table ends at row " + std::to_string(stored + 1) + " of " +
             std::to_string(nrows));
        say4(std::string(65, '?'));
    }
    status = 0;  // the end of the table is the normal end of the rows
    fits.close(&status);

    log_grid_to_angstrom(wavelengths, stored, linlogon);

    iskeepon = status == 0 ? 1 : 0;
    if (verbose > 0) echo_tag("[ReadFITStab]");
}

}  // namespace vesk
