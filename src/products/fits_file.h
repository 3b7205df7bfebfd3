#pragma once
// One FITS image product being written, and the report of a failure that
// every product shares.
//
// A product is written under a fresh temporary name in its own directory
// and renamed over the product's name only when the library's status is
// still 0 after the file is closed and the file has the length its header
// and data call for: an old product (or the placeholder of
// the skip check) stays whole until the new one is complete, a failed
// product leaves no file behind, and the temporary file is registered with
// the signal cleanup while it stands. The library is handed only that
// temporary name, through its plain-disk-file creation, so no character of
// a user's file name changes what the library does.
//
// One status runs through every call of a file: once a call fails, every
// later call of that file does nothing, as the library's own calls do, and
// the file is still closed. No value that is not finite reaches the file:
// a keyword or pixel that would hold one gets -999 instead, and the file
// counts them for its note in the spectrum's log.

#include <fitsio.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// The library's report of a status: nothing for a status of 0 or below;
// otherwise the line "    ... FITSIO Error Status =" with the status in 5
// columns, ": " and the library's 30-character text, then each message of
// the library's message stack, oldest first, on a line of its own after one
// blank (80 characters). The stack is emptied. The lines are printed on the
// terminal and returned as printed.
std::vector<std::string> print_error(int status);

class FitsProduct {
public:
    // `name`: the product's file name as built by the caller.
    explicit FitsProduct(std::string name);
    // A file not closed is closed and its temporary file removed.
    ~FitsProduct();
    FitsProduct(const FitsProduct&) = delete;
    FitsProduct& operator=(const FitsProduct&) = delete;

    // Creates the file and writes its primary header: SIMPLE, BITPIX -32,
    // NAXIS 2 with the two lengths, EXTEND. When no temporary name can be
    // reserved beside the product (a missing or read-only directory), the
    // status becomes FILE_NOT_CREATED and the library's message stack gets
    // two lines with the system's reason.
    void create(long naxis1, long naxis2);

    // Keywords. A text is written without its trailing blanks; a real is
    // converted to single precision and written with 3 decimals in
    // exponential form; a full real keeps its 8-byte value (15 significant
    // digits). A comment of nullptr writes none.
    void text(const char* key, std::string_view value);
    void integer(const char* key, long value);
    void real(const char* key, double value, const char* comment = nullptr);
    void real_full(const char* key, double value, const char* comment = nullptr);
    // Deletes the first COMMENT card and replaces the text of the next one.
    void replace_comment(const char* text);

    // Writes image row r (pixels 1 .. naxis1 of that row) from `row`, which
    // holds naxis1 values; non-finite values in it become -999.
    void write_row(long r, std::vector<float>& row);

    // Closes the file. With the status at 0 the file is renamed over the
    // product's name (a failed rename sets FILE_NOT_CREATED with the
    // system's reason on the message stack); otherwise the temporary file
    // is removed and the product's name is left as it was.
    void close();

    const std::string& name() const { return name_; }
    long naxis1() const { return naxes_[0]; }
    int status() const { return status_; }
    // Values that were not finite and were written as -999, and the first.
    int nonfinite() const { return nonfinite_; }
    const std::string& first_nonfinite() const { return first_nonfinite_; }

private:
    float checked(double v, std::string_view where);
    bool live() const { return status_ <= 0 && fp_ != nullptr; }
    void reserve_failure(const char* what, int err);
    void drop_temporary();

    std::string name_, temp_;
    fitsfile* fp_ = nullptr;
    int status_ = 0;
    int ticket_ = -1;
    long naxes_[2] = {0, 0};
    int nonfinite_ = 0;
    std::string first_nonfinite_;
};

// Tests only: called after each row a product writes, with the product's
// name, the row number and the file's status (which the hook may set, as a
// failing library call would); an empty function removes the hook.
void set_fits_row_hook_for_tests(std::function<void(const std::string&, long, int&)> hook);

}  // namespace vesk
