#pragma once
// The demonstration tool: asks whether to go on, explains an example command
// line option by option and writes the example spectrum it fits into the
// working directory.

#include <iosfwd>
#include <string>
#include <vector>

namespace vesk {

// The example spectrum's file name, in the working directory.
inline constexpr const char* kExampleSpectrumName = "0267.51608.173.7xt";

// The demonstration on the terminal: the question on std::cout, the answer
// from one line of std::cin.
void DemoFit();

// The same dialogue on the given streams. Only "y" or "yes" (blanks around
// them aside) go on; any other answer returns at once, writing nothing more.
// Standard input that ends before an answer, or an example file that cannot
// be written, ends the run with an error status.
void DemoFit(std::istream& in, std::ostream& out);

// The example spectrum: its 6001 line texts, 3200 to 9200 Å, in order,
// without line ends (each 16 or 33 characters).
const std::vector<std::string>& example_spectrum_lines();

}  // namespace vesk
