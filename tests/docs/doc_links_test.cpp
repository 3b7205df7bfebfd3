// Every relative link of the README and of docs/ leads somewhere: to a file
// of the repository and, when it names a section, to a heading of that file.
// Moving or renaming a page or a heading must not leave a reader at a dead
// end.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testkit.h"

namespace fs = std::filesystem;

namespace {

// The anchor a heading gets: lower case, punctuation other than '-' and
// '_' dropped, blanks made '-' (as the usual Markdown renderers do).
std::string heading_anchor(const std::string& heading) {
    std::string a;
    for (unsigned char c : heading) {
        if (c >= 0x80 || std::isalnum(c) || c == '-' || c == '_') a += static_cast<char>(std::tolower(c));
        else if (c == ' ') a += '-';
    }
    return a;
}

// The anchors of every heading of a Markdown text, outside fenced code.
std::set<std::string> anchors_of(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    std::string line;
    bool fenced = false;
    static const std::regex heading(R"(^#{1,6}[ \t]+(.*?)[ \t]*$)");
    std::smatch m;
    while (std::getline(in, line)) {
        if (line.rfind("```", 0) == 0) fenced = !fenced;
        else if (!fenced && std::regex_match(line, m, heading)) out.insert(heading_anchor(m[1].str()));
    }
    return out;
}

// The links of a Markdown file that do not lead where they say, as
// "file: target" texts. Links with a scheme (http:, mailto:) are not checked.
std::vector<std::string> dead_links(const fs::path& file, const fs::path& top) {
    std::vector<std::string> dead;
    const std::string text = vesk::testkit::slurp(file.string());
    std::istringstream in(text);
    std::string line;
    bool fenced = false;
    static const std::regex link(R"(\[[^\]]*\]\(([^)\s]+)\))");
    const std::string name = fs::relative(file, top).string();
    while (std::getline(in, line)) {
        if (line.rfind("```", 0) == 0) fenced = !fenced;
        if (fenced) continue;
        for (std::sregex_iterator it(line.begin(), line.end(), link), end; it != end; ++it) {
            const std::string target = (*it)[1].str();
            if (target.find(':') != std::string::npos) continue;
            const std::size_t hash = target.find('#');
            const std::string path = target.substr(0, hash);
            const fs::path to = path.empty() ? file : file.parent_path() / path;
            if (!fs::exists(to)) {
                dead.push_back(name + ": " + target + " (no such file)");
                continue;
            }
            if (hash == std::string::npos) continue;
            const std::string anchor = target.substr(hash + 1);
            if (to.extension() != ".md" || !anchors_of(vesk::testkit::slurp(to.string())).count(anchor))
                dead.push_back(name + ": " + target + " (no such heading)");
        }
    }
    return dead;
}

std::vector<fs::path> documents(const fs::path& top) {
    std::vector<fs::path> docs = {top / "README.md", top / "tools" / "README.md"};
    if (fs::is_directory(top / "docs"))
        for (const auto& e : fs::recursive_directory_iterator(top / "docs"))
            if (e.path().extension() == ".md") docs.push_back(e.path());
    return docs;
}

}  // namespace

TEST(DocLinks, EveryRelativeLinkResolves) {
    const fs::path top = VESK_SOURCE_DIR;
    std::vector<std::string> dead;
    int pages = 0;
    for (const fs::path& doc : documents(top)) {
        ASSERT_TRUE(fs::exists(doc)) << doc;
        ++pages;
        for (const std::string& d : dead_links(doc, top)) dead.push_back(d);
    }
    EXPECT_GE(pages, 3);
    for (const std::string& d : dead) ADD_FAILURE() << d;
}

TEST(DocLinks, HeadingAnchors) {
    const std::pair<const char*, const char*> cases[] = {
        {"Exit status", "exit-status"},
        {"A list, and several copies on it", "a-list-and-several-copies-on-it"},
        {"`VESK.config` keys", "veskconfig-keys"},
        {"Random numbers and threads", "random-numbers-and-threads"},
    };
    for (const auto& [heading, anchor] : cases) EXPECT_EQ(heading_anchor(heading), anchor) << heading;
}

// The check finds a missing file, a missing heading and a link to a heading
// of its own page, and leaves web links and code blocks alone.
TEST(DocLinks, TheCheckFindsDeadLinks) {
    vesk::testkit::TempDir dir;
    const fs::path top = dir.path();
    fs::create_directories(top / "docs");
    vesk::testkit::spit((top / "docs" / "b.md").string(), "# B\n\n## Some part\n");
    vesk::testkit::spit((top / "README.md").string(),
                        "# Top\n\n## Here\n\n[ok](docs/b.md) [ok](docs/b.md#some-part) [ok](#here)\n"
                        "[web](https://example.org/x) [gone](docs/c.md) [nohead](docs/b.md#other)\n"
                        "[self](#nowhere)\n```\n[code](not/checked.md)\n```\n");
    const std::vector<std::string> dead = dead_links(top / "README.md", top);
    const std::vector<std::string> want = {"README.md: docs/c.md (no such file)",
                                           "README.md: docs/b.md#other (no such heading)",
                                           "README.md: #nowhere (no such heading)"};
    EXPECT_EQ(dead, want);
}
