#pragma once
// The one place where step m draws the result page of a fitted spectrum
// (plotting on, spectrum still kept). The page reads the results and never
// changes them; step m restores the skip flag after it, so that whatever
// the page reports, the products are written.

namespace vesk {

// Draws the result page of the current spectrum. (The page itself is not
// part of the program yet: nothing is drawn.)
void result_page();

}  // namespace vesk
