// The program's entry. It settles first, with no toolkit loaded, whether a
// tavik already runs for this user: then it hands over this launch and ends.
// Otherwise it loads the program from beside itself and runs it.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "shell/single_instance.h"

namespace {

using RunProgram = int (*)(int, char**, tavik::shell::SingleInstance*);

}  // namespace

int main(int argc, char** argv) {
  using tavik::shell::SingleInstance;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  auto dir = SingleInstance::private_dir(runtime ? runtime : "");
  if (!dir) {
    std::fprintf(stderr, "tavik: %s\n", dir.error().c_str());
    return 1;
  }
  SingleInstance instance;
  auto role = instance.claim(*dir, tavik::shell::instance_message(argc, argv));
  if (!role) {
    std::fprintf(stderr, "tavik: %s\n", role.error().c_str());
    return 1;
  }
  if (*role == SingleInstance::Role::Forwarded) return 0;

  std::error_code ec;
  const auto module =
      std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "libtavik-program.so";
  void* program = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto* run =
      program ? reinterpret_cast<RunProgram>(::dlsym(program, "tavik_run_program")) : nullptr;
  if (!run) {
    std::fprintf(stderr, "tavik: cannot load %s: %s\n", module.c_str(), ::dlerror());
    return 1;
  }
  return run(argc, argv, &instance);
}
