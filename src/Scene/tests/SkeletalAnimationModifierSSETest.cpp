/*
 * Checks the processor skinning modifier at two levels: its static kernel on hand-built records
 * against a plain scalar computation, and the whole modifier on a loaded scene. The scene tests
 * share one fixture that sets the clock, updates the hierarchy so bone world matrices are current,
 * applies the modifier and reads vertices back from the mesh buffers. The first application also
 * sets up the skin records and the bone table, so tests that alter a mesh do so before it.
 * Skinning is tied to the clock: a second application at an unchanged time writes nothing, so the
 * order of times matters. The last test draws the skinned buffer and compares it with stored
 * pictures.
 */
#include <Engine/Scene/SkeletalAnimationModifierSSE.h>

#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Mesh.h>

#include "SceneTestSupport.h"
#include "SkinFixture.h"
#include "TestMaths.h"
#include "TestPicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// A namespace-scope initialiser runs before main, so the environment is registered before the
// tests start. GoogleTest takes ownership of the object and deletes it, so nothing here may do so.
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

typedef SkeletalAnimationModifierSSE Modifier;

// Copies the three floats as bytes, so the source needs no float alignment. The caller must leave
// 12 readable bytes at the pointer.
D3DXVECTOR3 ReadVector(const BYTE* pBytes)
{
    D3DXVECTOR3 v;
    std::memcpy(&v, pBytes, 12);
    return v;
}

// The blend, position, normal and tangent frame of one vertex written out element by element.
struct ReferenceVertex
{
    // Tangent and binormal have four floats because the kernel writes the fourth column for them
    // too; position is kept after the division by w.
    float position[3], normal[3], tangent[4], binormal[4];
};

// Blends the matrices first and transforms once. Vectors are rows, so element 4 * r + c of the
// blend carries input component r to output component c.
ReferenceVertex SkinByHand(const Modifier::VertexRecord& record, const Modifier::TangentRecord& tangent,
                           const D3DXMATRIX* pPalette)
{
    float blend[16] = {};
    // A count of zero is treated as one: the first index and its weight are used. The last kernel
    // case therefore takes bone 5 with weight 0.7, not palette entry 0.
    const unsigned used = record.m_nInfluences == 0 ? 1 : record.m_nInfluences;
    for (unsigned k = 0; k < used; ++k)
        for (int e = 0; e < 16; ++e)
            blend[e] += record.m_Weights[k] * static_cast<const float*>(pPalette[record.m_Indices[k]])[e];
    ReferenceVertex out;
    for (int c = 0; c < 4; ++c)
    {
        // The fourth row is added unscaled, which treats the position's w as 1; the stored fourth
        // component is not read.
        const float p = record.m_Position[0] * blend[c] + record.m_Position[1] * blend[4 + c] +
                        record.m_Position[2] * blend[8 + c] + blend[12 + c];
        // Position and normal hold three floats, so c == 3 must not reach them. Only the two
        // four-float vectors take that column.
        if (c < 3)
        {
            // With affine bones blend[15] is the sum of the used weights, so dividing by it makes
            // up for weights that don't add to 1. For weights 0.5 and 0.25 it is 0.75. It must not
            // be zero.
            out.position[c] = p / blend[15];
            // Directions take no translation row and no division, so a weight sum of 0.75 leaves a
            // shortened normal. The same blend is used as for positions, without an inverse
            // transpose or renormalising.
            out.normal[c] = record.m_Normal[0] * blend[c] + record.m_Normal[1] * blend[4 + c] +
                            record.m_Normal[2] * blend[8 + c];
        }
        out.tangent[c] = tangent.m_Tangent[0] * blend[c] + tangent.m_Tangent[1] * blend[4 + c] +
                         tangent.m_Tangent[2] * blend[8 + c];
        out.binormal[c] = tangent.m_Binormal[0] * blend[c] + tangent.m_Binormal[1] * blend[4 + c] +
                          tangent.m_Binormal[2] * blend[8 + c];
    }
    return out;
}

