// Every kernel family, by the header that declares it. A family header defines
// NN_FAMILY_<NAME>(X, level) as X(slot, namespace of the implementation) for
// each of its slots at that level (0..3).
#pragma once
#include "nnkernels/nn_table.h"

#include "nnkernels/nn_activation.h"
#include "nnkernels/nn_batchnorm_delay.h"
#include "nnkernels/nn_conv_depthwise.h"
#include "nnkernels/nn_conv_std.h"
#include "nnkernels/nn_conv_transpose.h"
#include "nnkernels/nn_conv_valid.h"
#include "nnkernels/nn_matxvec.h"
#include "nnkernels/nn_pooling.h"
#include "nnkernels/nn_quant.h"
#include "nnkernels/nn_sparse.h"

#define NN_ALL_FAMILIES(X, L)                                                              \
  NN_FAMILY_MATXVEC(X, L) NN_FAMILY_CONV_VALID(X, L) NN_FAMILY_CONV_STD(X, L)              \
  NN_FAMILY_CONV_DEPTHWISE(X, L) NN_FAMILY_ACTIVATION(X, L) NN_FAMILY_POOLING(X, L)        \
  NN_FAMILY_BATCHNORM_DELAY(X, L) NN_FAMILY_CONV_TRANSPOSE(X, L) NN_FAMILY_QUANT(X, L)     \
  NN_FAMILY_SPARSE(X, L)
