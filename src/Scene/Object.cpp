/*
 * Implements a scene tree node that turns a local matrix, optionally animated from a keyframe
 * track, into a world matrix. UpdateHierarchy drives a pass: it lets modifiers alter the finished
 * world matrix and then updates each child against it, so a root's own Update has to come first.
 * Update advances the animation, multiplies by the parent and turns billboards toward a camera
 * shared by all objects. Static objects skip that work, which is why starting an animation clears
 * the flag. Children, modifiers and the camera are plain pointers that are not deleted here.
 */
#include <Engine/Scene/Object.h>

#include <Engine/D3DApplication/DeviceStateManager.h>
#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Scene/Camera.h>
#include <Engine/Scene/ObjectModifier.h>
#include <Engine/Scene/PackConversion.h>
#include <Engine/Scene/Scene.pb.h>
#include <Engine/Scene/WorldToScreen.h>
#include <Engine/Utils/Geometry.h>
#include <Engine/Utils/JsonMetadata.h>
#include <Engine/Utils/LogFile.h>

#include <malloc.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
// Shared by all objects and not owned, so it must be replaced or set to null before that camera
// goes away. While it is null, billboards keep their unturned world matrix.
Camera* s_pBillboardCamera = nullptr;

// Pack objects are sampled on a frame grid: 1/30 s per frame.
const float PACK_FRAME_STEP = 1.0f / 30.0f;
// Packs written at 30 frames a second put their frames 33 ms apart; they keep the exact step.
const float THIRTY_FPS_STEP_MS = 33.333332f;
// A track whose grid would need more ticks than this (frames hours apart at a step of a few
// milliseconds) keeps its own frame times and is searched instead of looked up.
const int64_t MAX_TICKS = 1 << 20;

D3DXMATRIX IdentityMatrix()
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return identity;
}

// Views three neighbouring floats of a matrix row as a vector without copying, so the reference
// lives only as long as the matrix and follows its changes. Row 3 is the translation.
const D3DXVECTOR3& Row(const D3DXMATRIX& m, int row) { return *reinterpret_cast<const D3DXVECTOR3*>(&m.m[row][0]); }

// The turn about the object's own z axis that brings its +y axis onto the direction (dx, dy)
// of its frame; false (no turn) when the direction is degenerate.
bool ZTurn(float dx, float dy, D3DXMATRIX& turn)
{
    const float length = std::sqrt(dx * dx + dy * dy);
    // Written as a negated comparison so that a NaN length is refused as well as a tiny one.
    if (!(length > FLT_EPSILON))
        return false;
    dx /= length;
    dy /= length;
    D3DXMatrixIdentity(&turn);
    // With row vectors the second row is where +y ends up. For the direction (1, 0), +y goes to
    // (1, 0) and +x to (0, -1), which keeps the turn free of mirroring.
    turn._11 = dy;
    turn._12 = -dx;
    turn._21 = dx;
    turn._22 = dy;
    return true;
}

float Length(const D3DXVECTOR3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Holds the mantissas of square roots for TableSquareRoot. The values tabulated lie from 1 up to
// just below 4, so their roots lie from 1 to below 2 and share one exponent; that is why storing
// the mantissa alone is enough.
struct TSquareRootTable
{
    TSquareRootTable()
    {
        // Index: the lowest exponent bit, then the top fifteen mantissa bits. An exponent bit
        // of 1 is an even power of two: the root of 1.m; 0 an odd one: the root of 2.m.
        for (uint32_t index = 0; index < 65536; ++index)
        {
            const uint32_t mantissa = (index & 0x7FFF) << 8;
            const uint32_t bits = (index & 0x8000) ? (0x3F800000 | mantissa) : (0x40000000 | mantissa);
            float value;
            std::memcpy(&value, &bits, 4);
            const float root = std::sqrt(value);
            uint32_t rootBits;
            std::memcpy(&rootBits, &root, 4);
            m_Mantissas[index] = rootBits & 0x7FFFFF;
        }
    }
    uint32_t m_Mantissas[65536];
};
}

Object::AnimationState::AnimationState() : m_BlendFrom(IdentityMatrix()), m_Clock(1.0f, 0.0f, GetGlobalTimer()) {}

// Memory from _aligned_malloc may only go back through _aligned_free, so this operator and the
// delete below have to change together. Failure throws, because a new expression would otherwise
// go on to construct at a null address.
void* Object::operator new(size_t size)
{
    void* pMemory = _aligned_malloc(size, 16);
    if (!pMemory)
        throw std::bad_alloc();
    return pMemory;
}

void Object::operator delete(void* pMemory) { _aligned_free(pMemory); }

Object::Object(const std::string& name)
    : m_LocalMatrix(IdentityMatrix()), m_WorldMatrix(IdentityMatrix()), m_Name(name),
      m_pFrameMatrices(std::make_shared<std::vector<D3DXMATRIX>>()), m_pFrameTimes(std::make_shared<std::vector<float>>())
{
}

// Makes a copy that stands beside the source under the same parent. The keyframe vectors stay
// shared with the source until DetachAnimationTrack is called. Children and modifiers are not
// taken over: the children still name the source as their parent.
Object::Object(const Object& source, const std::string& name) : Object(std::string())
{
    *this = source;
    m_Name = name;
    m_Children.clear();
    m_bHasChildren = false;
    m_Modifiers.clear();
    // The assignment copied the parent pointer, but the parent's child list doesn't hold this
    // object yet. Link first unlinks it, which finds nothing, and then adds it.
    if (m_pParent)
        m_pParent->Link(this);
}

