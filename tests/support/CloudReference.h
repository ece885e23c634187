#pragma once

// The cloud fragment shader recomputed on the CPU in plain single-precision floats,
// step by step in the order the shader evaluates its formulas, so that the image the
// GL driver renders can be compared with an independent computation.
namespace CloudReference {

struct Colour {
    float r, g, b;
};

// The colour the shader writes for the pixel whose centre lies at (fragX, fragY),
// counted in pixels from the lower-left corner, for the uniforms iTime, iWidth and
// iHeight. The alpha is always 1 and therefore not returned.
Colour pixel(float fragX, float fragY, float time, float width, float height);

} // namespace CloudReference
