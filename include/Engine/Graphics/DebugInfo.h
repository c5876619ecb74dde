// The process-wide debug overlay: world lines, triangles and wire shapes, screen lines, texts,
// labels, console texts and bar graphs queued for the frame and drawn by Render in one pass;
// ClearFrame empties the queues at every frame start. Immediate texts are drawn at once.
#pragma once

#include <Engine/Graphics/CachedText.h>
#include <Engine/Graphics/Font.h>
#include <Engine/Utils/DebugLineSink.h>

#include <d3dx9math.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Forward declarations are enough here because these types appear only as pointers and references.
// The std::unique_ptr members need SimpleMesh and CLocalTimer complete wherever the constructor
// and destructor are defined.
class CDeviceStateManager;
class CLocalTimer;
class SimpleMesh;

class CDebugInfo : public IDebugLineSink
{
public:
    class Label
    {
    public:
        D3DXVECTOR3 m_Position;
        std::string m_Text;
        float m_Colour[4];
        float m_fScale;
    };

    class TimedText
    {
    public:
        float m_fSecondsLeft;
        std::string m_Text;
    };

    static const unsigned FORMAT_BUFFER_BYTES = 2048;
    // At most 2046 characters plus the terminating zero take 2047 bytes, which fits the 2048 of
    // FORMAT_BUFFER_BYTES with one to spare.
    static const unsigned FORMAT_MAX_CHARACTERS = 2046;

    // The overlay, made on first use and destroyed at process exit.
    static CDebugInfo& Instance();

    CDebugInfo();
    ~CDebugInfo();
    // Copying would leave a copied CachedText pointing at the font of the object it came from,
    // since a text keeps a plain Font pointer.
    CDebugInfo(const CDebugInfo&) = delete;
    CDebugInfo& operator=(const CDebugInfo&) = delete;

