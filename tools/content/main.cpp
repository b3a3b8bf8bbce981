// pyrelle-content: writes the demo content (models, material files, textures,
// skies, sprites, animations, the default pose of light 0 and the music) into a
// data folder. Without --force it returns at once when the folder already holds
// the content of this generator version.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Animations.h"
#include "ContentStamp.h"
#include "ContentVersion.h"
#include "Hall.h"
#include "JobRunner.h"
#include "MaterialTextures.h"
#include "Music.h"
#include "ObjWriter.h"
#include "OutputDirectory.h"
#include "Props.h"
#include "Sky.h"
#include "Sprites.h"

namespace {

// Turns the command line into options, the options into a list of independent jobs, and the jobs
// into files below one output folder. main parses first, stops early on help or a current stamp,
// then hands the list from contentJobs to JobRunner. The jobs share two objects owned by main: the
// OutputDirectory they write through and the ModelCounts they fill in. Once the runner has
// returned, main checks each result, writes the stamp last, and prints the totals.
struct Options {
    std::string output = "data";
    bool force = false;
    // 0 means that no --jobs was given, and main then picks the number itself. The parser accepts
    // nothing below 1, so a user's value can't be mistaken for it.
    unsigned threads = 0;
};

const char* const usage =
    "Usage: pyrelle-content [--output DIR] [--force] [--jobs N] [--help]\n"
    "  --output DIR  folder to write into (default: data)\n"
    "  --force       write everything even when DIR is up to date\n"
    "  --jobs N      number of threads (default: one per core)\n";

// Returns false (after a message) on a bad command line.
bool parseOptions(int argc, char** argv, Options& options, bool& help) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--force") {
            options.force = true;
        } else if ((arg == "--output" || arg == "--jobs") && i + 1 < argc) {
            std::string value = argv[++i];
            if (arg == "--output") {
                options.output = value;
            } else {
                char* end = nullptr;
                long n = std::strtol(value.c_str(), &end, 10);
                // One test covers the ways a number can be bad: "8x" leaves end at the 'x', an
                // empty value parses as 0, and a number too big for long comes back as the largest
                // long, above 64.
                if (*end != '\0' || n < 1 || n > 64) {
                    std::fprintf(stderr, "pyrelle-content: --jobs needs a number from 1 to 64, not '%s'\n",
                                 value.c_str());
                    return false;
                }
                options.threads = unsigned(n);
            }
        } else {
            std::fprintf(stderr, "pyrelle-content: unknown or incomplete option '%s'\n%s", arg.c_str(), usage);
            return false;
        }
    }
    return true;
}

// Triangle counts of the models, reported at the end.
struct ModelCounts {
    std::atomic<std::size_t> hall{0}, boundary{0}, crate{0}, sphere{0}, ship{0};
};

// Writes a model as an .obj and .mtl pair with the same base name. The folder is joined on
// directly, so it must end with a slash. The .mtl name given to objText has no folder, as both
// files lie side by side.
void writeModel(OutputDirectory& out, const std::string& folder, const std::string& name, const MeshBuilder& mesh,
                const std::vector<ObjWriter::Material>& materials) {
    out.write(folder + name + ".obj", ObjWriter::objText(mesh, name + ".mtl", name));
    out.write(folder + name + ".mtl", ObjWriter::mtlText(materials));
}

Image hallTexture(const Hall::TextureFile& t) {
    switch (t.kind) {
    case Hall::TextureFile::CourtFloor: return MaterialTextures::courtFloor(t.size);
    case Hall::TextureFile::GalleryFloor: return MaterialTextures::galleryFloor(t.size);
    case Hall::TextureFile::Ashlar: return MaterialTextures::ashlar(t.size);
    case Hall::TextureFile::Travertine: return MaterialTextures::travertine(t.size);
    case Hall::TextureFile::WhiteMarble: return MaterialTextures::whiteMarble(t.size);
    case Hall::TextureFile::GreenMarble: return MaterialTextures::greenMarble(t.size);
    case Hall::TextureFile::Wood: return MaterialTextures::woodCeiling(t.size);
    }
    // Reached only by a kind that has no case above; a tiny image then keeps the function from
    // ending without a value.
    return Image(1, 1);
}

