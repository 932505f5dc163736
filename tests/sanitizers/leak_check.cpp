// What the leak check of the sanitizer stage reports. With the argument
// `module`, the program loads tests' unloaded_module and unloads it at exit,
// as libGLX does with the GL driver: nothing of ours leaks. With `leak`, it
// drops a block of its own: that must be reported.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void* module = nullptr;

void unload_module() { dlclose(module); }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "module") == 0) {
    module = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      std::fprintf(stderr, "cannot load %s: %s\n", argv[2], dlerror());
      return 2;
    }
    std::atexit(unload_module);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "leak") == 0) {
    volatile char* dropped = new char[64];
    dropped[0] = 1;
    dropped = nullptr;
    return 0;
  }
  std::fprintf(stderr, "usage: leak_check module FILE | leak\n");
  return 2;
}
