// One source of truth for the connection keys: the driver's key table. Every key it reads must appear in the
// user guide's key table and (when a data source may hold it) in the data-source template, and neither may
// name a key that the driver ignores.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "common/Installer.h"
#include "driver/connection/QuintrelIdentifier.h"

using namespace quintrel;

namespace {

const char* const kGuide = "docs/user-guide.md";
const char* const kTemplate = "packaging/odbc.ini.template";

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string readText(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keys of the guide's "## Connection keys" section: the backquoted names in the first cell of each table
// row (patterns such as `hive.*` left out), lower case, with the way they were written.
std::map<std::string, std::string> guideKeys(const std::string& guide) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(guide);
    std::string line;
    bool inSection = false;
    const std::regex quoted("`([^`]+)`");
    while (std::getline(lines, line)) {
        if (line.rfind("## ", 0) == 0) inSection = line == "## Connection keys";
        if (!inSection || line.rfind("|", 0) != 0) continue;
        std::string firstCell = line.substr(1, line.find('|', 1) - 1);
        for (std::sregex_iterator it(firstCell.begin(), firstCell.end(), quoted), end; it != end; ++it) {
            std::string key = (*it)[1];
            if (key.find('*') == std::string::npos) keys.emplace(lower(key), key);
        }
    }
    return keys;
}

// Keys the template sets or shows commented out ("Key = value" or ";Key = value").
std::map<std::string, std::string> templateKeys(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(text);
    std::string line;
    const std::regex assignment(R"(^;?\s*([A-Za-z_][A-Za-z0-9_.]*)\s*=.*)");
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, assignment)) keys.emplace(lower(match[1]), match[1]);
    }
    return keys;
}

TEST(KeyDocumentation, GuideAndTemplateNameExactlyTheKeysTheDriverReads) {
    const std::string guide = readText(QUINTREL_USER_GUIDE);
    const std::string dsnTemplate = readText(QUINTREL_DSN_TEMPLATE);
    ASSERT_FALSE(guide.empty()) << QUINTREL_USER_GUIDE << " is missing";
    ASSERT_FALSE(dsnTemplate.empty()) << QUINTREL_DSN_TEMPLATE << " is missing";
    const std::map<std::string, std::string> documented = guideKeys(guide);
    const std::map<std::string, std::string> templated = templateKeys(dsnTemplate);
    ASSERT_FALSE(documented.empty()) << kGuide << " has no table under \"## Connection keys\"";

    std::set<std::string> accepted, fromDataSource;
    for (const QuintrelIdentifier::AcceptedKey& key : QuintrelIdentifier::acceptedKeys()) {
        const std::string spelling = toUtf8(key.spelling);
        const std::string canonical = toUtf8(key.canonical);
        accepted.insert(spelling);
        if (key.inDataSource) fromDataSource.insert(spelling);
        EXPECT_TRUE(documented.count(spelling))
            << "key `" << canonical << "`"
            << (spelling == lower(canonical) ? "" : " (spelling `" + spelling + "`)")
            << " is read by the driver but missing from the key table under \"## Connection keys\" in "
            << kGuide << ": add a row (or the spelling to its row) with synonyms and default";
        if (key.inDataSource) {
            EXPECT_TRUE(templated.count(spelling))
                << "key `" << canonical << "` is read from data sources but missing from " << kTemplate
                << ": add a line \";" << canonical << " = <default>\"";
        }
    }
    for (const auto& [key, written] : documented) {
        EXPECT_TRUE(accepted.count(key)) << kGuide << " documents key `" << written
                                         << "` under \"## Connection keys\", which the driver does not read";
    }
    for (const auto& [key, written] : templated) {
        bool known =
            fromDataSource.count(key) || key == "description" || isServerSettingName(fromUtf8(written + "="));
        EXPECT_TRUE(known) << kTemplate << " sets key `" << written
                           << "`, which the driver does not read from a data source";
    }
}

}  // namespace
