// stb_image's implementation, for the reader benchmark's peer measurements only.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "bench/bmp/StbImage.h"

namespace bcd::bench {

unsigned char* StbLoadRgba(const char* Name, int* Width, int* Height) {
    int Channels = 0;
    return stbi_load(Name, Width, Height, &Channels, 4);
}

void StbFree(unsigned char* Pixels) { stbi_image_free(Pixels); }

const char* StbFailure() { return stbi_failure_reason(); }

}  // namespace bcd::bench
