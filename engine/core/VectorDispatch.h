#pragma once

// Every hot loop with an AVX2 version has a portable one beside it; which of the two runs is
// chosen once at start-up (AVX2 with FMA when the processor has both) and may be switched by
// tests and benchmarks to compare them. Where the compiler vectorises a loop alike for both,
// the AVX2 version is the portable body compiled again for AVX2; GCC's vector types where it does
// not; intrinsics only for what neither can say (lane shuffles, fused sums in a fixed order).
#if defined(__x86_64__) || defined(__i386__)
#define OV_X86 1
#else
#define OV_X86 0
#endif

// Calls avx2 (arguments...) while AVX2 is chosen, else portable (arguments...); avx2 need not
// exist off x86.
#if OV_X86
#define OV_DISPATCH(portable, avx2, ...) (::ov::vec::usingAvx2() ? avx2 (__VA_ARGS__) : portable (__VA_ARGS__))
#else
#define OV_DISPATCH(portable, avx2, ...) portable (__VA_ARGS__)
#endif

namespace ov::vec
{
bool avx2Available() noexcept;
void useAvx2 (bool shouldUse) noexcept;

extern bool avx2Chosen; // set only through useAvx2; read inline, as the kernels are called per sample
inline bool usingAvx2() noexcept { return avx2Chosen; }
} // namespace ov::vec