TEST(SkeletalAnimationModifierSSE, KernelMatchesAScalarReference)
{
    // A palette of turned, scaled and moved bones, and unaligned output strides.
    std::vector<D3DXMATRIX, Aligned16Allocator<D3DXMATRIX>> palette(Modifier::BONE_SLOTS);
    // Each slot gets a different matrix, so a wrong index shows up as a wrong result. Slot 0 is
    // not the identity either: it moves z by 0.5.
    for (unsigned i = 0; i < palette.size(); ++i)
    {
        D3DXMATRIX turn, scale, move;
        D3DXMatrixRotationYawPitchRoll(&turn, 0.1f * i, 0.05f * i, -0.02f * i);
        // The z scale shrinks with the slot, reaching about zero at 200 and turning negative
        // beyond. Slot 254, used by one case, has 1 - 1.27 = -0.27 and so mirrors as well.
        D3DXMatrixScaling(&scale, 1 + 0.01f * i, 1, 1 - 0.005f * i);
        D3DXMatrixTranslation(&move, float(i), -2.0f * i, 0.5f);
        // With row vectors the leftmost matrix acts first: turn, then scale, then move. The uneven
        // scale after the turn puts shear into the upper 3x3 part.
        palette[i] = turn * scale * move;
    }
    struct Case
    {
        float weights[4];
        uint8_t indices[4];
        // Given apart from the weights, so a case can carry a nonzero weight beyond the count and
        // show that the count decides.
        uint32_t influences;
    };
    const Case cases[] = {
        {{1, 0, 0, 0}, {0, 255, 255, 255}, 1},
        {{0.5f, 0.25f, 0.25f, 0}, {3, 7, 255, 255}, 2},     // the third weight is not used
        {{0.2f, 0.3f, 0.5f, 0}, {10, 20, 254, 255}, 3},
        {{0.1f, 0.2f, 0.3f, 0.4f}, {1, 2, 3, 4}, 4},
        {{0.7f, 0.3f, 0, 0}, {5, 255, 255, 255}, 0},         // no influences: slot 0 alone
    };
    for (uint32_t stride : {Modifier::SHORT_RECORD, Modifier::LONG_RECORD})
    {
        const uint32_t count = sizeof(cases) / sizeof(cases[0]);
        // Records are addressed by stride, not by the size of the structure, because the long form
        // has 16 more bytes after byte 64. The buffer is 16-byte aligned, unlike the output.
        std::vector<uint8_t, Aligned16Allocator<uint8_t>> records(count * stride, 0);
        std::vector<Modifier::TangentRecord, Aligned16Allocator<Modifier::TangentRecord>> tangents(count);
        for (uint32_t j = 0; j < count; ++j)
        {
            Modifier::VertexRecord& record = *reinterpret_cast<Modifier::VertexRecord*>(&records[j * stride]);
            // The position depends on j, so vertices written in the wrong order would be noticed;
            // vertex 2 gets (3, -2, 2.25).
            const float position[4] = {1.5f * j, -2, 0.25f + j, 1}, normal[4] = {0, 0.6f, 0.8f, 0};
            std::memcpy(record.m_Position, position, 16);
            std::memcpy(record.m_Normal, normal, 16);
            std::memcpy(record.m_Weights, cases[j].weights, 16);
            record.m_TexCoord0[0] = 0.125f * j;
            record.m_TexCoord0[1] = 1;
            record.m_nInfluences = cases[j].influences;
            std::memcpy(record.m_Indices, cases[j].indices, 4);
            if (stride == Modifier::LONG_RECORD)
                for (int k = 0; k < 4; ++k)
                {
                    // Four distinct floats fill the tail of the long record; vertex 1 gets 11, 12,
                    // 13 and 14. They should arrive unchanged, so they are later compared byte for
                    // byte.
                    const float value = 10.0f + j + k;
                    std::memcpy(&records[j * stride + 64 + 4 * k], &value, 4);
                }
            // Both vectors are at right angles to the normal (0, 0.6, 0.8): for the binormal, 0.8
            // * 0.6 - 0.6 * 0.8 = 0.
            const Modifier::TangentRecord tangent = {{1, 0, 0, 0}, {0, 0.8f, -0.6f, 0}};
            tangents[j] = tangent;
        }
        // One byte past what the kernel writes tells that it stays within its bytes.
        const uint32_t vertexStride = stride == Modifier::SHORT_RECORD ? 33 : 49;
        // The four extra bytes give one guard byte before the first vertex and three after the
        // last.
        std::vector<uint8_t> vertices(count * vertexStride + 4, 0xCD);
        // Each vertex takes 32 bytes here, a tangent and a binormal of four floats each, with one
        // guard byte at the end.
        std::vector<uint8_t> tangentBytes(count * 32 + 1, 0xCD);
        // Output starts one byte into the buffer, and together with the odd stride this puts
        // vertices on misaligned addresses. Records, tangents and palette stay 16-byte aligned.
        Modifier::SkinVertices(records.data(), stride, tangents.data(), count, palette.data(), vertices.data() + 1,
                               vertexStride, tangentBytes.data());
        for (uint32_t j = 0; j < count; ++j)
        {
            const std::string what = "stride " + std::to_string(stride) + " vertex " + std::to_string(j);
            const Modifier::VertexRecord& record = *reinterpret_cast<const Modifier::VertexRecord*>(&records[j * stride]);
            const ReferenceVertex expected = SkinByHand(record, tangents[j], palette.data());
            const BYTE* pVertex = vertices.data() + 1 + j * vertexStride;
            float written[12];
            // A short vertex yields 32 bytes, so written[8] to written[11] stay unset and must not
            // be read for that stride.
            std::memcpy(written, pVertex, 48 > vertexStride ? 32 : 48);
            for (int c = 0; c < 3; ++c)
            {
                // The tolerance grows with the value: 2e-4 near zero, 0.02 at a coordinate of 99.
                // A purely relative one would fail around zero.
                EXPECT_NEAR(expected.position[c], written[c], 2e-4f * (1 + std::fabs(expected.position[c]))) << what;
                EXPECT_NEAR(expected.normal[c], written[3 + c], 1e-4f * (1 + std::fabs(expected.normal[c]))) << what;
            }
            // Texture coordinates are copied, not computed, so exact equality is required.
            EXPECT_EQ(record.m_TexCoord0[0], written[6]) << what;
            EXPECT_EQ(record.m_TexCoord0[1], written[7]) << what;
            if (stride == Modifier::LONG_RECORD)
            {
                // The tail lands after the 32 bytes of position, normal and first texture set.
                EXPECT_EQ(0, std::memcmp(pVertex + 32, &records[j * stride + 64], 16)) << what;
            }
            // The guard is the last byte of each stride, so a write running over from this vertex
            // is caught even where the next one follows directly.
            EXPECT_EQ(0xCD, pVertex[vertexStride - 1]) << what;
            float frame[8];
            std::memcpy(frame, tangentBytes.data() + j * 32, 32);
            for (int c = 0; c < 4; ++c)
            {
                EXPECT_NEAR(expected.tangent[c], frame[c], 1e-4f * (1 + std::fabs(expected.tangent[c]))) << what;
                EXPECT_NEAR(expected.binormal[c], frame[4 + c], 1e-4f * (1 + std::fabs(expected.binormal[c]))) << what;
            }
        }
        EXPECT_EQ(0xCD, vertices[0]);
        EXPECT_EQ(0xCD, tangentBytes.back());
    }
}

