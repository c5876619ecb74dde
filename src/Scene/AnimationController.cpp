/*
 * Keeps named frame ranges of scene objects and plays them on the objects' own matrix or mesh
 * clocks. A range is first added under a name; starting it looks the name up, turns frames into
 * milliseconds with the object's frame step and hands them to the object. The animation last found
 * by a start is remembered, and speed changes and the status queries depend on it. Skeletal
 * animations may also attach a skinning modifier to their mesh object, which stays until Clear.
 * The records and modifiers are owned here, the scene objects are not. The Lua functions pop their
 * arguments and call the same methods.
 */
#include <Engine/Scene/AnimationController.h>

#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Mesh.h>
#include <Engine/Scene/Object.h>
#include <Engine/Scene/Scene.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/LuaStack.h>

#include <lua.hpp>

#include <algorithm>
#include <cmath>

namespace
{
// Frames become milliseconds with the object's frame step, truncated toward zero.
unsigned FrameToMs(int32_t frame, float msPerFrame) { return static_cast<unsigned>(int32_t(float(frame) * msPerFrame)); }

// A NaN comes out as 0, because std::max returns its first argument when the comparison is false;
// swapping the arguments would let it through.
float Clamp01(float value) { return std::min(1.0f, std::max(0.0f, value)); }

// The type is tested before the static_cast, which checks nothing itself. Null and objects of
// other types give null, so callers have to test the result.
GeomObject* AsGeomObject(Object* pObject)
{
    return pObject && pObject->GetType() == 0 ? static_cast<GeomObject*>(pObject) : nullptr;
}
}

AnimationController::AnimationController() : m_Clock(1.0f, 0.0f, GetGlobalTimer()) {}

AnimationController::~AnimationController() { Clear(); }

// Names are not checked for duplicates: a second entry of the same name is stored, but
// FindAnimation keeps returning the first. The object may be null here; it is tested when the
// animation is used.
void AnimationController::Append(const std::string& name, Object* pObject, int32_t from, int32_t to, int32_t kind)
{
    Animation* pAnimation = new Animation;
    pAnimation->m_Name = name;
    pAnimation->m_pObject = pObject;
    pAnimation->m_nFrom = from;
    pAnimation->m_nTo = to;
    pAnimation->m_fSpeed = 1.0f;
    pAnimation->m_nKind = kind;
    m_Animations.push_back(pAnimation);
}

