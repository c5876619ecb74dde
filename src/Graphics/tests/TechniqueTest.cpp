/*
 * Checks how techniques hold their variables, how tuning values reach those variables, and how an
 * effect picks a technique that the device accepts. A technique keeps named variables that its
 * passes point to, so a value set by name reaches the passes through the shared object, and a
 * copied technique needs variables of its own. The plain tests work on objects alone, while those
 * on TechniqueDeviceTest go through a recording device whose calls can be counted or made to fail.
 * Several checks depend on order, because GetVariable creates a missing entry and would disturb a
 * later look at the map.
 */
#include <Engine/Graphics/Effect.h>
#include <Engine/Graphics/Technique.h>
#include <Engine/Utils/TuningControl.h>

#include "EffectTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Two passes that read "Diffuse" as their texture factor; the first also sets a constant.
Technique TwoPassTechnique()
{
    Technique technique;
    technique.SetEffectName("BasicDiffuse");
    technique.SetName("Simple");
    for (int index = 0; index < 2; ++index)
    {
        Pass pass;
        // Records that pass number index reads the variable. The number has to match the place
        // AddPass gives the pass below, which holds because the passes are added in order from 0.
        technique.AddVariable("Diffuse", index, "", "", "", "");
        // The second round finds the variable made in the first, so both passes point at one
        // object and a single SetVariable changes the two of them.
        pass.AddRenderState(D3DRS_TEXTUREFACTOR, 0, technique.GetVariable("Diffuse"));
        if (index == 0)
            pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_NONE, nullptr);
        technique.AddPass(pass);
    }
    return technique;
}

// A material as the tuning handlers see it: whatever technique it draws with now.
class CTestMaterial : public IMaterialTechniqueSource
{
public:
    // Counts its calls so that a test can tell a handler that asks for the technique each time
    // from one that keeps an old pointer.
    Technique* GetUpdatedTechnique() override
    {
        ++m_nCalls;
        return m_pTechnique;
    }
    // Not owned: the test keeps the technique alive and may swap the pointer, or set it to null,
    // between notifications.
    Technique* m_pTechnique = nullptr;
    int m_nCalls = 0;
};
}

TEST(TechniqueTest, CopyReadsVariablesOfItsOwnAndSharesConstantBlocks)
{
    Technique source = TwoPassTechnique();
    source.GetVariable("Diffuse")->SetDWORD(0x11111111);
    Technique copy = source;
    EXPECT_NE(source.GetSerial(), copy.GetSerial());
    const EffectVariablePtr& own = copy.GetVariable("Diffuse");
    EXPECT_NE(source.GetVariable("Diffuse"), own);
    // Entry 0 is the texture factor, the first state added to each pass. If the copy still pointed
    // at the source's variable here, setting a value on the copy would change what the source
    // draws.
    EXPECT_EQ(own, copy.GetPass(0)->GetRenderStates()[0].pVariable);
    EXPECT_EQ(own, copy.GetPass(1)->GetRenderStates()[0].pVariable);
    EXPECT_EQ(0x11111111u, *own->GetDWORD()) << "the copy starts with the source's value";

    copy.SetVariable("Diffuse", static_cast<DWORD>(0x22222222));
    const CLogWatch log;
    copy.PrintVariables();
    EXPECT_TRUE(log.Has("Variables========================= \n"));
    // The value set above, 0x22222222, is logged in decimal: 2 * 286331153 = 572662306.
    EXPECT_TRUE(log.Has(">>> Diffuse >>>TVDWORD:572662306\n"));
    EXPECT_TRUE(log.Has("================================== \n"));
    EXPECT_EQ(0x11111111u, *source.GetVariable("Diffuse")->GetDWORD());
    // Entry 1 of pass 0 is the cull mode, added without a named variable. The copy has nothing of
    // its own to point it at, so the two techniques hold the same pointer.
    EXPECT_EQ(source.GetPass(0)->GetRenderStates()[1].pVariable, copy.GetPass(0)->GetRenderStates()[1].pVariable);
    EXPECT_TRUE(copy.IsVariableUsedByPass(1, "Diffuse"));
}

