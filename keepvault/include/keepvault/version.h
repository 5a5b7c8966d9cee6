/* Keepvault's version: the one place it is written. The build reads it from
 * here (the top CMakeLists.txt), and so do the library, the DLL's version
 * resource, the package files and the tools. Plain definitions, for C, C++
 * and the resource compiler alike. */
#ifndef KEEPVAULT_VERSION_H
#define KEEPVAULT_VERSION_H
#define KEEPVAULT_VERSION_MAJOR 0
#define KEEPVAULT_VERSION_MINOR 1
#define KEEPVAULT_VERSION_PATCH 0
/* The three above as text; the build refuses a text that differs from them. */
#define KEEPVAULT_VERSION "0.1.0"
#endif
