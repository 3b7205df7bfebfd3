#pragma once
// The clustered base library: the base spectra, each divided by its flux at
// lbd_norm (its `fluxnorm`), grouped by k-means with the L1 distance
//   distance(f1, f2) = sum_k |f1(k) - f2(k)|
// after near-duplicates are set aside by the likeness, in percent,
//   mean_percentage(f1, f2) = 100 sum_P |(f1(k) - f2(k)) / f1(k)| / #P,
//   P = the points with f1(k) > 0 (0 when P is empty or the sum is 0).
//
// The paths:
// - one base spectrum, or ncluster >= num_base: every base spectrum is its
//   own cluster (indexbas = indclust = 1..num_base), in base order, and the
//   metallicity blocks are the runs of equal met_base;
// - otherwise each base spectrum in turn that is not marked becomes a
//   representative and marks every later spectrum within del_mean of it
//   with -(its number) (a later representative's match overwrites an earlier
//   mark); with fewer than two representatives the result is one cluster,
//   base spectrum 1. Then ncluster = min(ncluster, representatives) distinct
//   representatives, drawn at random, are the first centres, and at most 20
//   passes assign each representative to its nearest centre (the higher
//   cluster on a tie; indexbas = that cluster) and make each centre the mean
//   of its members, until no centre moves by more than del_mean. Clusters
//   left empty are dropped; the rest are ordered by metallicity, then in
//   blocks of metallicities within 0.0002 of the block's first, by age.
//   indclust(c) is the number final cluster c had in the passes, so base
//   spectrum b belongs to cluster c exactly when indexbas(b) = indclust(c) > 0.
//
// The random draws come from a generator of the clustering's own, seeded
// from seed_org: every call with the same library and settings builds the
// same clusters, whichever spectrum loads the library and whatever the run's
// generator has drawn, and the run's generator is not moved.

#include <string>

#include "common/array1.h"

namespace vesk {

// Local routines of the clustering, exposed for their tests.
double kmeans_distance(Span1<const double> f1, Span1<const double> f2, int n);
double mean_percentage(Span1<const double> f1, Span1<const double> f2, int n);

// scluster is given nglambda rows and room for num_base + 2 columns (the
// main program appends the nebular and power-law columns after the
// clusters); every entry is cleared, then column c holds cluster c. The
// per-cluster arrays, numbages, indexbas and indclust are cleared over their
// whole length (ageclust to -999, which stays beyond ncluster when no
// clustering proper ran). fluxnorm(b) = the flux of base spectrum b at
// lbd_norm, in base order. n_metals and numbages: the metallicity blocks of
// the clusters and the clusters in each. ncluster (in and out): the number
// of clusters asked for, then formed.
//
// Failures end the run (status kExitError, common/run_end.h) after the
// problem block on the terminal and in the run log arqglogs, iskeepon 0:
// a base spectrum without a positive flux at lbd_norm ("[LT] Severe problem
// in base elements"), fewer than two non-empty clusters after the passes
// ("[LT] Severe problem in evaluations"), arrays smaller than the counts.
// verbose 1 prints the clustering's echo, its pictures and progress lines;
// the pass lines are printed whatever the verbosity.
void Kmeans(Span1<const double> grlambda, const Mat1<double>& s_fluxes, Mat1<double>& scluster,
            Span1<double> fluxnorm, Span1<const double> age_base, Span1<const double> met_base,
            Span1<const double> mst_base, Span1<const double> qhc_base, Span1<const double> alp_base,
            Span1<double> fcluster, Span1<double> ageclust, Span1<double> metclust, Span1<double> mstclust,
            Span1<double> qhcclust, Span1<double> alpclust, int& n_metals, Span1<int> numbages,
            Span1<int> indexbas, Span1<int> indclust, double lbd_norm, double del_mean, int nglambda, int num_base,
            int& ncluster, int seed_org, const std::string& arqglogs, int& iskeepon, int verbose = 0);

}  // namespace vesk
