// gpu_classify.h — what an adapter name says about the card: virtual or
// remote display drivers, and the GPU series (RTX generation, AMD RX 7000/9000,
// no tensor cores, not NVIDIA) decided from the name's words and model digits.
#pragma once

#include <string_view>

#include "gpu/gpu_types.h"

namespace corvane {

// True when the ASCII-lowercased name contains a virtual or remote display word.
bool is_virtual_adapter(std::string_view name);

// The series the adapter name belongs to; virtual adapters are Unknown.
GpuSeries classify_gpu(std::string_view name);

}  // namespace corvane
