#pragma once
// The demonstration tool: explains the usage with an example command line
// and writes an example spectrum.

namespace vesk {

void DemoFit();

}  // namespace vesk
