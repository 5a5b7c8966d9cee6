// The plug-in's entry point. The DLL is linked without the MinGW start files,
// so that their TLS callbacks stay out of it; this is all that loading needs.

#include <windows.h>

#include "platform/platform.h"
#include "store/value_text.h"

// MinGW's fix-up of references into other modules' data, normally run by the
// start files.
extern "C" void _pei386_runtime_relocator();

// The loader, on attach and detach. Nothing here may rely on static
// constructors: without the start files none run.
extern "C" BOOL WINAPI KeepvaultLibraryEntry(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    _pei386_runtime_relocator();
    keepvault::DecimalMark = keepvault::platform::locale_decimal_mark();
  }
  return TRUE;
}
