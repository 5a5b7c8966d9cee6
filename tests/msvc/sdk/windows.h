/* A stand-in for the Windows SDK's windows.h, which this machine lacks, with
 * the declarations that examples/msvc/msvc_host.c uses, as the SDK declares
 * them. (MinGW-w64's headers do not compile in MSVC's mode: they define
 * __attribute__ away, which breaks clang's intrinsics.) */
#ifndef KEEPVAULT_TEST_WINDOWS_H
#define KEEPVAULT_TEST_WINDOWS_H

#include <stddef.h>

/* Lays down the types, calling conventions and record layouts shared with the system DLLs. They
   fit a 32-bit target: ULONG_PTR is an unsigned long, which under MSVC has 32 bits and so holds a
   pointer only there. */
#define WINAPI __stdcall
#define DECLSPEC_IMPORT __declspec(dllimport)

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef unsigned long DWORD;
typedef unsigned int UINT;
typedef long LONG;
typedef unsigned long ULONG_PTR;
typedef void* PVOID;
typedef void* LPVOID;
typedef const char* LPCSTR;
typedef struct HINSTANCE__* HMODULE;
/* A generic pointer, to be cast to the function's real signature and calling convention before a
   call. */
typedef int(WINAPI* FARPROC)(void);

/* Splits a packed version number: 0x00020005 gives 2 from HIWORD and 5 from LOWORD. */
#define LOWORD(l) ((WORD)((ULONG_PTR)(l)&0xffff))
#define HIWORD(l) ((WORD)((ULONG_PTR)(l) >> 16))

#define EXCEPTION_MAXIMUM_PARAMETERS 15
/* Only the first NumberParameters entries of ExceptionInformation are meaningful. */
typedef struct _EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  struct _EXCEPTION_RECORD* ExceptionRecord;
  PVOID ExceptionAddress;
  DWORD NumberParameters;
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
} EXCEPTION_RECORD;
typedef struct _CONTEXT CONTEXT; /* used through pointers alone */
typedef struct _EXCEPTION_POINTERS {
  EXCEPTION_RECORD* ExceptionRecord;
  CONTEXT* ContextRecord;
} EXCEPTION_POINTERS;

/* The value of an __except filter: 1 runs the handler block, 0 passes the exception on to outer
   handlers. */
#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_FLT_DENORMAL_OPERAND 0xC000008DL
#define EXCEPTION_FLT_INEXACT_RESULT 0xC000008FL
#define EXCEPTION_FLT_INVALID_OPERATION 0xC0000090L
#define EXCEPTION_FLT_OVERFLOW 0xC0000091L
#define EXCEPTION_FLT_UNDERFLOW 0xC0000093L

/* excpt.h: the compiler's intrinsic inside an __except filter. */
void* __cdecl _exception_info(void);
/* Valid only within the filter expression; what the handler block needs must be copied out there. */
#define GetExceptionInformation() ((EXCEPTION_POINTERS*)_exception_info())

/* Field order and widths must stay, as the system fills in these 13 DWORDs, 52 bytes. */
typedef struct tagVS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

DECLSPEC_IMPORT HMODULE WINAPI LoadLibraryA(LPCSTR name);
DECLSPEC_IMPORT FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
DECLSPEC_IMPORT BOOL WINAPI FreeLibrary(HMODULE module);
DECLSPEC_IMPORT DWORD WINAPI GetLastError(void);
DECLSPEC_IMPORT void WINAPI ExitProcess(UINT code);
DECLSPEC_IMPORT BOOL WINAPI CreateDirectoryA(LPCSTR path, void* security);
/* The size comes first, then the data into a buffer of that size. VerQueryValueA returns a pointer
   into that buffer, which must outlive its use. */
DECLSPEC_IMPORT DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR path, DWORD* handle);
DECLSPEC_IMPORT BOOL WINAPI GetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD size, LPVOID data);
DECLSPEC_IMPORT BOOL WINAPI VerQueryValueA(const void* block, LPCSTR sub_block, LPVOID* buffer, UINT* length);

#endif
