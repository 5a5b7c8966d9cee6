#pragma once
// The block through which the call thunk and its C++ side talk: what goes
// into the registers and onto the x87 stack, and what came back. One block,
// at a fixed address, so that the thunk can reach it while every general
// register holds what the callee is to find there. Offsets are shared with
// thunk.S.

#define KEEPVAULT_FRAME_FUNCTION 0
#define KEEPVAULT_FRAME_EAX 4
#define KEEPVAULT_FRAME_EDX 8
#define KEEPVAULT_FRAME_ECX 12
#define KEEPVAULT_FRAME_EBX 16
#define KEEPVAULT_FRAME_ESI 20
#define KEEPVAULT_FRAME_EDI 24
#define KEEPVAULT_FRAME_EBP 28
#define KEEPVAULT_FRAME_STACK_MISALIGNMENT 32
#define KEEPVAULT_FRAME_CONTROL_WORD 36
#define KEEPVAULT_FRAME_X87_DEPTH 40
#define KEEPVAULT_FRAME_X87_VALUES 44 /* 8 x 10 bytes, ST(0) first */
#define KEEPVAULT_FRAME_AFTER_EAX 124
#define KEEPVAULT_FRAME_AFTER_EBX 128
#define KEEPVAULT_FRAME_AFTER_ESI 132
#define KEEPVAULT_FRAME_AFTER_EDI 136
#define KEEPVAULT_FRAME_AFTER_EBP 140
#define KEEPVAULT_FRAME_AFTER_ESP 144
#define KEEPVAULT_FRAME_ESP_AT_CALL 148
#define KEEPVAULT_FRAME_SAVED_ESP 152
#define KEEPVAULT_FRAME_RECORD 156
#define KEEPVAULT_FRAME_RAISED 160
#define KEEPVAULT_FRAME_FPU_CALLER 164 /* fnsave images, 108 bytes each */
#define KEEPVAULT_FRAME_FPU_BEFORE 272
#define KEEPVAULT_FRAME_FPU_AFTER 380
#define KEEPVAULT_FRAME_SIZE 488

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>

namespace keepvault::hosting {

inline constexpr std::size_t fnsave_bytes = 108;

struct ThunkFrame {
  const void* function;
  std::uint32_t eax, edx, ecx, ebx, esi, edi, ebp;
  std::uint32_t stack_misalignment;
  std::uint32_t control_word;
  std::uint32_t x87_depth;
  unsigned char x87_values[80];
  std::uint32_t after_eax, after_ebx, after_esi, after_edi, after_ebp, after_esp;
  std::uint32_t esp_at_call;
  std::uint32_t saved_esp;
  std::uint32_t record;
  std::uint32_t raised;
  unsigned char fpu_caller[fnsave_bytes];
  unsigned char fpu_before[fnsave_bytes];
  unsigned char fpu_after[fnsave_bytes];
};

static_assert(offsetof(ThunkFrame, x87_values) == KEEPVAULT_FRAME_X87_VALUES);
static_assert(offsetof(ThunkFrame, after_eax) == KEEPVAULT_FRAME_AFTER_EAX);
static_assert(offsetof(ThunkFrame, esp_at_call) == KEEPVAULT_FRAME_ESP_AT_CALL);
static_assert(offsetof(ThunkFrame, raised) == KEEPVAULT_FRAME_RAISED);
static_assert(offsetof(ThunkFrame, fpu_caller) == KEEPVAULT_FRAME_FPU_CALLER);
static_assert(offsetof(ThunkFrame, fpu_before) == KEEPVAULT_FRAME_FPU_BEFORE);
static_assert(offsetof(ThunkFrame, fpu_after) == KEEPVAULT_FRAME_FPU_AFTER);
static_assert(sizeof(ThunkFrame) == KEEPVAULT_FRAME_SIZE);

}  // namespace keepvault::hosting

extern "C" {
extern keepvault::hosting::ThunkFrame keepvault_thunk_frame;
// Makes the call the frame describes; returns with the frame filled in.
void keepvault_thunk_call();
// From the exception handler, once the frames above the thunk's are unwound:
// back into the thunk, after the call. Does not return.
[[noreturn]] void keepvault_thunk_resume();
}
#endif