Object::Object(const ScenePack::ObjectProperties& properties) : Object(properties.name())
{
    m_ParentName = properties.parentname();
    m_bAxial = true;
    m_fFrameStep = PACK_FRAME_STEP;
    m_fPreviousPosition = 0;
    if (m_Name.compare(0, 3, "bb3") == 0)
    {
        m_bBillboard = true;
        m_bViewUp = true;
    }
    // The end time has to be set before ReadMatrixFrames, which derives the tick length from it.
    m_nAnimationStart = static_cast<uint32_t>(properties.animtimestart());
    m_nAnimationEnd = static_cast<uint32_t>(properties.animtimeend());
    ReadMatrixFrames(properties);

    if (properties.has_metadata())
    {
        std::string reason;
        // Outside data: a bad text leaves the object without metadata.
        if (!JsonMetadata::Parse(properties.metadata(), m_Metadata, reason))
        {
            LogPrintf(g_Log, "Error: metadata of object %s is not JSON: %s\n", m_Name.c_str(), reason.c_str());
            m_Metadata = nullptr;
        }
    }
}

Object::~Object()
{
    // Nothing keeps pointing at an object that goes: its children lose their parent and its
    // parent forgets it.
    for (Object* pChild : m_Children)
        if (pChild->m_pParent == this)
            pChild->m_pParent = nullptr;
    if (m_pParent)
        m_pParent->Unlink(this);
}

// Loads the keyframes and builds a table from evenly spaced ticks to frame indices, so FindFrame
// can look a frame up instead of searching. Example: frames at 0, 33, 67 and 133 ms have gaps of
// 33, 34 and 66 ms, which make 1, 1 and 2 ticks. With the starting tick that is 5 ticks, and the
// table reads 0, 1, 2, 2, 3: a tick inside a long gap refers to the frame before it.
void Object::ReadMatrixFrames(const ScenePack::ObjectProperties& properties)
{
    const int count = properties.matrixframe_size();
    m_pFrameMatrices = std::make_shared<std::vector<D3DXMATRIX>>(count, IdentityMatrix());
    m_pFrameTimes = std::make_shared<std::vector<float>>(count, 0.0f);
    // A single tick that leads to frame 0 serves tracks with no frame or one frame, which return
    // early below.
    m_TickTable.assign(1, 0);
    if (count == 0)
        return;
    std::vector<D3DXMATRIX>& matrices = *m_pFrameMatrices;
    std::vector<float>& times = *m_pFrameTimes;
    ToMatrix(properties.matrixframe(0).matrix(), matrices[0]);
    m_LocalMatrix = matrices[0];
    if (count < 2)
        return;

    // The smallest gap between frames; gaps that are not positive (frames out of order or on
    // one time) give no grid step and count as one tick each.
    int64_t smallest = 0;
    for (int i = 1; i < count; ++i)
    {
        // Widened to 64 bits before subtracting, since the difference of two 32-bit times can
        // overflow.
        const int64_t gap = int64_t(properties.matrixframe(i).time()) - properties.matrixframe(i - 1).time();
        if (gap > 0 && (smallest == 0 || gap < smallest))
            smallest = gap;
    }
    // Smallest gaps of 32, 33 and 34 ms all count as 30 frames a second, because whole
    // milliseconds can't express 33.33.
    const float step = (smallest == 0 || std::llabs(smallest - 33) <= 1) ? THIRTY_FPS_STEP_MS : float(smallest);
    auto ticksOfGap = [&](int i) {
        const int64_t gap = int64_t(properties.matrixframe(i).time()) - properties.matrixframe(i - 1).time();
        return std::max<int64_t>(1, static_cast<int64_t>(std::roundf(float(gap) / step)));
    };
    int64_t tickCount = 1;
    // Counting stops as soon as the limit is passed, so the table is never allocated for an
    // oversized grid.
    for (int i = 1; i < count && tickCount <= MAX_TICKS; ++i)
        tickCount += ticksOfGap(i);

    if (tickCount > MAX_TICKS)
    {
        LogPrintf(g_Log, "Warning: object %s: matrix frames too far apart for the frame grid; their times are kept\n",
                  m_Name.c_str());
        const int32_t first = properties.matrixframe(0).time();
        for (int i = 1; i < count; ++i)
        {
            ToMatrix(properties.matrixframe(i).matrix(), matrices[i]);
            // Times are made relative to the first frame, so this track starts at 0 like one on
            // the grid.
            times[i] = float(int64_t(properties.matrixframe(i).time()) - first) * 0.001f;
        }
        // An empty table and a zero tick length are what send FindFrame to its binary search.
        m_TickTable.clear();
        m_fTickLength = 0;
        return;
    }

    // Apart from the exact 33 ms case, the ticks are stretched so that the last one falls on the
    // animation's end: with 4 ticks and an end of 120 ms, each is 120 / 3 = 40 ms. There are at
    // least two frames here, hence at least two ticks, and the divisor can't be 0.
    const float tickLength = smallest == 33 ? step : float(m_nAnimationEnd) / float(tickCount - 1);
    m_TickTable.assign(static_cast<size_t>(tickCount), 0);
    m_fTickLength = tickLength;
    size_t tick = 1;
    float time = tickLength;
    for (int i = 1; i < count; ++i)
    {
        const int64_t ticks = ticksOfGap(i);
        for (int64_t j = 0; j < ticks - 1; ++j)
        {
            m_TickTable[tick++] = i - 1;
            time += tickLength;
        }
        m_TickTable[tick++] = i;
        ToMatrix(properties.matrixframe(i).matrix(), matrices[i]);
        // The stored time is the grid time rounded to whole milliseconds, not the frame's own
        // time. In the example above the last frame lands at 133.33 ms and is kept as 0.133 s.
        times[i] = float(int(std::roundf(time))) * 0.001f;
        time += tickLength;
    }
}

