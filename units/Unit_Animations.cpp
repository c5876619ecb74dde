// What a unit adds to its animation controller: named animations registered from script,
// unblocked starts it remembers, playback that follows the walking speed, the animation of a
// stuck collision and the animation sets that set the unit's pace from their progress.
#include <Engine/Units/Unit.h>

#include "ScriptTexts.h"

#include <Engine/Graphics/DebugInfo.h>
#include <Engine/Scene/GeomObject.h>
#include <Engine/Scene/Object.h>
#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/LuaStack.h>

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace
{
const float WHITE[4] = {1, 1, 1, 1};
const unsigned FIRST_COLUMN = 310;
const unsigned COLUMN_STEP = 330;
const int PROGRESS_BAR_CHARACTERS = 100;

// Whether a controller animation plays: the mesh-animation flag for mesh animations, the
// object's animation flag otherwise, searched through the children for bone hierarchies.
bool IsPlaying(const AnimationController::Animation& animation)
{
    if (!animation.m_pObject)
        return false;
    if (animation.m_nKind == AnimationController::KIND_MESH)
    {
        // The cast below holds only for a GeomObject, so an object of another type counts as not
        // playing.
        if (animation.m_pObject->GetType() != 0)
            return false;
        return static_cast<const GeomObject*>(animation.m_pObject)->IsMeshAnimationRunning();
    }
    return animation.m_pObject->IsAnimationStarted(animation.m_nKind == AnimationController::KIND_SKELETAL);
}

AnimationStartParams MakeStart(const std::string& name, int cycles, float blend, float offset, bool child, bool reset)
{
    AnimationStartParams parameters;
    parameters.m_Name = name;
    parameters.m_nCycles = cycles;
    parameters.m_fBlendTime = blend;
    parameters.m_fStartOffset = offset;
    parameters.m_bStartChildAnimation = child;
    parameters.m_bResetOnEnd = reset;
    return parameters;
}

// The columns of the set's debug texts, one per unit for the life of the process.
unsigned SetDebugColumn(const CUnit* pUnit)
{
    static std::map<const CUnit*, unsigned> columns;
    auto found = columns.find(pUnit);
    if (found != columns.end())
        return found->second;
    // The size is read before the new entry goes in: the first unit gets 310, the second 640, the
    // third 970. Entries are never erased, so a column is not handed out twice.
    const unsigned x = FIRST_COLUMN + COLUMN_STEP * static_cast<unsigned>(columns.size());
    columns[pUnit] = x;
    return x;
}

std::string ProgressBar(float progress)
{
    const int filled = static_cast<int>(std::floor(float(PROGRESS_BAR_CHARACTERS) * progress));
    std::string bar = "[[[";
    for (int i = 0; i < PROGRESS_BAR_CHARACTERS; ++i)
        bar += i <= filled ? '|' : ' ';
    return bar + "]]]";
}

void AddText(unsigned x, unsigned y, const std::string& text)
{
    CDebugInfo::Instance().AddText(x, y, text.c_str(), WHITE, false);
}
}

