#pragma once
// The file of a plot page. The page is drawn under a unique temporary name
// in the directory of its final name and takes the final name, in one
// rename, only once the canvas has closed it whole; a page that cannot be
// opened or completed leaves no file behind (its temporary is removed, an
// older page of that name stays as it was), and says why. Nothing is drawn
// in the working directory and the final name is used at its full length.

#include <string>

#include "common/platform.h"
#include "draw/canvas.h"

namespace vesk::draw {

class PageFile {
public:
    explicit PageFile(std::string final_name);
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    // Reserves the temporary name and opens the canvas on it.
    bool begin(Canvas& canvas);
    // Closes the canvas and, when the page is whole, renames it.
    bool finish(Canvas& canvas);
    const std::string& final_name() const { return final_; }
    // Why begin() or finish() failed.
    const std::string& reason() const { return reason_; }

private:
    std::string final_, reason_;
    platform::AtomicFile file_;
    int error_ = 0;  // the system's reason when no temporary name could be reserved
};

}  // namespace vesk::draw
