#pragma once
// The output base name of a spectrum: every product is outs_dir + the base
// name + an ending.

#include <string>

namespace vesk {

// The suffix as the loop normalises it (idempotent): a trailing "_" or "."
// is dropped (a lone one becomes ".VESK"), and a suffix that does not begin
// with "_" or "." gets a "." in front. Empty or "NONE" stays as it is.
std::string normalised_suffix(const std::string& suffix);

// arq_outs for a spectrum name and an output suffix ("NONE" or blank: the
// name's base followed by ".VESK").
std::string output_base_name(const std::string& arq_gals, const std::string& suffix);

}  // namespace vesk
