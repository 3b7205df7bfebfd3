#pragma once
#include <string_view>

namespace vesk {

// The main program: start-up, the model grid, the loop over the spectra and
// the end of the run. Returns the process exit status.
int main_program(int argc, char** argv);

// The start-up banner for the version text.
void screen(std::string_view version);

// Builds the model wavelength grid from the synthesis range and step
// (olmodini, olmodfin, nglambda); a grid of 20000 points or more is
// reported on the terminal and in the run log and ends the run.
void build_model_grid();
// Allocates the sixteen grid arrays and fills grlambda.
void allocate_grid_arrays();
// Releases the grid arrays and closes the list file.
void end_of_run();

// The loop over the spectra: for each spectrum the loop head and the steps
// a to m, from the list entry and output name to the fit and the products;
// a spectrum that a step gives up on is dropped and the loop goes on.
void loop_over_spectra();

}  // namespace vesk
