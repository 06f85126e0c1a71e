// The program proper, loaded by the entry point once this launch has become
// the running instance.
#include "lib/run.h"

extern "C" __attribute__((visibility("default"))) int tavik_run_program(
    int argc, char** argv, tavik::shell::SingleInstance* instance) {
  return tavik::lib::run(argc, argv, instance);
}
