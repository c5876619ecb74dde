/*
 * Keeps a list of registered objects, lets the mouse select one of them and writes the selected
 * object's data to the debug console. Objects join and leave the list from their own constructor
 * and destructor. A pick hit-tests the list and moves the selection, which is marked by debug
 * flags on the object; printing then reads whatever is selected. The selected pointer and the
 * index of the last picked entry both depend on the list, so a removal has to correct them as
 * well.
 */
#include <Engine/Graphics/ObjectInfoPanel.h>

#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Graphics/Material.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

const char* const CObjectInfoPanel::FONT_FILE = "NewFont.fnt";

namespace
{
// Letters of the present maps in map id order.
const char* const MAP_LETTERS[MaterialEffect::MAP_COUNT] = {"D", "D", "D", "B", "E", "A", "L", "Da", "Ea", "P", "S"};

struct TPositionName
{
    DWORD dwCode;
    const char* text;
};

// The codes are compared after masking with 0x400E and differ from one another, so a format gets
// at most one position name.
const TPositionName POSITION_NAMES[] = {
    {0x0002, "POSITION "},    {0x0004, "POSITION_RHW "}, {0x0006, "POSITION_B1 "}, {0x0008, "POSITION_B2 "},
    {0x000A, "POSITION_B3 "}, {0x000C, "POSITION_B4 "},  {0x000E, "POSITION_B5 "}, {0x4002, "POSITION_W "},
};

// Texture-coordinate size bits 0 to 3 and the float counts they stand for.
const char* const TEXCOORD_SIZES[4] = {"(2) ", "(3) ", "(4) ", "(1) "};
}

CObjectInfoPanel::CObjectInfoPanel()
{
    m_Font.Load(FONT_FILE);
    m_Text.SetFont(&m_Font);
}

// Called from the CObjectInformation constructor, before any derived part exists, so the pointer
// may only be stored here.
void CObjectInfoPanel::AddObject(CObjectInformation* pInfo)
{
    m_Objects.push_back(pInfo);
}

// Also called from the CObjectInformation destructor, when derived parts are already gone, so
// nothing here may rely on them.
void CObjectInfoPanel::RemoveObject(CObjectInformation* pInfo)
{
    // The selection is a plain pointer: it must not outlive its object.
    if (pInfo && pInfo == m_pSelected)
    {
        m_pSelected->ClearDebugFlags(SELECTION_DEBUG_BITS);
        m_pSelected = nullptr;
        m_nSelectedIndex = -1;
    }
    const auto it = std::find(m_Objects.begin(), m_Objects.end(), pInfo);
    if (it == m_Objects.end())
        return;
    // With index 5 selected, removing entry 2 moves that object to 4, and the index follows.
    const int removed = static_cast<int>(it - m_Objects.begin());
    m_Objects.erase(it);
    // The selected index names a list entry; entries behind the removed one move up.
    if (m_nSelectedIndex > removed)
        --m_nSelectedIndex;
}

// Null is ignored, so this call can replace a camera but not remove it.
void CObjectInfoPanel::SetCamera(IShaderCamera* pCamera)
{
    if (pCamera)
        m_pCamera = pCamera;
}

// Null clears the selection. The old flags go before the new ones are set, so selecting the same
// object again leaves it marked. The pick index is not touched.
void CObjectInfoPanel::Select(CObjectInformation* pObject)
{
    if (m_pSelected)
        m_pSelected->ClearDebugFlags(SELECTION_DEBUG_BITS);
    m_pSelected = pObject;
    if (m_pSelected)
        m_pSelected->SetDebugFlags(SELECTION_DEBUG_BITS);
}

void CObjectInfoPanel::OnMouseEvent(int kind, int x, int y)
{
    if (kind == MOUSE_PICK)
        Pick(x, y);
    else if (kind == MOUSE_TOGGLE_VISIBILITY && m_pSelected)
        m_pSelected->SetVisible(!m_pSelected->IsVisible(), true);
}

void CObjectInfoPanel::Pick(int x, int y)
{
    // A pick at another point starts again from the nearest hit.
    if (x != m_nLastPickX || y != m_nLastPickY)
        m_nSelectedIndex = -1;

    // (distance, list index), nearest first; equal distances keep the order of the list.
    std::vector<std::pair<float, int>> hits;
    for (size_t i = 0; i < m_Objects.size(); ++i)
    {
        CObjectInformation* pObject = m_Objects[i];
        if (!pObject->m_bPickable)
            continue;
        float distance = 0;
        if (pObject->HitTest(static_cast<unsigned>(x), static_cast<unsigned>(y), &distance) && distance > 0)
            hits.emplace_back(distance, static_cast<int>(i));
    }
    if (hits.empty())
        return;
    std::stable_sort(hits.begin(), hits.end(),
                     [](const std::pair<float, int>& a, const std::pair<float, int>& b) { return a.first < b.first; });

    // Repeated picks at one point walk from near to far and round again.
    size_t chosen = 0;
    // With hits on entries 4, 7 and 2 from near to far and index 7 picked last, i is 1 and entry 2
    // is chosen; after that, (2 + 1) % 3 leads back to entry 4. Without a match the nearest hit
    // stays chosen.
    for (size_t i = 0; i < hits.size(); ++i)
        if (hits[i].second == m_nSelectedIndex)
        {
            chosen = (i + 1) % hits.size();
            break;
        }
    m_nSelectedIndex = hits[chosen].second;
    CObjectInformation* pObject = m_Objects[static_cast<size_t>(m_nSelectedIndex)];

    // Picking the selected object again, as happens when it is the sole hit, deselects it.
    if (pObject == m_pSelected)
    {
        m_pSelected->ClearDebugFlags(SELECTION_DEBUG_BITS);
        m_pSelected = nullptr;
        return;
    }
    if (m_pSelected)
        m_pSelected->ClearDebugFlags(SELECTION_DEBUG_BITS);
    // An object that is not geometry leaves nothing selected, but its index is already stored, so
    // the next pick at this point goes on to the hit behind it.
    m_pSelected = pObject->IsGeometryObject() ? pObject : nullptr;
    if (m_pSelected)
        m_pSelected->SetDebugFlags(SELECTION_DEBUG_BITS);
    m_nLastPickX = x;
    m_nLastPickY = y;
}