// The fixture's scene with the modifier set up on "Body" at time 0.
struct SkinnedBody
{
    // The scene member is constructed before this body runs, so the scene is loaded before the
    // clock is put to 0. The modifier is created but not applied; its set-up waits for the first
    // Apply.
    SkinnedBody()
    {
        SetClock(0);
        pBody = scene.Get().GetGeomObject("Body");
        pUpper = scene.Get().GetObject("Bone07", Scene::OBJECT_ANY);
        pModifier.reset(new Modifier(&scene.Get()));
    }
    // The null checks come before the mesh count is asked for. Tests assert this first because
    // they then use the pointers and mesh indices 0 to 3 unchecked.
    bool Ready() const { return scene.IsLoaded() && pBody && pUpper && pBody->GetNumMeshes() == 4; }
    // Composes the whole scene (bones before the body), then skins the body.
    void Pose(float seconds)
    {
        // The clock goes first so that the hierarchy and the modifier work at the same time.
        // Posing twice at one time leaves the vertices as they were.
        SetClock(seconds);
        scene.Get().GetRoot()->UpdateHierarchy();
        pModifier->Apply(pBody);
    }
    // Reads the position at the start of the vertex. Once the body is skinned this is a world
    // position, since the modifier leaves the body an identity world matrix.
    D3DXVECTOR3 Position(unsigned mesh, unsigned vertex) const
    {
        const Mesh& m = *pBody->GetMesh(mesh);
        return ReadVector(m.m_pVertexBuffer->GetData(false) + vertex * m.GetStride());
    }
    D3DXVECTOR3 Normal(unsigned mesh, unsigned vertex) const
    {
        // The stride is asked for on each read because set-up can change it: mesh 3 has 48-byte
        // vertices afterwards.
        const Mesh& m = *pBody->GetMesh(mesh);
        return ReadVector(m.m_pVertexBuffer->GetData(false) + vertex * m.GetStride() + 12);
    }

