#include "input/fits_units.h"

#include <set>

#include "common/fortran_format.h"
#include "common/messages.h"

namespace vesk::fits_units {

namespace {
std::set<int>& taken() {
    static std::set<int> s;
    return s;
}
}  // namespace

int get() {
    int u = 50;
    while (taken().count(u)) ++u;
    taken().insert(u);
    return u;
}

void release(int unit) { taken().erase(unit); }

}  // namespace vesk::fits_units

namespace vesk {

FitsHandle::FitsHandle(int verbose) : unit_(fits_units::get()) {
    if (verbose > 0) echo_kv("f_l_unit", ff::tI(unit_));
}

void FitsHandle::close(int* status) {
    if (fp_) {
        int cs = 0;
        ffclos(fp_, &cs);
        fp_ = nullptr;
        if (status && *status == 0) *status = cs;
    }
    if (unit_ >= 0) {
        fits_units::release(unit_);
        unit_ = -1;
    }
    // The library keeps its own stack of error texts; the readers report in
    // their own words, so the stack is emptied rather than left to grow.
    ffcmsg();
}

}  // namespace vesk
