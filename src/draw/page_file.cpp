/*
 * The constructor reserves the temporary, begin() opens the canvas on it, and finish() closes the
 * canvas before committing, so finish() belongs after a begin() that returned true.
 */
#include "draw/page_file.h"

#include <cerrno>

namespace vesk::draw {

PageFile::PageFile(std::string final_name) : final_(std::move(final_name)), file_(final_) {
    if (!file_.ok()) error_ = errno;  // set by the failed create of the temporary name
}

bool PageFile::begin(Canvas& canvas) {
    if (!file_.ok()) {
        reason_ = error_ != 0 ? platform::error_text(error_) : "no temporary file could be made beside the page";
        return false;
    }
    if (!canvas.open(file_.temp_path())) {
        reason_ = canvas.reason();
        file_.discard();
        return false;
    }
    return true;
}

bool PageFile::finish(Canvas& canvas) {
    if (!canvas.end()) {
        reason_ = canvas.reason();
        file_.discard();
        return false;
    }
    // A commit that fails without setting errno then reads as EIO, not as some earlier error.
    errno = 0;
    if (!file_.commit()) {
        reason_ = "the page could not take its name: " + platform::error_text(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

}  // namespace vesk::draw
