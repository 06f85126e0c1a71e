#include "lib/run.h"

int main(int argc, char** argv) { return tavik::lib::run(argc, argv); }
