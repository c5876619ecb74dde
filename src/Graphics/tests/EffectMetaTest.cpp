/*
 * Tests how an Effect takes meta text, a description with Lua blocks in it, from setting the text
 * to the techniques read from its output. The fixture gives each test a new EffectManager, whose
 * Lua state runs the blocks, and SetText hands that state to the effect before the text. A test
 * then either calls Update, which expands the text with its variables, and CompileMetaText, which
 * reads the result, or lets MakeMetaEffectWithoutStaticVariables do both.
 */
#include <Engine/Graphics/Effect.h>
#include <Engine/Graphics/EffectManager.h>
#include <Engine/Utils/MainStorage.h>

#include "EffectTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
const char* const PLAIN = "<Effect><Name>Plain</Name><Condition><Texture>Diffuse</Texture></Condition>"
                          "<Technique><Name>T</Name><Pass/></Technique></Effect>";

// The meta text of one technique with a block that prints its cull mode from a variable.
std::string MetaText(const std::string& header)
{
    // The line breaks around the header keep it apart from the Effect and Technique tags, so the
    // header alone decides whether a block fills one line. With Reference at 100, the Lua block
    // prints a RenderState element with State AlphaRef and Value 100.
    return "<Effect>\n" + header +
           "\n<Technique><Pass>"
           "<lua>print('<RenderState State=\"AlphaRef\" Value=\"' .. Variable.Reference .. '\"/>')</lua>"
           "</Pass></Technique>\n</Effect>";
}

// Effects whose blocks run in the Lua state of an effect manager.
class EffectMetaTest : public ::testing::Test
{
protected:
    void SetUp() override { m_pManager.reset(new EffectManager(&Storage::CMainStorage::Instance())); }
    void TearDown() override { m_pManager.reset(); }

    bool SetText(const std::string& text)
    {
        // The state is set on each call because a test may replace m_Effect with a new Effect,
        // which does not have the manager's Lua state yet.
        m_Effect.GetMetaText().SetLuaState(&m_pManager->GetLuaState());
        return m_Effect.SetMetaText(text.data(), text.size());
    }

    std::unique_ptr<EffectManager> m_pManager;
    Effect m_Effect;
};
}

TEST_F(EffectMetaTest, PlainTextIsNoMetaEffectAndChangesNothing)
{
    // The old contents make a partial read visible: taking over PLAIN would change the name to
    // Plain, and adding its technique would make the count 2.
    m_Effect.SetName("Kept");
    m_Effect.AddTechnique(Technique());
    EXPECT_FALSE(SetText(PLAIN));
    EXPECT_FALSE(m_Effect.IsMeta());
    EXPECT_EQ("Kept", m_Effect.GetName());
    EXPECT_EQ(1, m_Effect.GetTechniqueCount());
}

TEST_F(EffectMetaTest, OneLineHeaderBlocksNameTheRawEffect)
{
    // Setting the text reads Name and Condition from the unexpanded text, and only where the
    // opening and closing tags share a line. So the Condition of several lines gives 0 textures,
    // the first of two names wins, and the second of two Condition blocks only adds a message.
    const struct
    {
        const char* header;
        const char* name;
        size_t conditions;
        size_t secondBlockMessages;
    } cases[] = {
        {"<Name>BasicLight</Name><Condition><Texture>Diffuse</Texture><Texture>Light</Texture></Condition>",
         "BasicLight", 2, 0},
        {"<Name>Basic\nLight</Name>", "", 0, 0},
        {"<Name>BasicLight</Name>\n<Condition>\n<Texture>Diffuse</Texture>\n</Condition>", "BasicLight", 0, 0},
        {"<Name>First</Name><Name>Second</Name>", "First", 0, 0},
        {"<Name>Broken<Name></Name>", "", 0, 0},
        {"<Condition><Texture>Diffuse</Texture></Condition>\n<Condition><Texture>Light</Texture></Condition>", "", 1,
         1},
    };
    for (const auto& c : cases)
    {
        m_Effect = Effect();
        m_Effect.AddTechnique(Technique());
        const CLogWatch log;
        EXPECT_TRUE(SetText(MetaText(c.header))) << c.header;
        EXPECT_TRUE(m_Effect.IsMeta());
        EXPECT_FALSE(m_Effect.IsCompiled());
        EXPECT_EQ(0, m_Effect.GetTechniqueCount()) << c.header;
        EXPECT_EQ(c.name, m_Effect.GetName()) << c.header;
        EXPECT_EQ(c.conditions, m_Effect.GetConditionTextures().size()) << c.header;
        EXPECT_EQ(c.secondBlockMessages, log.Count("Error: second Condition block in meta effect \n")) << c.header;
        EXPECT_EQ(c.secondBlockMessages == 0, log.Text().empty()) << c.header;
    }
    EXPECT_EQ("Diffuse", m_Effect.GetConditionTextures()[0].first) << "the first of two Condition blocks";

    const CLogWatch log;
    m_Effect.ReadMetaBlock("Technique");
    EXPECT_TRUE(log.Has("Error: unknown block name 'Technique' in meta effect \n"));
}