// The pointer leads into the world matrix itself, so what it shows changes with the next Update
// and it must not outlive the object.
const D3DXVECTOR3* Object::GetPosition() { return &Row(m_WorldMatrix, 3); }

const D3DXVECTOR3* Object::GetLocalPosition() { return &Row(m_LocalMatrix, 3); }

// Goes down the whole subtree, because a child left static would skip Update and keep its old
// place while its parent moves.
void Object::ClearStatic()
{
    m_bStatic = false;
    for (size_t i = 0; i < m_Children.size(); ++i)
        m_Children[i]->ClearStatic();
}

bool Object::SetShowDebugInfo(bool show)
{
    m_bShowDebugInfo = show;
    return true;
}

// Moves a child under this object and keeps the three records of the relation in step: the
// parent's list, the child's parent pointer and the stored parent name. Null is ignored and a link
// that would close a loop is logged and refused. Linking a child to the parent it already has
// moves it to the end of the list.
void Object::Link(Object* pChild)
{
    if (!pChild)
        return;
    // The walk assumes a tree: a child that is this object or one of its ancestors would
    // make it recurse for ever.
    for (const Object* pAncestor = this; pAncestor; pAncestor = pAncestor->m_pParent)
        if (pAncestor == pChild)
        {
            if (pChild == this)
                LogPrintf(g_Log, "Error: object %s can't be linked under itself\n", m_Name.c_str());
            else
                LogPrintf(g_Log, "Error: object %s can't be linked under %s, which lies below it\n",
                          pChild->m_Name.c_str(), m_Name.c_str());
            return;
        }
    if (pChild->m_pParent)
        pChild->m_pParent->Unlink(pChild);
    m_bHasChildren = true;
    pChild->m_pParent = this;
    pChild->m_ParentName = m_Name;
    m_Children.push_back(pChild);
}

// Leaves the child's own parent pointer as it is; Link overwrites it afterwards, and in the
// destructor the child is going away anyway.
void Object::Unlink(Object* pChild)
{
    const auto it = std::find(m_Children.begin(), m_Children.end(), pChild);
    if (it != m_Children.end())
        m_Children.erase(it);
    m_bHasChildren = !m_Children.empty();
}

// Expects this object's world matrix to be up to date. Modifiers run before the children so that
// their changes to the world matrix carry down the tree.
void Object::UpdateHierarchy()
{
    if (m_bShowDebugInfo)
        DrawDebugInfo();
    // Indices, not iterators: a modifier or a callback may add to these lists.
    for (size_t i = 0; i < m_Modifiers.size(); ++i)
        m_Modifiers[i]->Apply(this);
    // Pending modifiers join only after the loop, so they are first applied on the next pass.
    m_Modifiers.insert(m_Modifiers.end(), m_PendingModifiers.begin(), m_PendingModifiers.end());
    m_PendingModifiers.clear();
    if (!m_bHasChildren)
        return;
    for (size_t i = 0; i < m_Children.size(); ++i)
    {
        Object* pChild = m_Children[i];
        // The order matters: the child's Update has to finish its world matrix before the
        // recursion hands that matrix to the grandchildren.
        pChild->UpdateMeshAnimation();
        pChild->Update(&m_WorldMatrix);
        pChild->UpdateHierarchy();
    }
}

// Calls the function for the direct children first and then for each child's subtree in turn; the
// object itself is left out. If A holds B and C, B holds D, D holds F and C holds E, the order is
// B, C, D, F, E.
void Object::ForEachDescendant(const std::function<void(Object*)>& function)
{
    for (size_t i = 0; i < m_Children.size(); ++i)
        function(m_Children[i]);
    for (size_t i = 0; i < m_Children.size(); ++i)
        m_Children[i]->ForEachDescendant(function);
}

// Appends the object and its descendants level by level, using the growing list as its own queue.
// For the same kind of tree, A with B(D(F)) and C(E), it adds A, B, C, D, E, F. The returned size
// includes entries that were there before the call.
size_t FlattenHierarchy(Object* pObject, std::vector<Object*>& list)
{
    if (!pObject)
        return list.size();
    // Entries already in the list before the object are not walked.
    size_t next = list.size();
    list.push_back(pObject);
    for (; next < list.size(); ++next)
    {
        const std::vector<Object*>& children = list[next]->GetChildren();
        list.insert(list.end(), children.begin(), children.end());
    }
    return list.size();
}

void Object::PrintHierarchy(const std::string& prefix)
{
    LogPrintf(g_Log, "%s%s\n", prefix.c_str(), m_Name.c_str());
    for (size_t i = 0; i < m_Children.size(); ++i)
        m_Children[i]->PrintHierarchy(prefix + "\t");
}

void Object::SetCurrentCamera(Camera* pCamera) { s_pBillboardCamera = pCamera; }

Camera* Object::GetCurrentBillboardCamera() { return s_pBillboardCamera; }

void Object::SetLocalPosition(float x, float y, float z)
{
    m_LocalMatrix._41 = x;
    m_LocalMatrix._42 = y;
    m_LocalMatrix._43 = z;
    m_bStatic = false;
}

void Object::SetLocalMatrix(const D3DXMATRIX& matrix)
{
    m_LocalMatrix = matrix;
    if (m_bStatic)
        ClearStatic();
}

// The next Update rebuilds the world matrix from the local one and the parent, so a matrix set
// here holds until then.
void Object::SetWorldMatrix(const D3DXMATRIX& matrix)
{
    m_WorldMatrix = matrix;
    if (m_bStatic)
        ClearStatic();
}

