// The generator writes the same bytes on every run and regenerates only when its
// output is incomplete.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>

#include "ContentFiles.h"

using namespace content;
namespace fs = std::filesystem;

namespace {

// Xors in each byte before the multiply, so the result depends on byte order as well as content.
// Unsigned overflow simply wraps, and an empty file yields the starting value.
std::uint64_t fnv1a(const std::string& bytes) {
    std::uint64_t h = 1469598103934665603ULL;
    // Reading each char as unsigned keeps bytes from 0x80 up from sign-extending into the upper
    // bits of h.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

// Keys are paths relative to root, so the maps of two different folders compare equal when their
// trees match. A missing, extra or changed file makes them differ; directories themselves are not
// recorded.
std::map<std::string, std::uint64_t> digests(const fs::path& root) {
    std::map<std::string, std::uint64_t> result;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            result[fs::relative(entry.path(), root).string()] = fnv1a(readFile(entry.path()));
    return result;
}

class TemporaryFolder {
public:
    TemporaryFolder() {
        // mkdtemp overwrites the X characters in place, so it needs a writable string that it can
        // modify.
        std::string pattern = (fs::temp_directory_path() / "pyrelle-content-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TemporaryFolder() {
        // The error_code overload reports failure without throwing a filesystem error, which must
        // not escape a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// The quotes keep a path with spaces in one piece, while extra goes in unquoted so that it can
// carry several options, such as "--force --jobs 1".
int generate(const fs::path& output, const std::string& extra, std::string* text) {
    return runCommand("'" + generatorPath() + "' --output '" + output.string() + "' " + extra, text);
}

}  // namespace

TEST(Generator, RejectsUnknownOptions) {
    std::string text;
    EXPECT_EQ(runCommand("'" + generatorPath() + "' --frobnicate", &text), 2);
    EXPECT_NE(text.find("unknown"), std::string::npos) << text;
}

TEST(Generator, IsDeterministicAndRegeneratesOnlyWhatIsMissing) {
    TemporaryFolder first, second;
    std::string text;
    ASSERT_EQ(generate(first.path, "", &text), 0) << text;
    ASSERT_EQ(generate(second.path, "--force --jobs 1", &text), 0) << text;
    std::map<std::string, std::uint64_t> a = digests(first.path), b = digests(second.path);
    EXPECT_GT(a.size(), 50u);
    EXPECT_EQ(a, b) << "two runs (with different thread counts) wrote different files";
    for (const auto& file : a) EXPECT_EQ(file.first.find(".partial"), std::string::npos) << file.first;

    // Up to date: nothing is written again.
    auto stamp = fs::last_write_time(first.path / "models/kolumny/kolumny.obj");
    ASSERT_EQ(generate(first.path, "", &text), 0) << text;
    EXPECT_NE(text.find("up to date"), std::string::npos) << text;
    EXPECT_EQ(fs::last_write_time(first.path / "models/kolumny/kolumny.obj"), stamp);

    // A missing file brings the content back, identical.
    fs::remove(first.path / "textures/lensflare/flare1_1.tga");
    ASSERT_EQ(generate(first.path, "", &text), 0) << text;
    EXPECT_EQ(text.find("up to date"), std::string::npos) << text;
    // Comparing with the digests of the second folder, which was never touched after its run,
    // covers the restored file and its neighbours alike.
    EXPECT_EQ(digests(first.path), b);
}