// Builds the list without running anything. The lambdas hold out and counts by reference, so both
// must outlive the run; main declares them before it for that reason.
std::vector<JobRunner::Job> contentJobs(OutputDirectory& out, ModelCounts& counts) {
    std::vector<JobRunner::Job> jobs;
    jobs.push_back(
        {"music", [&out] { out.write("sounds/Ondravelle.mp3", Music::encodeMp3(Music::synthesise())); }});
    // t is captured by copy: the list from hallTextures() is gone when this loop ends, long before
    // the job runs.
    for (const Hall::TextureFile& t : Hall::hallTextures())
        jobs.push_back({"texture " + t.fileName, [&out, t] {
                            out.write("models/kolumny/" + t.fileName, hallTexture(t).encodeTga(false));
                        }});
    // One job per cube face, so a set's six faces can be drawn in parallel. Set and face are
    // copied for the same reason as above. The face names already hold their path below the output
    // folder, so no prefix is added.
    for (const Sky::SkySet& set : Sky::skySets())
        for (int face = 0; face < 6; ++face)
            jobs.push_back({"sky " + set.faceFiles[face], [&out, set, face] {
                                out.write(set.faceFiles[face], Sky::face(set, face, 1024).encodeTga(false));
                            }});
    jobs.push_back({"hall", [&out, &counts] {
                        MeshBuilder hall = Hall::buildHall();
                        counts.hall = hall.triangleCount();
                        writeModel(out, "models/kolumny/", "kolumny", hall, Hall::hallMaterials());
                        // first is a path below models/ and second is the text of the file.
                        for (const auto& file : Hall::hallMaterialFiles())
                            out.write("models/" + file.first, file.second);
                        MeshBuilder boundary = Hall::buildBoundary();
                        counts.boundary = boundary.triangleCount();
                        writeModel(out, "models/kolumny/", "limes", boundary, Hall::boundaryMaterials());
                    }});
    jobs.push_back({"crate", [&out, &counts] {
                        MeshBuilder crate = Props::buildCrate();
                        counts.crate = crate.triangleCount();
                        writeModel(out, "models/sztuczka/", "sztuczka", crate, Props::crateMaterials());
                        out.write("models/sztuczka/crate.tga", MaterialTextures::crate(512).encodeTga(false));
                        for (const auto& file : Props::boxMaterialFiles())
                            out.write("models/" + file.first, file.second);
                    }});
    jobs.push_back({"ship and sphere", [&out, &counts] {
                        MeshBuilder ship = Props::buildShip();
                        counts.ship = ship.triangleCount();
                        writeModel(out, "models/", "corvath2", ship, Props::shipMaterials());
                        out.write("models/corvath2_hull.tga", MaterialTextures::shipHull(512).encodeTga(false));
                        for (const auto& file : Props::shipMaterialFiles())
                            out.write("models/" + file.first, file.second);
                        MeshBuilder sphere = Props::buildSphere();
                        counts.sphere = sphere.triangleCount();
                        writeModel(out, "models/", "lowPolySphere", sphere, Props::sphereMaterials());
                    }});
    jobs.push_back({"sprites", [&out] {
                        // The sprites carry alpha, and these four calls pass true to encodeTga
                        // where the other textures pass false.
                        out.write("textures/dust_02.tga", Sprites::dust(128).encodeTga(true));
                        out.write("textures/lensflare/flare0_0.tga", Sprites::flareGlow(256).encodeTga(true));
                        out.write("textures/lensflare/flare1_1.tga", Sprites::flareRing(256).encodeTga(true));
                        out.write("textures/lensflare/flare2_2.tga", Sprites::flareIris(256).encodeTga(true));
                    }});
    jobs.push_back(
        {"animations and pose", [&out] {
             out.write("models/cameraAnimTest.dae", Animations::colladaText(Animations::cameraTour(), "camera"));
             out.write("models/light1Anim.dae", Animations::colladaText(Animations::lightSweep(), "light1"));
             out.write("default-poses/light0PoseFile.tmp", Animations::poseFileBytes(Animations::lightZeroPose()));
         }});
    return jobs;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    bool help = false;
    // Exit codes: 2 for a bad command line, 1 for a failed job or stamp, 0 for success, help or a
    // folder that is up to date.
    if (!parseOptions(argc, argv, options, help)) return 2;
    if (help) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (!options.force && ContentStamp::isCurrent(options.output, CONTENT_VERSION)) {
        std::printf("pyrelle-content: %s is up to date\n", options.output.c_str());
        return 0;
    }

    auto start = std::chrono::steady_clock::now();
    // hardware_concurrency() may return 0 when the count is unknown, so at least one thread is
    // asked for.
    unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    std::printf("pyrelle-content: writing the demo content into %s (%u threads)\n", options.output.c_str(),
                threads);
    // Shows the message before the long work starts, even when stdout is buffered.
    std::fflush(stdout);

    OutputDirectory out(options.output);
    ModelCounts counts;
    std::vector<JobRunner::Result> results = JobRunner(threads).run(contentJobs(out, counts));
    // A flag instead of an early return, so that all failed jobs are listed in one run.
    bool failed = false;
    for (const JobRunner::Result& r : results)
        if (!r.error.empty()) {
            std::fprintf(stderr, "pyrelle-content: %s failed: %s\n", r.name.c_str(), r.error.c_str());
            failed = true;
        }
    if (failed) return 1;
    try {
        // Comes after the check for failed jobs, so a run that wrote only part of the content
        // never stamps the folder as complete.
        ContentStamp::write(out, CONTENT_VERSION);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pyrelle-content: cannot write the stamp: %s\n", e.what());
        return 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("pyrelle-content: triangles: hall %zu, boundary %zu, crate %zu, sphere %zu, ship %zu\n",
                counts.hall.load(), counts.boundary.load(), counts.crate.load(), counts.sphere.load(),
                counts.ship.load());
    std::printf("pyrelle-content: %zu files in %.1f s\n", out.writtenFiles().size(), seconds);
    return 0;
}