    // Declared before the modifier, so it is destroyed after it; the modifier was given a pointer
    // to this scene.
    SkinFixture::LoadedScene scene;
    GeomObject* pBody = nullptr;
    Object* pUpper = nullptr;
    std::unique_ptr<Modifier> pModifier;
};

TEST(SkeletalAnimationModifierSSE, SetUpRecordsMeshesAndBonesAndReportsWhatIsMissing)
{
    SkinnedBody body;
    ASSERT_TRUE(body.Ready()) << g_Log.GetText();
    GeomObject* pLower = body.scene.Get().GetGeomObject("Bone03");
    // The bone must be visible beforehand, or the later check that set-up hides it would prove
    // nothing.
    ASSERT_TRUE(pLower && pLower->IsVisible());
    const CLogWatch log;
    body.pModifier->Apply(body.pBody);

    // After what the material's effect choice may log.
    EXPECT_NE(std::string::npos, log.Lines().find("Error: mesh 1 of object Body doesn't contain bones!\n"
                                                 "Error: can't find bone object NoSuchBone\n"
                                                 "Error: bone Bone03 with index 7 is already present!\n"))
        << log.Lines();
    EXPECT_TRUE(body.pModifier->IsSetUp());
    EXPECT_EQ("SkeletalAnimationModifierSSE", body.pModifier->GetName());

    // One entry per mesh, the refused one empty.
    const std::vector<Modifier::SkinData>& skin = body.pModifier->GetSkinData();
    // Asserted, not just expected, because the entries are indexed next. A refused mesh keeps its
    // place, so entry i belongs to mesh i.
    ASSERT_EQ(4u, skin.size());
    EXPECT_EQ(Modifier::SHORT_RECORD, skin[0].m_nStride);
    EXPECT_EQ(10u, skin[0].GetRecordCount());
    EXPECT_TRUE(skin[1].IsEmpty());
    EXPECT_EQ(Modifier::SHORT_RECORD, skin[2].m_nStride);
    EXPECT_EQ(Modifier::LONG_RECORD, skin[3].m_nStride);

    // Records in world space (the body stands at x + 1), weights normalised, influences counted.
    const Modifier::VertexRecord& blended = *reinterpret_cast<const Modifier::VertexRecord*>(&skin[0].m_Records[4 * 64]);
    // Record 4 starts at byte 256 and is the left vertex of the third row: world x 0.5, which is
    // -0.5 in the body's own space.
    EXPECT_FLOAT_EQ(0.5f, blended.m_Position[0]);
    EXPECT_FLOAT_EQ(2.0f, blended.m_Position[2]);
    EXPECT_FLOAT_EQ(1.0f, blended.m_Position[3]);
    EXPECT_FLOAT_EQ(0.5f, blended.m_Weights[0]);
    EXPECT_FLOAT_EQ(0.25f, blended.m_Weights[1]);
    EXPECT_FLOAT_EQ(0.25f, blended.m_Weights[2]);
    EXPECT_NEAR(0.0f, blended.m_Weights[3], 1e-7f);
    // The third weight stays in the record at 0.25 but isn't counted, so the used weights add up
    // to 0.75 only.
    EXPECT_EQ(2u, blended.m_nInfluences);

    // A mesh of one texture set keeps its format; a mesh of two gets the three-set replacement.
    EXPECT_EQ(DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1), body.pBody->GetMesh(0)->GetFVF());
    EXPECT_EQ(32u, body.pBody->GetMesh(0)->GetStride());
    const Mesh& twoSets = *body.pBody->GetMesh(3);
    EXPECT_EQ(DWORD(0x312), twoSets.GetFVF());
    // Position and normal take 12 bytes each and three texture sets 8 each: 12 + 12 + 24 = 48.
    EXPECT_EQ(48u, twoSets.GetStride());
    EXPECT_EQ("Bodymesh03_skeletal", twoSets.m_pVertexBuffer->GetName());
    EXPECT_EQ(DWORD(0x208), twoSets.m_pVertexBuffer->GetUsage());
    // The copies below read up to the last of these 480 bytes, so a wrong size has to stop the
    // test.
    ASSERT_EQ(10u * 48, twoSets.m_pVertexData->size());
    for (unsigned j = 0; j < 10; ++j)
    {
        float sets[6];
        // Texture sets begin at byte 24. The second set must survive the conversion and the added
        // third must be zero.
        std::memcpy(sets, twoSets.m_pVertexData->data() + j * 48 + 24, 24);
        EXPECT_FLOAT_EQ(0.25f, sets[2]) << j;
        EXPECT_FLOAT_EQ(0.75f, sets[3]) << j;
        EXPECT_EQ(0, sets[4]) << j;
        EXPECT_EQ(0, sets[5]) << j;
    }

    // The first mesh's bone list fills the table; the bone geometry is no longer drawn.
    EXPECT_FALSE(pLower->IsVisible());
    // The count is the highest filled index plus one, not the number of bones found: slot 7 gives
    // 8.
    EXPECT_EQ(8, body.pModifier->GetBoneCount());
    EXPECT_EQ(pLower, body.pModifier->GetBone(3).m_pObject);
    // Slot 7 keeps the bone that claimed it first; the later claim by Bone03 was only logged. Slot
    // 9 lies past the count and yields null.
    EXPECT_EQ(body.pUpper, body.pModifier->GetBone(7).m_pObject);
    EXPECT_EQ(nullptr, body.pModifier->GetBone(9).m_pObject);
}

