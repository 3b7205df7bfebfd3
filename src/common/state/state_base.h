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
    int ilowbase = 0, iuppbase = 0;
    // Base elements in each metallicity block (the base is ordered block by
    // block): entries 1..num_mets hold num_ages once a base is loaded, the
    // rest 0.
    Vec1<int> numbages = Vec1<int>(2000, 0);

    // The clustered library, filled by the clustering in the spectrum that
    // loads the base: ncluster groups, one flux column each on the model
    // grid (sized to the data), and per cluster its normalisation flux, age,
    // metallicity, stellar mass, ionising photon number and alpha
    // enhancement; the number of metallicity blocks among the clusters and
    // the clusters of each block; the base spectrum that represents each
    // cluster and the cluster of each base spectrum.
    int ncluster = 0, n_metals = 0;
    Mat1<double> scluster;
    Vec1<double> fcluster = Vec1<double>(kMaxColumns, 0.0), ageclust = Vec1<double>(kMaxColumns, 0.0),
                 metclust = Vec1<double>(kMaxColumns, 0.0), mstclust = Vec1<double>(kMaxColumns, 0.0),
                 qhcclust = Vec1<double>(kMaxColumns, 0.0), alpclust = Vec1<double>(kMaxColumns, 0.0);
    Vec1<int> ncl_ages = Vec1<int>(kMaxColumns, 0), indexbas = Vec1<int>(kMaxColumns, 0),
              indclust = Vec1<int>(kMaxColumns, 0);
};

}  // namespace vesk
