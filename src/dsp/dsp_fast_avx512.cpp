// The fast path built again for processors with AVX-512 (F, VL, DQ, BW, CD, VNNI): the same stages,
// with masked operations where they shorten a per-frame chain and 512-bit vectors where a stage
// is bound by the number of operations rather than a chain. Chosen at run time before the AVX2
// build.
#if defined(__GNUC__) && !defined(__clang__)
// gcc 12's 512-bit intrinsics start from a deliberately undefined vector and warn about it at
// every use; the AVX2 build of the same file keeps the warning for the code both share.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "dsp_fast_avx2.cpp"
