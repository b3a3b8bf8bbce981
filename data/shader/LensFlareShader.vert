#version 440 core
// Lens-flare sprites laid along the flare line by the model-view-projection matrix.

in vec4 vertexPosition;                           // location 0
in float flareSize;                               // location 1
in int flareType;                                 // location 2
layout(location = 3) in vec4 flareSpriteColour;   // the sprite's own colour

uniform mat4 modelViewProjectionMatrix;
uniform vec4 flareColor;   // the flare's colour, alpha scaled by the sun's visibility

out vec4 vColour;
flat out int vType;

const float pixelsPerSize = 128.0;

void main(void) {
    gl_Position = modelViewProjectionMatrix * vertexPosition;
    gl_PointSize = flareSize * pixelsPerSize;
    vColour = flareSpriteColour * flareColor;
    vType = flareType;
}
