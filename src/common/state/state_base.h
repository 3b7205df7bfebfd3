#pragma once
// The base library, the clustered library and its index maps.
#include <string>

#include "common/array1.h"
#include "common/limits.h"

namespace vesk {

struct StateBase {
    // The base library as read: one wavelength grid shared by all base
    // spectra, one flux column per base spectrum, and per-spectrum values.
    Vec1<double> s_lambda;
    Mat1<double> s_fluxes;
    Vec1<double> age_base, met_base, mst_base, ind_exav, alphbase, qhc_base, qhe1base, qhe2base;
    Vec1<std::string> filebase, cod_base;
    int num_base = 0, num_ages = 0, num_mets = 0;
    // Elements of each metallicity block, entries 1 .. num_mets (the base
    // is ordered block by block: block m ends at numbages(1) + ... + numbages(m)).
    Vec1<int> numbages = Vec1<int>(kMaxBase, 0);
    int ilowbase = 0, iuppbase = 0;
};

}  // namespace vesk