TEST_F(EffectMetaTest, CompilingReadsTheExpandedTextInPlaceOfThePresentTechniques)
{
    ASSERT_TRUE(SetText(MetaText("<Name>Meta</Name>\n<Condition>\n<Texture>Light</Texture>\n</Condition>")));
    const int reference = 100;
    // The block sees this value as Variable.Reference, so the expanded text must exist before
    // CompileMetaText reads it.
    m_Effect.GetMetaText().Update({{"Reference", &reference}});
    m_Effect.CompileMetaText();
    m_Effect.CompileMetaText();
    EXPECT_TRUE(m_Effect.IsCompiled());
    ASSERT_EQ(1, m_Effect.GetTechniqueCount()) << "replaced, not added";
    ASSERT_EQ(1u, m_Effect.GetConditionTextures().size()) << "the condition of several lines is read now";
    EXPECT_EQ("Light", m_Effect.GetConditionTextures()[0].first);
    const Pass& pass = *m_Effect.GetTechnique(0)->GetPass(0);
    ASSERT_EQ(1u, pass.GetRenderStates().size());
    EXPECT_EQ(100u, *pass.GetRenderStates()[0].pVariable->GetDWORD());
    EXPECT_EQ("Meta", m_Effect.GetTechnique(0)->GetEffectName());

    // The reader's messages about the expanded text.
    const CLogWatch log;
    const int wrong = -7;
    ASSERT_TRUE(SetText("<Effect><Name>Meta</Name><Technique><Pass><lua>print('<RenderState State=\"Fog\" "
                        "Value=\"' .. Variable.Reference .. '\"/>')</lua></Pass></Technique></Effect>"));
    m_Effect.GetMetaText().Update({{"Reference", &wrong}});
    m_Effect.CompileMetaText();
    EXPECT_TRUE(log.Has("Messages on load meta effect Meta:\n"));
    EXPECT_TRUE(log.Has("Error: Find: Fog; expected: ALPHABLENDENABLE"));
}

TEST_F(EffectMetaTest, AFailedBlockLeavesNoEffectToRead)
{
    ASSERT_TRUE(SetText(MetaText("<Name>Meta</Name>")));
    // Expanding another text first makes output left over from it show up below as a technique.
    m_Effect.GetMetaText().Update({});
    const CLogWatch log;
    ASSERT_TRUE(SetText("<Effect><Name>Half</Name><Technique><Name>T</Name><Pass/></Technique>"
                        "<lua>error('stop')</lua></Effect>"));
    m_Effect.GetMetaText().Update({});
    m_Effect.CompileMetaText();
    EXPECT_TRUE(m_Effect.IsCompiled());
    EXPECT_EQ(0, m_Effect.GetTechniqueCount()) << "not the technique in front of the failed block";
    EXPECT_FALSE(log.Has("Messages on load meta effect"));
    // Lua names a chunk loaded from a string after its source, so the 1 counts lines inside the
    // block.
    EXPECT_TRUE(log.Has("Error message: [string \"error('stop')\"]:1: stop\n"));
}

TEST_F(EffectMetaTest, MakingWithoutStaticVariablesRunsTheBlocksOnce)
{
    ASSERT_TRUE(SetText(MetaText("<Name>Meta</Name>")));
    CLogWatch log;
    // Without a variable map the block still runs: the unknown Reference is reported in the log
    // and printed as 0.
    MakeMetaEffectWithoutStaticVariables(&m_Effect, nullptr);
    EXPECT_TRUE(log.Has("Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n"));
    ASSERT_EQ(1, m_Effect.GetTechniqueCount());
    EXPECT_EQ(0u, *m_Effect.GetTechnique(0)->GetPass(0)->GetRenderStates()[0].pVariable->GetDWORD());

    // Already expanded: only read again, Lua does not run.
    const int reference = 9;
    const LuaVariableMap variables = {{"Reference", &reference}};
    // ResetCompiled drops the compiled state but keeps the expanded output, so the new value 9 is
    // not used and AlphaRef stays 0.
    m_Effect.ResetCompiled();
    const CLogWatch second;
    MakeMetaEffectWithoutStaticVariables(&m_Effect, &variables);
    EXPECT_TRUE(m_Effect.IsCompiled());
    EXPECT_EQ(0u, *m_Effect.GetTechnique(0)->GetPass(0)->GetRenderStates()[0].pVariable->GetDWORD());
    EXPECT_EQ("", second.Text());

    // Without its output the text has to be expanded again, and now the block prints 9.
    m_Effect.GetMetaText().ClearOutput();
    MakeMetaEffectWithoutStaticVariables(&m_Effect, &variables);
    EXPECT_EQ(9u, *m_Effect.GetTechnique(0)->GetPass(0)->GetRenderStates()[0].pVariable->GetDWORD());

    Effect plain;
    MakeMetaEffectWithoutStaticVariables(&plain, nullptr);
    MakeMetaEffectWithoutStaticVariables(nullptr, nullptr);
    EXPECT_FALSE(plain.IsCompiled());
}