// Registers a skeletal animation that plays on the bone root, and prepares the mesh object for
// skinning the first time it is named. Without the mesh object nothing is registered.
void AnimationController::AddAnimation(const std::string& name, int32_t from, int32_t to, Scene* pScene,
                                       const std::string& boneRootName, const std::string& meshObjectName)
{
    GeomObject* pMeshObject = pScene ? pScene->GetGeomObject(meshObjectName) : nullptr;
    if (!pMeshObject)
    {
        LogPrintf(g_Log, "Error while adding animation no GeomObject with name \"%s\"\n", meshObjectName.c_str());
        return;
    }

    // A single mesh without hardware skinning brings in the modifier for the whole object: of
    // three meshes with two in hardware, allHardware ends up false. With no meshes it stays true.
    bool allHardware = true;
    for (unsigned i = 0; i < pMeshObject->GetNumMeshes(); ++i)
        allHardware = allHardware && pMeshObject->GetMesh(i)->m_bHardwareSkinning;
    // Several animations usually share one mesh object, so the modifier is attached once per
    // object name and later calls skip the set-up.
    bool bound = false;
    for (const SkeletalBinding* pBinding : m_SkeletalBindings)
        bound = bound || pBinding->m_Name == meshObjectName;

    if (pMeshObject->GetNumMeshes() != 0 && !allHardware && !bound)
    {
        SkeletalBinding* pBinding = new SkeletalBinding;
        pBinding->m_Name = meshObjectName;
        pBinding->m_pObject = pMeshObject;
        pBinding->m_pModifier.reset(new SkeletalAnimationModifierSSE(pScene));
        // The object gets a bare pointer while the binding keeps ownership, so the modifier must
        // be removed from the object before the binding goes; Clear does that.
        pMeshObject->AddModifier(pBinding->m_pModifier.get());

        pMeshObject->SetVisible(true, false);
        for (Object* pChild : pMeshObject->GetChildren())
            if (GeomObject* pGeomChild = AsGeomObject(pChild))
                pGeomChild->SetVisible(true, true);

        // The set-up runs now, while the scripts initialise: it reads the kept world matrix and
        // the bones as they stand. The local matrix stays the identity from then on, since the
        // skinned vertices are in world space.
        const D3DXMATRIX world = pMeshObject->GetWorldMatrix();
        // The world matrix was copied above, before the local one is overwritten, and is put back
        // after the hierarchy update, which works from the identity. Changing this order would
        // lose the placement the skinning set-up needs.
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        pMeshObject->SetLocalMatrix(identity);
        if (pMeshObject->IsStatic())
            pMeshObject->ClearStatic();
        pMeshObject->UpdateHierarchy();
        pMeshObject->SetWorldMatrix(world);
        // Tested a second time so that a static flag set by the matrix calls in between does not
        // survive.
        if (pMeshObject->IsStatic())
            pMeshObject->ClearStatic();

        // Skinned vertices leave the meshes' static boxes.
        for (unsigned i = 0; i < pMeshObject->GetNumMeshes(); ++i)
            pMeshObject->GetMesh(i)->SetFrustumTest(false);
        m_SkeletalBindings.push_back(pBinding);
    }

    // pScene cannot be null here, since without a scene there is no mesh object and the method has
    // already returned. If the bone root is missing, a binding made above stays and just the
    // animation is left out.
    Object* pRoot = pScene->GetObject(boneRootName, Scene::OBJECT_ANY);
    if (!pRoot)
    {
        LogPrintf(g_Log, "Error while adding animation no object with name \"%s\"\n", boneRootName.c_str());
        return;
    }
    Append(name, pRoot, from, to, KIND_SKELETAL);
}

// The object's type is not tested here; Start refuses a mesh animation whose object is not a
// GeomObject.
void AnimationController::AddMeshAnimation(const std::string& name, Object* pObject, int32_t from, int32_t to)
{
    Append(name, pObject, from, to, KIND_MESH);
}

void AnimationController::AddMatrixAnimation(const std::string& name, Object* pObject, int32_t from, int32_t to)
{
    Append(name, pObject, from, to, KIND_MATRIX);
}

// The comparison is exact and case-sensitive, and the first match in order of adding wins. Null
// means unknown, which callers turn into a log line or a neutral result.
AnimationController::Animation* AnimationController::FindAnimation(const std::string& name) const
{
    for (Animation* pAnimation : m_Animations)
        if (pAnimation->m_Name == name)
            return pAnimation;
    return nullptr;
}

bool AnimationController::Start(float startOffset, const std::string& name, int cycles, bool startChildAnimation,
                                bool resetOnEnd)
{
    Animation* pAnimation = FindAnimation(name);
    if (!pAnimation)
    {
        LogPrintf(g_Log, "Error at function AnimationController::Start no animation with given name \"%s\".\n",
                  name.c_str());
        return false;
    }
    // Set before the object is tested, so an animation refused below for lack of an object still
    // becomes the current one.
    m_pCurrentAnimation = pAnimation;
    Object* pObject = pAnimation->m_pObject;
    GeomObject* pGeomObject = AsGeomObject(pObject);
    if (!pObject || (pAnimation->m_nKind == KIND_MESH && !pGeomObject))
    {
        LogPrintf(g_Log, "Error at function AnimationController::Start animation \"%s\" has no object to play.\n",
                  name.c_str());
        return false;
    }
    // The frame step is in seconds. With a step of 0.03125 this is 31.25, and frame 10 becomes
    // 312.5, cut to 312 ms.
    const float msPerFrame = pObject->GetFrameStep() * 1000.0f;
    if (pAnimation->m_nKind == KIND_MESH)
    {
        // The offset goes through int32_t because converting a negative float straight to unsigned
        // is undefined.
        pGeomObject->StartMeshAnimation(FrameToMs(pAnimation->m_nFrom, msPerFrame),
                                        FrameToMs(pAnimation->m_nTo, msPerFrame),
                                        static_cast<unsigned>(int32_t(startOffset * 1000.0f)), pAnimation->m_fSpeed,
                                        cycles, resetOnEnd);
        return true;
    }
    // Both ends are tested separately, so a range may start at the object's own first key and end
    // at a given frame, or the reverse.
    const unsigned fromMs = pAnimation->m_nFrom == FROM_ANIMATION_START ? pObject->GetAnimationStart()
                                                                        : FrameToMs(pAnimation->m_nFrom, msPerFrame);
    const unsigned toMs = pAnimation->m_nTo == TO_ANIMATION_END ? pObject->GetAnimationEnd()
                                                                : FrameToMs(pAnimation->m_nTo, msPerFrame);
    pObject->StartMatrixAnimation(fromMs, toMs, startOffset * 1000.0f, pAnimation->m_fSpeed, cycles,
                                  startChildAnimation, resetOnEnd);
    return true;
}

