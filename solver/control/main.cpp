/*
 * Passes the command line to kelsolve_main, whose result becomes the exit status.
 */
#include "solver/control/entry.hpp"

int main(int argc, char** argv) { return kel::kelsolve_main(argc, argv); }
