#version 440 core
// Full-screen post-processing steps, chosen by the mode:
//   3 first bloom step: the part of the half-size image above the threshold,
//     blurred horizontally
//   4 second bloom step: the first step blurred vertically
//   2 composite: the full-size image plus the half-size bloom, scaled up
//   1 glare: the image veiled toward white by the glare strength in "time"
// Every step reads its input at the fragment's own pixel (plus blur offsets),
// so it is drawn at the size of the framebuffer it writes.
//
// A software rasteriser runs both sides of every branch, texture reads
// included. So all modes share one loop over the taps of the blur, whose
// count follows the mode: the full-size modes run it once, for their pixel.
//
// Built with STEP_MODE defined, the program runs that one mode and the
// compiler drops the others' work. With WITH_GLARE defined as well, mode 2
// applies the glare of mode 1 in the same fragment, to the composite as its
// 8-bit target would store it: the image needs no second copy and no second
// full-size draw.

layout(binding = 0) uniform sampler2D colorMap;          // half-size bloom (mode 2)
layout(binding = 1) uniform sampler2DRect colorMapRect;  // image copies, in pixels
uniform int shaderModeSwitch;
uniform float time;  // glare strength (mode 1)
uniform int framebufferWidth;
uniform int framebufferHeight;

out vec4 vFragColor;

const int glareMode = 1;
const int compositeMode = 2;
const int brightBlurMode = 3;
const int blurMode = 4;

// Only what is brighter than this blooms; below it the image is left alone.
const float brightThreshold = 0.7;
const float bloomStrength = 1.0;
// At full strength the glare takes the image this far toward white.
const float glareWhiteness = 0.3;

// Gaussian of sigma 2.5 half-size pixels over 13 taps (by distance from the
// centre), normalised to 1 so that a uniform bright area keeps its level.
const int blurRadius = 6;
const float blurWeights[7] = float[](0.16101, 0.14863, 0.11691, 0.07838, 0.04476, 0.02178, 0.00903);

// The excess over the threshold, stretched back to the full 0..1 range.
vec3 brightPart(vec3 colour) { return max(colour - brightThreshold, 0.0) / (1.0 - brightThreshold); }

// The colour an RGBA8 target stores for `colour`, read back as a float.
vec3 storedInEightBits(vec3 colour) { return roundEven(clamp(colour, 0.0, 1.0) * 255.0) / 255.0; }

void main(void) {
#ifdef STEP_MODE
    const int mode = STEP_MODE;
#else
    int mode = shaderModeSwitch;
#endif
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    ivec2 lastPixel = textureSize(colorMapRect) - 1;

    // Horizontally over the bright part (mode 3), vertically over the first
    // step (mode 4); the other modes read their own pixel only.
    bool thresholded = mode == brightBlurMode;
    int radius = (mode == brightBlurMode || mode == blurMode) ? blurRadius : 0;
    ivec2 direction = thresholded ? ivec2(1, 0) : ivec2(0, 1);
    vec3 image = vec3(0.0);
    vec3 blurred = vec3(0.0);
    for (int i = -radius; i <= radius; ++i) {
        // Taps beyond the edge repeat the edge pixel.
        vec3 tap = texelFetch(colorMapRect, clamp(pixel + direction * i, ivec2(0), lastPixel)).rgb;
        if (i == 0) image = tap;
        blurred += (thresholded ? brightPart(tap) : tap) * blurWeights[abs(i)];
    }

    vec3 result = image;
    if (radius > 0) {
        result = blurred;
    } else if (mode == compositeMode) {
        // The bloom texture is half the size: normalised coordinates scale it up, filtered.
        vec2 size = vec2(max(framebufferWidth, 1), max(framebufferHeight, 1));
        result = image + textureLod(colorMap, gl_FragCoord.xy / size, 0.0).rgb * bloomStrength;
#ifdef WITH_GLARE
        result = mix(storedInEightBits(result), vec3(1.0), clamp(time, 0.0, 1.0) * glareWhiteness);
#endif
    } else if (mode == glareMode) {
        result = mix(image, vec3(1.0), clamp(time, 0.0, 1.0) * glareWhiteness);
    }
    vFragColor = vec4(result, 1.0);
}
