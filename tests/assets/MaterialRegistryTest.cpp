/*
 * Checks how the registry decides that two material records are the same and which index it hands
 * back. Each test registers variations of one base record with a fresh DataManager and compares
 * the returned indices and the number of stored records. Records that count as equal share the
 * index of the first one registered, and a new record gets the next index in order.
 */
#include <gtest/gtest.h>

#include <functional>

#include "assets/DataManager.h"

namespace {

// Alpha is not set here; the case that changes it to 1 relies on the record starting with 0.
MaterialDescription baseMaterial() {
    MaterialDescription d;
    d.diffuseTexture = TextureDescription{2, 512, 512, 1};
    d.normalMapTexture = TextureDescription{0, 0, 0, 0};
    d.diffuseRGBA[0] = 100;
    d.diffuseRGBA[1] = 150;
    d.diffuseRGBA[2] = 200;
    d.phongExponent = 32.0f;
    d.type = MaterialType::Textured;
    return d;
}

}  // namespace

TEST(MaterialRegistryTest, EqualRecordsShareTheFirstIndex) {
    struct Case {
        const char* change;
        std::function<void(MaterialDescription&)> apply;
        bool shared;
    };
    // Texture sizes do not take part in the comparison, while layer, class, colour bytes and type
    // do. Shininess has a tolerance: from 32, a step of 0.0005 still shares the record and a step
    // of 0.002 does not.
    const Case cases[] = {
        {"nothing", [](MaterialDescription&) {}, true},
        {"texture width and height",
         [](MaterialDescription& d) { d.diffuseTexture.width = d.diffuseTexture.height = 1024; }, true},
        {"normal map size", [](MaterialDescription& d) { d.normalMapTexture.width = 7; }, true},
        {"shininess by 0.0005", [](MaterialDescription& d) { d.phongExponent += 0.0005f; }, true},
        {"shininess by 0.002", [](MaterialDescription& d) { d.phongExponent += 0.002f; }, false},
        {"texture layer", [](MaterialDescription& d) { d.diffuseTexture.textureIndex = 3; }, false},
        {"texture class", [](MaterialDescription& d) { d.diffuseTexture.textureArrayNo = 2; }, false},
        {"normal map layer", [](MaterialDescription& d) { d.normalMapTexture.textureIndex = 1; }, false},
        {"normal map class", [](MaterialDescription& d) { d.normalMapTexture.textureArrayNo = 1; }, false},
        {"red", [](MaterialDescription& d) { d.diffuseRGBA[0] = 101; }, false},
        {"green", [](MaterialDescription& d) { d.diffuseRGBA[1] = 151; }, false},
        {"blue", [](MaterialDescription& d) { d.diffuseRGBA[2] = 201; }, false},
        {"alpha", [](MaterialDescription& d) { d.diffuseRGBA[3] = 1; }, false},
        {"type", [](MaterialDescription& d) { d.type = MaterialType::Glowing; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // A new registry for each case, so that the base record gets index 0 and no record of an
        // earlier case can match.
        DataManager registry;
        EXPECT_EQ(registry.addMaterialDescription(baseMaterial()), 0);
        MaterialDescription changed = baseMaterial();
        c.apply(changed);
        EXPECT_EQ(registry.addMaterialDescription(changed), c.shared ? 0 : 1);
        EXPECT_EQ(registry.materialDescriptions.size(), c.shared ? 1u : 2u);
    }
}

TEST(MaterialRegistryTest, IndicesFollowRegistrationOrderAndRecordsNeverChange) {
    DataManager registry;
    MaterialDescription a = baseMaterial();
    MaterialDescription b = baseMaterial();
    b.type = MaterialType::FlatColour;
    // Differs from a in texture width alone, so it must resolve to index 0 and leave the stored
    // width at 512 instead of replacing it with 2048.
    MaterialDescription aWiderTexture = a;
    aWiderTexture.diffuseTexture.width = 2048;

    EXPECT_EQ(registry.addMaterialDescription(a), 0);
    EXPECT_EQ(registry.addMaterialDescription(b), 1);
    EXPECT_EQ(registry.addMaterialDescription(aWiderTexture), 0);
    EXPECT_EQ(registry.addMaterialDescription(b), 1);
    ASSERT_EQ(registry.materialDescriptions.size(), 2u);
    EXPECT_EQ(registry.materialDescriptions[0].diffuseTexture.width, 512);  // the first record stays
}
