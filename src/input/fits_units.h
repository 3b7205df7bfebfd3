#pragma once
// Open FITS files of the spectrum readers. The FITS library addresses files
// by handle; the readers still hand out a small unit number per open file,
// which their echo shows, and a handle closes the file and gives the number
// back on every path out of a reader.

#include <fitsio.h>

#include <string>
#include <vector>

#include "common/array1.h"

namespace vesk::fits_units {

// The lowest free unit number (from 50 up) is taken and returned.
int get();
// Gives the number back.
void release(int unit);

// Why the FITS readers could not read a file, in the library's own words
// (its status text) or in the reader's. The FITS readers fail silently,
// since a file of another kind is an expected case; when the last reader
// of the chain finds that the file was a FITS file all the same, it adds
// these lines to its failure block. The image reader, first of the chain,
// starts the list afresh for each file.
void clear_failures();
void note_failure(const std::string& file, const std::string& line);
// "<tag> FITS status <n>: <the library's text>" (nothing for status 0).
void note_status(const std::string& file, const char* tag, int status);
// The lines noted for this file (none for another file).
std::vector<std::string> failures(const std::string& file);

}  // namespace vesk::fits_units

namespace vesk {

class FitsHandle {
public:
    // Takes a unit; with verbose above 0 echoes "... f_l_unit: " and it.
    explicit FitsHandle(int verbose = 0);
    ~FitsHandle() { close(); }
    FitsHandle(const FitsHandle&) = delete;
    FitsHandle& operator=(const FitsHandle&) = delete;

    // Opens read-only as a plain disk file (no URL, filter or "!" syntax).
    void open(const std::string& name, int& status) { ffdkopn(&fp_, name.c_str(), READONLY, &status); }
    // Opens as above and gives the number of keywords of the primary
    // header; with verbose above 0 echoes an empty line, `tag` and
    // "... numbkeys: " with that number.
    int open_and_count(const std::string& name, int& status, const char* tag, int verbose);
    fitsfile* get() const { return fp_; }
    int unit() const { return unit_; }
    // Closes the file and releases the unit; the closing status goes into
    // `status` when that is still 0.
    void close(int* status = nullptr);

private:
    fitsfile* fp_ = nullptr;
    int unit_ = -1;
};

// The start of both FITS spectrum readers: the four arrays cleared to 0 and
// iskeepon 1; `name` is the file name without its blanks around it. False,
// with iskeepon 0, when no such file exists or it is no plain file (the
// library's open would wait for ever on a pipe). `capacity` is the most
// points the arrays hold.
bool start_spectrum_read(const std::string& filename, std::string& name, Vec1<double>& wavelengths,
                         Vec1<double>& fluxes, Vec1<double>& errors, Vec1<double>& flags, int& capacity,
                         int& iskeepon);

// The end of both: a grid with any step below 0.01 can only be in log10 of
// the wavelength, and linlogon 2 says it is; then points 1 to n become 10 to
// their power.
void log_grid_to_angstrom(Vec1<double>& wavelengths, long n, int linlogon);

}  // namespace vesk
