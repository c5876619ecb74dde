/*
 * Expands effect texts with embedded Lua blocks and compares the output, the names reported as
 * unknown and the log. The splitting test needs no Lua state; the others go through the fixture,
 * whose Expand runs the sequence of setting the text, splitting it and updating it. The same text
 * object is used for several expansions in a test, so the checks also show what one update leaves
 * behind for the next.
 */
#include <Engine/Graphics/EffectLuaState.h>
#include <Engine/Graphics/EffectManager.h>
#include <Engine/Graphics/LuaMetaText.h>
#include <Engine/Utils/DiskStorage.h>
#include <Engine/Utils/MainStorage.h>

#include "EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A meta text run in the Lua state that an effect manager on the root storage sets up,
// with the library files of this program's resources behind require.
class LuaMetaTextTest : public ::testing::Test
{
protected:
    // The text object borrows the manager's Lua state, so the manager has to live as long as texts
    // are expanded.
    void SetUp() override
    {
        m_pManager.reset(new EffectManager(&Storage::CMainStorage::Instance()));
        m_Text.SetLuaState(&m_pManager->GetLuaState());
    }
    void TearDown() override { m_pManager.reset(); }

    // Returns the output and leaves the names that the variable map lacks in m_Unknown, which the
    // next call overwrites.
    std::string Expand(const std::string& text, const LuaVariableMap& variables = LuaVariableMap())
    {
        m_Text.SetText(text.data(), text.size());
        m_Text.Split();
        m_Unknown = m_Text.Update(variables);
        return m_Text.GetOutput();
    }

    std::unique_ptr<EffectManager> m_pManager;
    CLuaMetaText m_Text;
    std::set<std::string> m_Unknown;
};
}

TEST(LuaMetaTextSplitTest, SplitsLiteralPiecesAndBlocksInSourceOrder)
{
    // A block without a closing tag stays literal text, tag included, and so does a closing tag
    // without an opening one. Neighbouring blocks have no empty literal between them, and an empty
    // text gives no pieces.
    const struct
    {
        std::string text;
        std::vector<std::string> literals;
        std::vector<std::string> blocks;
        std::string order; // L for a literal piece, B for a block
    } cases[] = {
        {"<Effect/>", {"<Effect/>"}, {}, "L"},
        {"a<lua>print('x')</lua><lua>print('y')</lua>b", {"a", "b"}, {"print('x')", "print('y')"}, "LBBL"},
        {"<lua>print(1)", {"<lua>print(1)"}, {}, "L"},
        {"<lua>\n  one\n</lua></lua>", {"</lua>"}, {"\n  one\n"}, "BL"},
        {"<![CDATA[mov r0, <lua>print('c')</lua>]]>", {"<![CDATA[mov r0, ", "]]>"}, {"print('c')"}, "LBL"},
        {"", {}, {}, ""},
    };
    for (const auto& c : cases)
    {
        CLuaMetaText text;
        text.SetText(c.text.data(), c.text.size());
        text.Split();
        EXPECT_EQ(c.literals, text.GetLiterals()) << c.text;
        EXPECT_EQ(c.blocks, text.GetBlockCode()) << c.text;
        EXPECT_EQ(!c.blocks.empty(), text.HasBlocks()) << c.text;
        std::string order;
        for (const CLuaMetaText::Piece& piece : text.GetPieceOrder())
            order += piece.bBlock ? 'B' : 'L';
        EXPECT_EQ(c.order, order) << c.text;
    }
}

TEST_F(LuaMetaTextTest, BlocksAreReplacedByWhatTheyPrint)
{
    EXPECT_EQ("a\nxyb", Expand("a\n<lua>print('x')</lua><lua>print('y')</lua>b"));
    // The doubled backslashes reach Lua as escapes, so the printed text holds real line breaks;
    // \n, \r\n and \r all come out unchanged.
    EXPECT_EQ("1\r\n2|3\r\n4|5\r6", Expand("<lua>print('1\\n2|3\\r\\n4|5\\r6')</lua>"));
    // Arguments are joined without a separator and no newline is added, so 'a' and 5 give "a5" and
    // the empty print adds nothing.
    EXPECT_EQ("a5", Expand("<lua>print('a', 5) print()</lua>"));
    EXPECT_TRUE(m_Text.IsUpdated());
    EXPECT_EQ("plain\ntext", Expand("plain\ntext")) << "a text without blocks is its source";
    // Globals of one block reach the later blocks of the same update, not the next update.
    EXPECT_EQ("7", Expand("<lua>Shared = 7</lua><lua>print(Shared)</lua>"));
    EXPECT_EQ("nil", Expand("<lua>print(tostring(Shared))</lua>"));
}