// Takes the same named ranges as Start, but blends into them. The start offset is converted from
// seconds to milliseconds, while blendTime is passed on as given.
bool AnimationController::StartBlended(float blendTime, const std::string& name, int cycles, float startOffset,
                                       bool startChildAnimation, bool resetOnEnd)
{
    Animation* pAnimation = FindAnimation(name);
    if (!pAnimation)
    {
        LogPrintf(g_Log, "Error at function AnimationController::StartBlended no animation with given name \"%s\".\n",
                  name.c_str());
        return false;
    }
    m_pCurrentAnimation = pAnimation;
    // Mesh animations have no blended start, so they are refused before the object is looked at.
    if (pAnimation->m_nKind == KIND_MESH)
    {
        LogPrintf(g_Log, "Error at function AnimationController::StartBlended impossible to start mesh animation with "
                         "blending.\n");
        return false;
    }
    Object* pObject = pAnimation->m_pObject;
    if (!pObject)
    {
        LogPrintf(g_Log, "Error at function AnimationController::StartBlended animation \"%s\" has no object to play.\n",
                  name.c_str());
        return false;
    }
    const float msPerFrame = pObject->GetFrameStep() * 1000.0f;
    pObject->StartBlendedMatrixAnimation(startOffset * 1000.0f, FrameToMs(pAnimation->m_nFrom, msPerFrame),
                                         FrameToMs(pAnimation->m_nTo, msPerFrame), pAnimation->m_fSpeed, blendTime,
                                         cycles, startChildAnimation, resetOnEnd);
    return true;
}

// Chooses between the two starts by the blend time and writes the start time back into the
// caller's parameters. After a failure the old start time stays.
bool AnimationController::Start(StartParameters& parameters)
{
    if (parameters.m_Name.empty())
    {
        LogPrintf(g_Log, "Error at function AnimationController::Start wrong animation parameters.\n");
        return false;
    }
    // An exact 0 means a plain start; any other value takes the blended one.
    const bool started =
        parameters.m_fBlendTime == 0
            ? Start(parameters.m_fStartOffset, parameters.m_Name, parameters.m_nCycles,
                    parameters.m_bStartChildAnimation, parameters.m_bResetOnEnd)
            : StartBlended(parameters.m_fBlendTime, parameters.m_Name, parameters.m_nCycles,
                           parameters.m_fStartOffset, parameters.m_bStartChildAnimation, parameters.m_bResetOnEnd);
    if (started)
        parameters.m_fStartTime = GetTime();
    return started;
}

// Sets the object's speed to 0 but leaves the speed stored with the animation, so the next Start
// plays at the former rate.
void AnimationController::Stop(const std::string& name)
{
    Animation* pAnimation = FindAnimation(name);
    if (!pAnimation)
    {
        LogPrintf(g_Log, "Error at function AnimationController::Stop no animation with given name \"%s\".\n",
                  name.c_str());
        return;
    }
    // The matrix clocks of the object and its descendants stop; a mesh animation's own clock
    // runs on, as the units expect of a stopped walk cycle's frames.
    if (pAnimation->m_pObject)
        pAnimation->m_pObject->SetAnimationSpeed(0);
}

