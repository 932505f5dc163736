// Linked into the test programs that LeakSanitizer checks: libraries that
// the toolkit unloads stay loaded for the life of the process. A library
// unloaded before the leak check takes its globals with it, so what it
// still held there counts as leaked, and its frames can no longer be named
// to tell its allocations from ours. The GL driver is one: libGLX unloads
// Mesa's llvmpipe at exit, and on some processors llvmpipe keeps a block
// in a global. Kept loaded, its allocations stay reachable, while a block
// that nothing points to, ours or a library's, is still reported.
//
// The program exports this definition (--export-dynamic-symbol), so it
// comes before the C library's for every library's call.

extern "C" int dlclose(void*) { return 0; }
