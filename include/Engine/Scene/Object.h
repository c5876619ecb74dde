// The node of the scene graph: a named transform with a parent and children, local and
// world matrices, a matrix-frame animation on its own clock with time callbacks, per-frame
// modifiers, an optional billboard turn toward the current camera, the static flag of the
// culling and free-form JSON metadata. Geometry objects, lights and cameras derive from it;
// the scene owns every object and walks the hierarchy from its root once a frame.
#pragma once

#include <Engine/Utils/LocalTimer.h>

#include <d3dx9math.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CLog;
class Camera;
class ObjectModifier;

namespace ScenePack
{
class ObjectProperties;
}

class Object
{
public:
    using Callback = std::function<void(void* pUser, Object* pObject, float position)>;

    // The matrix-animation player.
    class AnimationState
    {
    public:
        AnimationState();

        D3DXMATRIX m_BlendFrom;
        bool m_bRunning = false;
        // -1 plays for ever, otherwise the number of passes through the range.
        int32_t m_nLoops = 0;
        float m_fRangeLength = 0;
        float m_fRangeStart = 0;
        // At the end of the last pass the object rests at the range start instead of its end.
        bool m_bReturnToStart = false;
        float m_fLastClockTime = 0;
        CLocalTimer m_Clock;
        bool m_bStartWithParent = true;
        bool m_bBlending = false;
        float m_fBlendTime = 0;
    };

    // A callable fired when the animation passes a time (seconds on its own time line).
    class TimeCallback
    {
    public:
        float m_fTime = 0;
        Callback m_Callback;
        void* m_pUser = nullptr;
    };

    // Matrices are read and written with 16-byte vector loads.
    static void* operator new(size_t size);
    static void operator delete(void* pMemory);

    explicit Object(const std::string& name = std::string());
    // A clone: every field of the source under a new name, without children or modifiers,
    // linked as the last child of the source's parent; it shares the source's matrix track.
    Object(const Object& source, const std::string& name);
    // A pack object: name, parent name, animation range, the matrix frames resampled onto
    // a tick grid, metadata.
    explicit Object(const ScenePack::ObjectProperties& properties);
    Object& operator=(const Object& other) = default;

    // Slot order of the virtual operations is part of the object's contract.
    virtual int GetType() const { return 3; }
    virtual bool IsGeometry() const { return false; }
    virtual bool IsTransparent() const { return false; }
    virtual void ReservedHookA(int) {}
    virtual void ReservedHookB(int) {}
    virtual void ReservedHookC(int) {}
    virtual void Update(const D3DXMATRIX* pParentWorld);
    virtual void UpdateMeshAnimation() {}
    virtual ~Object();
    virtual bool IsVisible() const { return true; }
    virtual const D3DXVECTOR3* GetPosition();
    virtual const D3DXVECTOR3* GetLocalPosition();
    virtual void ClearStatic();
    virtual bool SetShowDebugInfo(bool show);
    virtual bool GetShowDebugInfo() const { return m_bShowDebugInfo; }

    // Hierarchy. A link that would make the object its own ancestor is refused (logged).
    void Link(Object* pChild);
    void Unlink(Object* pChild);
    void UpdateHierarchy();
    Object* GetParent() const { return m_pParent; }
    void SetParent(Object* pParent) { m_pParent = pParent; }
    const std::string& GetParentName() const { return m_ParentName; }
    void SetParentName(const std::string& name) { m_ParentName = name; }
    const std::vector<Object*>& GetChildren() const { return m_Children; }
    bool HasChildren() const { return m_bHasChildren; }
    void SetHasChildren(bool hasChildren) { m_bHasChildren = hasChildren; }
    void ForEachDescendant(const std::function<void(Object*)>& function);
    void PrintHierarchy(const std::string& prefix);

    const std::string& GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    void SetStatic(bool isStatic) { m_bStatic = isStatic; }
    bool IsStatic() const { return m_bStatic; }

    // Billboards: the scene sets the flags of "bb_" (axial) and "bb2_" (facing) objects.
    void SetBillboard(bool billboard) { m_bBillboard = billboard; }
    bool IsBillboard() const { return m_bBillboard; }
    void ClearAxial() { m_bAxial = false; }
    bool IsAxial() const { return m_bAxial; }
    bool IsViewUp() const { return m_bViewUp; }
    static void SetCurrentCamera(Camera* pCamera);
    static Camera* GetCurrentBillboardCamera();

    // Matrices.
    const D3DXMATRIX& GetLocalMatrix() const { return m_LocalMatrix; }
    const D3DXMATRIX& GetWorldMatrix() const { return m_WorldMatrix; }
    D3DXMATRIX& GetWorldMatrixRef() { return m_WorldMatrix; }
    void SetLocalPosition(float x, float y, float z);
    void SetLocalMatrix(const D3DXMATRIX& matrix);
    void SetWorldMatrix(const D3DXMATRIX& matrix);
    float GetDistanceToPoint(float x, float y, float z);
    float GetLocalDistanceToPoint(float x, float y, float z);

    // Modifiers, applied in order by the hierarchy walk; the queued ones join after the next walk.
    void AddModifier(ObjectModifier* pModifier) { m_Modifiers.push_back(pModifier); }
    void QueueModifier(ObjectModifier* pModifier) { m_PendingModifiers.push_back(pModifier); }
    void RemoveModifier(ObjectModifier* pModifier);
    size_t GetModifierCount() const { return m_Modifiers.size(); }
    // The index-th modifier (0 = first) of that name, or null.
    ObjectModifier* FindModifier(const std::string& name, int index);

