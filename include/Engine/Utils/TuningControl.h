// The tree of named tuning variables ("Water.Refraction.Intensity"): loaded from the CONTROLFILE
// text, read by components through value pointers and change handlers, saved as "values.txt" with
// numbered backups, and walked by the on-screen tuning editor.
#pragma once

#include <Engine/Utils/RegexMatch.h>

#include <boost/function.hpp>

#include <array>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TuningControl
{
public:
    enum EKind
    {
        KIND_FLOAT = 0,
        KIND_INT = 1,
        KIND_BOOL = 2,
    };

    class CEnumLabel
    {
    public:
        std::string m_Label;
        float m_Value = 0.0f;
    };

    class CLeafDescription
    {
    public:
        void Reset();
        void NormaliseForKind();

        int m_StepExponent = 0;         // the editor's step is 10^m_StepExponent
        int m_PrecisionExponent = -5;   // "equal" means closer than 0.5 * 10^m_PrecisionExponent
        float m_Max = 0.0f;
        bool m_HasMax = false;
        float m_Min = 0.0f;
        bool m_HasMin = false;
        std::vector<CEnumLabel> m_EnumLabels;
        int m_Kind = KIND_FLOAT;
        bool m_IsVector = false;
        bool m_Disabled = false;
    };

    // One number of a leaf. Code keeps pointers to these records (and to m_Value) for the whole
    // run, so a record never moves and is never freed while its leaf exists.
    class CValue
    {
    public:
        CValue(float number, CLeafDescription* pDescription, bool labelAllowed);
        CValue(const CValue&) = delete;
        CValue& operator=(const CValue&) = delete;

        void Set(float x);
        void Clamp();
        std::string GetText() const;
        int FindLabelIndex() const;
        bool IsEqual(float x) const;
        bool IsModified() const;
        bool GetBool() const;
        int GetInt() const;
        float GetFloat() const { return m_Value; }
        float GetDefault() const { return m_Default; }
        bool IsUsed() const { return m_Used; }
        float* GetValueAddress();
        std::string GetNumberText() const;
        bool SetShowLabel(bool on);
        bool IsShowLabel() const { return m_ShowLabel; }
        void AppendChar(char c);
        bool CommitText();
        // Gives a kept record a new loaded number, as a freshly made value would have it;
        // m_Used stays, because whoever holds the record's address still reads it.
        void Reload(float number);

        float m_Default;
        float m_Value;
        bool m_Used = false;
        CLeafDescription* m_pDescription;
        bool m_ShowLabel = false;
        bool m_LabelAllowed;
        std::string m_EditText;
    };

    class CNode;

    typedef std::array<float, 4> Colour;   // r, g, b, a from 0 to 1

    // Where the on-screen editor puts its text: the graphics subsystem hands in a cached text of
    // the interface font (the tree cannot know the font classes, which live above it).
    class IEditorText
    {
    public:
        // Queues a piece of text; returns its width in whole pixels.
        virtual int AddText(const std::string& text, float x, float y, const Colour& colour, float scale) = 0;
        // The font's line height in pixels at scale 1.
        virtual unsigned GetLineHeight() const = 0;
        // Fills a rectangle at once; text queued before or after lies on top of it.
        virtual void DrawRect(int left, int top, int right, int bottom, const Colour& colour) = 0;

    protected:
        ~IEditorText() = default;
    };

    // Positions and colours of the editor, filled by the caller before each draw. The defaults
    // are the values of the CONTROLFILE text.
    class CDrawSettings
    {
    public:
        Colour m_ActiveAddColour = {0.79f, 0.65f, 0.65f, 1.0f};
        Colour m_BranchesColour = {0.64f, 0.40f, 0.0f, 1.0f};
        Colour m_LeavesColour = {0.16f, 0.60f, 0.05f, 1.0f};
        Colour m_ValuesColour = {0.40f, 0.22f, 0.50f, 1.0f};
        Colour m_DetailsColour = {0.18f, 0.22f, 0.51f, 1.0f};
        Colour m_BackgroundColour = {0.0f, 0.0f, 0.0f, 1.0f};
        Colour m_FilterColour = {0.8f, 0.7f, 0.5f, 1.0f};
        Colour m_PathColour = {0.7f, 0.2f, 0.0f, 1.0f};
        bool m_bBackgroundEnabled = true;
        float m_BackgroundDisplacement[2] = {3.0f, 5.0f};
        int m_nTabShift = 15;          // pixels per depth level
        float m_fFontScale = 1.0f;
        float m_Position[2] = {10.0f, 240.0f};
        int m_nVisibleLineSpan = 7;    // lines drawn above and below the cursor
    };

    // One line of the editor's line model.
    class CEditorLine
    {
    public:
        CNode* m_pNode = nullptr;
        int m_ValueIndex = 0;   // -1: a branch's line or a vector leaf's header line
        std::string m_Path;
    };

    class CNode
    {
    public:
        CNode() = default;
        CNode(const CNode&) = delete;
        CNode& operator=(const CNode&) = delete;
        virtual ~CNode() = default;

        virtual bool IsLeaf() const = 0;
        virtual void SetOpened(bool opened);
        virtual bool IsOpened() const;
        virtual int GetLineCount() const = 0;
        virtual CEditorLine GetLine(int line, const std::string& path) = 0;
        // Draws the node's block of lines, its first at the given line of the line model.
        virtual void Draw(IEditorText& text, const CDrawSettings& settings, int line, int depth,
                          const std::string& name, int cursorLine, bool details) const = 0;
        virtual void WriteValues(FILE* pFile, const std::string& path) const = 0;
        virtual void WriteOpened(FILE* pFile, const std::string& path) const = 0;
        virtual bool IsDisabled() const = 0;
        virtual bool IsActive() const = 0;
        virtual void Disable() = 0;
        virtual void SetVisible(bool visible) = 0;

        bool m_Opened = false;
        bool m_AtCursor = false;
    };

    class CLeaf : public CNode
    {
    public:
        CLeaf() = default;

        bool IsLeaf() const override { return true; }
        int GetLineCount() const override;
        CEditorLine GetLine(int line, const std::string& path) override;
        void Draw(IEditorText& text, const CDrawSettings& settings, int line, int depth, const std::string& name,
                  int cursorLine, bool details) const override;
        void WriteValues(FILE* pFile, const std::string& path) const override;
        void WriteOpened(FILE* pFile, const std::string& path) const override;
        bool IsDisabled() const override { return m_Description.m_Disabled; }
        bool IsActive() const override { return !m_Description.m_Disabled && m_Visible; }
        void Disable() override { m_Description.m_Disabled = true; }
        void SetVisible(bool visible) override { m_Visible = visible; }

        void Set(const CLeafDescription& description, const std::vector<float>& numbers);
        void SetDescription(const CLeafDescription& description);
        void AdjustStepExponent(int delta);
        // One editor step up (+1) or down (-1) of the value at the index, or to the next or
        // previous label while it shows labels; then bounded and, for bool, made 0 or 1.
        void ChangeValue(int index, int direction);
        // "(..)" or, expanded, the step and the bounds; nothing for a bool leaf. Returns the width.
        int DrawDetails(IEditorText& text, const CDrawSettings& settings, const float* pPosition,
                        const Colour& colour, bool expanded) const;
        void InsertValue(int index);
        void RemoveValue(int index);
        void SetShowLabel(int index, bool on);
        bool IsShowLabel(int index) const;
        bool IsModified() const;
        bool IsVector() const { return m_Description.m_IsVector; }
        void SetCursorValue(int index) { m_CursorValue = index; }
        int GetValueCount() const { return static_cast<int>(m_Values.size()); }
        // Null outside 0 .. count - 1; marks and enables nothing.
        CValue* GetValueAt(int index);
        const CValue* GetValueAt(int index) const;

        // Asking for a value enables the leaf.
        std::list<CValue>& GetValues();
        CValue& GetFirstValue();
        void GetAllValues(std::vector<float>& numbers);
        float* GetValueAddress();

        bool m_Visible = true;
        CLeafDescription m_Description;
        std::list<CValue> m_Values;   // in order; list nodes keep their address
        int m_CursorValue = 0;
        // Records taken out of m_Values by a removal or a shorter reload: kept alive, because
        // their addresses may have been handed out.
        std::list<CValue> m_RetiredValues;
    };

    class CBranch : public CNode
    {
    public:
        explicit CBranch(bool isRoot = false) : m_IsRoot(isRoot) {}

        bool IsLeaf() const override { return false; }
        void SetOpened(bool opened) override;
        bool IsOpened() const override;
        int GetLineCount() const override;
        CEditorLine GetLine(int line, const std::string& path) override;
        void Draw(IEditorText& text, const CDrawSettings& settings, int line, int depth, const std::string& name,
                  int cursorLine, bool details) const override;
        void WriteValues(FILE* pFile, const std::string& path) const override;
        void WriteOpened(FILE* pFile, const std::string& path) const override;
        bool IsDisabled() const override;
        bool IsActive() const override;
        void Disable() override;
        void SetVisible(bool visible) override;

        CBranch* FindBranch(const std::string& name);
        CLeaf* FindLeaf(const std::string& name);
        CBranch& AddBranch(const std::string& name);
        CLeaf& AddLeaf(const std::string& name);
        void SetOpenedAll(bool opened);
        void ClearOpenedByFilter();
        bool HasOpenedByFilter() const;
        void ApplyFilter(const std::vector<std::string>& words);
        void OpenPath(const std::vector<std::string>& path);
        int GetPathLine(const std::vector<std::string>& path, int valueIndex) const;
        void ClearCursor();

        // Children live inside the list elements, which never move: creation order, no sorting.
        std::list<std::pair<std::string, CBranch>> m_Branches;
        std::list<std::pair<std::string, CLeaf>> m_Leaves;
        bool m_IsRoot;
        bool m_OpenedByFilter = false;
    };

    // The parser state of one line of tuning text; the grammar calls the On... actions.
    class CStructLoader
    {
    public:
        explicit CStructLoader(CBranch* pRoot, int mode = 2) : m_pRoot(pRoot), m_Mode(mode) {}

        // Mode 0 drops "#" lines, 1 loads them enabled, 2 loads them disabled.
        bool ParseControlLine(const std::string& line, int mode);

        void OnDisabledMark();
        void OnNamePart(const std::string& text);
        void OnVectorMark();
        void OnValue(float x);
        void OnStep(float x);
        void OnMin(float x);
        void OnMax(float x);
        void OnKind(const std::string& word);
        void OnPrecision(int n);
        void OnLabel(const std::string& text);
        void OnLabelValue(float x);
        void OnLeafLine();
        void OnOpenMark();
        void OnOpenLine();
        void OnCursorLine();

        CBranch* m_pRoot;
        int m_Mode;
        CLeafDescription m_Description;
        std::vector<float> m_Values;
        std::vector<std::string> m_Names;
        std::string m_Label;
        std::vector<std::string> m_CursorPath;   // survives from line to line

    private:
        void ResetLine();
    };

    // Splits dotted names for the lookups; the part list is reused by every call.
    class CNameSplitter
    {
    public:
        explicit CNameSplitter(CBranch* pRoot) : m_pRoot(pRoot) {}
        const std::vector<std::string>& Split(const std::string& name);

        CBranch* m_pRoot;
        std::vector<std::string> m_Parts;
    };

    // The editor's filter: typed name fragments separated by dots.
    class CVisibleFilter
    {
    public:
        explicit CVisibleFilter(CBranch* pRoot) : m_pRoot(pRoot) {}

        void Apply();
        void Parse();
        void AddPart(const std::string& part);
        void RebuildText();
        void Clear();
        void AddChar(char c);
        void SetText(const std::string& text);
        void RemoveLastChar();

        CBranch* m_pRoot;
        std::vector<std::string> m_Parts;
        std::string m_Text;
    };

    class CChangeHandler
    {
    public:
        virtual ~CChangeHandler() = default;
        virtual void OnTuningChange(const std::string& name, const float& value) = 0;
    };

    typedef boost::function<void(float)> Handler1;
    typedef boost::function<void(float, float)> Handler2;
    typedef boost::function<void(float, float, float)> Handler3;
    typedef boost::function<void(float, float, float, float)> Handler4;
    typedef boost::function<void(float, float, float, float, float)> Handler5;

    // A handler over several variables, stored once under each of its names; the names give the
    // order of the values it receives.
    template <class HandlerT, int N>
    class CHandlerRecord
    {
    public:
        HandlerT m_Handler;
        std::string m_Names[N];
    };

    TuningControl();
    virtual ~TuningControl();
    TuningControl(const TuningControl&) = delete;
    TuningControl& operator=(const TuningControl&) = delete;

    // Loading. Each ends by opening the root and placing the editor cursor on the text's last
    // cursor line.
    bool LoadControlFileResource();
    bool LoadControlFileOrResource(const char* path, int resourceNumber, int mode);
    bool LoadControlFile(const char* path, int mode);
    // A text of the root storage, split at every line break; stops at the first rejected line.
    bool LoadControlLines(const char* storageFileName, int mode);

    // Variables. Every lookup but Exists creates a missing leaf with the value 0, enables the leaf
    // and marks its first value as used.
    CLeaf* FindOrCreateLeaf(const std::string& name, bool asVector = false);
    bool Exists(const std::string& name);
    float* GetValue(const std::string& name);
    float* GetVariable(const std::string& name, float defaultValue);
    CValue* GetValueRecord(const std::string& name, float defaultValue);
    std::vector<float> GetValues(const std::string& name);

    // Change handlers: each is called once when added, with the current values.
    void RegisterChangeHandler(const std::string& name, const Handler1& handler);
    void RegisterChangeHandler2(const std::string& name1, const std::string& name2, const Handler2& handler);
    void RegisterChangeHandler3(const std::string& name1, const std::string& name2, const std::string& name3,
                                const Handler3& handler);
    void RegisterChangeHandler4(const std::string& name1, const std::string& name2, const std::string& name3,
                                const std::string& name4, const Handler4& handler);
    void RegisterChangeHandler5(const std::string& name1, const std::string& name2, const std::string& name3,
                                const std::string& name4, const std::string& name5, const Handler5& handler);
    void NotifyAll();
    void NotifyValueChanged(float value, const std::string& name);
    void NotifyHandlersOf(const std::string& name);
    // Patterns are ECMAScript expressions over whole names (RegexMatch: a bad pattern is logged
    // and matches nothing, as does a name the match gives up on).
    void AddHandlerRenameRule(const std::string& pattern, const std::string& replacement);
    std::string ApplyHandlerRenameRules(const std::string& name) const;
    void RemoveHandlers(const std::string& pattern);
    void SetChangeHandler(CChangeHandler* pOwner) { m_pOwner = pOwner; }

    // Saving.
    bool SaveControlFile(const std::string& name);
    // Writes every variable line, the open lines and the cursor line; false when the stream
    // reported a write error.
    bool WriteControlText(FILE* pFile) const;
    bool IsModified() const;

    // Editor cursor.
    void MoveCursor(int delta);
    void SetCursorToPath(const std::vector<std::string>& parts, int valueIndex);
    void SetAllOpened(bool opened);

    // The on-screen editor: the header line with the cursor path and the filter, then the tree
    // around the cursor line.
    void Draw(IEditorText& text, const CDrawSettings& settings);
    void DrawHeader(IEditorText& text, const CDrawSettings& settings);
    // The settings from the variables under the prefix (normally "Tuning").
    static void ReadOverlaySettings(CDrawSettings& settings, TuningControl& tree, const std::string& prefix);
    // One key-down (virtual-key code), with the Control and Shift states read at this moment.
    void OnKey(unsigned key);
    // The same with the modifier states given.
    void OnKey(unsigned key, bool controlDown, bool shiftDown);

    CBranch& GetRoot() { return m_Root; }
    CStructLoader& GetLoader() { return *m_pLoader; }
    CVisibleFilter& GetFilter() { return *m_pFilter; }
    CChangeHandler* GetChangeHandler() const { return m_pOwner; }
    CNode* GetCursorNode() const { return m_pCursorNode; }
    int GetCursorValueIndex() const { return m_CursorValueIndex; }
    const std::string& GetCursorPath() const { return m_CursorPath; }
    int GetCursorLine() const { return m_CursorLine; }
    bool IsShowingDetails() const { return m_ShowDetails; }

protected:
    // The editor's notification of a change of the cursor leaf: enable it, tell its first value.
    void NotifyCursorLeaf(CLeaf& leaf);
    void OnFilterKey(unsigned key);
    void RemoveAtCursor();
    // The unmodified keys by what they act on; the first two say whether the key was theirs.
    bool OnTreeKey(unsigned key);
    bool OnDisplayKey(unsigned key, float& enableDraw);
    void OnValueKey(unsigned key);

    class CRenameRule
    {
    public:
        RegexMatch::CPattern m_Expression;
        std::string m_Replacement;
    };

    // Looks a leaf up the way every handler and value lookup does: created when missing,
    // enabled, first value used.
    CValue& LookUpFirstValue(const std::string& name);
    bool ParseLines(const std::vector<std::string>& lines, int mode);
    void FinishLoading();

    std::unique_ptr<CStructLoader> m_pLoader;
    std::unique_ptr<CNameSplitter> m_pNameSplitter;
    std::unique_ptr<CVisibleFilter> m_pFilter;
    CBranch m_Root;
    CChangeHandler* m_pOwner = nullptr;
    CNode* m_pCursorNode = nullptr;
    int m_CursorValueIndex = -1;
    std::string m_CursorPath;
    int m_CursorLine = 0;
    bool m_ShowDetails = true;
    std::multimap<std::string, Handler1> m_Handlers1;
    std::multimap<std::string, CHandlerRecord<Handler2, 2>> m_Handlers2;
    std::multimap<std::string, CHandlerRecord<Handler3, 3>> m_Handlers3;
    std::multimap<std::string, CHandlerRecord<Handler4, 4>> m_Handlers4;
    std::multimap<std::string, CHandlerRecord<Handler5, 5>> m_Handlers5;
    std::vector<CRenameRule> m_RenameRules;
};

// Tree walks by path, shared by the loader, the lookups and the editor.
TuningControl::CLeaf* FindLeafByPath(TuningControl::CBranch& root, const std::vector<std::string>& path);
TuningControl::CBranch* FindBranchByPath(TuningControl::CBranch& root, const std::vector<std::string>& path);
TuningControl::CLeaf& CreateOrUpdateLeaf(TuningControl::CBranch& root, const std::vector<std::string>& path,
                                         const TuningControl::CLeafDescription& description,
                                         const std::vector<float>& numbers);

// The editor's line pieces, shared by the node classes.
// The base colour, or when highlighted base + active add colour limited to 1 with alpha 1.
TuningControl::Colour GetLineColour(const TuningControl::Colour& base, const TuningControl::CDrawSettings& settings,
                                    bool highlighted);
// Prefix and name at the line's place, with their background box; returns their width.
int DrawNodeLine(TuningControl::IEditorText& text, const TuningControl::CDrawSettings& settings, int line, int depth,
                 const std::string& name, const std::string& prefix, const TuningControl::Colour& colour,
                 int cursorLine);
