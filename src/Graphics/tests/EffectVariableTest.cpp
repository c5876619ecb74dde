/*
 * Checks the typed value slot EffectVariable through its setters, its getters and the text that
 * Print writes to the log. A scalar write settles the kind of a fresh variable and later scalar
 * writes of another kind are dropped, while array writes change the kind and are clipped to the
 * size set beforehand. Log text is taken from the shared g_Log as the part added during a call, so
 * earlier content does not disturb a check.
 */
#include <Engine/Graphics/EffectVariable.h>

#include <Engine/Utils/LogFile.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
// The log text a call writes; the log stamps lines, so texts are looked up inside it.
template <class TCall>
std::string Logged(const TCall& call)
{
    // Remembering the old length works as long as the call does not shorten the log; substr throws
    // if the mark lies past the end.
    const size_t mark = g_Log.GetText().size();
    call();
    return g_Log.GetText().substr(mark);
}

std::string Printed(const EffectVariable& variable)
{
    return Logged([&] { variable.Print(); });
}
}

TEST(EffectVariableTest, FreshVariableReadsZeroIdentityAndNull)
{
    const EffectVariable variable("Diffuse", "BasicDiffuse");
    EXPECT_EQ(EffectVariable::TVUndefined, variable.GetType());
    EXPECT_EQ(0u, *variable.GetDWORD());
    EXPECT_EQ(D3DXVECTOR4(0, 0, 0, 0), *variable.GetVector());
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(identity, *variable.GetMatrix());
    EXPECT_EQ(nullptr, *variable.GetTexture());
    EXPECT_EQ(0u, variable.GetArraySize());
    EXPECT_EQ("Diffuse", variable.GetName());
    EXPECT_NE(std::string::npos, Printed(variable).find("TVUndefined:?;"));
}

TEST(EffectVariableTest, FirstTypedWriteFixesTheKind)
{
    EffectVariable variable("Factor", "Effect");
    variable.SetDWORD(5);
    variable.SetDWORD(7);
    // The kind is TVDWORD by now, so this and the two writes below leave the variable as it was.
    variable.SetVector(D3DXVECTOR4(1, 2, 3, 4));
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 2, 2, 2);
    variable.SetMatrix(scale);
    // The address belongs to no texture and must not be used; the dropped write keeps it out of
    // the variable.
    variable.SetTexture(reinterpret_cast<IDirect3DBaseTexture9*>(0x1234));
    EXPECT_EQ(EffectVariable::TVDWORD, variable.GetType());
    EXPECT_EQ(7u, *variable.GetDWORD());
    EXPECT_EQ(D3DXVECTOR4(0, 0, 0, 0), *variable.GetVector()) << "a write of another kind is dropped";
    EXPECT_EQ(nullptr, *variable.GetTexture());

    EffectVariable vector("Colour", "Effect");
    vector.SetVector(D3DXVECTOR4(1, 2, 3, 4));
    vector.SetDWORD(9);
    EXPECT_EQ(EffectVariable::TVVector, vector.GetType());
    EXPECT_EQ(0u, *vector.GetDWORD());
}

TEST(EffectVariableTest, ArraysAreClippedToTheirCapacityAndSwitchTheKind)
{
    D3DXVECTOR4 vectors[10];
    EffectVariable undeclared("Bones", "Skinned");
    // No SetArraySize came before, so the capacity is 0 and the count drops from 10 to 0, with an
    // error logged.
    const std::string log = Logged([&] { undeclared.SetVectorArray(vectors, 10); });
    EXPECT_NE(std::string::npos,
              log.find("Error: constant float4 vector array too big (10 > 0) [Skinned: Bones]\n"));
    EXPECT_EQ(EffectVariable::TVVectorArray, undeclared.GetType());
    EXPECT_EQ(vectors, undeclared.GetVectorArray()) << "the pointer is kept even when clipped to 0";
    EXPECT_EQ(0u, undeclared.GetVectorCount());

    // Array setters ignore the kind rule.
    EffectVariable matrices("Palette", "Skinned");
    matrices.SetDWORD(3);
    // The capacity has to be set before the array write: 20 matrices then fit exactly and nothing
    // is logged, while 25 are cut to 20 with an error.
    matrices.SetArraySize(20);
    D3DXMATRIX palette[25];
    EXPECT_EQ("", Logged([&] { matrices.SetMatrixArray(palette, 20); }));
    EXPECT_EQ(EffectVariable::TVMatrixArray, matrices.GetType());
    EXPECT_EQ(20u, matrices.GetMatrixCount());
    EXPECT_NE(std::string::npos, Logged([&] { matrices.SetMatrixArray(palette, 25); })
                                     .find("Error: constant float4x4 matrix array too big (25 > 20) [Skinned: Palette]\n"));
    EXPECT_EQ(20u, matrices.GetMatrixCount());
}