// The distance comes from the lookup table and is therefore slightly coarse; don't test it for
// exact equality.
float Object::GetDistanceToPoint(float x, float y, float z)
{
    const float dx = m_WorldMatrix._41 - x, dy = m_WorldMatrix._42 - y, dz = m_WorldMatrix._43 - z;
    return TableSquareRoot(dx * dx + dy * dy + dz * dz);
}

float Object::GetLocalDistanceToPoint(float x, float y, float z)
{
    const float dx = m_LocalMatrix._41 - x, dy = m_LocalMatrix._42 - y, dz = m_LocalMatrix._43 - z;
    return TableSquareRoot(dx * dx + dy * dy + dz * dz);
}

// Drops the first matching pointer from the active list without deleting the modifier.
void Object::RemoveModifier(ObjectModifier* pModifier)
{
    const auto it = std::find(m_Modifiers.begin(), m_Modifiers.end(), pModifier);
    if (it != m_Modifiers.end())
        m_Modifiers.erase(it);
}

ObjectModifier* Object::FindModifier(const std::string& name, int index)
{
    // The index counts only modifiers of that name, since it is decremented only after the name
    // matched. With the names a, b, a, asking for a at index 1 returns the third modifier.
    for (ObjectModifier* pModifier : m_Modifiers)
        if (pModifier->GetName() == name && index-- == 0)
            return pModifier;
    return nullptr;
}

// A static object returns before its animation is advanced, so its time callbacks don't fire
// either. Vectors are rows, so the local matrix stands to the left of the parent's.
void Object::Update(const D3DXMATRIX* pParentWorld)
{
    if (m_bStatic)
        return;
    UpdateMatrixAnimation();
    if (pParentWorld)
        D3DXMatrixMultiply(&m_WorldMatrix, &m_LocalMatrix, pParentWorld);
    else
        m_WorldMatrix = m_LocalMatrix;
    if (m_bBillboard && s_pBillboardCamera)
        ApplyBillboard();
}

// Turns the finished world matrix toward the shared camera in one of two ways: a turn about the
// object's own z axis alone, or a full facing. Whenever a direction is degenerate the matrix stays
// as it was.
void Object::ApplyBillboard()
{
    Camera& camera = *s_pBillboardCamera;
    const D3DXVECTOR3 cameraPosition = *camera.GetPosition();
    if (m_bViewUp || m_bAxial)
    {
        D3DXMATRIX inverse;
        // A matrix that can't be inverted, for instance one with a zero scale, has no frame of its
        // own to measure the direction in.
        if (!D3DXMatrixInverse(&inverse, nullptr, &m_WorldMatrix))
            return;
        D3DXVECTOR3 direction;
        if (m_bViewUp)
        {
            // The camera's up axis seen in the object's frame, reversed.
            const D3DXMATRIX& view = camera.GetViewMatrix();
            const D3DXVECTOR3 up(view._12, view._22, view._32);
            const D3DXVECTOR3 above = cameraPosition + Length(cameraPosition) * up;
            D3DXVECTOR3 a, b;
            D3DXVec3TransformCoord(&a, &cameraPosition, &inverse);
            D3DXVec3TransformCoord(&b, &above, &inverse);
            // Subtracting two transformed points cancels the translation and leaves a pure
            // direction. Its length doesn't matter, as ZTurn normalizes it, but a camera exactly
            // at the world origin gives a zero offset and thus no turn.
            direction = a - b;
        }
        else
        {
            D3DXMATRIX inFrame;
            D3DXMatrixMultiply(&inFrame, &camera.GetWorldMatrix(), &inverse);
            direction = Row(inFrame, 3);
        }
        D3DXMATRIX turn;
        // The turn is multiplied on the left so that it acts in the object's own space, before
        // scale, rotation and position.
        if (ZTurn(direction.x, direction.y, turn))
            D3DXMatrixMultiply(&m_WorldMatrix, &turn, &m_WorldMatrix);
        return;
    }

    // Facing: +y at the camera, z toward the camera's up, scales kept.
    const D3DXVECTOR3 position = Row(m_WorldMatrix, 3);
    D3DXVECTOR3 toCamera = cameraPosition - position;
    const float distance = Length(toCamera);
    if (!(distance > FLT_EPSILON))
        return;
    toCamera /= distance;
    const D3DXVECTOR3 up = camera.GetUpVector();
    D3DXVECTOR3 x;
    D3DXVec3Cross(&x, &toCamera, &up);
    const float length = Length(x);
    // The cross product vanishes when the camera lies straight along its own up axis from the
    // object, and no side axis can be chosen.
    if (!(length > FLT_EPSILON))
        return;
    x /= length;
    D3DXVECTOR3 z;
    // The axes form a right-angled set: with the camera direction (0, 1, 0) and up (0, 0, 1), x
    // becomes (1, 0, 0) and z (0, 0, 1), which is no turn at all.
    D3DXVec3Cross(&z, &x, &toCamera);
    D3DXMATRIX facing;
    D3DXMatrixIdentity(&facing);
    std::memcpy(&facing.m[0][0], &x, sizeof(x));
    std::memcpy(&facing.m[1][0], &toCamera, sizeof(toCamera));
    std::memcpy(&facing.m[2][0], &z, sizeof(z));
    D3DXMATRIX translation, scale, rotation, scaled;
    DecomposeMatrix(m_WorldMatrix, translation, scale, rotation);
    // DecomposeMatrix splits a matrix as rotation * scale * translation; the facing takes the
    // place of the old rotation in that same order.
    D3DXMatrixMultiply(&scaled, &facing, &scale);
    D3DXMatrixMultiply(&m_WorldMatrix, &scaled, &translation);
}