TEST(SkeletalAnimationModifierSSE, SkinnedVerticesFollowTheirBonesOnlyWhenTheClockMoves)
{
    SkinnedBody body;
    ASSERT_TRUE(body.Ready());
    body.pUpper->StartMatrixAnimation(0, 2000, 0, 1, 1, false, false);
    body.Pose(0);
    // Copied by value, because the next pose changes the bone's matrix and the movement is
    // measured from this one.
    const D3DXMATRIX bind = body.pUpper->GetWorldMatrix();
    body.Pose(1);
    D3DXMATRIX inverse, move;
    D3DXMatrixInverse(&inverse, nullptr, &bind);
    // The inverse takes a world point into the bone's space as it was at time 0, and the current
    // matrix brings it back to where the bone is now.
    move = inverse * body.pUpper->GetWorldMatrix();
    // For a turn about y the size of _13 is the sine of the angle, so more than 0.5 means over 30
    // degrees. Without a real turn the comparisons below would pass on unmoved vertices.
    ASSERT_GT(std::fabs(move._13), 0.5f) << "the upper bone should have turned";

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The vertices are already in world space, so the body's own matrix must be the identity, or
    // its x + 1 would be applied twice.
    EXPECT_EQ(0, std::memcmp(&identity, &body.pBody->GetWorldMatrix(), sizeof(identity)));
    for (unsigned j = 0; j < 10; ++j)
    {
        // The ribbon has two columns and five rows: vertex 5 rests at (1.5, 0, 2).
        const D3DXVECTOR3 rest(j % 2 ? 1.5f : 0.5f, 0, float(j / 2));
        D3DXVECTOR3 moved;
        D3DXVec3TransformCoord(&moved, &rest, &move);
        // Rows 0 and 1 stay with the still bone, rows 3 and 4 turn with the upper one, and row 2
        // is the average (0.5 still, 0.25 turned) / 0.75, its normal shortened to 0.75.
        const D3DXVECTOR3 expected = j < 4 ? rest : j < 6 ? (rest * 0.5f + moved * 0.25f) / 0.75f : moved;
        ExpectVectorNear(expected, body.Position(0, j), 1e-5f, "ribbon vertex " + std::to_string(j));
        // The normal lies along the turning axis, so the turn doesn't change its direction and
        // only the weight sum shows.
        ExpectVectorNear(j >= 4 && j < 6 ? D3DXVECTOR3(0, -0.75f, 0) : D3DXVECTOR3(0, -1, 0), body.Normal(0, j), 1e-5f,
                   "ribbon normal " + std::to_string(j));
        // Its own bone list names the upper bone with index 3, but the first mesh's table holds.
        ExpectVectorNear(expected, body.Position(2, j), 1e-5f, "other mesh " + std::to_string(j));
        ExpectVectorNear(expected, body.Position(3, j), 1e-5f, "two-set mesh " + std::to_string(j));
    }

    // A second application with the clock where it stood writes nothing.
    Mesh& ribbon = *body.pBody->GetMesh(0);
    // Zeroes serve as a marker: vertex 9 is in the top row and away from the origin, so any
    // skinning would replace them.
    std::memset(ribbon.m_pVertexBuffer->GetData(true), 0, ribbon.m_pVertexBuffer->GetSize());
    body.pModifier->Apply(body.pBody);
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), body.Position(0, 9));
    // Moving the clock brings the vertices back, which shows that the zeroes came from the
    // unchanged time and not from a modifier that had stopped working.
    body.Pose(1.5f);
    EXPECT_NE(D3DXVECTOR3(0, 0, 0), body.Position(0, 9));

    // Disabled, nothing is written and the composed world matrix stays.
    std::memset(ribbon.m_pVertexBuffer->GetData(true), 0, ribbon.m_pVertexBuffer->GetSize());
    body.pModifier->SetEnabled(false);
    // The clock does move here, so only the disabled state can explain the untouched buffer.
    body.Pose(1.75f);
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), body.Position(0, 9));
    // The hierarchy update composes the body's matrix anew with its x of 1, and with the modifier
    // off nothing replaces it by the identity.
    EXPECT_FLOAT_EQ(1.0f, body.pBody->GetWorldMatrix()._41);
}

