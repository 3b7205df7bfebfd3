#include "demo/demo.h"

#include "common/messages.h"

namespace vesk {

// Placeholder until the demonstration lands: its opening box only.
void DemoFit() {
    say4("[DemoFit] Demonstration of VESK");
    say_blank();
}

}  // namespace vesk
