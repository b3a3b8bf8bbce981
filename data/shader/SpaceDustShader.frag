#version 440 core
// Space dust sprites, blended over the image.

layout(binding = 0) uniform sampler2D colorMap0;

in float vOpacity;

out vec4 vFragColor;

void main(void) {
    vec4 sprite = texture(colorMap0, gl_PointCoord);
    vFragColor = vec4(sprite.rgb, sprite.a * vOpacity);
}