TEST(SkeletalAnimationModifierSSE, RefusesMeshesAndBonesTheKernelCannotTake)
{
    struct Case
    {
        const char* what;
        // Changes one property of mesh 0 before the first Apply. The lambdas capture nothing, so
        // they convert to plain function pointers.
        void (*spoil)(Mesh&);
        const char* message;
        // False for the bad bone index: that costs one bone slot, while the mesh still gets its
        // records.
        bool meshRefused;
    };
    // The untouched format is 0x112 (position, normal, one texture set). The diffuse flag 0x40
    // makes it 0x152, and the three-float size bits for set 0 make it 0x10112.
    const Case cases[] = {
        {"no weights", [](Mesh& m) { m.m_BoneWeights.clear(); },
         "Error: mesh 0 of object Body doesn't contain bone weights!\n", true},
        {"first slot empty", [](Mesh& m) { m.m_BoneWeights[5].m_Indices[0] = 255; },
         "Error: mesh 0 of object Body: vertex 5 has an empty bone slot before a used one\n", true},
        {"slot after an empty one", [](Mesh& m) { m.m_BoneWeights[2].m_Indices[2] = 4; },
         "Error: mesh 0 of object Body: vertex 2 has an empty bone slot before a used one\n", true},
        {"colour in the format", [](Mesh& m) { m.m_dwFVF |= D3DFVF_DIFFUSE; },
         "Error: mesh 0 of object Body has vertex format 0x152, only position, normal and 2D texture sets skin on "
         "the processor\n",
         true},
        {"three-float texture set", [](Mesh& m) { m.m_dwFVF |= D3DFVF_TEXCOORDSIZE3(0); },
         "Error: mesh 0 of object Body has vertex format 0x10112, only position, normal and 2D texture sets skin on "
         "the processor\n",
         true},
        {"bone index 255", [](Mesh& m) { m.m_Bones[1].m_nIndex = 255; },
         "Error: bone Bone07 has index 255, which marks an empty slot\n", false},
    };
    for (const Case& c : cases)
    {
        // A fresh scene for each case, so one spoiled mesh can't affect the next and each Apply is
        // a first set-up.
        SkinnedBody body;
        ASSERT_TRUE(body.Ready());
        Mesh& mesh = *body.pBody->GetMesh(0);
        c.spoil(mesh);
        // Taken after the spoiling and before Apply, so the later comparison shows that set-up
        // itself leaves this mesh's format alone.
        const DWORD format = mesh.GetFVF();
        const CLogWatch log;
        body.pModifier->Apply(body.pBody);
        EXPECT_NE(std::string::npos, log.Lines().find(c.message)) << c.what << ": " << log.Lines();
        EXPECT_EQ(c.meshRefused, body.pModifier->GetSkinData()[0].IsEmpty()) << c.what;
        EXPECT_EQ(format, mesh.GetFVF()) << c.what;
        // The other meshes are still skinned; a refused bone leaves its slot empty.
        EXPECT_FALSE(body.pModifier->GetSkinData()[3].IsEmpty()) << c.what;
        if (!c.meshRefused)
        {
            // Compared with the upper bone instead of null, so the check concerns only the refused
            // bone and not what else the slot may hold.
            EXPECT_NE(body.pUpper, body.pModifier->GetBone(7).m_pObject) << c.what;
        }
    }
}

