/*
 * Program entry: passes the arguments on and returns main_program's status.
 */
#include "run/main_program.h"

int main(int argc, char** argv) { return vesk::main_program(argc, argv); }