TEST(EffectVariableTest, PrintsEachKind)
{
    EffectVariable dword("A", "E");
    // Printed as a signed number: 0xFFFFFFFE is 2^32 - 2, which reads as -2 in 32 bits.
    dword.SetDWORD(0xFFFFFFFE);
    EXPECT_NE(std::string::npos, Printed(dword).find("TVDWORD:-2"));

    EffectVariable vector("B", "E");
    vector.SetVector(D3DXVECTOR4(1, -2, 0.5f, 4));
    EXPECT_NE(std::string::npos, Printed(vector).find("TVVector:(1.000000, -2.000000, 0.500000, 4.000000)"));

    EffectVariable matrix("C", "E");
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, 7, 8, 9);
    matrix.SetMatrix(translation);
    const std::string matrixText = Printed(matrix);
    EXPECT_NE(std::string::npos, matrixText.find("TVMatrix:(1.000000, 0.000000, 0.000000, 0.000000\n"));
    // D3DX keeps a translation in the fourth row, so 7, 8, 9 come last. Rows after the first are
    // indented by 10 spaces, the length of "TVMatrix:(".
    EXPECT_NE(std::string::npos, matrixText.find("          7.000000, 8.000000, 9.000000, 1.000000)"));

    EffectVariable texture("D", "E");
    texture.SetTexture(nullptr);
    EXPECT_NE(std::string::npos, Printed(texture).find("TVTexture:(-----)"));

    const D3DXVECTOR4 pair[2] = {D3DXVECTOR4(1, 2, 3, 4), D3DXVECTOR4(5, 6, 7, 8)};
    EffectVariable vectors("F", "E");
    vectors.SetArraySize(2);
    vectors.SetVectorArray(pair, 2);
    // Elements follow each other without a separator, each with its own index.
    EXPECT_NE(std::string::npos, Printed(vectors).find("TVVectorArray[0]:(1.000000, 2.000000, 3.000000, 4.000000)"
                                                       "TVVectorArray[1]:(5.000000, 6.000000, 7.000000, 8.000000)"));

    EffectVariable matrices("G", "E");
    matrices.SetArraySize(1);
    matrices.SetMatrixArray(&translation, 1);
    const std::string arrayText = Printed(matrices);
    EXPECT_NE(std::string::npos, arrayText.find("TVMatrixArray[0]:(1.000000, 0.000000, 0.000000, 0.000000\n"));
    // "TVMatrixArray[0]:(" has 18 characters, hence the wider indent.
    EXPECT_NE(std::string::npos, arrayText.find("                  7.000000, 8.000000, 9.000000, 1.000000)"));
}

TEST(EffectVariableTest, CopyPrintsTheSameAndReadsTheSameStorage)
{
    D3DXVECTOR4 storage[3] = {D3DXVECTOR4(1, 1, 1, 1), D3DXVECTOR4(2, 2, 2, 2), D3DXVECTOR4(3, 3, 3, 3)};
    EffectVariable source("Lights", "Omni");
    source.SetArraySize(3);
    source.SetVectorArray(storage, 3);
    EffectVariable copy("Other", "");
    // Assignment takes over both names and the array pointer, not the elements, so storage must
    // outlive the use of both variables.
    copy = source;
    EXPECT_EQ("Lights", copy.GetName());
    EXPECT_EQ("Omni", copy.GetEffectName());
    EXPECT_EQ(storage, copy.GetVectorArray());
    // Written after the copy: seeing 9 in the copy's text proves that it reads the caller's array.
    storage[2] = D3DXVECTOR4(9, 9, 9, 9);
    const std::string sourceText = Printed(source);
    const std::string copyText = Printed(copy);
    // Cuts off what the log puts before the value, since the line stamps may differ. A text
    // without TVVectorArray would make substr throw.
    const auto body = [](const std::string& text) { return text.substr(text.find("TVVectorArray")); };
    EXPECT_EQ(body(sourceText), body(copyText));
    EXPECT_NE(std::string::npos, copyText.find("TVVectorArray[2]:(9.000000"));
}
