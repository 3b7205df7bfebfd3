#include "run/result_page.h"

namespace vesk {

void result_page() {
    // The drawing of the page joins here.
}

}  // namespace vesk