    // Colours are four floats 0 to 1, world positions three floats.
    void AddLine(const float* pFrom, const float* pTo, const float* pColour);
    void AddScreenLine(const float* pFrom, const float* pTo, const float* pColour);
    // With DEBUG_SHAPE_STATES the corner order does not matter, as culling is off, and the alpha
    // shows; DEBUG_LINE_STATES switches blending off, so alpha has no effect there.
    void AddTriangle(const float* pA, const float* pB, const float* pC, const float* pColour);
    // The same for the foundation's debug drawing (splines and paths).
    void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) override;
    // Pass both arguments as D3DX types or both as float pointers. D3DX converts either way, so a
    // D3DXVECTOR3 centre with a float pointer colour matches both AddCube overloads equally well
    // and does not compile.
    void AddCube(float edge, const D3DXVECTOR3& centre, const D3DXCOLOR& colour) override;

    void AddCircle(float radius, const float* pCentre, const float* pNormal, const float* pColour);
    void AddSphere(float radius, const float* pCentre, const float* pColour);
    void AddOctahedron(float size, const float* pCentre, const float* pColour);
    // The twelve edges of the axis-aligned cube of that edge length.
    void AddCube(float edge, const float* pCentre, const float* pColour);
    void AddAlignedBox(const float* pCentre, float sizeX, float sizeY, float sizeZ, const float* pColour);
    void AddBox(const float* pCentre, const float* pSizes, const D3DXMATRIX& rotation, const float* pColour);
    // The pointer carries no count, so the caller must supply all eight corners of the box.
    void AddBoxCorners(const D3DXVECTOR3* pCorners, const float* pColour);
    void AddGrid(const float* pCentre, int cellsX, int cellsY, float width, float height, const float* pColour);
    void AddDirectionMarker(const float* pPosition, const float* pColour);
    void AddCylinder(const float* pBase, const float* pAxis, float length, bool topCone, bool baseSpokes,
                     const float* pColour, float radius, float startAngle);
    void AddArrow(const float* pFrom, const float* pTo, const float* pColour);

    // The coordinates are unsigned: an x of -1 arrives as 4294967295 rather than as a place just
    // left of the screen.
    void AddText(unsigned x, unsigned y, const char* text, const float* pColour, bool immediate);
    void AddTextAt(unsigned x, unsigned y, float alignmentX, float alignmentY, const char* text,
                   const float* pColour, bool immediate);
    int GetTextWidth(const char* text) const;
    void AddLabel(const float* pPosition, const char* text, const float* pColour, float scale);
    void AddConsoleText(const char* text);
    // Variable arguments are not type-checked against the format, so a std::string must be passed
    // through c_str(). Finished text that may contain a percent sign belongs in AddConsoleText.
    void AddConsoleLine(const char* format, ...);
    void AddTimedText(float seconds, const char* format, ...);
    void AddGraphValue(const std::string& name, float value);
    void AddGraph(int x, int y, int width, int height, const std::string& name, float scale, const float* pColour,
                  const float* pFrameColour);
    void SetConsoleLayout(int x, int y, int lineHeight);

    // Queue between ClearFrame and Render: what is queued after Render is emptied by the next
    // ClearFrame before it can be drawn.
    void ClearFrame();
    void Render();

    // State for the owners and tests.
    const SimpleMesh& GetWorldLines() const { return *m_pWorldLines; }
    // The mesh getters dereference their pointers unchecked, so the meshes must exist before a
    // call.
    const SimpleMesh& GetScreenLines() const { return *m_pScreenLines; }
    const SimpleMesh& GetTriangles() const { return *m_pTriangles; }
    const CachedText& GetQueuedText() const { return m_QueuedText; }
    const CachedText& GetImmediateText() const { return m_ImmediateText; }
    const CachedText& GetLabelText() const { return m_LabelText; }
    const Font& GetFont() const { return m_Font; }
    const std::vector<Label>& GetLabels() const { return m_Labels; }
    const std::vector<TimedText>& GetTimedTexts() const { return m_TimedTexts; }
    const std::list<std::string>& GetConsoleLines() const { return m_ConsoleLines; }
    const std::map<std::string, std::vector<float>>& GetGraphs() const { return m_Graphs; }
    int GetConsoleY() const { return m_nConsoleY; }
    int GetCurrentConsoleY() const { return m_nCurrentConsoleY; }
    int GetWidestConsoleText() const { return m_nWidestConsoleText; }

private:
    // Takes the colour already packed to eight bits a channel, unlike the public calls: opaque
    // red, (1, 0, 0, 1) as floats, is 0xFFFF0000.
    void Line(const D3DXVECTOR3& from, const D3DXVECTOR3& to, D3DCOLOR colour);
    void Triangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, D3DCOLOR colour);
    // Corners are joined by their index, so a changed corner order draws diagonals in place of
    // edges.
    void BoxLines(const D3DXVECTOR3* pCorners, D3DCOLOR colour);
    void UpdateTimedTexts();
    void DrawLabels();

    CDeviceStateManager* m_pCache = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    std::unique_ptr<SimpleMesh> m_pWorldLines;
    std::unique_ptr<SimpleMesh> m_pScreenLines;
    std::unique_ptr<SimpleMesh> m_pTriangles;
    // Declared before the texts because members are destroyed in reverse order: the font then
    // outlives each CachedText that points at it.
    Font m_Font;
    CachedText m_QueuedText;
    // Kept apart from the queued text because a CachedText is laid out once and then needs Clear
    // to take new lines; clearing a shared one would drop the queued lines too.
    CachedText m_ImmediateText;
    CachedText m_LabelText;
    std::vector<Label> m_Labels;
    std::map<std::string, std::vector<float>> m_Graphs;
    int m_nConsoleX = 0;
    int m_nConsoleY = 0;
    int m_nConsoleLineHeight = 0;
    int m_nWidestConsoleText = 0;
    int m_nCurrentConsoleY = 0;
    std::list<std::string> m_ConsoleLines;
    std::vector<TimedText> m_TimedTexts;
    std::unique_ptr<CLocalTimer> m_pClock;
};
