#version 440 core
// One of three sprite textures per flare kind, tinted and added to the image.

layout(binding = 0) uniform sampler2D colorMap0;
layout(binding = 1) uniform sampler2D colorMap1;
layout(binding = 2) uniform sampler2D colorMap2;

in vec4 vColour;
flat in int vType;

out vec4 vFragColor;

void main(void) {
    // All three are sampled so that the lookups stay in uniform control flow.
    vec4 kind0 = texture(colorMap0, gl_PointCoord);
    vec4 kind1 = texture(colorMap1, gl_PointCoord);
    vec4 kind2 = texture(colorMap2, gl_PointCoord);
    vec4 sprite = vType == 0 ? kind0 : (vType == 1 ? kind1 : kind2);
    vFragColor = sprite * vColour;
}
