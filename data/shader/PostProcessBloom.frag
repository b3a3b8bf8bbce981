#version 440 core
// Full-screen post-processing steps, chosen by the mode:
//   3 first bloom step: the part of the half-size image above the threshold,
//     blurred horizontally
//   4 second bloom step: the first step blurred vertically
//   2 composite: the full-size image plus the half-size bloom, scaled up
//   1 glare: the image veiled toward white by the glare strength in "time"
// Every step reads its input at the fragment's own pixel (plus blur offsets),
// so it is drawn at the size of the framebuffer it writes.

layout(binding = 0) uniform sampler2D colorMap;          // half-size bloom (mode 2)
layout(binding = 1) uniform sampler2DRect colorMapRect;  // image copies, in pixels
uniform int shaderModeSwitch;
uniform float time;  // glare strength (mode 1)
uniform int framebufferWidth;
uniform int framebufferHeight;

out vec4 vFragColor;

// Only what is brighter than this blooms; below it the image is left alone.
const float brightThreshold = 0.7;
const float bloomStrength = 1.0;
// At full strength the glare takes the image this far toward white.
const float glareWhiteness = 0.3;

// Gaussian of sigma 2.5 half-size pixels over 13 taps (centre, then each side),
// normalised to 1 so that a uniform bright area keeps its level.
const int blurRadius = 6;
const float blurWeights[7] = float[](0.16101, 0.14863, 0.11691, 0.07838, 0.04476, 0.02178, 0.00903);

// The excess over the threshold, stretched back to the full 0..1 range.
vec3 brightPart(vec2 pixel) {
    vec3 colour = texture(colorMapRect, pixel).rgb;
    return max(colour - brightThreshold, 0.0) / (1.0 - brightThreshold);
}

vec3 blurredBrightPart(vec2 direction) {
    vec2 pixel = gl_FragCoord.xy;
    vec3 sum = brightPart(pixel) * blurWeights[0];
    for (int i = 1; i <= blurRadius; ++i)
        sum += (brightPart(pixel + direction * float(i)) + brightPart(pixel - direction * float(i))) * blurWeights[i];
    return sum;
}

vec3 blurred(vec2 direction) {
    vec2 pixel = gl_FragCoord.xy;
    vec3 sum = texture(colorMapRect, pixel).rgb * blurWeights[0];
    for (int i = 1; i <= blurRadius; ++i)
        sum += (texture(colorMapRect, pixel + direction * float(i)).rgb
                + texture(colorMapRect, pixel - direction * float(i)).rgb) * blurWeights[i];
    return sum;
}

void main(void) {
    vec3 result;
    if (shaderModeSwitch == 3) {
        result = blurredBrightPart(vec2(1.0, 0.0));
    } else if (shaderModeSwitch == 4) {
        result = blurred(vec2(0.0, 1.0));
    } else if (shaderModeSwitch == 2) {
        // The bloom texture is half the size: normalised coordinates scale it up, filtered.
        vec2 size = vec2(max(framebufferWidth, 1), max(framebufferHeight, 1));
        vec3 bloom = texture(colorMap, gl_FragCoord.xy / size).rgb;
        result = texture(colorMapRect, gl_FragCoord.xy).rgb + bloom * bloomStrength;
    } else if (shaderModeSwitch == 1) {
        vec3 image = texture(colorMapRect, gl_FragCoord.xy).rgb;
        result = mix(image, vec3(1.0), clamp(time, 0.0, 1.0) * glareWhiteness);
    } else {
        result = texture(colorMapRect, gl_FragCoord.xy).rgb;
    }
    vFragColor = vec4(result, 1.0);
}
