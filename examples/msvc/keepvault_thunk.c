/* The call of a Keepvault export from MSVC's C: the arguments that the
 * caller passed on the stack go into EAX, EDX and ECX, and the thunk jumps to
 * the export with the caller's return address still on top of the stack, so
 * that the export returns straight to the caller (it takes nothing from the
 * stack, and the caller pops its own arguments, as __cdecl has it). */
#include "keepvault_msvc.h"

__declspec(naked) uint32_t __cdecl keepvault_call(KeepvaultEntry entry, uint32_t eax, uint32_t edx, uint32_t ecx) {
  __asm {
    mov eax, [esp + 8]
    mov edx, [esp + 12]
    mov ecx, [esp + 16]
    jmp dword ptr [esp + 4]
  }
}