TEST_F(LuaMetaTextTest, AFailingBlockIsLoggedAndTheTextIsNotUsed)
{
    const CLogWatch log;
    // The block prints before it fails, yet the whole output is empty. The percent sign has to
    // reach the log as it stands, which a message used as a format string would not manage.
    const std::string code = "print('before') print(nil) -- 100% wrong";
    EXPECT_EQ("", Expand("<Effect><lua>" + code + "</lua><lua>PrintToLog('still runs')</lua></Effect>"));
    EXPECT_TRUE(m_Text.HasFailedBlocks());
    EXPECT_TRUE(m_Text.IsUpdated());
    EXPECT_TRUE(log.Has("Error CLuaMetaText::Update in block:\n" + code + "\n"));
    EXPECT_TRUE(log.Has("Error message: incorrect argument\n"));
    // The second block ran although the first had failed.
    EXPECT_TRUE(log.Has("- still runs \n"));

    const CLogWatch syntax;
    EXPECT_EQ("", Expand("<lua>print(</lua>"));
    EXPECT_TRUE(syntax.Has("Error CLuaMetaText::Update in block:\nprint(\n"));
    EXPECT_TRUE(syntax.Has("Error message: [string \"print(\"]:1:"));

    // The failure mark belongs to one expansion and is gone after a good one.
    EXPECT_EQ("ok", Expand("<lua>print('ok')</lua>"));
    EXPECT_FALSE(m_Text.HasFailedBlocks());
}

TEST_F(LuaMetaTextTest, VariablesReadTheMapAndNameWhatItLacks)
{
    const int bumpIndex = 2;
    const LuaVariableMap variables = {{"BumpTexCoordIndex", &bumpIndex}, {"LightTexCoordIndex", nullptr}};
    // A name mapped to null reads as 0 and counts as known, while SpecularPow reads as 0 and is
    // reported, once for its two reads. A value assigned inside the block is read back as 5 and is
    // not reported.
    EXPECT_EQ("2 0 0 0 5", Expand("<lua>print(Variable.BumpTexCoordIndex, ' ', Variable.LightTexCoordIndex, ' ', "
                                  "Variable.SpecularPow, ' ', Variable.SpecularPow, ' ')"
                                  "Variable.Set = 5 print(Variable.Set)</lua>",
                                  variables));
    EXPECT_EQ((std::set<std::string>{"SpecularPow"}), m_Unknown);
    EXPECT_EQ("0", Expand("<lua>print(Variable.bumpTexCoordIndex)</lua>", variables)) << "names are exact";
    EXPECT_EQ((std::set<std::string>{"bumpTexCoordIndex"}), m_Unknown);
}

TEST_F(LuaMetaTextTest, RequireRunsEachResourceLibraryOncePerUpdate)
{
    // BumpVS is asked for twice and LoadCount still prints 1; the .lua ending may be given or left
    // out.
    const std::string text = "<lua>require('BumpVS') require('BumpVS', 'MixLib.lua') "
                             "print(LoadCount, Source, TexCoordIndexState(1), Mix('a'))</lua>";
    const std::string expected = "1resources<TextureStageState State=\"TexCoordIndex\" Value=\"1\"/>mix:a";
    EXPECT_EQ(expected, Expand(text));
    EXPECT_EQ(expected, Expand(text)) << "a new update loads it again into a new state";

    const CLogWatch log;
    // Libraries that cannot be loaded are logged and the block goes on, whereas a table as
    // argument makes the block fail and empties the output.
    EXPECT_EQ("done", Expand("<lua>require('Broken', 'Missing') print('done')</lua>"));
    EXPECT_TRUE(log.Has("Error LoadLuaLibraries in file 'BROKEN.LUA' = 1 \n"));
    EXPECT_EQ("", Expand("<lua>require({})</lua>"));
    EXPECT_TRUE(log.Has("Error message: incorrect argument\n"));
    // A name that is no valid pattern is reported, not thrown through Lua.
    EXPECT_EQ("on", Expand("<lua>require('([') print('on')</lua>"));
    EXPECT_TRUE(log.Has("invalid regular expression \"(["));
}

TEST_F(LuaMetaTextTest, BlocksReachNoDiskFile)
{
    // A folder mounted in front of the resources holds a library of the same name.
    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "\\BUMPVS.LUA";
    FILE* pFile = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, pFile);
    std::fputs("Source = 'disk'\n", pFile);
    std::fclose(pFile);
    Storage::CDiskStorage disk;
    disk.SetRoot(folder);
    Storage::CMainStorage::Instance().Mount(&disk, true);
    const std::string source = Expand("<lua>require('BumpVS') print(Source)</lua>");
    // The folder is unmounted and the file removed before the result is checked, so a failed
    // expectation leaves neither behind.
    Storage::CMainStorage::Instance().Unmount(&disk);
    std::remove(path.c_str());
    EXPECT_EQ("resources", source);

    EXPECT_EQ("function nil nil nil nil nil",
              Expand("<lua>print(type(os.setlocale), ' ', type(os.execute), ' ', type(os.remove), ' ', "
                     "type(dofile), ' ', type(loadfile), ' ', type(io))</lua>"));
}

TEST_F(LuaMetaTextTest, PrintToLogNamesTheEffectAndTheBlock)
{
    EffectLuaHost::SetEffectName("DIFFUSEBUMP.XML");
    const CLogWatch log;
    Expand("<lua>x = 1</lua>text<lua>PrintToLog('first', 2)</lua>");
    // The number in brackets is the index of the block from 0, with literal pieces not counted,
    // and each argument gets its own line.
    EXPECT_TRUE(log.Has("DIFFUSEBUMP.XML(1) - first \n"));
    EXPECT_TRUE(log.Has("DIFFUSEBUMP.XML(1) - 2 \n"));
    // The effect name is set on the host and not on the text object, so it would otherwise stay
    // for later tests.
    EffectLuaHost::SetEffectName("");
}
