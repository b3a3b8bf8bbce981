#pragma once
#include <functional>
#include <map>
#include <string>

class Shader;

// The catalogue of the program's GL programs: builds each on its first request,
// keeps it, and makes it current on every request. The most recently requested
// program is the active one that meshes draw with.
class ShaderManager {
public:
    enum class ShaderName : int {
        Default = 0,
        DeferredGeometry = 1,
        DeferredSkyBox = 2,
        SpaceDust = 3,
        LensFlare = 4,
        PostProcessBloom = 5,
        ShadowMap = 6,
    };

    ShaderManager();
    ~ShaderManager();
    ShaderManager(const ShaderManager&) = delete;
    ShaderManager& operator=(const ShaderManager&) = delete;

    Shader* activateShader(ShaderName name);
    Shader* activeShader() const { return currentShader; }
    // Makes a program built outside the catalogue current and active, so that
    // meshes draw with it (tests and benchmarks compare program variants). The
    // caller keeps it, and must activate another before deleting it.
    void activateShader(Shader* program);
    // Gives a program built outside the catalogue the attribute, uniform and
    // capability bits the catalogue gives the program `name`.
    static void applyCatalogueBits(ShaderName name, Shader* program);
    void reloadAllShaders();
    // Where reloadAllShaders says so; the standard output stream until the owner sets it.
    std::function<void(const std::string&)> postMessage;
    // Counts the reloads: a program built before the last one is gone.
    unsigned generation() const { return reloads; }

private:
    static Shader* buildShader(ShaderName name);
    void deleteAllShaders();

    std::map<ShaderName, Shader*> shaders;
    Shader* currentShader = nullptr;
    unsigned reloads = 0;
};
