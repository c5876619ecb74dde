/*
 * Drives the panel singleton with fake objects and checks its object list, its picking, its
 * visibility toggle and the text it prints. Making a FakeObject enters it in the panel's list and
 * destroying it takes it out, so scope alone steers the list. Mouse events go in through
 * OnMouseEvent, and the result is read from the panel's selection and from the fakes' public
 * fields. The panel and the debug console outlive a single test, so the fixture clears the
 * selection and the console lines before each test that uses it.
 */
#include <Engine/Graphics/ObjectInfoPanel.h>

#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Graphics/Material.h>

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace
{
// An inspectable object that a pick hits at a fixed distance.
class FakeObject : public CObjectInformation
{
public:
    // Nothing is registered here: constructing the base class already puts the object in the
    // panel's list.
    FakeObject(const std::string& name, float distance, bool geometry = true)
        : m_Name(name), m_fDistance(distance), m_bGeometry(geometry)
    {
    }

    const std::string& GetName() const override { return m_Name; }
    int GetVertexCount() override { return 4; }
    int GetFaceCount() override { return 2; }
    const D3DXVECTOR3* GetPosition() override { return &m_Position; }
    bool HitTest(unsigned x, unsigned y, float* pDistance) override
    {
        // Hits at exactly one point, (10, 20) unless a test moves it; on a miss *pDistance keeps
        // its old value.
        if (x != m_nX || y != m_nY)
            return false;
        *pDistance = m_fDistance;
        return true;
    }
    bool IsVisible() const override { return m_bVisible; }
    bool IsGeometryObject() const override { return m_bGeometry; }
    int GetDebugFlags() const override { return m_nFlags; }
    void SetDebugFlags(int bits) override { m_nFlags |= bits; }
    void ClearDebugFlags(int bits) override { m_nFlags &= ~bits; }
    void SetVisible(bool visible, bool recursive) override
    {
        // Both arguments are kept, so a test can also tell whether the panel asked for the
        // recursive form.
        m_bVisible = visible;
        m_bRecursive = recursive;
    }
    float GetAnimationTime() override { return 0.5f; }
    // An empty name stands for "no parent" and is reported as null.
    const std::string* GetParentObjectName() const override { return m_Parent.empty() ? nullptr : &m_Parent; }
    unsigned GetMeshCount() const override { return static_cast<unsigned>(m_Meshes.size()); }
    // The index must be below GetMeshCount(), because operator[] does not check it.
    MeshDescription GetMeshDescription(unsigned index) const override { return m_Meshes[index]; }

    std::string m_Name;
    float m_fDistance;
    bool m_bGeometry;
    unsigned m_nX = 10, m_nY = 20;
    D3DXVECTOR3 m_Position{1, 2, 3};
    bool m_bVisible = true;
    bool m_bRecursive = false;
    // 0x40 lies just above the low bits 0x3F that a selection sets, so it shows whether foreign
    // bits survive: 0x7F while selected, 0x40 again afterwards.
    int m_nFlags = 0x40;
    std::string m_Parent;
    std::vector<MeshDescription> m_Meshes;
};

class Eye : public IShaderCamera
{
public:
    // Shares x and y with the position (1, 2, 3) of a FakeObject, so the distance is exactly 13 -
    // 3 = 10.
    D3DXVECTOR3 GetEyePosition() override { return D3DXVECTOR3(1, 2, 13); }
};

class ObjectInfoPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Objects made outside the test may be listed already; the tests count from this base
        // instead of from zero.
        m_nListed = Panel().GetObjects().size();
        Panel().Select(nullptr);
        CDebugInfo::Instance().ClearFrame();
    }

    static CObjectInfoPanel& Panel() { return CObjectInfoPanel::Instance(); }
    static std::vector<std::string> Console()
    {
        const std::list<std::string>& lines = CDebugInfo::Instance().GetConsoleLines();
        // Copied into a vector so that it compares directly with the expected lines and keeps its
        // content after a later ClearFrame().
        return std::vector<std::string>(lines.begin(), lines.end());
    }

    size_t m_nListed = 0;
};
}

TEST_F(ObjectInfoPanelTest, ObjectsJoinWhenMadeAndLeaveWhenDestroyed)
{
    {
        FakeObject a("A", 1), b("B", 2);
        // Refers to the panel's live list: it is fetched once and must still show the third entry
        // when the copy is made.
        const std::vector<CObjectInformation*>& objects = Panel().GetObjects();
        ASSERT_EQ(m_nListed + 2, objects.size());
        EXPECT_EQ(&a, objects[m_nListed]);
        EXPECT_EQ(&b, objects[m_nListed + 1]);
        EXPECT_TRUE(a.m_bPickable);
        FakeObject copy(a);
        EXPECT_EQ(m_nListed + 3, objects.size()) << "a copy is listed of its own";
    }
    EXPECT_EQ(m_nListed, Panel().GetObjects().size());
}

