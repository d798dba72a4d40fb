// The fast path built again for processors with AVX-512 (F, VL, DQ): the same stages on 256-bit
// vectors, with masked operations where they shorten a per-frame chain. Chosen at run time
// before the AVX2 build.
#include "dsp_fast_avx2.cpp"
