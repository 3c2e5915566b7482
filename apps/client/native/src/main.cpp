/*
 * Hands the arguments to corvanta::run, which ends the process itself.
 */
#include "lib.hpp"

int main(int argc, char** argv) { corvanta::run(argc, argv); }
