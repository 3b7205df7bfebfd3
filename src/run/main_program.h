#pragma once

namespace vesk {

// The main program: start-up, the model grid, the loop over the spectra and
// the end of the run. Returns the process exit status.
int main_program(int argc, char** argv);

}  // namespace vesk
