/*
 * Checks that each English text the command line carries matches the translation of the same key
 * in the Localizable context of the wizard's English .ts file, and that an unknown key comes back
 * unchanged as its own text.
 */
#include "cli/EnglishTexts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace {

// The command line speaks as the wizard does: its copy of the texts must follow the wizard's
// English table (context "Localizable").
TEST(EnglishTexts, SayWhatTheWizardsEnglishTableSays) {
    std::stringstream contents;
    contents << std::ifstream(std::string(OSTREL_SOURCE_DIR) +
                              "/resources/translations/Ostrel4_en.ts")
                    .rdbuf();
    const std::string ts = contents.str();
    const std::size_t begin = ts.find("<name>Localizable</name>");
    ASSERT_NE(begin, std::string::npos) << "the wizard's English table was not found";
    // The context runs only up to its closing tag, so messages of other contexts never enter the
    // table.
    const std::string context = ts.substr(begin, ts.find("</context>", begin) - begin);
    std::map<std::string, std::string> table;
    const std::regex message("<source>([^<]*)</source>\\s*<translation[^>]*>([^<]*)</translation>");
    for (std::sregex_iterator it(context.begin(), context.end(), message), end; it != end; ++it) {
        // &apos; is replaced before &amp; so that a literal "&amp;apos;" ends as "&apos;" rather
        // than as an apostrophe.
        auto unescaped = std::regex_replace((*it)[2].str(), std::regex("&apos;"), "'");
        table[(*it)[1]] = std::regex_replace(unescaped, std::regex("&amp;"), "&");
    }
    for (const auto& [key, text] : cli::EnglishTexts::entries()) {
        ASSERT_TRUE(table.count(std::string(key))) << "no key '" << key << "' in the table";
        EXPECT_EQ(table[std::string(key)], text) << "key '" << key << "'";
    }
    EXPECT_EQ(cli::EnglishTexts::text("no such key"), "no such key");
}

}  // namespace