TEST_F(ObjectInfoPanelTest, RepeatedPicksStepFromNearToFarAndRoundAgain)
{
    // The farther object is made first, so list order cannot pass for distance order. "Elsewhere"
    // has the smallest distance but must stay out of the picks at (10, 20).
    FakeObject farther("Far", 5), nearer("Near", 2), elsewhere("Elsewhere", 1);
    elsewhere.m_nX = 99;
    const char* expected[] = {"Near", "Far", "Near"};
    // Two objects lie under the point, so the third pick has to wrap from "Far" back to "Near".
    for (const char* name : expected)
    {
        Panel().OnMouseEvent(CObjectInfoPanel::MOUSE_PICK, 10, 20);
        ASSERT_NE(nullptr, Panel().GetSelected());
        EXPECT_EQ(name, Panel().GetSelected()->GetName());
    }
    // Selection sets the six low debug bits and leaves the others; the last one is cleared again.
    EXPECT_EQ(0x40 | 0x3F, nearer.m_nFlags);
    EXPECT_EQ(0x40, farther.m_nFlags);

    // A pick at another point starts from the nearest hit there.
    Panel().OnMouseEvent(CObjectInfoPanel::MOUSE_PICK, 99, 20);
    ASSERT_NE(nullptr, Panel().GetSelected());
    EXPECT_EQ("Elsewhere", Panel().GetSelected()->GetName());
    Panel().OnMouseEvent(CObjectInfoPanel::MOUSE_PICK, 10, 20);
    // "Near" and not "Far": the earlier cycle at this point is not resumed after a pick somewhere
    // else.
    EXPECT_EQ("Near", Panel().GetSelected()->GetName());
}

TEST_F(ObjectInfoPanelTest, PickRulesForLoneObjectsDistancesAndFlags)
{
    FakeObject lone("Lone", 3);
    Panel().OnMouseEvent(CObjectInfoPanel::MOUSE_PICK, 10, 20);
    EXPECT_EQ(&lone, Panel().GetSelected());
    Panel().OnMouseEvent(CObjectInfoPanel::MOUSE_PICK, 10, 20);
    EXPECT_EQ(nullptr, Panel().GetSelected()) << "a second pick of a lone object deselects it";
    EXPECT_EQ(0x40, lone.m_nFlags);

    // Behind the eye, on it, not pickable: never picked.
    lone.m_fDistance = 0;
    FakeObject behind("Behind", -4), hidden("Hidden", 1);
    // At distance 1 this object would be the nearest valid hit, so the cleared flag alone keeps it
    // out.
    hidden.m_bPickable = false;
    Panel().OnMouseEvent(CObjectInfoPanel::MOUSE_PICK, 10, 20);
    EXPECT_EQ(nullptr, Panel().GetSelected());

    // A hit that is no geometry object is stepped over but not selected.
    FakeObject other("Other", 2, false);
    // "Other" is the one pickable hit in front of the eye, since the three earlier objects are
    // still ruled out. Its flags must stay 0x40, as it is not marked as selected either.
    Panel().OnMouseEvent(CObjectInfoPanel::MOUSE_PICK, 10, 20);
    EXPECT_EQ(nullptr, Panel().GetSelected());
    EXPECT_EQ(0x40, other.m_nFlags);
}

TEST_F(ObjectInfoPanelTest, VisibilityToggleAndDestroyedSelection)
{
    Panel().OnMouseEvent(CObjectInfoPanel::MOUSE_TOGGLE_VISIBILITY, 0, 0);   // nothing selected: nothing
    {
        FakeObject object("Tower", 2);
        Panel().OnMouseEvent(CObjectInfoPanel::MOUSE_PICK, 10, 20);
        Panel().OnMouseEvent(CObjectInfoPanel::MOUSE_TOGGLE_VISIBILITY, 0, 0);
        EXPECT_FALSE(object.m_bVisible);
        EXPECT_TRUE(object.m_bRecursive);
        // Sent to the point where "Tower" was picked: if this kind were taken for a pick, the lone
        // object would be deselected.
        Panel().OnMouseEvent(7, 10, 20);
        EXPECT_EQ(&object, Panel().GetSelected()) << "other kinds do nothing";
    }
    EXPECT_EQ(nullptr, Panel().GetSelected()) << "a destroyed object is no longer selected";
    EXPECT_EQ(-1, Panel().GetSelectedIndex());
}

