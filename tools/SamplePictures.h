#pragma once
// Procedural pictures for the sample files and the reader's benchmark.
//
// Every picture is a pure function of its size: integer hashing instead of a random generator, and
// only the exactly rounded floating-point operations (+ - * / sqrt), so the same size gives the same
// pixels on every run and with every compiler.

#include "tools/BmpEncoder.h"

namespace bcd {

// A photo-like landscape: a sky graded from deep blue to a warm horizon, a low sun with its glow,
// soft clouds, hazy mountains and two ranges of green hills, with a fine grain.
[[nodiscard]] BmpImage PaintLandscape(int Width, int Height);

// Overlapping, partly transparent circles, bars and triangles in strong colours over a soft
// gradient, with smooth edges. Opaque.
[[nodiscard]] BmpImage PaintShapes(int Width, int Height);

// A printed page: a title, section headings, justified paragraphs of glyph-like marks and a bar
// chart, in a palette of 16 colours.
[[nodiscard]] IndexedImage PaintTextPage(int Width, int Height);

// A flat-coloured sunset poster in the manner of a screen print: banded sky, a ringed sun, three
// ranges of silhouetted mountains, a striped sea with the sun's reflection and a textured meadow.
// Large areas of one colour with some busy detail, as in real run-length-encoded pictures.
[[nodiscard]] IndexedImage PaintPoster(int Width, int Height);

// The picture reduced to two colours, the lightest and the darkest of its palette (indices 0 and
// 1): pixels whose colour is darker than middle grey take the dark one.
[[nodiscard]] IndexedImage ToTwoColours(const IndexedImage& Image);

}  // namespace bcd
