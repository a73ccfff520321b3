// Test stand-in for the optional speed-up library: all three entry points.
#ifdef _WIN32
#define EXPORT extern "C" __declspec(dllexport)
#else
#define EXPORT extern "C" __attribute__((visibility("default")))
#endif
EXPORT int AVX_xa_nn_conv2d_std_WHD_f32_tbb() { return 1; }
EXPORT int SSE_xa_nn_conv2d_std_WHD_f32_tbb() { return 2; }
EXPORT int CPP_xa_nn_conv2d_std_WHD_f32_tbb() { return 3; }
