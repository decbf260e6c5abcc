// Every declaration an application calls or reads in the public headers has a
// comment of its own: a "///" line right above it (above its template line
// for a template), or a "///<" after it on its own lines. A group note in
// plain "//" or a comment set apart by a blank line covers none of the
// declarations below it. Not held to it: what the public cannot reach
// (private and protected members, classes marked TANDU_HIDDEN), forward
// declarations of classes defined elsewhere, copy and move members that are
// "= default" or "= delete", explicit instantiations, and the enumerators of
// an enumeration (its own comment says what they mean).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One line of a header: its code (comments, string contents and preprocessor
// lines removed) and what kind of comment it carries.
struct SourceLine {
    std::string code;
    bool docLine = false;      // nothing but a "///" comment
    bool trailingDoc = false;  // a "///<" comment after code, or alone
};

std::vector<SourceLine> splitLines(const std::string& text) {
    std::vector<SourceLine> lines(1);
    bool inBlock = false;
    bool inPreprocessor = false;
    std::size_t i = 0;
    auto atLineStart = [&] {
        for (char c : lines.back().code)
            if (c != ' ' && c != '\t') return false;
        return true;
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            // A preprocessor line goes on past a line ending after a backslash.
            std::string& code = lines.back().code;
            if (inPreprocessor) {
                inPreprocessor = !code.empty() && code.back() == '\\';
                code.clear();
            }
            lines.emplace_back();
            ++i;
            continue;
        }
        if (inBlock) {
            if (text.compare(i, 2, "*/") == 0) {
                inBlock = false;
                i += 2;
            } else {
                ++i;
            }
            continue;
        }
        if (inPreprocessor) {
            lines.back().code += c;
            ++i;
            continue;
        }
        if (c == '#' && atLineStart()) {
            inPreprocessor = true;
            lines.back().code = "#";
            ++i;
            continue;
        }
        if (text.compare(i, 2, "//") == 0) {
            const std::size_t end = std::min(text.find('\n', i), text.size());
            if (text.compare(i, 4, "///<") == 0)
                lines.back().trailingDoc = true;
            else if (text.compare(i, 3, "///") == 0 && atLineStart())
                lines.back().docLine = true;
            i = end;
            continue;
        }
        if (text.compare(i, 2, "/*") == 0) {
            inBlock = true;
            i += 2;
            continue;
        }
        if (c == '"' || c == '\'') {
            // Keep the quotes, drop what they hold: a brace or a semicolon in
            // a literal is no code.
            lines.back().code += c;
            ++i;
            while (i < text.size() && text[i] != c && text[i] != '\n') i += text[i] == '\\' ? 2 : 1;
            lines.back().code += c;
            ++i;
            continue;
        }
        lines.back().code += c;
        ++i;
    }
    if (inPreprocessor) lines.back().code.clear();
    return lines;
}

struct Declaration {
    int line = 0;      // 1-based, the declaration's first line
    std::string text;  // its code, spaces folded
};

