// Level 1 transposed convolution: channels-last copies widened to four
// channels, run by the level-1 standard bodies.
#include "nnkernels/nn_conv_transpose.h"

namespace nn_sse41 {
NN_TCONV_ENTRIES(4, &ConvStdBodyCF, &ConvStdBodyCL)
}  // namespace nn_sse41
