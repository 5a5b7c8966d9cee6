// The plug-in's entry point. The DLL is linked without the MinGW start files,
// so that their TLS callbacks stay out of it; this is all that loading needs.

#include <windows.h>

#include <cstdint>

#include "boundary/store_calls.h"
#include "platform/platform.h"

// MinGW's fix-up of references into other modules' data, normally run by the
// start files.
extern "C" void _pei386_runtime_relocator();

// The unwinder's registry of code, normally fed by the start files: without
// it an exception thrown inside the library (an allocation that fails, which
// a store call turns into its failure) would end the host's process.
extern "C" const char keepvault_unwind_tables[];  // unwind_tables_begin.c
extern "C" void __register_frame_info(const void* tables, void* object);
extern "C" void* __deregister_frame_info(const void* tables);

namespace {

// The unwinder's own record of the tables, which it keeps while they are
// registered (a struct of seven pointers in libgcc; room to spare).
alignas(8) unsigned char unwinder_record[64];
bool tables_registered = false;

// The tables run to a zero word: the section's fill up to its alignment,
// which there must be room for.
bool unwind_tables_end_in_fill(HINSTANCE module) {
  const auto base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto start = static_cast<DWORD>(reinterpret_cast<const unsigned char*>(keepvault_unwind_tables) - base);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (section->VirtualAddress != start) continue;
    const DWORD alignment = nt->OptionalHeader.SectionAlignment;
    const DWORD size = section->Misc.VirtualSize;
    return (size + alignment - 1) / alignment * alignment >= size + 4;
  }
  return false;
}

}  // namespace

// The loader, on attach and detach. Nothing here may rely on static
// constructors: without the start files none run.
extern "C" BOOL WINAPI KeepvaultLibraryEntry(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    _pei386_runtime_relocator();
    if (unwind_tables_end_in_fill(module)) {
      __register_frame_info(keepvault_unwind_tables, unwinder_record);
      tables_registered = true;
    }
    keepvault::boundary::DecimalMark = keepvault::platform::locale_decimal_mark();
  } else if (reason == DLL_PROCESS_DETACH && tables_registered) {
    __deregister_frame_info(keepvault_unwind_tables);
  }
  return TRUE;
}