// Advances the set by at most one entry per call. An entry that is playing is replaced only if it
// ends within this frame; one that is not playing is either started or, if it had already been
// started, followed by the next. The unit's speed is then taken from the entry that is current
// after that step.
void CUnit::UpdateAnimationSet()
{
    if (!m_bUseAnimationSet || m_AnimationSet.empty())
        return;
    const float dt = static_cast<float>(m_Clock.GetElapsedTime());
    std::string name = m_nAnimationSetPosition < m_AnimationSet.size() ? m_AnimationSet[m_nAnimationSetPosition]
                                                                       : std::string();
    AnimationController& controller = *m_pAnimationController;
    const AnimationController::Animation* pAnimation = controller.FindAnimation(name);
    if (!pAnimation)
        return;

    if (controller.GetCurrentAnimation() && IsPlaying(*pAnimation))
    {
        // With a length of 2 and a progress of 0.9, 0.2 remains. A frame of 0.25 overshoots by
        // 0.05, and if the next entry runs at speed 2 it starts at offset 0.1, so no time is lost
        // between entries.
        const float remaining = controller.GetAnimationLength(name) * (1 - controller.GetAnimationProgress(name));
        if (dt > remaining)
        {
            // The entry ends inside this frame: the next one starts where this frame ends.
            float overshoot = dt - remaining;
            // Lowered before the next name is fetched: if the set has run out and the method
            // returns, no entry is left marked as started.
            m_bSetAnimationStarted = false;
            name = NextSetAnimation();
            if (name.empty())
                return;
            const AnimationController::Animation* pNext = controller.FindAnimation(name);
            // The overshoot is frame time, while the start offset is time within the next
            // animation, hence the factor of that animation's speed.
            overshoot *= pNext ? pNext->m_fSpeed : 1.0f;
            m_CurrentSetAnimation = MakeStart(name, 1, 0, overshoot, true, false);
            controller.Start(m_CurrentSetAnimation);
            m_bSetAnimationStarted = true;
        }
    }
    else
    {
        float offset = 0;
        // The flag tells an entry that has played to its end from one that was never started.
        // Without it a fresh set would skip its first entry.
        if (m_bSetAnimationStarted)
        {
            // The entry finished between frames: carry on by the time since its end.
            const float speed = pAnimation->m_fSpeed;
            // Here the lost time is scaled by the speed of the entry that finished, which is read
            // before the name moves on to the next one.
            offset = (controller.GetTime() - m_CurrentSetAnimation.m_fStartTime - controller.GetAnimationLength(name)) *
                         speed +
                     dt * speed;
            m_bSetAnimationStarted = false;
            name = NextSetAnimation();
            if (name.empty())
                return;
        }
        m_CurrentSetAnimation = MakeStart(name, 1, 0, offset, true, false);
        controller.Start(m_CurrentSetAnimation);
        m_bSetAnimationStarted = true;
    }

    // The unit walks at the pace of the animation being played.
    const SetAnimationParameters& parameters = m_AnimationSetParameters[name];
    const float progress = controller.GetAnimationProgress(name);
    // A linear blend over the progress: a start speed of 2 and an end speed of 4 give 2.5 at a
    // progress of 0.25. A negative result is cut to zero, so the set cannot make the unit walk
    // backwards.
    m_fSpeed = std::max(0.0f, (1 - progress) * parameters.m_fStartSpeed + progress * parameters.m_fEndSpeed);

    if (!m_bOutputDebugInfo)
        return;
    const unsigned x = SetDebugColumn(this);
    char line[CDebugInfo::FORMAT_BUFFER_BYTES];
    AddText(x, 90, m_Name);
    std::snprintf(line, sizeof line, ScriptText::ANIM_SET_COUNT, static_cast<int>(m_AnimationSet.size()));
    AddText(x, 100, line);
    std::snprintf(line, sizeof line, ScriptText::ANIM_SET_PROGRESS, name.c_str(), ProgressBar(progress).c_str());
    AddText(x, 110, line);
    unsigned y = 130;
    for (const std::string& entry : m_AnimationSet)
    {
        const AnimationController::Animation* pEntry = controller.FindAnimation(entry);
        std::snprintf(line, sizeof line, ScriptText::ANIM_SET_ENTRY, entry.c_str(),
                      pEntry ? double(pEntry->m_fSpeed) : 0.0);
        AddText(x, y, line);
        y += 10;
    }
}

// Keeps the stride in step with the ground covered. The new speed is stored in every registered
// animation, so one that starts later already has it, but it is passed to the scene object only
// for the current animation while that plays.
void CUnit::UpdateSpeedDependentAnimations()
{
    const AnimationController::Animation* pCurrent = m_pAnimationController->GetCurrentAnimation();
    for (SpeedDependentAnimation& entry : m_SpeedDependentAnimations)
    {
        // A unit moving at 3 with a base speed of 1.5 plays at 2; at scale 2 this drops to 1,
        // because a larger body covers more ground per cycle. The base speed cannot be zero, since
        // AddSpeedDependentAnimation keeps it at 0.001 or more.
        float speed = m_fSpeed / entry.m_fBaseSpeed;
        if (m_fScale > 0)
            speed /= m_fScale;
        // The entry holds a bare pointer into the controller, so it is valid only while the
        // controller keeps that animation at the same address.
        AnimationController::Animation& animation = *entry.m_pAnimation;
        animation.m_fSpeed = speed;
        if (&animation != pCurrent || !IsPlaying(animation))
            continue;
        if (animation.m_nKind == AnimationController::KIND_MESH)
            static_cast<GeomObject*>(animation.m_pObject)->SetMeshAnimationSpeed(speed);
        else
            animation.m_pObject->SetAnimationSpeed(speed);
    }
}

void CUnit::UpdateCollisionAnimation()
{
    if (!m_bCollisionAnimationEnabled || !(m_bCollisionAnimationActive || m_bCollisionEnded))
        return;
    // The end of a collision goes first, even if the active flag is still up. The last unblocked
    // animation is started again just once, because the flag is lowered right away.
    if (m_bCollisionEnded)
    {
        m_pAnimationController->Start(m_LastUnblockedAnimation);
        m_bCollisionEnded = false;
        return;
    }
    const AnimationController::Animation* pAnimation = m_pAnimationController->FindAnimation(m_CollisionAnimation.m_Name);
    // Started again whenever it is found not playing, so a collision animation with few cycles
    // repeats for as long as the collision stays active.
    if (!pAnimation || !IsPlaying(*pAnimation))
        m_pAnimationController->Start(m_CollisionAnimation);
}

