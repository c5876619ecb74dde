// The process-wide list of inspectable scene objects (every CObjectInformation registers here
// for its life) and the panel over it: picking the objects under a screen point from near to
// far, marking the picked one for the scene's debug drawing, toggling its visibility and
// describing it mesh by mesh on the debug overlay's console.
#pragma once

#include <Engine/Graphics/CachedText.h>
#include <Engine/Graphics/EngineVariableSources.h>
#include <Engine/Graphics/Font.h>
#include <Engine/Graphics/ObjectInformation.h>
#include <Engine/Utils/Singleton.h>

#include <d3d9.h>

#include <string>
#include <vector>

class CObjectInfoPanel : public singleton<CObjectInfoPanel>
{
public:
    // The debug-drawing bits that selection sets on the selected object.
    static const int SELECTION_DEBUG_BITS = 0x3F;
    static const char* const FONT_FILE;

    enum MouseEvent
    {
        MOUSE_PICK = 0,
        MOUSE_TOGGLE_VISIBILITY = 1,
    };

    // Loads the font file of the current folder; a missing one leaves the font empty.
    CObjectInfoPanel();
    CObjectInfoPanel(const CObjectInfoPanel&) = delete;
    CObjectInfoPanel& operator=(const CObjectInfoPanel&) = delete;

    void AddObject(CObjectInformation* pInfo);
    // Removes the first entry of the object; a selected object is deselected first.
    void RemoveObject(CObjectInformation* pInfo);
    const std::vector<CObjectInformation*>& GetObjects() const { return m_Objects; }

    // The camera whose position gives the distance in the description; null is ignored.
    void SetCamera(IShaderCamera* pCamera);
    void Select(CObjectInformation* pObject);
    CObjectInformation* GetSelected() const { return m_pSelected; }
    int GetSelectedIndex() const { return m_nSelectedIndex; }

    void OnMouseEvent(int kind, int x, int y);
    void PrintSelection();
    void ReloadFont();

    // "S: POSITION NORMAL TEXCOORD0(2) " and the further streams of the mesh.
    static std::string DescribeVertexFormat(DWORD fvf, bool tangentStream, bool skinned);
    // "%.2f %.2f %.2f %.2f" of red, green, blue and alpha.
    static std::string FormatColour(const D3DCOLORVALUE& colour);

    Font& GetFont() { return m_Font; }
    CachedText& GetText() { return m_Text; }

private:
    void Pick(int x, int y);
    void DescribeMesh(unsigned number, const CObjectInformation::MeshDescription& mesh);

    Font m_Font;
    CachedText m_Text;
    IShaderCamera* m_pCamera = nullptr;
    std::vector<CObjectInformation*> m_Objects;
    int m_nSelectedIndex = -1;
    int m_nLastPickX = 0;
    int m_nLastPickY = 0;
    CObjectInformation* m_pSelected = nullptr;
};

// The registry under the name the scene's code knows it by.
inline CObjectInfoPanel& GetObjectInfoFont() { return CObjectInfoPanel::Instance(); }