// Returns the index of the frame in force at a position in seconds. The track must hold at least
// one matrix, or the last index would wrap around; UpdateMatrixAnimation checks this beforehand.
size_t Object::FindFrame(float position) const
{
    const std::vector<D3DXMATRIX>& matrices = *m_pFrameMatrices;
    const std::vector<float>& times = *m_pFrameTimes;
    const size_t last = matrices.size() - 1;
    size_t frame;
    if (m_fTickLength > 0 && !m_TickTable.empty())
    {
        // Positions past the grid hold the last tick's frame.
        const float tick = position / m_fTickLength * 1000.0f;
        const size_t lastTick = m_TickTable.size() - 1;
        // A tick length of 33.33 ms and a position of 0.11 s give 3.3, so tick 3, which the table
        // 0, 1, 2, 2, 3 maps to frame 2. Negative positions use tick 0.
        const size_t k = tick >= float(lastTick) ? lastTick : tick > 0 ? static_cast<size_t>(tick) : 0;
        frame = static_cast<size_t>(std::max(0, m_TickTable[k]));
    }
    else
    {
        // Tracks built frame by frame, or too sparse for a grid.
        const size_t known = std::min(matrices.size(), times.size());
        // Finds the last frame whose time is not after the position; of several frames on one time
        // the last is taken. Positions before the first frame give frame 0.
        frame = std::upper_bound(times.begin(), times.begin() + known, position) - times.begin();
        frame = frame ? frame - 1 : 0;
    }
    return std::min(frame, last);
}

// Advances the running range and writes the pose for the current clock time into the local matrix.
// The steps are: finish a blend that has run out, fold the clock into the range, fire callbacks,
// then pick and mix two frames. StartRange guarantees a positive range length, which the divisions
// here rely on.
void Object::UpdateMatrixAnimation()
{
    AnimationState& state = m_Animation;
    if (!state.m_bRunning)
        return;
    float t = static_cast<float>(state.m_Clock.GetTime());
    // A clock that has barely moved, such as a stopped one, needs no new pose and must not fire
    // callbacks again.
    if (std::fabs(state.m_fLastClockTime - t) <= 1e-5f)
        return;
    state.m_fLastClockTime = t;

    if (state.m_bBlending && t > state.m_fBlendTime)
    {
        // The time spent blending is taken off the clock so that playback proper begins at the
        // range start: with a blend of 0.2 s and a clock at 0.25 s, it goes on from 0.05 s.
        state.m_Clock.SetTime(t - state.m_fBlendTime);
        state.m_bBlending = false;
        state.m_fBlendTime = 0;
        state.m_BlendFrom = IdentityMatrix();
        t = static_cast<float>(state.m_Clock.GetTime());
        state.m_fLastClockTime = t;
    }

    const float length = state.m_fRangeLength;
    float offset = 0;
    if (!state.m_bBlending)
    {
        offset = std::fmod(t, length);
        // fmod keeps the sign of the time, so a negative one is moved into the range: -0.5 s in a
        // range of 2 s becomes 1.5 s.
        if (offset < 0)
            offset += length;
        // A loop count of -1 runs without end. Two loops of 1.5 s stop once the clock reaches 3 s,
        // and the pose then rests at the end or the start of the range.
        if (state.m_nLoops != -1 && std::floor(t / length) >= float(state.m_nLoops))
        {
            state.m_bRunning = false;
            offset = state.m_bReturnToStart ? 0 : length;
        }
    }
    const float position = state.m_fRangeStart + offset;
    // Callbacks run before the pose is written, so they still see the local matrix of the previous
    // pass.
    FireTimeCallbacks(position);

    const std::vector<D3DXMATRIX>& matrices = *m_pFrameMatrices;
    if (matrices.empty())
        return;
    if (position >= float(m_nAnimationEnd) * 0.001f)
    {
        m_LocalMatrix = matrices.back();
        return;
    }
    const size_t frame = FindFrame(position);
    if (frame + 1 >= matrices.size())
    {
        m_LocalMatrix = matrices[frame];
        return;
    }
    if (state.m_bBlending)
    {
        // The blend time is at least 0.005 s here, because shorter blends are turned into plain
        // starts, so the division is sound. The position stays at the range start during the whole
        // blend.
        const double share = std::min(1.0, std::max(0.0, state.m_Clock.GetTime() / double(state.m_fBlendTime)));
        m_LocalMatrix = LerpMatrix(state.m_BlendFrom, matrices[frame + 1], static_cast<float>(share));
        return;
    }
    const std::vector<float>& times = *m_pFrameTimes;
    float fraction = 1;
    // Without usable or distinct times the fraction stays 1 and the next frame is taken whole.
    // Otherwise a position of 0.1 s between frames at 0.067 and 0.133 s gives 0.033 / 0.066 = 0.5.
    if (frame + 1 < times.size() && times[frame + 1] != times[frame])
        fraction = (position - times[frame]) / (times[frame + 1] - times[frame]);
    m_LocalMatrix = LerpMatrix(matrices[frame], matrices[frame + 1], fraction);
}

void Object::FireTimeCallbacks(float position)
{
    const AnimationState& state = m_Animation;
    FireCallbacks(m_TimeCallbacks, state.m_fRangeStart, state.m_fRangeStart + state.m_fRangeLength,
                  m_fPreviousPosition, position, this);
    m_fPreviousPosition = position;
}

// Fires the callbacks whose time was reached since the previous position. Times outside the range
// stay silent; both range ends belong to it.
void Object::FireCallbacks(const std::vector<TimeCallback>& callbacks, float rangeStart, float rangeEnd,
                           float previous, float position, Object* pObject)
{
    // By index: a callback may add or clear callbacks.
    for (size_t i = 0; i < callbacks.size(); ++i)
    {
        const float c = callbacks[i].m_fTime;
        if (c < rangeStart || c > rangeEnd)
            continue;
        const bool passedForward = position > previous && c > previous && position >= c;
        // A position below the previous one is taken as a new loop. Going from 0.9 to 0.1 fires
        // callbacks at 0.95 and 0.05 but not one at 0.5.
        const bool wrapped = previous > position && (c > previous || position >= c);
        if (!(passedForward || wrapped || position == c))
            continue;
        // Copied because the call may grow or clear the list, which would destroy the function
        // object while it is running.
        const TimeCallback callback = callbacks[i];
        if (callback.m_Callback)
            callback.m_Callback(callback.m_pUser, pObject, position);
    }
}