// Moves to the next entry and returns its name, or an empty string once the set has run out. For
// the set a, b, c a looping unit at position 2 goes back to 0 and returns a; a unit that does not
// loop erases a and returns b.
std::string CUnit::NextSetAnimation()
{
    if (m_bAnimationSetLoop)
    {
        ++m_nAnimationSetPosition;
        if (m_nAnimationSetPosition >= m_AnimationSet.size())
            m_nAnimationSetPosition = 0;
    }
    else
    {
        // Without the loop the entry just played is always the front one, because adding, clearing
        // and changing the loop mode all put the position back to 0. The set therefore shrinks as
        // it plays and has to be filled again for another run.
        if (!m_AnimationSet.empty())
            m_AnimationSet.erase(m_AnimationSet.begin());
        m_nAnimationSetPosition = 0;
    }
    return m_nAnimationSetPosition < m_AnimationSet.size() ? m_AnimationSet[m_nAnimationSetPosition] : std::string();
}

void CUnit::AddAnimationToSet(const std::string& name)
{
    // Unknown names are refused at this point, so the update can expect to find the entries it
    // plays in the controller.
    if (!m_pAnimationController->FindAnimation(name))
    {
        LogPrintf(g_Log, ScriptText::ANIM_ADD_TO_SET_UNKNOWN, name.c_str());
        LogPrintf(g_Log, ScriptText::ANIM_ADD_TO_SET_UNKNOWN_DETAIL);
        return;
    }
    // The same name may be added several times; GetNumAnimationsInSetName counts such repeats.
    m_AnimationSet.push_back(name);
    // Adding to a looping set sends it back to its first entry, whatever was playing.
    m_nAnimationSetPosition = 0;
}

void CUnit::AddSpeedDependentAnimation(const std::string& name, float baseSpeed)
{
    // Written as a negation so that a NaN is refused along with zero and negative values.
    if (!(baseSpeed > 0))
    {
        LogPrintf(g_Log, ScriptText::ANIM_SPEED_DEPENDENT_NOT_POSITIVE);
        return;
    }
    // The base speed is a divisor in UpdateSpeedDependentAnimations; the floor keeps the quotient
    // within bounds, so 0.0001 is stored as 0.001.
    baseSpeed = std::max(baseSpeed, 0.001f);
    AnimationController::Animation* pAnimation = m_pAnimationController->FindAnimation(name);
    if (!pAnimation)
    {
        LogPrintf(g_Log, ScriptText::ANIM_SPEED_DEPENDENT_UNKNOWN, name.c_str(), m_Name.c_str());
        return;
    }
    // An animation has one entry at most: registering it again changes its base speed instead of
    // having two entries compete for its speed.
    for (SpeedDependentAnimation& entry : m_SpeedDependentAnimations)
        if (entry.m_pAnimation == pAnimation)
        {
            entry.m_fBaseSpeed = baseSpeed;
            return;
        }
    m_SpeedDependentAnimations.push_back({pAnimation, baseSpeed});
}

void CUnit::SetUseAnimationSet(bool enabled)
{
    // Switching the set on turns the collision animation off, since both would start animations on
    // the same controller. Switching the set off does not bring it back; that takes another call
    // to SetCollisionAnimation.
    m_bUseAnimationSet = enabled;
    if (enabled)
        m_bCollisionAnimationEnabled = false;
}

void CUnit::SetAnimationSetLoop(bool loop)
{
    m_bAnimationSetLoop = loop;
    m_nAnimationSetPosition = 0;
}

void CUnit::ClearAnimationSet()
{
    // The animation now playing is not stopped. With an empty set the update returns at once, so
    // the unit also keeps the speed it last got from the set.
    m_AnimationSet.clear();
    m_nAnimationSetPosition = 0;
}

void CUnit::AddSetAnimationParameters(const std::string& name, float startSpeed, float endSpeed)
{
    // A second call for the same name replaces its speeds. The name is not checked here, so
    // parameters may be given before the animation is registered.
    m_AnimationSetParameters[name] = {startSpeed, endSpeed};
}

int CUnit::GetNumAnimationsInSetName(const std::string& name) const
{
    // Counts the run of equal entries from the current position on. For walk, walk, run, walk at
    // position 0 the answer for walk is 2: the run ends at the first other name and does not wrap
    // round to the start of a looping set.
    int count = 0;
    for (size_t i = m_nAnimationSetPosition; i < m_AnimationSet.size() && m_AnimationSet[i] == name; ++i)
        ++count;
    return count;
}

std::string CUnit::GetCurrentSetAnimationName() const
{
    return m_nAnimationSetPosition < m_AnimationSet.size() ? m_AnimationSet[m_nAnimationSetPosition] : std::string();
}

