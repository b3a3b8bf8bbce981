#pragma once
// The whole program, started once per benchmark process in a temporary working
// directory beside the repository's data/, so BVH cache files land there and
// not in the tree. Needs a display (run under xvfb-run).
#include <GL/glew.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "app/Application.h"
#include "app/Renderer.h"

inline Application* demoApplication(const std::string& workName) {
    static Application* app = [&] {
        namespace fs = std::filesystem;
        fs::path root = fs::temp_directory_path() / workName;
        fs::create_directories(root / "work");
        // A link left by a checkout elsewhere would load that checkout's data.
        std::error_code ignored;
        fs::remove(root / "data", ignored);
        fs::create_directory_symlink(fs::path(PYRELLE_BENCH_DATA_DIR), root / "data", ignored);
        fs::current_path(root / "work");
        // The light pose the program starts with (scripts/run and scripts/bench
        // put it beside the binary), so the shadow passes see what the frame sees.
        fs::copy_file(fs::path(PYRELLE_BENCH_DATA_DIR) / "default-poses" / "light0PoseFile.tmp",
                      "light0PoseFile.tmp", fs::copy_options::overwrite_existing, ignored);
        std::cout.setstate(std::ios::failbit);  // keep the start-up lines out of the report
        Application* made = Application::instance();
        made->init();
        // One frame first: shader programs and the rasteriser's code are made on first use.
        made->renderer()->renderScene(made->camera());
        glFinish();
        std::cout.clear();
        return made;
    }();
    return app;
}

// The context of the demo's next frame, seen through its camera.
inline FrameContext demoFrame(Application* app) { return app->renderer()->frameContext(app->camera()); }
