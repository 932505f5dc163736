/* A library that behaves as the GL driver does at exit: it keeps a block it
   reallocated in a global, and whoever loaded it unloads it again. */
#include <stdlib.h>

static void* kept;

__attribute__((constructor)) static void keep_a_block(void) { kept = realloc(NULL, 128); }