// Asks the object, not the controller, so two animations on the same object can both count as
// running. Skeletal and matrix animations differ in the flag passed to the object.
bool AnimationController::IsRunning(const Animation& animation) const
{
    if (!animation.m_pObject)
        return false;
    if (animation.m_nKind == KIND_MESH)
    {
        const GeomObject* pGeomObject = AsGeomObject(animation.m_pObject);
        return pGeomObject && pGeomObject->IsMeshAnimationRunning();
    }
    return animation.m_pObject->IsAnimationStarted(animation.m_nKind == KIND_SKELETAL);
}

void AnimationController::SetAnimationSpeed(const std::string& name, float speed)
{
    Animation* pAnimation = FindAnimation(name);
    if (!pAnimation)
    {
        LogPrintf(g_Log,
                  "Error at function AnimationController::SetAnimationSpeed no animation with given name \"%s\".\n",
                  name.c_str());
        return;
    }
    // The stored speed takes effect at the next start. A clock that is already running is changed
    // only for the current animation, so setting the speed of another range cannot disturb the one
    // being played.
    pAnimation->m_fSpeed = speed;
    if (pAnimation != m_pCurrentAnimation || !IsRunning(*pAnimation))
        return;
    if (pAnimation->m_nKind == KIND_MESH)
        AsGeomObject(pAnimation->m_pObject)->SetMeshAnimationSpeed(speed);
    else
        pAnimation->m_pObject->SetAnimationSpeed(speed);
}

// Length in seconds at the stored speed: frames 0 to 50 with a step of 0.04 and speed 2 give 50 *
// 0.04 / 2 = 1. An unknown name or a missing object gives 0.
float AnimationController::GetAnimationLength(const std::string& name)
{
    const Animation* pAnimation = FindAnimation(name);
    if (!pAnimation)
    {
        LogPrintf(g_Log, "Error at function AnimationController::GetAnimationLength no animation with name \"%s\".\n",
                  name.c_str());
        return 0;
    }
    const float step = pAnimation->m_pObject ? pAnimation->m_pObject->GetFrameStep() : 0.0f;
    return float(pAnimation->m_nTo - pAnimation->m_nFrom) * step / pAnimation->m_fSpeed;
}

bool AnimationController::IsAnimationStarted(const std::string& name)
{
    const Animation* pAnimation = FindAnimation(name);
    if (!pAnimation)
    {
        LogPrintf(g_Log,
                  "ERROR: At function AnimationController::IsAnimationStarted trying to get status of unknown "
                  "animation \"%s\".\n",
                  name.c_str());
        return false;
    }
    // The current animation need not be the named one; it is enough that something has been
    // started since the last Clear.
    return m_pCurrentAnimation && IsRunning(*pAnimation);
}

// Progress from 0 to 1 within the range. Unknown and stopped animations also give 0, so 0 alone
// does not tell that one has just begun.
float AnimationController::GetAnimationProgress(const std::string& name)
{
    const Animation* pAnimation = FindAnimation(name);
    if (!pAnimation || !m_pCurrentAnimation || !IsRunning(*pAnimation))
        return 0;
    if (pAnimation->m_nKind == KIND_MESH)
    {
        GeomObject::MeshAnimationState& state = AsGeomObject(pAnimation->m_pObject)->GetMeshAnimationState();
        // Written as a negated comparison so that a NaN length is caught along with zero and
        // negative ones before the division.
        if (!(state.m_fRangeLength > 0))
            return 0;
        // Mesh time is clamped, not wrapped: a time of 1500 in a range of 1000 gives 1.
        return Clamp01(static_cast<float>(state.m_Clock.GetTime()) / state.m_fRangeLength);
    }
    Object::AnimationState& state = pAnimation->m_pObject->GetAnimationState();
    if (!state.m_bRunning || !(state.m_fRangeLength > 0))
        return 0;
    // Matrix time is wrapped, so repeated cycles start again from 0: 2500 in a range of 1000 gives
    // 0.5. A negative time stays negative through fmod and is clamped to 0.
    const float time = static_cast<float>(state.m_Clock.GetTime());
    return Clamp01(std::fmod(time, state.m_fRangeLength) / state.m_fRangeLength);
}