// Sets up playback of a range for this object alone. Everything is checked before the state is
// touched, so a refused range leaves an animation that is already running as it was. Tracks with
// fewer than two frames and ranges with equal ends are skipped without a log entry.
void Object::StartRange(unsigned fromMs, unsigned toMs, float startMs, float speed, int loops, bool returnToStart,
                        const D3DXMATRIX* pBlendFrom, float blendSeconds)
{
    const std::vector<D3DXMATRIX>& matrices = *m_pFrameMatrices;
    if (matrices.size() < 2 || fromMs == toMs)
        return;
    float length;
    if (toMs > fromMs)
        length = float(toMs - fromMs) * 0.001f;
    else
    {
        // A range that runs through the end of the track.
        const std::vector<float>& times = *m_pFrameTimes;
        const float lastTime = times.empty() ? 0.0f : times[std::min(matrices.size(), times.size()) - 1];
        // From 2000 to 500 ms on a track of 3 s, the length is 3 - 1.5 = 1.5 s: the last second of
        // the track plus its first half second.
        length = lastTime - float(fromMs - toMs) * 0.001f;
    }
    if (!(length > 0) || !std::isfinite(length))
    {
        LogPrintf(g_Log, "Warning: object %s: matrix animation from %u to %u ms has no length\n", m_Name.c_str(),
                  fromMs, toMs);
        return;
    }
    AnimationState& state = m_Animation;
    state.m_nLoops = loops;
    state.m_fRangeStart = float(fromMs) * 0.001f;
    state.m_fRangeLength = length;
    state.m_Clock.SetSpeed(speed);
    state.m_bRunning = true;
    state.m_Clock.SetTime(startMs * 0.001f);
    state.m_bReturnToStart = returnToStart;
    // Counted from the range start and not from the start time, so the first update of a start
    // without a blend also fires callbacks lying between the two.
    m_fPreviousPosition = state.m_fRangeStart;
    state.m_bBlending = pBlendFrom != nullptr;
    state.m_fBlendTime = pBlendFrom ? blendSeconds : 0.0f;
    if (pBlendFrom)
        state.m_BlendFrom = *pBlendFrom;
}

void Object::StartMatrixAnimation(unsigned fromMs, unsigned toMs, float startMs, float speed, int loops,
                                  bool recursive, bool returnToStart)
{
    StartRange(fromMs, toMs, startMs, speed, loops, returnToStart, nullptr, 0);
    if (recursive)
        for (size_t i = 0; i < m_Children.size(); ++i)
            if (m_Children[i]->m_Animation.m_bStartWithParent)
                m_Children[i]->StartMatrixAnimation(fromMs, toMs, startMs, speed, loops, recursive, returnToStart);
    // A static object would never reach UpdateMatrixAnimation, and the range would stay frozen.
    if (m_bStatic)
        ClearStatic();
}

void Object::StartBlendedMatrixAnimation(float startMs, unsigned fromMs, unsigned toMs, float speed, float blendSeconds,
                                         int loops, bool recursive, bool returnToStart)
{
    // Besides sparing a blend too short to see, this keeps the blend time away from 0, by which
    // UpdateMatrixAnimation divides.
    if (blendSeconds < 0.005f)
    {
        StartMatrixAnimation(fromMs, toMs, startMs, speed, loops, recursive, returnToStart);
        return;
    }
    // Each object blends from its own current pose, so the recursion passes on the blend time but
    // not this matrix.
    const D3DXMATRIX current = m_LocalMatrix;
    StartRange(fromMs, toMs, startMs, speed, loops, returnToStart, &current, blendSeconds);
    if (recursive)
        for (size_t i = 0; i < m_Children.size(); ++i)
            if (m_Children[i]->m_Animation.m_bStartWithParent)
                m_Children[i]->StartBlendedMatrixAnimation(startMs, fromMs, toMs, speed, blendSeconds, loops, recursive,
                                                           returnToStart);
    if (m_bStatic)
        ClearStatic();
}

// Freezes the pose where it is, or puts it back to the first frame. Unlike starting, the recursion
// reaches the children whatever their start flag says.
void Object::StopMatrixAnimation(bool recursive, bool resetToFirstFrame)
{
    if (m_pFrameMatrices->size() >= 2)
    {
        if (resetToFirstFrame)
        {
            m_LocalMatrix = m_pFrameMatrices->front();
            if (m_bStatic)
                ClearStatic();
        }
        m_Animation.m_bRunning = false;
    }
    if (recursive)
        for (size_t i = 0; i < m_Children.size(); ++i)
            m_Children[i]->StopMatrixAnimation(recursive, resetToFirstFrame);
}

// Always covers the whole subtree, including objects that are not playing.
void Object::SetAnimationSpeed(float speed)
{
    m_Animation.m_Clock.SetSpeed(speed);
    for (size_t i = 0; i < m_Children.size(); ++i)
        m_Children[i]->SetAnimationSpeed(speed);
}

float Object::GetAnimationSpeed() { return static_cast<float>(m_Animation.m_Clock.GetSpeed()); }

bool Object::IsAnimationStarted(bool recursive) const
{
    if (m_Animation.m_bRunning)
        return true;
    if (recursive)
        for (const Object* pChild : m_Children)
            if (pChild->IsAnimationStarted(true))
                return true;
    return false;
}

