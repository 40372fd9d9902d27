// The source map: lookups in a made-up line table, and the real image read with libdw.
#include <gtest/gtest.h>

#include <fstream>

#include "synthetic_map.h"

namespace mulcon::observe {
namespace {

TEST(SourceMap, FindsFunctionsAndLinesAndNothingBetweenSequences)
{
    const SourceMap map = testing::syntheticMap();
    EXPECT_EQ(map.bodyAt(0x100), testing::kMain);
    EXPECT_EQ(map.functionAt(0x15E), testing::kFoo);
    EXPECT_EQ(map.bodyAt(0x160), std::nullopt);
    EXPECT_EQ(map.functionAt(0x0FE), std::nullopt);
    EXPECT_EQ(map.lineAt(0x10E)->line, 12u);
    EXPECT_EQ(map.lineAt(0x146)->file, 1u);
    EXPECT_EQ(map.lineAt(0x130), std::nullopt); // after main's sequence ended
    EXPECT_EQ(map.lineAt(0x0F0), std::nullopt);
    // A function's entry line is where the table puts its first instruction.
    EXPECT_EQ(map.functions()[testing::kFoo].file, 1u);
    EXPECT_EQ(map.functions()[testing::kFoo].line, 20u);
}

TEST(SourceMap, NamesClonesByTheirSourceName)
{
    for (const auto& [clone, source] : std::vector<std::pair<std::string, std::string>>{
             {"_doprint.constprop.0", "_doprint"},
             {"open_lpuart.constprop.0.isra.0", "open_lpuart"},
             {"_ZL7put_padllPKN12_GLOBAL__N_110print_specEPNS_10print_sinkE.isra.0",
              "_ZL7put_padllPKN12_GLOBAL__N_110print_specEPNS_10print_sinkE"},
             {"f.part.3.lto_priv.0", "f"},
             {"f.cold", "f"},
             {"main", "main"},
             {"CSWTCH.150", "CSWTCH.150"}, // a number alone is no clone's
             {".cold", ".cold"},
         }) {
        EXPECT_EQ(sourceName(clone), source) << clone;
    }
    // A clone and a piece of one function are that function; only the clone is entered as it.
    const SourceMap map({"/src/a.c"}, {{0x100, 0, 10}, {0x140, 0, 0, true}},
                        {{"f.constprop.0", 0x100, 0x20, 0, 3}, {"f.part.0", 0x120, 0x20, 0, 3}});
    ASSERT_EQ(map.functions().size(), 1u);
    EXPECT_EQ(map.functions()[0].name, "f");
    EXPECT_EQ(map.bodies()[1].function, 0u);
    EXPECT_TRUE(map.bodies()[0].whole);
    EXPECT_FALSE(map.bodies()[1].whole);
}

TEST(SourceMap, CodeInlinedIntoAnotherFunctionIsTheInlinedFunctions)
{
    // g inlined into main at a.c:11 over [0x104, 0x10C) and [0x110, 0x114); h into that g at
    // b.c:31 over [0x106, 0x108).
    const SourceMap map({"/src/a.c", "/src/b.c"}, {{0x100, 0, 10}, {0x120, 0, 0, true}}, {{"main", 0x100, 0x20}},
                        {{"g", 1, 30, kNoScope, 0, 11, 0x104, {{0x104, 0x10C}, {0x110, 0x114}}},
                         {"h", 1, 40, 0, 1, 31, 0x106, {{0x106, 0x108}}},
                         {"dropped", 1, 50, kNoScope, 0, 12, 0x400, {{0x400, 0x404}}}});
    ASSERT_EQ(map.scopes().size(), 2u); // none for code outside every body
    const auto name = [&](uint32_t address) { return map.functions()[*map.functionAt(address)].name; };
    EXPECT_EQ(name(0x102), "main");
    EXPECT_EQ(name(0x104), "g");
    EXPECT_EQ(name(0x106), "h");
    EXPECT_EQ(name(0x108), "g");
    EXPECT_EQ(name(0x10C), "main");
    EXPECT_EQ(name(0x112), "g");
    EXPECT_EQ(map.scopeAt(0x106), 1u);
    EXPECT_EQ(map.scopes()[1].parent, 0u);
    EXPECT_EQ(map.scopeAt(0x114), kNoScope);
    EXPECT_EQ(map.functions()[map.scopes()[0].function].line, 30u);
}

TEST(SourceMap, ReadsTheFirmwaresSymbolsInlinedCodeAndLineTable)
{
    const SourceMap map = SourceMap::load(MULCON_IMAGE_PATH);
    const auto find = [&](const std::string& name) -> std::optional<uint32_t> {
        for (uint32_t f = 0; f < map.functions().size(); ++f) {
            if (map.functions()[f].name == name) {
                return f;
            }
        }
        return std::nullopt;
    };
    // The optimised image's print engine is a clone, its scan engine inlined into the console's.
    const auto doprint = find("_doprint");
    const auto scan = find("scan_prv");
    ASSERT_TRUE(doprint && scan);
    for (const uint32_t f : {*doprint, *scan}) {
        ASSERT_NE(map.functions()[f].file, kNoFile);
        EXPECT_TRUE(map.files()[map.functions()[f].file].ends_with("/utilities/src/print_scan.cpp"))
            << map.files()[map.functions()[f].file];
        EXPECT_GT(map.functions()[f].line, 0u);
    }
    const auto body =
        std::find_if(map.bodies().begin(), map.bodies().end(), [&](const Body& b) { return b.function == *doprint; });
    ASSERT_NE(body, map.bodies().end());
    EXPECT_EQ(map.bodyAt(body->address + body->size - 2), map.bodyAt(body->address));
    EXPECT_EQ(map.functionAt(body->address), *doprint);
    const auto inlined = std::find_if(map.scopes().begin(), map.scopes().end(),
                                      [&](const InlineScope& s) { return s.function == *scan; });
    ASSERT_NE(inlined, map.scopes().end());
    EXPECT_TRUE(map.files()[inlined->callFile].ends_with("/utilities/src/zmt_debug_console.cpp"));
    EXPECT_GT(inlined->callLine, 0u);
    EXPECT_EQ(map.functionAt(inlined->entry), *scan);
    EXPECT_EQ(map.files()[map.lineAt(inlined->entry)->file], map.files()[map.functions()[*scan].file]);
}

TEST(SourceMap, RefusesWhatIsNoElfFile)
{
    const std::string path = ::testing::TempDir() + "/source_map_not_elf";
    std::ofstream(path) << "not an image";
    try {
        SourceMap::load(path);
        FAIL() << "loaded";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind(path + ": ", 0), 0u) << error.what();
    }
    EXPECT_THROW(SourceMap::load(path + ".missing"), std::runtime_error);
}

} // namespace
} // namespace mulcon::observe
