#pragma once
#include <string>

// The importer reads XML models and animation files (Collada) with recursive
// descent, and frees the node tree it builds recursively too: a file whose
// elements nest many thousands deep overflows the stack. Files are measured
// before they reach it, in a single pass over the text without recursion.

// Deeper than any real scene graph, and shallow enough for the importer's
// recursion on the smallest thread stack we run on (sanitizer builds included).
constexpr int kMaxImportNesting = 256;

// The deepest element nesting of the XML file at `path`, counting stops just
// past `limit` (limit + 1 means "deeper than limit"). 0 for a file that cannot
// be read or does not start as XML: the importer judges those itself.
int xmlNestingDepth(const std::string& path, int limit = kMaxImportNesting);

// True when `path` holds XML nested deeper than kMaxImportNesting.
bool isNestedTooDeeplyToImport(const std::string& path);