TEST(TechniqueTest, DeclaringAVariableKeepsAnExistingOneAndRecordsThePass)
{
    Technique technique;
    technique.SetEffectName("Water");
    // Asking for an unknown name creates the variable, which takes the technique's effect name.
    // The pointer is kept to show later that AddVariable does not replace the object.
    const EffectVariablePtr created = technique.GetVariable("Depth");
    EXPECT_FALSE(technique.IsVariableUsed("Depth")) << "GetVariable alone does not mark a use";
    EXPECT_EQ("Water", created->GetEffectName());
    // The technique has no passes at all, so the use by pass 2 is recorded without comparing the
    // number with the pass count.
    technique.AddVariable("Depth", 2, "x", "y", "z", "w");
    EXPECT_EQ(created, technique.GetVariable("Depth"));
    EXPECT_EQ("", technique.GetVariables().at("Depth").m_Params[0]) << "the earlier entry keeps its params";
    EXPECT_TRUE(technique.IsVariableUsed("Depth"));
    EXPECT_TRUE(technique.IsVariableUsedByPass(2, "Depth"));
    EXPECT_FALSE(technique.IsVariableUsedByPass(1, "Depth"));
}

TEST(TechniqueTest, SettingAMissingVariableIsLoggedAndChangesNothing)
{
    Technique technique = TwoPassTechnique();
    const CLogWatch log;
    technique.SetVariable("Specular", D3DXVECTOR4(1, 2, 3, 4));
    EXPECT_TRUE(log.Has("Error: Can't find variable \"Specular\" in effect \"BasicDiffuse\"\n"));
    // Looks in the map directly, because GetVariable would create "Specular" and hide whether
    // SetVariable had added it.
    EXPECT_EQ(0u, technique.GetVariables().count("Specular"));
    // An existing one follows the kind rule of its setter.
    technique.SetVariable("Diffuse", static_cast<DWORD>(7));
    // The DWORD set just before fixed the variable's type, and a vector set afterwards does not
    // turn it into a vector variable.
    technique.SetVariable("Diffuse", D3DXVECTOR4(1, 1, 1, 1));
    EXPECT_EQ(EffectVariable::TVDWORD, technique.GetVariable("Diffuse")->GetType());
}

TEST(TechniqueTest, ClearKeepsTheEffectNameForTheNextTechnique)
{
    Technique technique = TwoPassTechnique();
    int calls = 0;
    technique.SetBeforePassHandler([&calls](Technique&) { ++calls; });
    const int serial = technique.GetSerial();
    technique.Clear();
    // A cleared technique counts as a new one, so code that remembers a technique by its serial
    // will not take it for the old contents.
    EXPECT_NE(serial, technique.GetSerial());
    EXPECT_EQ("", technique.GetName());
    EXPECT_EQ(0, technique.GetPassCount());
    EXPECT_TRUE(technique.GetVariables().empty());
    EXPECT_FALSE(technique.IsVariableUsed("Diffuse"));
    // "Bump" is created by this call and can get its effect name only from the technique, which
    // proves that Clear left the name in place. It comes after the checks for an empty map because
    // it adds an entry.
    EXPECT_EQ("BasicDiffuse", technique.GetVariable("Bump")->GetEffectName());
    EXPECT_TRUE(technique.HasBeforePassHandler());
}

TEST(TechniqueTest, RenamingTheEffectRenamesItsVariables)
{
    Effect effect;
    effect.SetName("BasicDiffuseLight");
    // The technique arrives named "BasicDiffuse" and takes the name of the effect that receives
    // it, together with the variables it already holds.
    effect.AddTechnique(TwoPassTechnique());
    Technique* pTechnique = effect.GetTechnique(0);
    ASSERT_NE(nullptr, pTechnique);
    EXPECT_EQ("BasicDiffuseLight", pTechnique->GetEffectName());
    EXPECT_EQ("BasicDiffuseLight", pTechnique->GetVariable("Diffuse")->GetEffectName());
    EXPECT_EQ(nullptr, effect.GetTechnique(1));
}

