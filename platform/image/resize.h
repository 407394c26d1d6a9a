// Scaling pictures with bicubic interpolation (Keys' kernel, a = -0.5). When
// shrinking, the kernel is widened by the scale so that every source dot
// counts (no aliasing); edges repeat their outer dots. Pure functions; any
// thread.
#pragma once

#include "platform/image/bitmap.h"

namespace platform::image {

// `source` drawn at `width` x `height` (either may be larger or smaller than
// the source). An empty source or a size below 1 gives an empty picture.
Bitmap ResizeBicubic(const Bitmap& source, int width, int height);

}  // namespace platform::image