std::string folded(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (space) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Whether a declaration is one the rule leaves out (see the top of the file);
// `ended` tells a declaration closed by a semicolon from the head of a
// definition.
bool exempt(const std::string& text, bool ended) {
    static const std::regex forward(R"(^(class|struct)( \w+)* \w+$)");
    static const std::regex instantiation(R"(^(extern )?template (?!<).*)");
    static const std::regex defaulted(R"(= ?(default|delete)$)");
    static const std::regex other(R"(^(friend|static_assert|using namespace)\b)");
    return text.empty() || text.find("TANDU_HIDDEN") != std::string::npos ||
           (ended && std::regex_search(text, forward)) || std::regex_search(text, instantiation) ||
           std::regex_search(text, defaulted) || std::regex_search(text, other);
}

// The declarations of `text` an application can reach that have no comment of
// their own.
std::vector<Declaration> uncommented(const std::string& text, int* reachable = nullptr) {
    enum class Kind { scope, body, enumeration };
    struct Scope {
        Kind kind;
        bool open;      // its public declarations are the application's
        bool isPublic;  // the current access (a namespace's is always public)
    };
    static const std::regex typeHead(R"(^(template ?<.*> ?)?(class|struct|union|enum)\b)");
    static const std::regex enumHead(R"(^(template ?<.*> ?)?enum\b)");
    static const std::regex classHead(R"(^(template ?<.*> ?)?class\b)");
    static const std::regex namespaceHead(R"(^(inline )?namespace\b|^extern "")");
    static const std::regex accessLabel(R"(^(public|protected|private)$)");

    const std::vector<SourceLine> lines = splitLines(text);
    std::vector<Scope> scopes{{Kind::scope, true, true}};
    std::vector<Declaration> missing;
    std::string statement;
    int firstLine = -1;
    int parens = 0;
    int initBraces = 0;  // inside a brace initialiser of the statement

    auto finish = [&](int lastLine, bool ended) {
        const std::string declared = folded(statement);
        const Scope& scope = scopes.back();
        if (scope.open && scope.isPublic && !exempt(declared, ended)) {
            if (reachable != nullptr) ++*reachable;
            bool commented = firstLine > 0 && lines[firstLine - 1].docLine;
            for (int l = firstLine; l <= lastLine; ++l) commented = commented || lines[l].trailingDoc;
            if (!commented) missing.push_back({firstLine + 1, declared});
        }
        statement.clear();
        firstLine = -1;
    };

    for (int l = 0; l < static_cast<int>(lines.size()); ++l) {
        const std::string& code = lines[l].code;
        for (std::size_t i = 0; i < code.size(); ++i) {
            const char c = code[i];
            Scope& scope = scopes.back();
            if (scope.kind != Kind::scope) {
                if (c == '{') scopes.push_back({Kind::body, false, false});
                if (c == '}' && scopes.size() > 1) scopes.pop_back();
                continue;
            }
            if (initBraces > 0) {
                statement += c;
                initBraces += c == '{' ? 1 : c == '}' ? -1 : 0;
                continue;
            }
            if (statement.empty() && (c == ' ' || c == '\t')) continue;
            if (c == '(') ++parens;
            if (c == ')') --parens;
            if (parens > 0 || c == '(' || c == ')') {
                if (firstLine < 0) firstLine = l;
                statement += c;
                continue;
            }
            const std::string head = folded(statement);
            if (c == ':' && std::regex_match(head, accessLabel) && code.compare(i, 2, "::") != 0) {
                scope.isPublic = head == "public";
                statement.clear();
                firstLine = -1;
            } else if (c == ';') {
                finish(l, true);
            } else if (c == '}') {
                statement.clear();
                firstLine = -1;
                if (scopes.size() > 1) scopes.pop_back();
            } else if (c == '{') {
                const bool reachableHere = scope.open && scope.isPublic;
                if (std::regex_search(head, namespaceHead)) {
                    statement.clear();
                    firstLine = -1;
                    scopes.push_back({Kind::scope, reachableHere, true});
                } else if (std::regex_search(head, typeHead)) {
                    const bool isEnum = std::regex_search(head, enumHead);
                    const bool isClass = std::regex_search(head, classHead);
                    const bool isOpen = reachableHere && head.find("TANDU_HIDDEN") == std::string::npos;
                    finish(l, false);
                    scopes.push_back({isEnum ? Kind::enumeration : Kind::scope, isOpen, !isClass});
                } else if (head.find(')') != std::string::npos) {
                    finish(l, false);  // a function defined in place
                    scopes.push_back({Kind::body, false, false});
                } else {
                    if (firstLine < 0) firstLine = l;
                    statement += c;
                    initBraces = 1;
                }
            } else {
                if (firstLine < 0) firstLine = l;
                statement += c;
            }
        }
        if (!statement.empty()) statement += ' ';
    }
    return missing;
}

std::string listed(const std::vector<Declaration>& declarations) {
    std::ostringstream out;
    for (const auto& d : declarations) out << "\n  line " << d.line << ": " << d.text.substr(0, 100);
    return out.str();
}

std::vector<int> linesOf(const std::vector<Declaration>& declarations) {
    std::vector<int> out;
    for (const auto& d : declarations) out.push_back(d.line);
    return out;
}

// The rule itself, on small headers: each case lists the lines whose
// declarations lack a comment.
TEST(PublicComments, TheRuleFindsEachKindOfUncommentedDeclaration) {
    struct Case {
        const char* name;
        const char* header;
        std::vector<int> missing;
    };
    const Case cases[] = {
        {"free functions and aliases",
         "namespace q {\n"
         "/// Says.\n"
         "int said();\n"
         "int bare();\n"
         "using Alias = int;\n"
         "inline int defined(int a) { return a; }\n"
         "}\n",
         {4, 5, 6}},
        {"plain or distant comments cover nothing",
         "// a group note\n"
         "void grouped();\n"
         "/// set apart\n"
         "\n"
         "void distant();\n"
         "/// one for two\n"
         "void first();\n"
         "void second();\n",
         {2, 5, 8}},
        {"templates and declarations over several lines",
         "/// Over the template line.\n"
         "template <class T>\n"
         "void read(T& value,\n"
         "          int index);\n"
         "template <class T>\n"
         "void write(T value,\n"
         "           int index = int{});\n",
         {5}},
        {"members by access, trailing comments, brace initialisers",
         "/// A record.\n"
         "struct Record {\n"
         "    int a = 0;  ///< said\n"
         "    int b{};\n"
         "    std::array<int, 2> c = {1, 2};\n"
         "    void f() { int inBody = 0; }\n"
         "private:\n"
         "    int hidden = 0;\n"
         "public:\n"
         "    int shown = 0;\n"
         "};\n"
         "class Plain {\n"
         "    int privateByDefault;\n"
         "public:\n"
         "    Plain(const Plain&) = delete;\n"
         "    Plain();\n"
         "protected:\n"
         "    Plain(int);\n"
         "};\n",
         {4, 5, 6, 10, 12, 16}},
        {"nested types, enums and what the public cannot reach",
         "/// Outer.\n"
         "struct Outer {\n"
         "    enum Mode : int { a = 0, b = 1 };\n"
         "    /// Said.\n"
         "    enum class Said { x,\n"
         "        y };\n"
         "    struct Inner { int deep; };\n"
         "    class TANDU_HIDDEN Impl;\n"
         "    struct Forward;\n"
         "private:\n"
         "    struct Hidden { int x; };\n"
         "};\n"
         "extern template class Outer2<3>;\n"
         "#define MACRO(x) \\\n"
         "    int notCode;\n",
         {3, 7, 7}},
        {"literals and block comments hold no code",
         "/* int commented; */\n"
         "/// Said.\n"
         "void f(const char* s = \"{;\", char c = '}');\n"
         "void g();\n",
         {4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = uncommented(c.header);
        EXPECT_EQ(linesOf(found), c.missing) << listed(found);
    }
}

TEST(PublicComments, EveryPublicDeclarationHasACommentOfItsOwn) {
    const char* sourceDir = std::getenv("TANDU_SOURCE_DIR");
    ASSERT_NE(sourceDir, nullptr) << "TANDU_SOURCE_DIR names no source tree (ctest sets it)";
    const fs::path include = fs::u8path(sourceDir) / "include" / "tanduSDK";
    ASSERT_TRUE(fs::is_directory(include));
    int headers = 0;
    for (const auto& entry : fs::directory_iterator(include)) {
        if (entry.path().extension() != ".h") continue;
        ++headers;
        SCOPED_TRACE(fs::relative(entry.path(), sourceDir).generic_string());
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        int reachable = 0;
        const auto found = uncommented(text.str(), &reachable);
        // export.h holds only macros; every other header declares something,
        // and a rule that reads nothing proves nothing.
        if (entry.path().filename() != "export.h") {
            EXPECT_GT(reachable, 0);
        }
        EXPECT_EQ(found.size(), 0u) << listed(found);
    }
    EXPECT_GT(headers, 0);
}

}  // namespace