TEST(TechniqueTest, ConditionTexturesMatchAsASetOfExactNames)
{
    Effect diffuse;
    // A null second name is stored as an empty string. The cases below still match this effect by
    // "Diffuse", so matching goes by the first name.
    diffuse.AddConditionTexture("Diffuse", nullptr);
    Effect lightDiffuse;
    lightDiffuse.AddConditionTexture("Light", "Light");
    lightDiffuse.AddConditionTexture("Diffuse", "Diffuse");
    EXPECT_EQ("", diffuse.GetConditionTextures()[0].second);
    const Effect none;
    // Both the count and the names matter. {"Light", "Light"} has the right count of two but lacks
    // "Diffuse", so it fails, while swapping the two names changes nothing. An effect without
    // conditions matches only the empty list.
    const struct
    {
        const Effect* pEffect;
        std::vector<std::string> names;
        bool bMatches;
    } cases[] = {
        {&diffuse, {"Diffuse", "Light"}, false},
        {&diffuse, {"Diffuse"}, true},
        {&diffuse, {"diffuse"}, false},
        {&lightDiffuse, {"Diffuse", "Light"}, true},
        {&lightDiffuse, {"Light", "Diffuse"}, true},
        {&lightDiffuse, {"Light", "Light"}, false},
        {&none, {}, true},
        {&none, {"Diffuse"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bMatches, c.pEffect->MatchesConditionTextures(c.names)) << c.names.size();
    std::vector<std::string> names;
    // The names come back in the order they were added, Light first, even though matching ignores
    // order.
    lightDiffuse.GetConditionTextureNames(names);
    EXPECT_EQ((std::vector<std::string>{"Light", "Diffuse"}), names);
}

TEST(TechniqueTest, EffectCopyAssignsExistingTechniquesInPlace)
{
    Effect source;
    source.SetName("Source");
    source.AddTechnique(TwoPassTechnique());
    source.AddTechnique(TwoPassTechnique());
    source.SetFileName("SOURCE.XML");
    Effect target;
    // Gives the target one technique to overwrite. The assignment then reuses that object for the
    // source's first technique and has to add a second.
    target.AddTechnique(Technique());
    Technique* pFirst = target.GetTechnique(0);
    target = source;
    EXPECT_EQ(pFirst, target.GetTechnique(0)) << "a material's pointer to its technique stays valid";
    EXPECT_EQ(2, target.GetTechniqueCount());
    EXPECT_EQ(2, pFirst->GetPassCount());
    EXPECT_EQ("Source", target.GetName());
    EXPECT_EQ("SOURCE.XML", target.GetFileName());
    EXPECT_NE(source.GetTechnique(0)->GetVariable("Diffuse"), pFirst->GetVariable("Diffuse"));
}

TEST(TechniqueTest, TuningVariablesDriveVectorComponents)
{
    TuningControl tuning;
    *tuning.GetVariable("Scene.Wall.Tint.r", 0.25f) = 0.25f;
    Technique technique;
    // The last four strings name the tuning entries for x, y, z and w, and an empty one leaves its
    // component alone. Here only x and z are driven, so y and w keep the 1 set below.
    technique.AddVariable("Tint", 0, "Tint.r", "", "Tint.b", "");
    technique.GetVariable("Tint")->SetVector(D3DXVECTOR4(1, 1, 1, 1));
    // The prefix is joined to each name, so "Tint.r" is looked up as "Scene.Wall.Tint.r".
    // "Scene.Wall.Tint.b" has no value yet and starts at 0, which is why z drops from 1 to 0 at
    // once.
    technique.BindTuning(tuning, "Scene.Wall.");
    EXPECT_EQ(D3DXVECTOR4(0.25f, 1, 0, 1), *technique.GetVariable("Tint")->GetVector())
        << "each handler runs once at registration";
    *tuning.GetValue("Scene.Wall.Tint.b") = 0.5f;
    // The new value was written through a pointer, so the handlers have to be told before the
    // variable follows.
    tuning.NotifyHandlersOf("Scene.Wall.Tint.b");
    EXPECT_EQ(D3DXVECTOR4(0.25f, 1, 0.5f, 1), *technique.GetVariable("Tint")->GetVector());
}

TEST(TechniqueTest, MaterialTuningFollowsTheMaterialsCurrentTechnique)
{
    TuningControl tuning;
    Technique declared;
    declared.AddVariable("Glow", 0, "Glow", "", "", "");
    Technique unused;
    // GetVariable creates the variable without marking a use, so the handler must leave these
    // nines as they are.
    unused.GetVariable("Glow")->SetVector(D3DXVECTOR4(9, 9, 9, 9));
    CTestMaterial material;
    material.m_pTechnique = &unused;
    // The tuning names come from declared, but the values go to whatever technique the material
    // returns when a handler runs. The material must therefore live as long as the tuning control
    // can notify it.
    BindMaterialTuning(declared, material, tuning, "Scene.Lamp.");
    EXPECT_EQ(1, material.m_nCalls);
    EXPECT_EQ(D3DXVECTOR4(9, 9, 9, 9), *unused.GetVariable("Glow")->GetVector())
        << "a technique whose passes do not read the variable is left alone";

    Technique current;
    // Gives no tuning names of its own, since the binding already has them from declared. What
    // counts is the recorded use by pass 0.
    current.AddVariable("Glow", 0, "", "", "", "");
    material.m_pTechnique = &current;
    *tuning.GetValue("Scene.Lamp.Glow") = 0.75f;
    tuning.NotifyHandlersOf("Scene.Lamp.Glow");
    EXPECT_EQ(D3DXVECTOR4(0.75f, 0, 0, 0), *current.GetVariable("Glow")->GetVector());

    material.m_pTechnique = nullptr;
    tuning.NotifyHandlersOf("Scene.Lamp.Glow");
    // One call at registration and one for each of the two notifications. The last got a null
    // technique, which the handler has to accept.
    EXPECT_EQ(3, material.m_nCalls);
}

class TechniqueDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pDevice.reset(new CRecordingEffectDevice);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the real
        // device without checking it.
        ASSERT_NE(nullptr, m_pDevice->m_pReal);
    }
    void TearDown() override { m_pDevice.reset(); }

    std::unique_ptr<CRecordingEffectDevice> m_pDevice;
};

