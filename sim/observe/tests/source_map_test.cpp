// The source map: lookups in a made-up line table, and the real image read with libdw.
#include <gtest/gtest.h>

#include <fstream>

#include "synthetic_map.h"

namespace mulcon::observe {
namespace {

TEST(SourceMap, FindsFunctionsAndLinesAndNothingBetweenSequences)
{
    const SourceMap map = testing::syntheticMap();
    EXPECT_EQ(map.functionAt(0x100), testing::kMain);
    EXPECT_EQ(map.functionAt(0x15E), testing::kFoo);
    EXPECT_EQ(map.functionAt(0x160), std::nullopt);
    EXPECT_EQ(map.functionAt(0x0FE), std::nullopt);
    EXPECT_EQ(map.lineAt(0x10E)->line, 12u);
    EXPECT_EQ(map.lineAt(0x146)->file, 1u);
    EXPECT_EQ(map.lineAt(0x130), std::nullopt); // after main's sequence ended
    EXPECT_EQ(map.lineAt(0x0F0), std::nullopt);
    // A function's entry line is where the table puts its first instruction.
    EXPECT_EQ(map.functions()[testing::kFoo].file, 1u);
    EXPECT_EQ(map.functions()[testing::kFoo].line, 20u);
}

TEST(SourceMap, ReadsTheFirmwaresSymbolsAndLineTable)
{
    const SourceMap map = SourceMap::load(MULCON_IMAGE_PATH);
    const Function* doprint = nullptr;
    for (const Function& f : map.functions()) {
        if (f.name == "_doprint") {
            doprint = &f;
        }
    }
    ASSERT_NE(doprint, nullptr);
    EXPECT_EQ(map.functionAt(doprint->address + doprint->size - 2), map.functionAt(doprint->address));
    ASSERT_NE(doprint->file, kNoFile);
    EXPECT_TRUE(map.files()[doprint->file].ends_with("/utilities/src/print_scan.cpp")) << map.files()[doprint->file];
    EXPECT_GT(doprint->line, 0u);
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
