#include "assets/XmlNesting.h"

#include <cctype>
#include <fstream>

namespace {

// Where the scanner stands in the text.
enum class State {
    Text,      // between tags
    TagOpen,   // just read '<'
    StartTag,  // inside <name ...>
    EndTag,    // inside </name>
    Quoted,    // inside an attribute value of a start tag
    Markup,    // inside <!...> or <?...>: declarations, processing instructions
    Comment,   // inside <!-- ... -->
    CData,     // inside <![CDATA[ ... ]]>
};

class Scanner {
public:
    explicit Scanner(int limit) : limit(limit) {}

    // False once the nesting passed the limit: nothing more needs reading.
    bool feed(char c) {
        switch (state) {
        case State::Text:
            if (c == '<') state = State::TagOpen;
            break;
        case State::TagOpen: tagOpen(c); break;
        case State::StartTag: startTag(c); break;
        case State::EndTag:
            if (c == '>') {
                if (depth > 0) --depth;
                state = State::Text;
            }
            break;
        case State::Quoted:
            if (c == quote) state = State::StartTag;
            break;
        case State::Markup: markup(c); break;
        case State::Comment: closeAfter(c, "-->"); break;
        case State::CData: closeAfter(c, "]]>"); break;
        }
        beforePrevious = previous;
        previous = c;
        return deepest <= limit;
    }

    int deepest = 0;

private:
    void tagOpen(char c) {
        if (c == '/') {
            state = State::EndTag;
        } else if (c == '!' || c == '?') {
            state = State::Markup;
            markupLength = 0;
        } else {
            // An element starts: it is open until its end tag or its "/>".
            ++depth;
            if (depth > deepest) deepest = depth;
            state = State::StartTag;
        }
    }

    void startTag(char c) {
        if (c == '"' || c == '\'') {
            quote = c;
            state = State::Quoted;
        } else if (c == '>') {
            if (previous == '/') --depth;  // an empty element closes itself
            state = State::Text;
        }
    }

    // "<!--" and "<![CDATA[" may hold '<' and '>' freely; other markup ends at '>'.
    void markup(char c) {
        opening[markupLength < 7 ? markupLength : 7] = c;
        ++markupLength;
        if (markupLength == 2 && opening[0] == '-' && opening[1] == '-') {
            state = State::Comment;
            previous = beforePrevious = 0;  // the opening dashes do not end it
        } else if (markupLength == 7 && std::string(opening, 7) == "[CDATA[") {
            state = State::CData;
        } else if (c == '>') {
            state = State::Text;
        }
    }

    // Comments and CDATA sections end at the first "-->" or "]]>" after their opening.
    void closeAfter(char c, const char* closing) {
        if (c == closing[2] && previous == closing[1] && beforePrevious == closing[0]) state = State::Text;
    }

    const int limit;
    State state = State::Text;
    int depth = 0;
    char quote = '"';
    char previous = 0;
    char beforePrevious = 0;
    char opening[8] = {};
    int markupLength = 0;
};

// XML starts with '<' after an optional byte-order mark and white space.
bool startsAsXml(std::istream& in) {
    char c;
    int read = 0;
    while (in.get(c)) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (read < 3 && (u == 0xEF || u == 0xBB || u == 0xBF)) {
            ++read;
            continue;
        }
        if (std::isspace(u)) continue;
        return c == '<';
    }
    return false;
}

}  // namespace

int xmlNestingDepth(const std::string& path, int limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in || !startsAsXml(in)) return 0;
    in.seekg(0);
    Scanner scanner(limit);
    char buffer[1 << 16];
    while (in) {
        in.read(buffer, sizeof(buffer));
        const std::streamsize count = in.gcount();
        for (std::streamsize i = 0; i < count; ++i)
            if (!scanner.feed(buffer[i])) return scanner.deepest;
    }
    return scanner.deepest;
}

bool isNestedTooDeeplyToImport(const std::string& path) { return xmlNestingDepth(path) > kMaxImportNesting; }
