#pragma once
#include <string>

#include "physics/SteerableObject.h"

// A named steerable object with a box-shaped body and the ship model. Its
// update only turns it about its own Y axis, half a turn per second.
class Ship : public SteerableObject {
public:
    explicit Ship(const std::string& name);
    ~Ship() override = default;

    void update(float dt) override;
    std::string name() const { return shipName; }

private:
    std::string shipName;
};
