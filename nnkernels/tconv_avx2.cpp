// Level 2 transposed convolution (level 3 runs it too): channels-last copies
// widened to eight channels, run by the level-2 standard bodies.
#include "nnkernels/nn_conv_transpose.h"

namespace nn_avx2 {
NN_TCONV_ENTRIES(8, &ConvStdBodyCF, &ConvStdBodyCL)
}  // namespace nn_avx2
