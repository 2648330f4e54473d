// How the interface tests obtain EK_INIT: from the statically linked kernel natively, from the
// shared object or DLL named by EK_LOAD_LIBRARY otherwise.
#pragma once

#include "ekernel.h"

// The kernel's EK_INIT. A library that cannot be loaded, or that lacks an undecorated EK_INIT,
// ends the test program with a message: no test can run without it.
EkInitFn kernelInit();
