/* Compiles the public header as C, so it stays usable from C code. */
#include "ndi_runtime.h"

const uint32_t ndi_runtime_header_check_uyvy = NDIlib_FourCC_video_type_UYVY;
