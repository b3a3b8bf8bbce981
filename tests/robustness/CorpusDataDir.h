#pragma once
// A data directory for the corpus: copies of the demo files whose damaged
// versions the tests write in place, beside links to the rest of data/.
//   <root>/data/models      MatSztuczka01, light1Anim.dae, sztuczka/ (copies)
//   <root>/data/shader, textures   links to the real ones
//   <root>/data/sounds      Ondravelle.mp3 (a copy)
//   <root>/work             the working directory while the object lives
#include <string>

class CorpusDataDir {
public:
    CorpusDataDir();
    ~CorpusDataDir();
    CorpusDataDir(const CorpusDataDir&) = delete;
    CorpusDataDir& operator=(const CorpusDataDir&) = delete;

    // Replaces the file at `pathInData` (below data/) with `bytes`.
    void damage(const std::string& pathInData, const std::string& bytes) const;
    // Puts the demo file back.
    void restore(const std::string& pathInData) const;
    // Replaces a linked directory of data/ with a copy, so its files can be damaged.
    void copyDirectory(const std::string& pathInData) const;

    // Hierarchy caches shared with the other program tests, as TempWorkDir shares them.
    void takeSharedHierarchyCaches() const;
    void shareHierarchyCaches() const;

    const std::string& path() const { return rootDir; }

private:
    std::string rootDir;
    std::string previousDir;
};