TEST_F(TechniqueDeviceTest, OutOfRangePassCallsTheHandlerAndAppliesNothing)
{
    Technique technique = TwoPassTechnique();
    int calls = 0;
    technique.SetBeforePassHandler([&calls](Technique&) { ++calls; });
    // The passes are 0 and 1, so these are the nearest numbers outside on either side. The handler
    // still runs for both, which means it comes before the range check.
    for (const int index : {-1, 2})
    {
        m_pDevice->m_pFake->ClearCalls();
        technique.ApplyPass(index);
        EXPECT_TRUE(m_pDevice->Calls().empty()) << index;
    }
    EXPECT_EQ(2, calls);
    technique.ApplyPass(1);
    EXPECT_EQ(3, calls);
    // Pass 1 names no pixel shader, yet applying it makes this call once. That is why a trial pass
    // can disturb a shader bound by someone else.
    EXPECT_EQ(1u, m_pDevice->m_pFake->Count("SetPixelShader"));
}

TEST_F(TechniqueDeviceTest, FirstValidTechniqueIsChosenAndTheTrialStatesComeBack)
{
    Effect effect;
    effect.SetName("Trial");
    effect.AddTechnique(TwoPassTechnique());
    Technique empty;
    empty.SetName("Empty");
    effect.AddTechnique(empty);
    // A technique without passes wins at once, ahead of a later one that validates.
    Effect emptyFirst;
    emptyFirst.AddTechnique(empty);
    emptyFirst.AddTechnique(TwoPassTechnique());
    EXPECT_EQ(emptyFirst.GetTechnique(0), emptyFirst.FindValidTechnique());

    EXPECT_EQ(effect.GetTechnique(0), effect.FindValidTechnique());
    // One validation for each of the two passes. The search in emptyFirst added none, because a
    // technique without passes is accepted unasked.
    EXPECT_EQ(2u, m_pDevice->m_pFake->Count("ValidateDevice"));
    DWORD cull = 0;
    m_pDevice->m_pReal->GetRenderState(D3DRS_CULLMODE, &cull);
    // Counter-clockwise culling is the Direct3D 9 default, and pass 0 of the trial sets
    // D3DCULL_NONE, so a state left behind would show here.
    EXPECT_EQ(static_cast<DWORD>(D3DCULL_CCW), cull) << "the trial's states are popped";

    m_pDevice->m_pFake->Fail("ValidateDevice", D3DERR_UNSUPPORTEDTEXTUREFILTER);
    EXPECT_EQ(effect.GetTechnique(1), effect.FindValidTechnique()) << "the next technique, without passes";

    Effect invalid;
    invalid.SetName("Invalid");
    invalid.AddTechnique(TwoPassTechnique());
    const CLogWatch log;
    // Validation is still set to fail, so the sole technique is refused. The caller gets a
    // technique without passes instead of null and can draw with it to no effect.
    Technique* pFallback = invalid.FindValidTechnique();
    ASSERT_NE(nullptr, pFallback);
    EXPECT_EQ(0, pFallback->GetPassCount());
    EXPECT_NE(invalid.GetTechnique(0), pFallback);
    EXPECT_TRUE(log.Has("Error: Can't find valid technique in effect Invalid\n"));
}