void CUnit::AddSkeletalAnimation(const std::string& name, const std::string& mainBone, const std::string& mesh,
                                 float first, float last)
{
    // Frame numbers arrive as floats and lose their fraction: 10.9 becomes 10.
    m_pAnimationController->AddAnimation(name, static_cast<int32_t>(first), static_cast<int32_t>(last), m_pScene,
                                         mainBone, mesh);
}

void CUnit::AddMeshAnimation(const std::string& name, float first, float last)
{
    m_pAnimationController->AddMeshAnimation(name, m_pGeomObject, static_cast<int32_t>(first),
                                             static_cast<int32_t>(last));
}

void CUnit::AddMatrixAnimation(const std::string& name, float first, float last)
{
    m_pAnimationController->AddMatrixAnimation(name, m_pRootDummy, static_cast<int32_t>(first),
                                               static_cast<int32_t>(last));
}

void CUnit::StartUnblockedAnimation(const std::string& name, float cycles, bool startChildren, bool resetOnEnd)
{
    const int wholeCycles = static_cast<int>(cycles);
    // Only a start that succeeded is remembered, because UpdateCollisionAnimation falls back on
    // this record when a collision ends; a failed name would leave nothing to resume.
    if (m_pAnimationController->Start(0, name, wholeCycles, startChildren, resetOnEnd))
        m_LastUnblockedAnimation = MakeStart(name, wholeCycles, 0, 0, startChildren, resetOnEnd);
    else
        LogPrintf(g_Log, ScriptText::ANIM_START_FAILED, name.c_str(), m_Name.c_str());
}

void CUnit::StartUnblockedAnimationBlending(const std::string& name, float cycles, float blendTime, bool startChildren,
                                            bool resetOnEnd)
{
    // The same record serves the start and the memory, so an animation resumed after a collision
    // has the same blend time and flags.
    const AnimationStartParams parameters =
        MakeStart(name, static_cast<int>(cycles), blendTime, 0, startChildren, resetOnEnd);
    if (m_pAnimationController->StartBlended(parameters.m_fBlendTime, parameters.m_Name, parameters.m_nCycles, 0,
                                             parameters.m_bStartChildAnimation, parameters.m_bResetOnEnd))
        m_LastUnblockedAnimation = parameters;
    else
        LogPrintf(g_Log, ScriptText::ANIM_START_FAILED, parameters.m_Name.c_str(), m_Name.c_str());
}

// The second argument has no effect.
void CUnit::StopAnimation(const std::string& name, bool)
{
    m_pAnimationController->Stop(name);
}

void CUnit::SetAnimationSpeed(const std::string& name, float speed)
{
    m_pAnimationController->SetAnimationSpeed(name, speed);
}

float CUnit::GetAnimationSpeed(const std::string& name) const
{
    const AnimationController::Animation* pAnimation = m_pAnimationController->FindAnimation(name);
    return pAnimation ? pAnimation->m_fSpeed : 0.0f;
}

void CUnit::SetCollisionAnimation(const std::string& name, float cycles, float blendTime, bool startChildren,
                                  bool resetOnEnd)
{
    // Nothing starts here. The record waits until UpdateCollisionAnimation finds a collision
    // active, and the cycle count loses its fraction, so 2.7 becomes 2.
    m_CollisionAnimation = MakeStart(name, static_cast<int>(cycles), blendTime, 0, startChildren, resetOnEnd);
    m_bCollisionAnimationEnabled = true;
}

// ---- Lua methods written by hand ----

int CUnit::LuaGetAnimationLength(lua_State* L)
{
    std::string name;
    // Only a real string names an animation here: a number is a bad argument.
    if (lua_gettop(L) == 0 || lua_type(L, -1) != LUA_TSTRING || !LuaPopString(L, -1, name))
    {
        LogPrintf(g_Log, ScriptText::ANIM_LENGTH_BAD);
        // A bad call still returns one number, so a script that calculates with the length can go
        // on.
        lua_pushnumber(L, 0);
        return 1;
    }
    lua_pushnumber(L, m_pAnimationController->GetAnimationLength(name));
    return 1;
}

// With a name it answers for that animation. Without one it answers whether any animation of the
// controller plays, and that is false as long as the controller has no current animation.
int CUnit::LuaIsAnimationStarted(lua_State* L)
{
    std::string name;
    if (LuaPopString(L, -1, name))
    {
        lua_pushboolean(L, m_pAnimationController->IsAnimationStarted(name));
        return 1;
    }
    bool playing = false;
    if (m_pAnimationController->GetCurrentAnimation())
        for (const AnimationController::Animation* pAnimation : m_pAnimationController->GetAnimations())
            playing = playing || IsPlaying(*pAnimation);
    lua_pushboolean(L, playing);
    return 1;
}
