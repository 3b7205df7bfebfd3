#include "input/fits_image.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string_view>
#include <cmath>
#include <limits>
#include <vector>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/text.h"
#include "input/fits_units.h"
#include "numeric/text_files.h"

namespace vesk {

namespace {

// True when the file holds the whole data section the header announces:
// NAXIS1 x NAXIS2 x |BITPIX|/8 bytes after the header. The file's size is
// the one the library reads (the unpacked size of a compressed file).
// Otherwise the reason is noted for the failure block of the reader chain.
bool data_fits_in_file(fitsfile* fp, const std::string& name, long bitpix, long naxis1, long naxis2) {
    LONGLONG headstart = 0, datastart = 0, dataend = 0;
    int status = 0;
    ffghadll(fp, &headstart, &datastart, &dataend, &status);
    const long long size = fp->Fptr ? static_cast<long long>(fp->Fptr->logfilesize) : -1;
    if (status != 0 || size < 0) return true;  // the reads that follow will tell
    const long double need = static_cast<long double>(datastart) + static_cast<long double>(naxis1) *
                                                                       static_cast<long double>(naxis2) *
                                                                       static_cast<long double>(std::labs(bitpix) / 8);
    if (need <= static_cast<long double>(size)) return true;
    fits_units::note_failure(name, "[Read_1DSpec] data section larger than the file: NAXIS1 " + std::to_string(naxis1) +
                                       " x NAXIS2 " + std::to_string(naxis2) + " x |BITPIX|/8 " +
                                       std::to_string(std::labs(bitpix) / 8) + " bytes after byte " +
                                       std::to_string(static_cast<long long>(datastart)) + ", file of " +
                                       std::to_string(size) + " bytes");
    return false;
}

}  // namespace

void ReadROWFITS(const std::string& filename, int naxis1, int naxis2, Vec1<double>& out, int row, int& iskeepon,
                 int verbose) {
    const std::string name = trim(filename);
    long naxes[2] = {naxis1, naxis2};
    long blc[2] = {1, row};
    long trc[2] = {naxis1, row};
    long inc[2] = {1, 1};
    if (verbose > 0) {
        say_blank();
        echo_tag("[ReadROWFITS]");
        echo_kv("filename", name);
        echo_kv("xx_dimen", ff::tI(naxis1));
        echo_kv("yy_dimen", ff::tI(naxis2));
        echo_kv("row_numb", ff::tI(row));
    }
    // Nothing is read that the output cannot hold, and no row that the
    // image does not have.
    if (naxis1 < 1 || naxis1 > out.size() || row < 1 || row > naxis2) {
        iskeepon = 0;
        if (verbose > 0) echo_tag("[ReadROWFITS]");
        return;
    }
    std::vector<float> buffer(static_cast<std::size_t>(naxis1), 0.0f);
    int status = 0;
    {
        FitsHandle fits(verbose);
        if (verbose > 0) {
            // The row's first and last pixel as positions in storage order
            // along the first axis; the library is given the same pixels
            // as column and row.
            const long first = static_cast<long>(naxis1) * (row - 1) + 1, last = static_cast<long>(naxis1) * row;
            echo_kv("bottomlf", "");
            say4("01 -> " + ff::tI(first));
            say4("02 -> " + ff::tI(1));
            echo_kv("topright", "");
            say4("01 -> " + ff::tI(last));
            say4("02 -> " + ff::tI(1));
        }
        fits.open(name, status);
        int anynul = 0;
        // A pixel the file marks as undefined (NaN in a real image, BLANK in
        // an integer one) arrives as NaN, which no value of the file can be
        // taken for. Replaced by a number such as -999 it was fitted as a
        // flux or an error without a word and made the whole fit wrong.
        ffgsve(fits.get(), 1, 2, naxes, blc, trc, inc, std::numeric_limits<float>::quiet_NaN(), buffer.data(),
               &anynul, &status);
        const Span1<const float> values(buffer);
        for (int i = 1; i <= naxis1; ++i) out(i) = static_cast<double>(values(i));
        fits.close(&status);
    }
    fits_units::note_status(name, "[ReadROWFITS]", status);
    if (verbose > 0) {
        say4("... FITS exported to array");
        echo_kv("f_status", ff::tI(status));
        echo_tag("[ReadROWFITS]");
    }
    if (status != 0) iskeepon = 0;
}

void Read_1DSpec(const std::string& filename, Vec1<double>& wavelengths, Vec1<double>& fluxes,
                 Vec1<double>& errors, Vec1<double>& flags, int& npoints, int linlogon, int iserroon,
                 int& iskeepon, int verbose) {
    std::string name;
    int capacity = 0;
    fits_units::clear_failures();
    if (!start_spectrum_read(filename, name, wavelengths, fluxes, errors, flags, capacity, iskeepon)) return;
    int status = 0;

    long naxis1 = 0, naxis2 = 1;
    int fluxrow = 1, errorrow = 2;
    {
        FitsHandle fits(verbose);
        const int nkeys = fits.open_and_count(name, status, "[Read_1DSpec]", verbose);
        char comment[FLEN_COMMENT] = {0};
        long bitpix = 0, naxis = 0;
        ffgkyj(fits.get(), "BITPIX", &bitpix, comment, &status);
        ffgkyj(fits.get(), "NAXIS", &naxis, comment, &status);
        const bool no_image = status == 0 && naxis == 0;
        ffgkyj(fits.get(), "NAXIS1", &naxis1, comment, &status);
        if (status == 0 && naxis > 1) ffgkyj(fits.get(), "NAXIS2", &naxis2, comment, &status);
        if (naxis <= 1) naxis2 = 1;
        if (status != 0) {
            // A header-only primary HDU, as before a table: the missing
            // NAXIS1 is no damage, and saying so would mislead.
            if (no_image) fits_units::note_failure(name, "[Read_1DSpec] no image in the primary HDU (NAXIS = 0)");
            else fits_units::note_status(name, "[Read_1DSpec]", status);
            iskeepon = 0;
            return;
        }
        // A damaged header can claim far more data than the file holds
        // (NAXIS2 of a thousand million rows): such an image is refused
        // before anything is read from it.
        if (!data_fits_in_file(fits.get(), name, bitpix, naxis1, naxis2)) {
            iskeepon = 0;
            return;
        }

        // The grid: reference wavelength, step and reference pixel, read
        // and combined in single precision as the headers hold them.
        auto first_of = [&](std::initializer_list<const char*> keys, float& value) {
            for (const char* k : keys) {
                int s = 0;
                ffgkye(fits.get(), k, &value, comment, &s);
                if (s == 0) return true;
            }
            return false;
        };
        float crval = 0.0f, cdelt = 0.0f, crpix = 1.0f;
        if (!first_of({"CRVAL1", "COEFF0"}, crval) || !first_of({"CDELT1", "CD1_1", "COEFF1"}, cdelt)) {
            fits_units::note_failure(name, "[Read_1DSpec] no wavelength grid: CRVAL1 (COEFF0) or CDELT1 "
                                           "(CD1_1, COEFF1) missing");
            iskeepon = 0;
            return;
        }
        // Without CRPIX1 the reference wavelength belongs to the first
        // pixel, as it does for a grid given by COEFF0 and COEFF1.
        if (!first_of({"CRPIX1"}, crpix)) crpix = 1.0f;
        const float w0 = crval - crpix * cdelt + cdelt;

        // The row labels ARRAY1 ... ARRAYn (n = NAXIS2), gathered in one
        // pass over the header: a damaged NAXIS2 of millions of rows must
        // not cost a header search for each row. As a search by name
        // would, the first card of a name counts.
        struct Label {
            std::string value, comment;
        };
        std::map<long, Label> labels;
        for (int r = 1; r <= nkeys; ++r) {
            char kname[FLEN_KEYWORD] = {0}, value[FLEN_VALUE] = {0}, kcomment[FLEN_COMMENT] = {0};
            int ls = 0;
            ffgkyn(fits.get(), r, kname, value, kcomment, &ls);
            const std::string_view kn(kname);
            if (ls != 0 || !kn.starts_with("ARRAY")) continue;
            long k = 0;
            const auto digits = kn.substr(5);
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), k);
            if (ec != std::errc() || end != digits.data() + digits.size() || std::to_string(k) != digits) continue;
            if (k >= 1 && k <= naxis2) labels.emplace(k, Label{value, kcomment});
        }
        auto take = [&](long k, const Label* l) {
            std::string label = l ? l->value : std::string();
            strip(label, "' ");
            if (l && label == "SPECTRUM") fluxrow = static_cast<int>(k);
            if (l && label == "ERROR") errorrow = static_cast<int>(k);
            if (verbose > 0) {
                std::string head = "... ARRAY" + std::to_string(k) + ": ";
                head = char_count(head) > 12 ? head.substr(0, 12) : pad_right(head, 12);
                say4(head + ff::A(label.substr(0, 40), 40) + ff::I(naxis2, 5) + ff::I(k, 5) +
                     ff::A((l ? l->comment : std::string()).substr(0, 40), 40));
            }
        };
        // Only the labels the header holds are shown: a row count is no
        // reason to print a line per row.
        for (const auto& [k, l] : labels) take(k, &l);
        fits.close(&status);

