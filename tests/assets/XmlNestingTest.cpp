// The nesting measure that keeps deeply nested XML away from the importer:
// what counts as a level, what does not, and files it leaves to the importer.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "assets/XmlNesting.h"
#include "support/TempWorkDir.h"

// The measure is the largest number of elements open at one time. In "siblings do not add up" the
// three b elements open one after another inside a, so the answer is 2, not 4.
TEST(XmlNesting, CountsOpenElementsOnly) {
    struct Case {
        const char* what;
        std::string text;
        int depth;
    };
    const std::string bom = "\xEF\xBB\xBF";
    const Case cases[] = {
        {"one element", "<a>x</a>", 1},
        {"siblings do not add up", "<a><b/><b></b><b>t</b></a>", 2},
        {"three levels", "<?xml version=\"1.0\"?>\n<a><b><c/></b></a>", 3},
        {"an empty element closes itself", "<a><b x=\"1\"/><b/><b/></a>", 2},
        {"'>' and '/>' inside quoted values", "<a t='x/>' u=\"<>\"><b/></a>", 2},
        {"tags inside comments", "<a><!-- <b><c><d> --></a>", 1},
        {"a comment of dashes", "<a><!----><b/></a>", 2},
        {"tags inside CDATA", "<a><![CDATA[<b><c>]]]></a>", 1},
        {"a document type declaration", "<!DOCTYPE a>\n<a><b/></a>", 2},
        {"byte-order mark and white space first", bom + "\n  <a><b><c></c></b></a>", 3},
        {"not XML: left to the importer", "v 0 0 0\n<a><b><c>", 0},
        {"empty file", "", 0},
    };
    TempWorkDir dir;
    for (const Case& c : cases) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before it is measured. Binary mode keeps the bytes exactly as written.
        std::ofstream("x.dae", std::ios::binary) << c.text;
        EXPECT_EQ(xmlNestingDepth("x.dae"), c.depth) << c.what;
    }
    // A file that is not there measures 0, like an empty one.
    EXPECT_EQ(xmlNestingDepth("absent.dae"), 0);
}

TEST(XmlNesting, StopsCountingJustPastTheLimit) {
    TempWorkDir dir;
    struct Case {
        int depth;
        bool tooDeep;
    };
    // One level on each side of the limit fixes the boundary; the million levels show that the
    // result stays at kMaxImportNesting + 1 however deep the file goes.
    const Case cases[] = {{kMaxImportNesting, false}, {kMaxImportNesting + 1, true}, {1000000, true}};
    for (const Case& c : cases) {
        std::string text;
        for (int i = 0; i < c.depth; ++i) text += "<node>";
        for (int i = 0; i < c.depth; ++i) text += "</node>";
        std::ofstream("x.dae", std::ios::binary) << text;
        EXPECT_EQ(xmlNestingDepth("x.dae"), c.tooDeep ? kMaxImportNesting + 1 : c.depth) << c.depth;
        EXPECT_EQ(isNestedTooDeeplyToImport("x.dae"), c.tooDeep) << c.depth;
    }
}
