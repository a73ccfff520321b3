// Test stand-in for the optional speed-up library: one entry point missing.
#ifdef _WIN32
#define EXPORT extern "C" __declspec(dllexport)
#else
#define EXPORT extern "C" __attribute__((visibility("default")))
#endif
EXPORT int AVX_xa_nn_conv2d_std_WHD_f32_tbb() { return 1; }
EXPORT int CPP_xa_nn_conv2d_std_WHD_f32_tbb() { return 3; }
