// Linkage of the inline helpers that the chain's headers share with the vectorised file.
#pragma once

// The vectorised file is built for another instruction set; it defines this as `static
// inline` so that its copies of these functions stay its own and never stand in for the
// baseline ones at link time.
#ifndef VORA_DSP_INLINE
#define VORA_DSP_INLINE inline
#endif
