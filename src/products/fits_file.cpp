/*
 * Wraps one CFITSIO image file so that a product appears under its own name only when it is whole.
 * The calls go create, keywords and rows, then close; an error in status_ persists through them
 * and is read at the end. create works on a temporary name registered for cleanup, and close
 * checks the length and renames it. Whatever fails on the way, drop_temporary removes the
 * leftover.
 */
#include "products/fits_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <utility>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "common/platform.h"
#include "common/text.h"

namespace vesk {

namespace {

// Empty unless a test sets it; write_row checks for that before calling.
std::function<void(const std::string&, long, int&)>& row_hook() {
    static std::function<void(const std::string&, long, int&)> hook;
    return hook;
}

constexpr float kMissing = -999.0f;

}  // namespace

void set_fits_row_hook_for_tests(std::function<void(const std::string&, long, int&)> hook) {
    row_hook() = std::move(hook);
}

std::vector<std::string> print_error(int status) {
    // Reading the messages also takes them off the library's stack, so the next product's report
    // starts without them.
    std::vector<std::string> lines;
    if (status <= 0) return lines;
    char text[FLEN_STATUS] = {0};
    ffgerr(status, text);
    lines.push_back(ff::format("(4x,a,i5,a,a)", {std::string("... FITSIO Error Status ="), status, std::string(": "),
                                                 pad_right(text, FLEN_STATUS - 1)}));
    char message[FLEN_ERRMSG] = {0};
    while (ffgmsg(message) > 0) lines.push_back(" " + pad_right(message, FLEN_ERRMSG - 1));
    for (const auto& l : lines) say(l);
    return lines;
}

FitsProduct::FitsProduct(std::string name) : name_(std::move(name)) {}

FitsProduct::~FitsProduct() {
    // Still open here means close() was never reached, so the image is discarded. The copy of the
    // status is enough, as nobody can read status_ afterwards.
    if (fp_) {
        int st = status_ > 0 ? status_ : 0;
        ffclos(fp_, &st);
        fp_ = nullptr;
    }
    drop_temporary();
}

// Puts its texts on the library's message stack, so that print_error reports them like the
// library's own errors.
void FitsProduct::reserve_failure(const char* what, int err) {
    status_ = FILE_NOT_CREATED;
    ffpmsg(what);
    ffpmsg(platform::error_text(err).c_str());
}

void FitsProduct::drop_temporary() {
    // An empty name means nothing is left to remove, which lets the destructor run after close().
    if (temp_.empty()) return;
    platform::SignalHold hold;
    ::unlink(temp_.c_str());
    platform::unregister_cleanup(ticket_);
    ticket_ = -1;
    temp_.clear();
}

void FitsProduct::create(long naxis1, long naxis2) {
    naxes_[0] = naxis1;
    naxes_[1] = naxis2;
    status_ = 0;
    // Messages a reader left on the stack when it failed on purpose are
    // not this file's.
    ffcmsg();
    for (int attempt = 0; attempt < 100 && !fp_; ++attempt) {
        // Held from the reservation to the registration, so that no file is on disk without a
        // cleanup entry when a signal is acted on.
        platform::SignalHold hold;
        int why = 0;
        const std::string temp = platform::reserve_temp_name(name_, &why);
        if (temp.empty()) {
            reserve_failure("no temporary file could be made beside the product:", why);
            return;
        }
        // The library creates only a name that does not exist yet: the
        // reserved empty file makes way for it.
        ::unlink(temp.c_str());
        int st = 0;
        // This form of create takes the name literally, without CFITSIO's extended syntax for
        // brackets and the like.
        ffdkinit(&fp_, temp.c_str(), &st);
        if (st == 0) {
            temp_ = temp;
            ticket_ = platform::register_cleanup(temp_, platform::Cleanup::Remove);
            break;
        }
        fp_ = nullptr;
        // No file under that name means the failure has another cause, and a retry would not help.
        if (!platform::exists(temp)) {
            status_ = st;
            return;
        }
        // Another process took the name in between: it is its file now.
        ffcmsg();
    }
    if (!fp_) {
        reserve_failure("no free temporary name beside the product:", EEXIST);
        return;
    }
    // For a primary image this also writes the two standard COMMENT cards that replace_comment
    // relies on.
    ffphpr(fp_, 1, FLOAT_IMG, 2, naxes_, 0, 1, 1, &status_);
}

float FitsProduct::checked(double v, std::string_view where) {
    // Tested after narrowing: 1e40 is a finite double but overflows a float, so it becomes -999
    // and is counted.
    float f = static_cast<float>(v);
    if (std::isfinite(f)) return f;
    if (nonfinite_++ == 0) first_nonfinite_ = std::string(where);
    return kMissing;
}

void FitsProduct::text(const char* key, std::string_view value) {
    if (!live()) return;
    ffpkys(fp_, key, rtrim(value).c_str(), nullptr, &status_);
}

void FitsProduct::integer(const char* key, long value) {
    if (!live()) return;
    ffpkyj(fp_, key, value, nullptr, &status_);
}

void FitsProduct::real(const char* key, double value, const char* comment) {
    if (!live()) return;
    ffpkye(fp_, key, checked(value, std::string("keyword ") + key), 3, comment, &status_);
}

void FitsProduct::real_full(const char* key, double value, const char* comment) {
    if (!live()) return;
    // Tests the double itself, so 1e40 is kept here.
    if (!std::isfinite(value)) value = checked(value, std::string("keyword ") + key);
    ffpkyd(fp_, key, value, -15, comment, &status_);
}

void FitsProduct::replace_comment(const char* text) {
    if (!live()) return;
    // Deletes the first COMMENT card, then rewrites the one that remains.
    ffdkey(fp_, "COMMENT", &status_);
    ffmcom(fp_, "COMMENT", text, &status_);
}

// Replaces non-finite values in the caller's row itself. The row must hold at least naxes_[0]
// values, and r counts from 1.
void FitsProduct::write_row(long r, std::vector<float>& row) {
    if (!live()) return;
    for (float& v : row)
        if (!std::isfinite(v)) {
            if (nonfinite_++ == 0) first_nonfinite_ = "row " + std::to_string(r);
            v = kMissing;
        }
    long first[2] = {1, r};
    long last[2] = {naxes_[0], r};
    ffpsse(fp_, 1, 2, naxes_, first, last, row.data(), &status_);
    // The hook gets the status by reference after the write, so a test can make any row fail.
    if (row_hook()) row_hook()(name_, r, status_);
}

void FitsProduct::close() {
    if (fp_) {
        // The library writes its last buffers only when it closes the file
        // and does not hear when that write fails (a full disk, a size
        // limit): the file's length is what tells that it is whole.
        LONGLONG head = 0, data = 0, end = -1;
        // With a single image in the file, the end of its padded data is the expected file length.
        if (status_ == 0) ffghadll(fp_, &head, &data, &end, &status_);
        ffclos(fp_, &status_);
        fp_ = nullptr;
        if (status_ == 0 && platform::file_size(temp_) != end) {
            status_ = WRITE_ERROR;
            ffpmsg(("the file was cut short: " + std::to_string(std::max<std::int64_t>(0, platform::file_size(temp_))) +
                    " of " + std::to_string(end) + " bytes written")
                       .c_str());
        }
        if (status_ == 0) {
            platform::SignalHold hold;
            if (platform::rename_file(temp_, name_)) {
                platform::unregister_cleanup(ticket_);
                ticket_ = -1;
                temp_.clear();
                return;
            }
            reserve_failure("the finished file could not be renamed to the product:", errno);
        }
    }
    drop_temporary();
}

}  // namespace vesk