void Object::SetStartAnimationFromParent(bool flag, bool recursive)
{
    m_Animation.m_bStartWithParent = flag;
    if (recursive)
        for (size_t i = 0; i < m_Children.size(); ++i)
            m_Children[i]->SetStartAnimationFromParent(flag, recursive);
}

// Gives the track time in milliseconds, read from the clock at the moment of the call. A range
// starting at 1 s with a length of 2 s and the clock at 2.5 s gives 1 + 0.5 s, so 1500.
float Object::GetAnimationTime()
{
    const AnimationState& state = m_Animation;
    if (!state.m_bRunning || !(state.m_fRangeLength > 0))
        return 0;
    const float offset = std::fmod(static_cast<float>(m_Animation.m_Clock.GetTime()), state.m_fRangeLength);
    return (state.m_fRangeStart + offset) * 1000.0f;
}

float Object::GetAnimationProgress()
{
    const AnimationState& state = m_Animation;
    if (!(state.m_fRangeLength > 0))
        return 0;
    // Uses the position of the last update and not the live clock. A stopped animation counts as
    // position 0, which comes out as a progress of 0 after clamping.
    const float position = state.m_bRunning ? m_fPreviousPosition : 0.0f;
    return std::min(1.0f, std::max(0.0f, (position - state.m_fRangeStart) / state.m_fRangeLength));
}

// The time is a position on the track in seconds, not a delay from the start of the range. The
// user pointer is only stored and handed back, so it must stay valid as long as the entry can
// fire.
void Object::AddTimeCallback(float seconds, const Callback& callback, void* pUser)
{
    if (!callback)
    {
        LogPrintf(g_Log, "Error: empty time callback at %f s for object %s is not added\n", seconds, m_Name.c_str());
        return;
    }
    TimeCallback entry;
    entry.m_fTime = seconds;
    entry.m_Callback = callback;
    entry.m_pUser = pUser;
    m_TimeCallbacks.push_back(entry);
}

// Frames are kept in the order of the calls, and the binary search in FindFrame needs ascending
// times. The vectors may be shared with copies of this object, which then get the frame too; call
// DetachAnimationTrack first to avoid that.
void Object::AddMatrixFrame(unsigned ms, const D3DXMATRIX& matrix)
{
    m_pFrameMatrices->push_back(matrix);
    m_pFrameTimes->push_back(float(ms) * 0.001f);
}

void Object::ClearMatrixFrames()
{
    m_pFrameMatrices->clear();
    m_bReversed = false;
}

void Object::GetFirstMatrixFrame(float& seconds, D3DXMATRIX& matrix) const
{
    seconds = m_pFrameTimes->empty() ? 0.0f : m_pFrameTimes->front();
    matrix = m_pFrameMatrices->empty() ? IdentityMatrix() : m_pFrameMatrices->front();
}

void Object::SetReversed(bool reversed)
{
    if (reversed == m_bReversed)
        return;
    std::vector<D3DXMATRIX>& matrices = *m_pFrameMatrices;
    std::vector<float>& times = *m_pFrameTimes;
    std::reverse(matrices.begin(), matrices.end());
    if (!times.empty())
    {
        const float last = times.back();
        std::reverse(times.begin(), times.end());
        for (float& time : times)
            time = last - time;
    }
    m_bReversed = reversed;
}

// Gives this object its own copy of the keyframes, so that later edits don't reach objects sharing
// the old ones.
void Object::DetachAnimationTrack()
{
    m_pFrameMatrices = std::make_shared<std::vector<D3DXMATRIX>>(*m_pFrameMatrices);
    m_pFrameTimes = std::make_shared<std::vector<float>>(*m_pFrameTimes);
}

