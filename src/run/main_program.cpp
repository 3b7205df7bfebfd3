/*
 * Prints one line and returns success, whatever the arguments.
 */
#include "run/main_program.h"

#include "common/messages.h"

namespace vesk {

int main_program(int argc, char** argv) {
    (void)argc;
    (void)argv;
    say("VESK");
    return 0;
}

}  // namespace vesk
