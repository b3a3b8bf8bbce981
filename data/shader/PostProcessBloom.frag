#version 440 core
// Post-processing steps, chosen by the mode:
//   1 glare: the image brightened toward white by the glare strength in "time"
//   2 composite: the image plus the half-resolution bloom
//   3 first bloom step: bright parts of the half-size image, blurred horizontally
//   4 second bloom step: the first step blurred vertically

layout(binding = 0) uniform sampler2D colorMap;          // half-size bloom (mode 2)
layout(binding = 1) uniform sampler2DRect colorMapRect;  // image copies, in pixels
uniform int shaderModeSwitch;
uniform float time;
uniform int framebufferWidth;
uniform int framebufferHeight;

out vec4 vFragColor;

const float brightThreshold = 0.7;
const float bloomStrength = 0.6;
const float glareWhiteness = 0.5;
const float weights[5] = float[](0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);

vec3 brightPart(vec2 pixel) {
    return max(texture(colorMapRect, pixel).rgb - brightThreshold, 0.0);
}

vec3 blurBright(vec2 step) {
    vec2 pixel = gl_FragCoord.xy;
    vec3 sum = brightPart(pixel) * weights[0];
    for (int i = 1; i < 5; ++i)
        sum += (brightPart(pixel + step * float(i)) + brightPart(pixel - step * float(i))) * weights[i];
    return sum;
}

vec3 blur(vec2 step) {
    vec2 pixel = gl_FragCoord.xy;
    vec3 sum = texture(colorMapRect, pixel).rgb * weights[0];
    for (int i = 1; i < 5; ++i)
        sum += (texture(colorMapRect, pixel + step * float(i)).rgb
                + texture(colorMapRect, pixel - step * float(i)).rgb) * weights[i];
    return sum;
}

void main(void) {
    vec3 image = texture(colorMapRect, gl_FragCoord.xy).rgb;
    vec3 result = image;
    if (shaderModeSwitch == 1) {
        result = mix(image, vec3(1.0), clamp(time, 0.0, 1.0) * glareWhiteness);
    } else if (shaderModeSwitch == 2) {
        vec2 size = vec2(max(framebufferWidth, 1), max(framebufferHeight, 1));
        result = image + texture(colorMap, gl_FragCoord.xy / size).rgb * bloomStrength;
    } else if (shaderModeSwitch == 3) {
        result = blurBright(vec2(1.0, 0.0));
    } else if (shaderModeSwitch == 4) {
        result = blur(vec2(0.0, 1.0));
    }
    vFragColor = vec4(result, 1.0);
}