// Reaches the modifiers that exist now; one attached by a later AddAnimation is not affected by an
// earlier call.
void AnimationController::SetSkeletalFlag(bool enabled)
{
    for (SkeletalBinding* pBinding : m_SkeletalBindings)
        pBinding->m_pModifier->SetEnabled(enabled);
}

// Undoes the registrations and can be called repeatedly: the lists are empty afterwards, so the
// destructor's call then finds nothing to do.
void AnimationController::Clear()
{
    for (Animation* pAnimation : m_Animations)
        delete pAnimation;
    // Swapping with an empty vector also gives the memory back, which clear() need not do. The
    // current animation pointed into this list, so it is reset with it.
    std::vector<Animation*>().swap(m_Animations);
    m_pCurrentAnimation = nullptr;
    for (SkeletalBinding* pBinding : m_SkeletalBindings)
    {
        if (pBinding->m_pObject)
        {
            // The object must forget the modifier before it is destroyed below. The meshes then
            // return to their static boxes, so the frustum test that AddAnimation switched off
            // comes back on.
            pBinding->m_pObject->RemoveModifier(pBinding->m_pModifier.get());
            for (unsigned i = 0; i < pBinding->m_pObject->GetNumMeshes(); ++i)
                pBinding->m_pObject->GetMesh(i)->SetFrustumTest(true);
        }
        pBinding->m_pModifier.reset();
        delete pBinding;
    }
    std::vector<SkeletalBinding*>().swap(m_SkeletalBindings);
}

// Expects name, from and to on the stack in that order, so they are popped in reverse. The
// animation is added as a matrix animation of pObject, with the frame numbers truncated to
// integers.
void AnimationController::LuaAddAnimation(lua_State* L, Object* pObject)
{
    const int before = lua_gettop(L);
    float from = 0, to = 0;
    std::string name;
    if (!LuaPopNumber(L, to) || !LuaPopNumber(L, from) || !LuaPopString(L, -1, name))
    {
        LogPrintf(g_Log, "Units Error: bad parameters at function AnimationController::AddAnimation\n");
        return;
    }
    AddMatrixAnimation(name, pObject, int32_t(from), int32_t(to));
    // Three arguments must be gone: a stack of 5 has to end at 2. A mismatch is just logged, since
    // the animation is already added.
    if (lua_gettop(L) != before - 3)
    {
        LogPrintf(g_Log, "ERROR: Function AnimationController:AddAnimation stack size error. \n");
        LogPrintf(g_Log, "       Stack size before %d after %d\n", before - 3, lua_gettop(L));
    }
}

// Expects name, cycles, startChild and resetOnEnd, and pops them from the last to the first.
void AnimationController::LuaStart(lua_State* L)
{
    const int before = lua_gettop(L);
    bool resetOnEnd = false, startChild = false;
    float cycles = 0;
    std::string name;
    // The type is tested first because lua_toboolean accepts any value, and a script that left out
    // an argument would otherwise have its number or string taken as true.
    bool good = lua_type(L, -1) == LUA_TBOOLEAN;
    if (good)
    {
        resetOnEnd = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        good = lua_type(L, -1) == LUA_TBOOLEAN;
    }
    if (good)
    {
        startChild = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        good = LuaPopNumber(L, cycles) && LuaPopString(L, -1, name);
    }
    if (!good)
    {
        LogPrintf(g_Log, "Units Error: bad parameters at function AnimationController::Start\n");
        return;
    }
    // Scripts cannot give a start offset, so play begins at the start of the range. A fractional
    // cycle count is cut, 2.7 to 2.
    Start(0.0f, name, int(cycles), startChild, resetOnEnd);
    if (lua_gettop(L) != before - 4)
    {
        LogPrintf(g_Log, "ERROR: Function AnimationController:Start stack size error. \n");
        LogPrintf(g_Log, "       Stack size before %d after %d\n", before - 4, lua_gettop(L));
    }
}
