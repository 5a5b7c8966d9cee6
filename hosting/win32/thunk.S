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

#define F _keepvault_thunk_frame
#define AT(offset) dword ptr [F + offset]

        .globl _keepvault_thunk_call
        .def _keepvault_thunk_call; .scl 2; .type 32; .endef
_keepvault_thunk_call:
        push ebp
        push ebx
        push esi
        push edi
        mov AT(KV_FRAME_SAVED_ESP), esp

        // The caller's x87 state is kept whole; fnsave leaves the unit
        // initialised (empty stack, everything masked) for the loads below.
        fnsave [F + KV_FRAME_FPU_CALLER]
        mov ecx, AT(KV_FRAME_X87_DEPTH)
.Lload_value:
        test ecx, ecx
        jz .Lloaded
        dec ecx
        lea eax, [ecx + ecx * 4]
        fld tbyte ptr [F + KV_FRAME_X87_VALUES + eax * 2]
        jmp .Lload_value
.Lloaded:
        fnclex
        fldcw word ptr [F + KV_FRAME_CONTROL_WORD]
        // The state the export must leave as it found it.
        fnsave [F + KV_FRAME_FPU_BEFORE]
        frstor [F + KV_FRAME_FPU_BEFORE]

        push offset _keepvault_seh_handler
        push dword ptr fs:[0]
        mov dword ptr fs:[0], esp
        mov AT(KV_FRAME_RECORD), esp

        and esp, -16
        sub esp, 16
        add esp, AT(KV_FRAME_STACK_MISALIGNMENT)
        mov AT(KV_FRAME_ESP_AT_CALL), esp

        mov ebx, AT(KV_FRAME_EBX)
        mov esi, AT(KV_FRAME_ESI)
        mov edi, AT(KV_FRAME_EDI)
        mov ebp, AT(KV_FRAME_EBP)
        mov ecx, AT(KV_FRAME_ECX)
        mov edx, AT(KV_FRAME_EDX)
        mov eax, AT(KV_FRAME_EAX)
        call AT(KV_FRAME_FUNCTION)
        mov AT(KV_FRAME_AFTER_EAX), eax
        mov AT(KV_FRAME_AFTER_EBX), ebx
        mov AT(KV_FRAME_AFTER_ESI), esi
        mov AT(KV_FRAME_AFTER_EDI), edi
        mov AT(KV_FRAME_AFTER_EBP), ebp
        mov AT(KV_FRAME_AFTER_ESP), esp
        mov esp, AT(KV_FRAME_RECORD)
.Lafter_call:
        pop dword ptr fs:[0]
        add esp, 4
        fnsave [F + KV_FRAME_FPU_AFTER]
        frstor [F + KV_FRAME_FPU_CALLER]
        mov esp, AT(KV_FRAME_SAVED_ESP)
        pop edi
        pop esi
        pop ebx
        pop ebp
        ret

        .globl _keepvault_thunk_resume
        .def _keepvault_thunk_resume; .scl 2; .type 32; .endef
_keepvault_thunk_resume:
        mov AT(KV_FRAME_RAISED), 1
        mov esp, AT(KV_FRAME_RECORD)
        jmp .Lafter_call