void CObjectInfoPanel::PrintSelection()
{
    if (!m_pSelected)
        return;
    m_Text.Clear();
    const std::string name = m_pSelected->GetName();
    if (!m_pSelected->IsGeometryObject())
        return;
    CDebugInfo& debug = CDebugInfo::Instance();
    debug.AddConsoleLine("Object: %s", name.c_str());
    const D3DXVECTOR3 position = *m_pSelected->GetPosition();
    debug.AddConsoleLine("Position: %f, %f, %f", position.x, position.y, position.z);
    debug.AddConsoleLine("Animation time: %f", m_pSelected->GetAnimationTime());
    if (m_pCamera)
    {
        const D3DXVECTOR3 offset = m_pCamera->GetEyePosition() - position;
        debug.AddConsoleLine("Distance from camera: %f", D3DXVec3Length(&offset));
    }
    if (const std::string* pParent = m_pSelected->GetParentObjectName())
        debug.AddConsoleLine("Parent: %s", pParent->c_str());
    debug.AddConsoleLine("Visible: %s", m_pSelected->IsVisible() ? "true" : "false");
    for (unsigned i = 0; i < m_pSelected->GetMeshCount(); ++i)
        DescribeMesh(i, m_pSelected->GetMeshDescription(i));
}

// The text is collected in one string and sent out in pieces; the bracket opened in the first
// piece is closed in the last. Finished text is passed through "%s" because names and metadata may
// contain percent signs.
void CObjectInfoPanel::DescribeMesh(unsigned number, const CObjectInformation::MeshDescription& mesh)
{
    CDebugInfo& debug = CDebugInfo::Instance();
    char text[256];
    std::snprintf(text, sizeof(text), "Mesh %u: [faces: %u   vertices: %u", number, mesh.nFaces, mesh.nVertices);
    std::string line = text;
    Material* pMaterial = mesh.pMaterial;
    if (pMaterial)
    {
        line += "   material: " + pMaterial->GetName() + "   maps: ";
        for (int id = 0; id < MaterialEffect::MAP_COUNT; ++id)
            if (pMaterial->IsMapPresent(id))
                line += MAP_LETTERS[id];
        debug.AddConsoleLine("%s", line.c_str());
        line = "   effect: " + pMaterial->GetEffect().GetName();
    }
    debug.AddConsoleLine("%s", line.c_str());
    const bool tangents = pMaterial && pMaterial->NeedsTangentStream();
    debug.AddConsoleLine("%s", ("   format: " + DescribeVertexFormat(mesh.dwFVF, tangents, mesh.bSkinned) + "\n").c_str());
    if (pMaterial)
    {
        const D3DMATERIAL9& colours = pMaterial->GetD3DMaterial();
        debug.AddConsoleLine("   material props: (D %s, A %s, S %s)", FormatColour(colours.Ambient).c_str(),
                             FormatColour(colours.Diffuse).c_str(), FormatColour(colours.Specular).c_str());
        line = pMaterial->GetMetadata().is_null() ? std::string() : "   metadata: " + pMaterial->GetMetadata().dump();
    }
    line += "]";
    debug.AddConsoleLine("%s", line.c_str());
}

// Example: 0x112 masked with 0x400E gives 0x0002, bit 0x10 is set, and bits 8 to 11 hold 1 set
// whose size bits are 0, so the text is "S: POSITION NORMAL TEXCOORD0(2) ".
std::string CObjectInfoPanel::DescribeVertexFormat(DWORD fvf, bool tangentStream, bool skinned)
{
    std::string text = "S: ";
    for (const TPositionName& position : POSITION_NAMES)
        if ((fvf & 0x400E) == position.dwCode)
            text += position.text;
    if (fvf & 0x10)
        text += "NORMAL ";
    if (fvf & 0x40)
        text += "COLOR0 ";
    if (fvf & 0x80)
        text += "COLOR1 ";
    const int sets = static_cast<int>((fvf >> 8) & 0xF);
    for (int i = 0; i < sets; ++i)
    {
        // Only eight sets have size bits; the count field reaches 15.
        const DWORD size = i < 8 ? (fvf >> (16 + 2 * i)) & 3 : 0;
        text += "TEXCOORD" + std::to_string(i) + TEXCOORD_SIZES[size];
    }
    if (tangentStream)
        text += " S: TANGENT BINORMAL ";
    if (skinned)
        text += " S: TEXCOORD0(3) BLENDINDICES ";
    return text;
}

// The order is red, green, blue, alpha. Very large floats print dozens of digits each; snprintf
// then cuts the text at 127 characters.
std::string CObjectInfoPanel::FormatColour(const D3DCOLORVALUE& colour)
{
    char text[128];
    std::snprintf(text, sizeof(text), "%.2f %.2f %.2f %.2f", colour.r, colour.g, colour.b, colour.a);
    return text;
}

// Repeats the constructor's two steps in the same order: load first, then hand the font to the
// text.
void CObjectInfoPanel::ReloadFont()
{
    m_Font.Load(FONT_FILE);
    m_Text.SetFont(&m_Font);
}