TEST(ObjectInfoPanelFormat, VertexFormatTexts)
{
    struct Case
    {
        DWORD fvf;
        bool tangents, skinned;
        const char* text;
    };
    // The position formats share one bit field, and D3DFVF_XYZW contains the bit of D3DFVF_XYZ, so
    // they have to be told apart by the masked value and not by single bits. A texture coordinate
    // set without a size flag has two components, hence TEXCOORD0(2). Tangents or skinning add a
    // second "S:" group.
    const Case cases[] = {
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, false, false, "S: POSITION NORMAL TEXCOORD0(2) "},
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, false, false, "S: POSITION_RHW COLOR0 COLOR1 "},
        {D3DFVF_XYZB4 | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(0) | D3DFVF_TEXCOORDSIZE1(1), false, true,
         "S: POSITION_B4 TEXCOORD0(3) TEXCOORD1(1)  S: TEXCOORD0(3) BLENDINDICES "},
        {D3DFVF_XYZW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE4(0), true, false,
         "S: POSITION_W TEXCOORD0(4)  S: TANGENT BINORMAL "},
        {0x000, false, false, "S: "},
    };
    // The failing format is printed in hex, the way vertex format flags are usually read.
    for (const Case& c : cases)
        EXPECT_EQ(c.text, CObjectInfoPanel::DescribeVertexFormat(c.fvf, c.tangents, c.skinned)) << std::hex << c.fvf;
    EXPECT_EQ("0.25 1.00 -0.50 0.00", CObjectInfoPanel::FormatColour({0.25f, 1.0f, -0.5f, 0.0f}));
}

TEST_F(ObjectInfoPanelTest, DescriptionOfTheSelectedObjectMeshByMesh)
{
    Eye eye;
    Panel().SetCamera(&eye);
    Panel().SetCamera(nullptr);   // ignored

    Material stone;
    stone.SetName("Stone");
    // Each map that is present adds its letter to the mesh line: diffuse and projection together
    // give "maps: DP".
    stone.SetMapPresent(MaterialEffect::MAP_DIFFUSE, true);
    stone.SetMapPresent(MaterialEffect::MAP_PROJECTION, true);
    stone.GetD3DMaterial().Ambient = {0.1f, 0.2f, 0.3f, 1.0f};
    stone.GetD3DMaterial().Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    stone.GetD3DMaterial().Specular = {0.0f, 0.0f, 0.0f, 0.0f};
    // Parsed with a space after the colon but expected without one, because the description prints
    // the compact form.
    stone.GetMetadata() = nlohmann::json::parse(R"({"kind": "wall"})");

    FakeObject object("Tower01", 2);
    object.m_Parent = "SceneRoot";
    CObjectInformation::MeshDescription plain;
    plain.nFaces = 2;
    plain.nVertices = 4;
    plain.dwFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
    // Starts as a copy, so both meshes have the same vertex format and print the same format line.
    CObjectInformation::MeshDescription textured = plain;
    textured.pMaterial = &stone;
    textured.nFaces = 12;
    textured.nVertices = 24;
    object.m_Meshes = {plain, textured};
    Panel().Select(&object);
    Panel().PrintSelection();

    // Asked from the material, so the expected text does not depend on which effect a new material
    // gets.
    const std::string effect = stone.GetEffect().GetName();
    const std::vector<std::string> expected = {
        "Object: Tower01",
        "Position: 1.000000, 2.000000, 3.000000",
        "Animation time: 0.500000",
        "Distance from camera: 10.000000",
        "Parent: SceneRoot",
        "Visible: true",
        "Mesh 0: [faces: 2   vertices: 4",
        "   format: S: POSITION NORMAL TEXCOORD0(2) \n",
        "Mesh 0: [faces: 2   vertices: 4]",
        "Mesh 1: [faces: 12   vertices: 24   material: Stone   maps: DP",
        "   effect: " + effect,
        "   format: S: POSITION NORMAL TEXCOORD0(2) \n",
        "   material props: (D 0.10 0.20 0.30 1.00, A 1.00 0.50 0.25 1.00, S 0.00 0.00 0.00 0.00)",
        "   metadata: {\"kind\":\"wall\"}]",
    };
    // Compares the whole console, so an extra, lacking or reordered line fails as well.
    EXPECT_EQ(expected, Console());

    // Nothing for an object that is not a scene's geometry object.
    CDebugInfo::Instance().ClearFrame();
    FakeObject other("Other", 2, false);
    Panel().Select(&other);
    Panel().PrintSelection();
    // Means something only because the console was cleared after the first description; otherwise
    // its lines would still be there.
    EXPECT_TRUE(Console().empty());
    Panel().Select(nullptr);
}