        if (status == 0 && naxis1 > capacity) {
            problem_terminal(Banner::FIT, {msg38("[Read_1DSpec] NAXIS1 > Maximum @"),
                                           "[Read_1DSpec] NAXIS1: " + std::to_string(naxis1)});
            iskeepon = 0;
            return;
        }
        if (status != 0 || naxis1 < 1) {
            fits_units::note_status(name, "[Read_1DSpec]", status);
            iskeepon = 0;
            return;
        }
        npoints = static_cast<int>(naxis1);
        for (long i = 1; i <= naxis1; ++i)
            wavelengths(i) = static_cast<double>(static_cast<float>(i - 1) * cdelt + w0);
    }

    int rows_ok = 1;
    ReadROWFITS(name, static_cast<int>(naxis1), static_cast<int>(naxis2), fluxes, fluxrow, rows_ok, verbose);
    if (iserroon == 1 && errorrow <= naxis2) {
        ReadROWFITS(name, static_cast<int>(naxis1), static_cast<int>(naxis2), errors, errorrow, rows_ok, verbose);
        // An undefined error is no error given at that point, as a table's
        // undefined inverse variance is: 0, which step c flags and fills
        // from the neighbours. An undefined flux stays NaN and is refused.
        for (long i = 1; i <= naxis1; ++i)
            if (std::isnan(errors(i))) errors(i) = 0.0;
    }

    log_grid_to_angstrom(wavelengths, naxis1, linlogon);

    iskeepon = (status == 0 && rows_ok == 1) ? 1 : 0;
    if (verbose > 0) echo_tag("[Read_1DSpec]");
}

void Read_Header(const std::string& filename, int& flag) {
    const std::string name = trim(filename);
    if (name.empty() || !platform::is_regular_file(name)) {
        flag = 0;
        return;
    }
    echo_tag("[Read_Header]");
    echo_kv("filename", name);
    int status = 0;
    {
        FitsHandle fits(1);
        fits.open(name, status);
        int nkeys = 0, nmore = 0;
        ffghsp(fits.get(), &nkeys, &nmore, &status);
        echo_kv("numbkeys", ff::tI(nkeys));
        for (int k = 1; k <= nkeys && status == 0; ++k) {
            char card[FLEN_CARD] = {0};
            ffgrec(fits.get(), k, card, &status);
            echo_kv("comments", ltrim(card));
        }
        fits.close(&status);
    }
    echo_kv("f_status", ff::tI(status));
    echo_tag("[Read_Header]");
    if (status != 0) flag = 0;
}

}  // namespace vesk