TEST(SkeletalAnimationModifierSSE, AVertexCountChangeSetsUpAgain)
{
    SkinnedBody body;
    ASSERT_TRUE(body.Ready());
    body.pModifier->Apply(body.pBody);
    const CLogWatch log;
    body.pModifier->Apply(body.pBody);
    EXPECT_EQ("", log.Lines()) << "no second set-up while the meshes stay";
    Mesh& ribbon = *body.pBody->GetMesh(0);
    // Only the count is lowered; the buffers still hold ten vertices, so reading eight stays in
    // range.
    ribbon.m_nVertexCount = 8;
    body.pModifier->Apply(body.pBody);
    // The missing bone is reported during set-up, so seeing the message again shows that set-up
    // ran a second time.
    EXPECT_NE(std::string::npos, log.Lines().find("Error: can't find bone object NoSuchBone\n"));
    EXPECT_EQ(8u, body.pModifier->GetSkinData()[0].GetRecordCount());
    // The bone table is the same size as after the first set-up, so a repeat doesn't add to it.
    EXPECT_EQ(8, body.pModifier->GetBoneCount());
}

// The ribbon as the skinning leaves it in its vertex buffer, drawn flat from the front with its
// edges: three poses of the upper bone (upright, a quarter and half of a half turn about y).
TEST(SkeletalAnimationModifierSSE, PicturesOfThreePoses)
{
    SkinnedBody body;
    ASSERT_TRUE(body.Ready());
    IDirect3DDevice9* pDevice = CTestDevice::Get();
    ASSERT_NE(nullptr, pDevice);
    // Sets up at time 0, so the loop's first pose at 0.25 counts as a moved clock.
    body.Pose(0);
    for (int pose = 0; pose < 3; ++pose)
    {
        // The bind pose first (the clock moved, so it is skinned), then one and two seconds
        // into the upper bone's animation.
        body.Pose(0.25f + float(pose));
        // Started after the first pose is skinned and with the clock at 0.25, so the poses at 1.25
        // and 2.25 fall exactly one and two seconds into the animation.
        if (pose == 0)
            body.pUpper->StartMatrixAnimation(0, 2000, 0, 1, 1, false, false);
        const Mesh& ribbon = *body.pBody->GetMesh(0);
        CTestPicture picture(pDevice, 96, 96, D3DCOLOR_XRGB(24, 32, 48));
        D3DXMATRIX world, view, projection;
        // The identity again, because the buffer holds world positions.
        D3DXMatrixIdentity(&world);
        // Looks along +y with z up. The 6 by 6 orthographic view shows x from -2 to 4 and z from
        // -0.5 to 5.5, at 16 pixels per unit.
        const D3DXVECTOR3 eye(1, -8, 2.5f), at(1, 0, 2.5f), up(0, 0, 1);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixOrthoLH(&projection, 6, 6, 0.1f, 100);
        pDevice->SetTransform(D3DTS_WORLD, &world);
        pDevice->SetTransform(D3DTS_VIEW, &view);
        pDevice->SetTransform(D3DTS_PROJECTION, &projection);
        pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
        pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Edges and faces lie at the same depth, so drawing order alone decides what is on top.
        pDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
        pDevice->SetTexture(0, nullptr);
        pDevice->SetVertexShader(nullptr);
        pDevice->SetPixelShader(nullptr);
        pDevice->SetFVF(ribbon.GetFVF());
        // The colour comes from the texture factor alone, without texture or vertex colour, which
        // keeps the areas flat for comparison.
        pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        pDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        const BYTE* pVertices = ribbon.m_pVertexBuffer->GetData(false);
        const uint16_t* pIndices = ribbon.m_pIndexData->data();
        // Solid first, then the edges over it; the other order would cover the lines.
        for (D3DFILLMODE fill : {D3DFILL_SOLID, D3DFILL_WIREFRAME})
        {
            pDevice->SetRenderState(D3DRS_FILLMODE, fill);
            pDevice->SetRenderState(D3DRS_TEXTUREFACTOR,
                                    fill == D3DFILL_SOLID ? D3DCOLOR_XRGB(230, 140, 40) : D3DCOLOR_XRGB(255, 255, 255));
            pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, ribbon.GetVertexCount(), ribbon.GetFaceCount(),
                                            pIndices, D3DFMT_INDEX16, pVertices, ribbon.GetStride());
        }
        // Render states stay on the device until changed, and the same device is used for the
        // comparison and the next pose.
        pDevice->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
        pDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
        pDevice->SetRenderState(D3DRS_LIGHTING, TRUE);
        pDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        const std::string name = "SkinPose" + std::to_string(pose) + ".png";
        // Saved before the comparison, so a missing or differing golden picture still leaves this
        // run's image to look at.
        ASSERT_EQ(D3D_OK, D3DXSaveSurfaceToFileA(name.c_str(), D3DXIFF_PNG, picture.Finish(), nullptr, nullptr));
        // Flat colours on a software rasteriser: only edge pixels may differ a little.
        const ImageDifference difference = CompareWithGolden(pDevice, picture.Finish(), TestDataPath(name), 16);
        EXPECT_TRUE(difference.bGoldenRead) << "no golden picture; this run's is " << name;
        EXPECT_TRUE(difference.bSameSize) << name;
        // Twelve of the 96 * 96 = 9216 pixels may differ beyond the tolerance.
        EXPECT_LE(difference.nDifferingPixels, 12u) << name << ": largest difference " << difference.nLargestDifference;
    }
}
}