    // Matrix animation. Times of ranges and starts are milliseconds, speeds clock speeds.
    void StartMatrixAnimation(unsigned fromMs, unsigned toMs, float startMs, float speed, int loops, bool recursive,
                              bool returnToStart);
    void StartBlendedMatrixAnimation(float startMs, unsigned fromMs, unsigned toMs, float speed, float blendSeconds,
                                     int loops, bool recursive, bool returnToStart);
    void StopMatrixAnimation(bool recursive, bool resetToFirstFrame);
    void SetAnimationSpeed(float speed);
    float GetAnimationSpeed();
    bool IsAnimationStarted(bool recursive) const;
    void SetStartAnimationFromParent(bool flag, bool recursive);
    float GetAnimationTime();
    float GetAnimationProgress();
    // An empty callable is refused (logged): it would never be callable when due.
    void AddTimeCallback(float seconds, const Callback& callback, void* pUser);
    void ClearTimeCallbacks() { m_TimeCallbacks.clear(); }
    float GetFrameStep() const { return m_fFrameStep; }
    void AddMatrixFrame(unsigned ms, const D3DXMATRIX& matrix);
    void ClearMatrixFrames();
    size_t GetMatrixFrameCount() const { return m_pFrameMatrices->size(); }
    bool HasMatrixAnimation() const { return m_pFrameMatrices->size() >= 2; }
    void GetFirstMatrixFrame(float& seconds, D3DXMATRIX& matrix) const;
    void SetReversed(bool reversed);
    bool IsReversed() const { return m_bReversed; }
    void DetachAnimationTrack();
    uint32_t GetAnimationStart() const { return m_nAnimationStart; }
    uint32_t GetAnimationEnd() const { return m_nAnimationEnd; }

    // The track and the player, for the animation controller, the debug drawing and tests.
    const std::vector<D3DXMATRIX>& GetFrameMatrices() const { return *m_pFrameMatrices; }
    const std::vector<float>& GetFrameTimes() const { return *m_pFrameTimes; }
    const std::vector<int32_t>& GetTickTable() const { return m_TickTable; }
    float GetTickLength() const { return m_fTickLength; }
    AnimationState& GetAnimationState() { return m_Animation; }

    const nlohmann::json& GetMetadata() const { return m_Metadata; }

    // Axes, name and animation path through the debug overlay.
    void DrawDebugInfo();

protected:
    void UpdateMatrixAnimation();
    // The rule of the time callbacks: a callback of the range fires when the position passes
    // its time going forward, when the animation wraps past it, or when it lands on it.
    static void FireCallbacks(const std::vector<TimeCallback>& callbacks, float rangeStart, float rangeEnd,
                              float previous, float position, Object* pObject);

    D3DXMATRIX m_LocalMatrix;
    D3DXMATRIX m_WorldMatrix;
    AnimationState m_Animation;
    std::vector<Object*> m_Children;
    bool m_bStatic = false;
    std::string m_Name;
    std::vector<ObjectModifier*> m_Modifiers;
    std::vector<ObjectModifier*> m_PendingModifiers;
    Object* m_pParent = nullptr;
    std::string m_ParentName;
    uint32_t m_nAnimationStart = 0;
    uint32_t m_nAnimationEnd = 0;
    // Shared by an object and its clones.
    std::shared_ptr<std::vector<D3DXMATRIX>> m_pFrameMatrices;
    std::shared_ptr<std::vector<float>> m_pFrameTimes;
    float m_fTickLength = 0;
    // Entry k: the index of the last frame at or before tick k.
    std::vector<int32_t> m_TickTable;
    bool m_bHasChildren = false;
    bool m_bBillboard = false;
    bool m_bAxial = false;
    bool m_bViewUp = false;
    float m_fFrameStep = 0;
    float m_fPreviousPosition = 0;
    std::vector<TimeCallback> m_TimeCallbacks;
    bool m_bReversed = false;
    bool m_bShowDebugInfo = false;
    nlohmann::json m_Metadata;

private:
    void ReadMatrixFrames(const ScenePack::ObjectProperties& properties);
    void ApplyBillboard();
    void FireTimeCallbacks(float position);
    // The frame at or before a position (seconds); the track must not be empty.
    size_t FindFrame(float position) const;
    void StartRange(unsigned fromMs, unsigned toMs, float startMs, float speed, int loops, bool returnToStart,
                    const D3DXMATRIX* pBlendFrom, float blendSeconds);
};

// Appends the object, then the children of every entry from it on: the object and all its
// descendants breadth first. Returns the size of the list.
size_t FlattenHierarchy(Object* pObject, std::vector<Object*>& list);

// Translation (fourth row), scale (column lengths) and rotation (columns normalised) of m.
void DecomposeMatrix(const D3DXMATRIX& m, D3DXMATRIX& translation, D3DXMATRIX& scale, D3DXMATRIX& rotation);
// Element-wise a x (1 - t) + b x t.
D3DXMATRIX LerpMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b, float t);
// The four rows as "%f %f %f %f\n".
void PrintMatrix(CLog& log, const D3DXMATRIX& m);
// The square root of a non-negative float by exponent halving and a 65536-entry mantissa table.
float TableSquareRoot(float value);
