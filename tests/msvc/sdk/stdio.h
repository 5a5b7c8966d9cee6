/* A stand-in for the C runtime's stdio.h (see windows.h beside it): the one
 * function that examples/msvc/msvc_host.c uses, from msvcrt.dll. (MinGW-w64's
 * stdio.h, in MSVC's mode, calls its own printf of libmingwex.) */
#ifndef KEEPVAULT_TEST_STDIO_H
#define KEEPVAULT_TEST_STDIO_H
__declspec(dllimport) int __cdecl printf(const char* format, ...);
#endif