// Draws the object's axes, its name and the path of its keyframes. The name goes at the object
// when that is in view and otherwise to the viewport's border.
void Object::DrawDebugInfo()
{
    static const float RED[4] = {1, 0, 0, 1}, GREEN[4] = {0, 1, 0, 1}, BLUE[4] = {0, 0, 1, 1};
    static const float WHITE[4] = {1, 1, 1, 1}, MARKER[4] = {1, 0.7f, 0.7f, 1}, PATH[4] = {1, 1, 1, 0.5f};
    CDebugInfo& debug = CDebugInfo::Instance();
    const D3DXVECTOR3 position = Row(m_WorldMatrix, 3);
    const float* AXIS_COLOURS[3] = {RED, GREEN, BLUE};
    for (int axis = 0; axis < 3; ++axis)
    {
        D3DXVECTOR3 direction = Row(m_WorldMatrix, axis);
        // Normalizing takes out the scale, so each arrow is 10 units long whatever the object's
        // size.
        NormalizeVector3(&direction, direction);
        const D3DXVECTOR3 tip = position + 10.0f * direction;
        debug.AddArrow(position, tip, AXIS_COLOURS[axis]);
    }

    IDirect3DDevice9* pDevice = CDeviceStateManager::Instance().GetDevice();
    D3DVIEWPORT9 viewport = {};
    // Without a device or a viewport only the label is left out; the keyframe path below is still
    // drawn.
    if (pDevice && SUCCEEDED(pDevice->GetViewport(&viewport)))
    {
        const D3DXVECTOR3 screen = WorldToScreen(position);
        const float width = float(viewport.Width), height = float(viewport.Height);
        if (screen.x >= 0 && screen.x < width && screen.y >= 0 && screen.y < height && screen.z > 0)
            debug.AddText(unsigned(screen.x), unsigned(screen.y), m_Name.c_str(), WHITE, true);
        else if (Camera* pCamera = GetCurrentCamera())
        {
            // An edge marker toward the object, in the row the object lies at.
            const D3DXVECTOR3 cameraPosition = *pCamera->GetPosition();
            D3DXVECTOR3 toObject = position - cameraPosition;
            NormalizeVector3(&toObject, toObject);
            const D3DXMATRIX& view = pCamera->GetViewMatrix();
            float objectYaw = 0, cameraYaw = 0;
            DirectionToYawPitch(toObject, &objectYaw, nullptr);
            DirectionToYawPitch(D3DXVECTOR3(view._13, view._23, view._33), &cameraYaw, nullptr);
            D3DXMATRIX turn;
            // Turning about z changes the heading but keeps the slope toward the object. The angle
            // is the yaw difference plus half of aspect ratio times field of view, and of the
            // projected point only the screen row is used.
            D3DXMatrixRotationZ(&turn, cameraYaw - objectYaw + 0.5f * pCamera->GetAspectRatio() * pCamera->GetFOV());
            D3DXVECTOR3 turned;
            D3DXVec3TransformNormal(&turned, &toObject, &turn);
            const D3DXVECTOR3 marker = WorldToScreen(cameraPosition + 1000.0f * turned);
            const float row = std::min(height, std::max(0.0f, marker.y));

            const float textWidth = float(debug.GetTextWidth(m_Name.c_str()));
            float column = screen.x;
            // For a point behind the camera the sides swap: one projected into the left half
            // belongs to the right border.
            if ((screen.x + textWidth > width && screen.z > 0) || (screen.x < width / 2 && screen.z < 0))
                column = width - textWidth;
            else if ((screen.x < 0 && screen.z > 0) || (screen.x >= width / 2 && screen.z < 0))
                column = 0;
            // A name wider than the viewport would give a negative column, which must not be
            // converted to unsigned.
            column = std::max(0.0f, column);
            const float alignY = row + float(debug.GetFont().GetLineHeight()) > height ? 1.0f : 0.0f;
            debug.AddTextAt(unsigned(column), unsigned(row), 0.0f, alignY, m_Name.c_str(), MARKER, true);
        }
    }

    if (m_pFrameMatrices->size() >= 2)
    {
        // Keyframes are local matrices, so the path is placed by the parent's world matrix and not
        // by the object's own.
        const D3DXMATRIX parentWorld = m_pParent ? m_pParent->m_WorldMatrix : IdentityMatrix();
        D3DXVECTOR3 previous;
        for (size_t i = 0; i < m_pFrameMatrices->size(); ++i)
        {
            D3DXMATRIX world;
            D3DXMatrixMultiply(&world, &(*m_pFrameMatrices)[i], &parentWorld);
            const D3DXVECTOR3 point = Row(world, 3);
            if (i)
                debug.AddLine(previous, point, D3DXCOLOR(PATH[0], PATH[1], PATH[2], PATH[3]));
            previous = point;
        }
    }
}

// Splits a matrix into rotation * scale * translation, with the scales taken as column lengths.
// They are never negative, so a mirroring stays in the rotation part. A column of length 0 is
// copied as it is to avoid dividing by 0.
void DecomposeMatrix(const D3DXMATRIX& m, D3DXMATRIX& translation, D3DXMATRIX& scale, D3DXMATRIX& rotation)
{
    D3DXMatrixIdentity(&translation);
    translation._41 = m._41;
    translation._42 = m._42;
    translation._43 = m._43;
    D3DXMatrixIdentity(&scale);
    D3DXMatrixIdentity(&rotation);
    float lengths[3];
    for (int column = 0; column < 3; ++column)
    {
        lengths[column] = std::sqrt(m.m[0][column] * m.m[0][column] + m.m[1][column] * m.m[1][column] +
                                    m.m[2][column] * m.m[2][column]);
        scale.m[column][column] = lengths[column];
        for (int row = 0; row < 3; ++row)
            rotation.m[row][column] = lengths[column] > 0 ? m.m[row][column] / lengths[column] : m.m[row][column];
    }
}

// Mixes the elements one by one without making the axes perpendicular or unit length again, so it
// suits frames that differ by small turns. A share of 0 gives a and 1 gives b.
D3DXMATRIX LerpMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b, float t)
{
    D3DXMATRIX result;
    for (int i = 0; i < 16; ++i)
        static_cast<float*>(result)[i] = static_cast<const float*>(a)[i] * (1 - t) + static_cast<const float*>(b)[i] * t;
    return result;
}

void PrintMatrix(CLog& log, const D3DXMATRIX& m)
{
    for (int row = 0; row < 4; ++row)
        LogPrintf(log, "%f %f %f %f\n", m.m[row][0], m.m[row][1], m.m[row][2], m.m[row][3]);
}

// Computes an approximate root from the float's bits: the exponent is halved and the mantissa
// looked up, with the lowest 8 mantissa bits ignored. It is meant for values that are not
// negative, such as the sums of squares passed in here.
float TableSquareRoot(float value)
{
    // Built on the first call and kept until the process ends; the table takes 256 KB.
    static const TSquareRootTable* const s_pTable = new TSquareRootTable();
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    if (bits == 0)
        return 0;
    // The sum wraps around in 32 bits on purpose. For 4.0, 0x40800000 becomes 0x01000000, halves
    // to 0x00800000 and ends as 0x40000000, the exponent of 2.0; the index 0x8000 adds a mantissa
    // of 0, so the result is 2.
    const uint32_t exponent = (((bits + 0xC0800000u) >> 1) + 0x3F800000u) & 0x7F800000u;
    const uint32_t resultBits = exponent | s_pTable->m_Mantissas[(bits >> 8) & 0xFFFF];
    float result;
    std::memcpy(&result, &resultBits, 4);
    return result;
}
