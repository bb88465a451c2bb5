#pragma once
// The benchmark's door to stb_image, whose implementation is compiled on its own (StbImage.cpp)
// without the project's warnings, as the third-party code it is.

namespace bcd::bench {

// Decodes the image file Name to 8-bit red, green, blue, alpha; nullptr on failure (StbFailure
// then says why). Free the pixels with StbFree.
unsigned char* StbLoadRgba(const char* Name, int* Width, int* Height);
void StbFree(unsigned char* Pixels);
const char* StbFailure();

}  // namespace bcd::bench
