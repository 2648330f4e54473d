// Loads the kernel the way a host does: dlopen and dlsym on Linux, LoadLibraryA and
// GetProcAddress on Windows, or nothing at all when the kernel is linked in.
#include "kernel_loader.h"

#include <cstdio>
#include <cstdlib>

#if defined(EK_LOAD_LIBRARY) && defined(_WIN32)
#include <windows.h>
#elif defined(EK_LOAD_LIBRARY)
#include <dlfcn.h>
#endif

#if defined(EK_LOAD_LIBRARY)
#define EK_LOAD_LIBRARY_NAME EK_LOAD_LIBRARY
#else
#define EK_LOAD_LIBRARY_NAME "(linked in)"
#endif

namespace {

[[noreturn]] void cannotLoad(const char *what, const char *detail) {
    std::fprintf(stderr, "kernel_loader: %s %s: %s\n", what, EK_LOAD_LIBRARY_NAME, detail);
    std::exit(2);
}

}  // namespace

EkInitFn kernelInit() {
#if defined(EK_LOAD_LIBRARY) && defined(_WIN32)
    static HMODULE module = LoadLibraryA(EK_LOAD_LIBRARY);
    if (module == nullptr) cannotLoad("cannot load", "LoadLibraryA failed");
    FARPROC init = GetProcAddress(module, "EK_INIT");
    if (init == nullptr) cannotLoad("no undecorated EK_INIT in", "GetProcAddress failed");
    return reinterpret_cast<EkInitFn>(reinterpret_cast<void *>(init));
#elif defined(EK_LOAD_LIBRARY)
    static void *module = dlopen(EK_LOAD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) cannotLoad("cannot load", dlerror());
    void *init = dlsym(module, "EK_INIT");
    if (init == nullptr) cannotLoad("no EK_INIT in", dlerror());
    return reinterpret_cast<EkInitFn>(init);
#else
    (void)cannotLoad;
    return &EK_INIT;
#endif
}
