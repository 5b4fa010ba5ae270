/* a x b / c with an exact 64-bit product, for tempo and time scaling. Header-only so that
   the headless cores use the same rounding as the controls library's MULTDIV export
   without linking the toolkit. */
#ifndef QVLYLIB_MULTDIV_H
#define QVLYLIB_MULTDIV_H
#include <stdint.h>

#ifdef __cplusplus
/* The operands count as unsigned 32-bit numbers; the quotient is truncated (rounded
   towards zero) and returned as its low 32 bits. c must not be 0. */
constexpr uint32_t QvMultDiv(uint32_t a, uint32_t b, uint32_t c)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(a) * b / c);
}
#endif
#endif
