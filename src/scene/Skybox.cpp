/*
 * Recentres the cube when asked; the frame update does nothing.
 */
#include "scene/Skybox.h"

#include "scene/Camera.h"

Skybox::Skybox() : Object(MeshType::Skybox) {}

void Skybox::updatePosition() {
    if (camera) setPosition(camera->position());
}

void Skybox::update(float) {}
