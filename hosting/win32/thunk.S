// The call of one export as a host makes it: x87 control word and stack
// prepared, arguments in EAX, EDX and ECX, chosen values (the test host's
// sentinels) in the registers the callee must preserve, ESP at a chosen
// alignment, and an exception registration record around the call, so that
// a structured exception ends the call instead of the host. The caller's
// registers and x87 state come back whatever the callee did. Everything the
// C++ side sets and reads lies in keepvault_thunk_frame (thunk_frame.h).

#include "thunk_frame.h"

        .intel_syntax noprefix
        .text

#define KEEPVAULT_FRAME _keepvault_thunk_frame
#define KEEPVAULT_FRAME_AT(offset) dword ptr [KEEPVAULT_FRAME + offset]

        .globl _keepvault_thunk_call
        .def _keepvault_thunk_call; .scl 2; .type 32; .endef
_keepvault_thunk_call:
        push ebp
        push ebx
        push esi
        push edi
        mov KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_SAVED_ESP), esp

        // The caller's x87 state is kept whole; fnsave leaves the unit
        // initialised (empty stack, everything masked) for the loads below.
        fnsave [KEEPVAULT_FRAME + KEEPVAULT_FRAME_FPU_CALLER]
        mov ecx, KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_X87_DEPTH)
.Lload_value:
        test ecx, ecx
        jz .Lloaded
        dec ecx
        lea eax, [ecx + ecx * 4]
        fld tbyte ptr [KEEPVAULT_FRAME + KEEPVAULT_FRAME_X87_VALUES + eax * 2]
        jmp .Lload_value
.Lloaded:
        fnclex
        fldcw word ptr [KEEPVAULT_FRAME + KEEPVAULT_FRAME_CONTROL_WORD]
        // The state the export must leave as it found it.
        fnsave [KEEPVAULT_FRAME + KEEPVAULT_FRAME_FPU_BEFORE]
        frstor [KEEPVAULT_FRAME + KEEPVAULT_FRAME_FPU_BEFORE]

        push offset _keepvault_seh_handler
        push dword ptr fs:[0]
        mov dword ptr fs:[0], esp
        mov KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_RECORD), esp

        and esp, -16
        sub esp, 16
        add esp, KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_STACK_MISALIGNMENT)
        mov KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_ESP_AT_CALL), esp

        mov ebx, KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_EBX)
        mov esi, KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_ESI)
        mov edi, KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_EDI)
        mov ebp, KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_EBP)
        mov ecx, KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_ECX)
        mov edx, KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_EDX)
        mov eax, KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_EAX)
        call KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_FUNCTION)
        mov KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_AFTER_EAX), eax
        mov KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_AFTER_EBX), ebx
        mov KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_AFTER_ESI), esi
        mov KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_AFTER_EDI), edi
        mov KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_AFTER_EBP), ebp
        mov KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_AFTER_ESP), esp
        mov esp, KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_RECORD)
.Lafter_call:
        pop dword ptr fs:[0]
        add esp, 4
        fnsave [KEEPVAULT_FRAME + KEEPVAULT_FRAME_FPU_AFTER]
        frstor [KEEPVAULT_FRAME + KEEPVAULT_FRAME_FPU_CALLER]
        mov esp, KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_SAVED_ESP)
        pop edi
        pop esi
        pop ebx
        pop ebp
        ret

        .globl _keepvault_thunk_resume
        .def _keepvault_thunk_resume; .scl 2; .type 32; .endef
_keepvault_thunk_resume:
        mov KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_RAISED), 1
        mov esp, KEEPVAULT_FRAME_AT(KEEPVAULT_FRAME_RECORD)
        jmp .Lafter_call