TEST_F(TechniqueDeviceTest, TrialLeavesTheShaderAndTransformsOfTheDrawInProgress)
{
    // A depth pass has bound its own pixel shader and world matrix, and then a material draws
    // for the first time without its own passes and chooses its technique.
    ID3DXBuffer* pCode = nullptr;
    const char source[] = "ps_2_0\nmov oC0, c0\n";
    ASSERT_TRUE(SUCCEEDED(D3DXAssembleShader(source, sizeof(source) - 1, nullptr, nullptr, 0, &pCode, nullptr)));
    IDirect3DPixelShader9* pShader = nullptr;
    ASSERT_TRUE(SUCCEEDED(m_pDevice->m_pReal->CreatePixelShader(
        static_cast<const DWORD*>(pCode->GetBufferPointer()), &pShader)));
    pCode->Release();
    m_pDevice->m_pReal->SetPixelShader(pShader);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1, 2, 3);
    // Goes through the state manager, so its cached copy and the device agree before the trial.
    // Both are compared again at the end, since restoring just one would leave later draws with a
    // wrong matrix.
    CDeviceStateManager::Instance().SetTransform(D3DTS_WORLD, world);

    // The trial pass binds no pixel shader (so sets none) and a world matrix of its own.
    Technique technique;
    technique.SetName("Scaled");
    technique.AddVariable("Scale", 0, "", "", "", "");
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 2, 2, 2);
    // A scale differs from the translation set above, so a trial matrix that was not undone cannot
    // pass for the original.
    technique.GetVariable("Scale")->SetMatrix(scale);
    Pass pass;
    pass.AddTransform(D3DTS_WORLD, technique.GetVariable("Scale"));
    technique.AddPass(pass);
    Effect effect;
    effect.SetName("Pending");
    effect.AddTechnique(technique);
    EXPECT_EQ(effect.GetTechnique(0), effect.FindValidTechnique());

    IDirect3DPixelShader9* pBound = nullptr;
    m_pDevice->m_pReal->GetPixelShader(&pBound);
    EXPECT_EQ(pShader, pBound) << "the draw in progress keeps its pixel shader";
    // GetPixelShader adds a reference, which has to be given back.
    if (pBound)
        pBound->Release();
    D3DXMATRIX deviceWorld;
    m_pDevice->m_pReal->GetTransform(D3DTS_WORLD, &deviceWorld);
    EXPECT_EQ(world, deviceWorld);
    EXPECT_EQ(world, CDeviceStateManager::Instance().GetTransformSlot(D3DTS_WORLD)) << "the cache's copy too";
    // Unbinds the shader first so that the device does not hold on to it after the test's own
    // reference is gone.
    m_pDevice->m_pReal->SetPixelShader(nullptr);
    pShader->Release();
}
