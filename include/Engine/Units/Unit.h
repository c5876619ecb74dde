// One scripted inhabitant of the unit scene: a root dummy that carries its placement, a mesh
// object, an animation controller, the path it follows over the surface net and the Lua
// coroutines of its behaviour, resumed once a frame. Scripts reach it as the Lua class "Unit";
// the unit manager makes, owns and destroys every unit of the scene.
#pragma once

#include <Engine/Scene/AnimationController.h>
#include <Engine/Units/LuaClass.h>
#include <Engine/Units/Path.h>
#include <Engine/Utils/LocalTimer.h>

#include <d3dx9math.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The unit keeps the names GetObject and others; <windows.h> maps them to their A forms.
#ifdef GetObject
#undef GetObject
#endif

class CUnitSurface;
class GeomObject;
class Object;
class Scene;
class UnitManager;
class lua_Object;
struct NetNode;

typedef AnimationController::StartParameters AnimationStartParams;

class CUnit : public LuaClass<CUnit>
{
public:
    enum UnitState
    {
        STATE_MOVING = 1,
        STATE_RESOLVE = 2,
        STATE_AVOID = 3,
    };

    enum AccelerationType
    {
        ACCELERATION_AUTOMATIC = 1,
        ACCELERATION_MANUAL = 2,
    };

    struct CoroutineEntry
    {
        std::string m_Name;
        int m_nReference;
    };

    struct SpeedDependentAnimation
    {
        AnimationController::Animation* m_pAnimation;
        float m_fBaseSpeed;
    };

    struct SetAnimationParameters
    {
        float m_fStartSpeed;
        float m_fEndSpeed;
    };

    static const char* const CLASS_NAME;
    // The 104 methods of "Unit" (Unit_Methods.cpp).
    static const MethodEntry METHODS[];
    // "\tUnit name: \"%s\"\n" after a bad-argument text, with the unit's name.
    static const char* const NAME_LINE;
    const char* ScriptName() const { return m_Name.c_str(); }
    // An unset position, target or direction holds FLT_MAX in all three coordinates.
    static const D3DXVECTOR3 UNSET;
    static bool IsUnset(const D3DXVECTOR3& v);

    CUnit();
    ~CUnit();
    CUnit(const CUnit&) = delete;
    CUnit& operator=(const CUnit&) = delete;

    // ---- The unit object (Unit.cpp) ----

    void SetObject(Object* pObject);
    void SetGeomObject(GeomObject* pGeomObject);
    void SetSurface(CUnitSurface* pSurface);
    void SetName(const std::string& name) { m_Name = name; }
    void SetScene(Scene* pScene) { m_pScene = pScene; }
    void SetUnitManager(UnitManager* pManager) { m_pUnitManager = pManager; }
    void SetPriority(int priority) { m_nPriority = priority; }
    void SetScriptObjectReference(int reference) { m_nScriptObjectRef = reference; }
    void SetZChangeSpeed(float speed) { m_fZChangeSpeed = speed; }
    void CreateCoroutine(lua_State* L, const std::string& functionName);
    void AddCoroutine(lua_State* L, const std::string& functionName);
    void CopyOptions(const CUnit& other);
    void Update(lua_State* L);

    const std::string& GetName() const { return m_Name; }
    Object* GetObject() const { return m_pRootDummy; }
    GeomObject* GetGeomObject() const { return m_pGeomObject; }
    Scene* GetScene() const { return m_pScene; }
    AnimationController* GetAnimationController() const { return m_pAnimationController; }
    UnitManager* GetUnitManager() const { return m_pUnitManager; }
    CUnitSurface* GetSurface() const { return m_pSurface; }
    int GetScriptObjectReference() const { return m_nScriptObjectRef; }
    const std::vector<CoroutineEntry>& GetCoroutines() const { return m_Coroutines; }

    D3DXVECTOR3 GetPosition() const { return m_vPosition; }
    D3DXVECTOR3 GetHeading() const { return m_vHeading; }
    D3DXVECTOR3 GetTarget() const { return m_vTarget; }
    float GetRadius() const { return m_fRadius; }
    float GetSpeed() const { return m_fSpeed; }
    // The saved speed while a slow-down or halt is in force, else the speed.
    float GetUndisturbedSpeed() const { return m_bSpeedSaved ? m_fSavedSpeed : m_fSpeed; }
    float GetPathDistance() const { return m_fPathDistance; }
    int GetPriority() const { return m_nPriority; }
    int GetState() const { return m_nState; }
    int GetAvoidSide() const { return m_nAvoidSide; }
    CPath& GetPath() { return m_Path; }
    const CPath& GetPath() const { return m_Path; }
    CLocalTimer& GetClock() { return m_Clock; }
    float GetAngle() const { return m_fAngle; }
    float GetScale() const { return m_fScale; }
    float GetCrowdFactor() const { return m_fCrowdFactor; }
    bool IsArrived() const { return m_bArrived; }
    bool WasCollisionDetected() const { return m_bCollisionDetected; }
    bool GetAllowAvoidingCollisions() const { return m_bAllowAvoidingCollisions; }
    bool GetOutputDebugInfo() const { return m_bOutputDebugInfo; }
    bool GetUseFrustumCulling() const { return m_bUseFrustumCulling; }
    bool GetInFrustum() const { return m_bInFrustum; }
    float GetBoundingBoxScale() const { return m_fBoundingBoxScale; }
    const D3DXVECTOR3* GetBoundingBoxCorners() const { return m_vBoundingBox; }
    const std::vector<CUnit*>& GetCollidingUnits() const { return m_CollidingUnits; }

    // "Moving", "Resolve", "Avoid", or empty for another value.
    std::string GetStateName() const;
    void SetVariable(const std::string& name, const std::string& value);
    // Nothing when the name was never set.
    std::optional<std::string> GetVariable(const std::string& name) const;

    bool IsInFrustum() const;
    // The stored result while culling is on, else the test made now.
    bool IsLyingInFrustum() const;
    void UpdateFrustumVisibility();
    void UpdateBoundingBox();
    bool IsUnitInFOV(const CUnit* pOther) const;
    // Pushes the Lua global named after the nearest other unit, or nil.
    LuaPushed PushNearestUnit(lua_State* L) const;
    float DistanceToUnit(const CUnit* pOther) const;
    float DistanceToObject(Object* pObject) const;
    // Hangs the wrapper's object under the root dummy, keeping its world placement; Unlink hangs
    // it back under the scene's root. A wrapper without an object, and a unit without a root
    // dummy (or scene), are logged with the unit's name.
    void LinkObject(lua_Object* pWrapper);
    void UnlinkObject(lua_Object* pWrapper);
    // Empty without the object.
    std::string GetGeomObjectName() const;
    std::string GetRootDummyName() const;
    void DrawDebugPanel();
    void DrawBoundingBox();

    // Plain setters for callers inside the program (the manager applies them to all units).
    void SetOutputDebugInfo(bool enabled) { m_bOutputDebugInfo = enabled; }
    void SetUseFrustumCulling(bool enabled);
    void SetBoundingBoxScale(float scale);
    void SetVisible(bool visible);
    void AddDebugString(const std::string& text) { m_DebugStrings.push_back(text); }
    float GetFieldOfView() const { return m_fFieldOfView; }
    void SetFieldOfView(float angle) { m_fFieldOfView = angle; }
    const std::vector<std::string>& GetDebugStrings() const { return m_DebugStrings; }
    const std::map<std::string, std::string>& GetVariables() const { return m_Variables; }
    // The manager ties the unit to its Lua object (at the index) by a clearable handle: the
    // collector never destroys the unit, and the unit's destructor leaves the object inert.
    void BindScriptObject(lua_State* L, int index);
    // Pushes the unit's Lua object; the reference is taken from the global of the unit's name
    // on first use (nil while there is none).
    void PushScriptObject(lua_State* L);

private:
    // The handle's unit side while the unit has a Lua object that the manager made.
    Instance* m_pScriptInstance = nullptr;
    void MakeCoroutine(lua_State* L, const std::string& functionName, const std::string& coroutineName,
                       const char* failure);
    void ResumeCoroutines(lua_State* L);
    void RefreshSoftwareSkin();
    void DrawHeadingTriangle(const D3DXVECTOR3& direction, const D3DXCOLOR& colour);

public:

    // ---- Motion (Unit_Motion.cpp) ----

    void UpdateSpeed();
    static float SpeedRamp(float position, float length, float maxValue, float minValue, float accelerationDistance,
                           float decelerationDistance);
    float TurnTowards(float targetAngle);
    float TurnTowardsAccelerated(float targetAngle);
    // The displayed angle that matches a heading.
    static float HeadingToAngle(const D3DXVECTOR3& heading);
    void ApplyTransform(float previousHeight);
    // The world matrix from scale, user angles, angle and position, written to the root dummy.
    void WriteWorldMatrix();
    bool TurnToPoint(const D3DXVECTOR3& point);
    bool TurnToPathStart(const D3DXVECTOR3& target);
    void RotateHeading(float angle);
    bool FindRandomSurfacePosition(D3DXVECTOR3& position);

    // Places the unit at the point when no other unit stands there and, with the height from
    // the surface, the point is on it; logs the refusal otherwise.
    void SetPosition(const D3DXVECTOR3& point);
    // Places it there whatever stands there; on the surface when its height comes from there.
    void ForceSetPosition(const D3DXVECTOR3& point);
    // Up to ten tries at a random point of the circle about the centre (its z kept).
    bool SetRandomPosition(const D3DXVECTOR3& centre, float radius);
    // The position and rotation of the object's world matrix, turned at once.
    void SetPositionFromObject(const Object* pObject);
    // The heading, normalised.
    D3DXVECTOR3 GetDirection() const;
    bool TurnToObject(Object* pObject);
    // Toward the unit's root dummy, or its position when it has none.
    bool TurnToUnit(const CUnit* pOther);
    void TurnToPositionAtOnce(const D3DXVECTOR3& point);
    void TurnByAngle(float angle);
    bool IsValidSurfacePosition(const D3DXVECTOR3& point) const;
    // A random node of the net in the ring about the centre, else a random surface position,
    // else the origin.
    D3DXVECTOR3 GetRandomSurfacePositionInRing(const D3DXVECTOR3& centre, float minimum, float maximum);
    // (0, 0, 0) without a manager or for an unknown collection.
    D3DXVECTOR3 GetRandomCollectionPosition(const std::string& name) const;

    void SetSpeed(float speed) { m_fSpeed = speed; }
    void SetMaxSpeed(float speed) { m_fMaxSpeed = speed; }
    void SetMinSpeed(float speed) { m_fMinSpeed = speed; }
    void SetAccelerationDistance(float distance);
    void SetDecelerationDistance(float distance);
    void SetUseAcceleration(bool enabled);
    // Logs the type message for another text than "Automatic" or "Manual".
    void SetAccelerationType(const std::string& type);
    void SetDestinationSpeed(float speed) { m_fDestinationSpeed = speed; }
    void SetUseSmoothRotation(bool enabled) { m_bSmoothRotation = enabled; }
    void SetRotationSpeed(float radiansPerSecond) { m_fRotationSpeed = radiansPerSecond; }
    // Scripts speak degrees for the rotation speed and the user angles.
    void SetRotationSpeedDegrees(float degreesPerSecond);
    float GetRotationSpeedDegrees() const;
    void SetUserAngles(const D3DXVECTOR3& degrees);
    void SetUserAngleX(float degrees);
    void SetUserAngleY(float degrees);
    void SetUserAngleZ(float degrees);
    void SetMaxRotationSpeed(float speed) { m_fMaxRotationSpeed = speed; }
    void SetMinRotationSpeed(float speed) { m_fMinRotationSpeed = speed; }
    void SetRotationAccelerationAngle(float angle) { m_fRotationAccelerationAngle = angle; }
    void SetRotationDecelerationAngle(float angle) { m_fRotationDecelerationAngle = angle; }
    void SetUseRotationAcceleration(bool enabled) { m_bUseRotationAcceleration = enabled; }
    void SetPositionFromSurface(bool enabled);
    void SetRadius(float radius) { m_fRadius = radius; }
    void SetScale(float scale);
    // Logs a negative speed, which is refused.
    void SetZPosChangeSpeed(float speed);
    float GetZChangeSpeed() const { return m_fZChangeSpeed; }

    // ---- Path following (Unit_PathFollowing.cpp) ----

    void FollowPathStep(const D3DXVECTOR3& goal);
    void MoveToStep(const D3DXVECTOR3& goal);
    void FollowRoundPathStep(const D3DXVECTOR3& centre, const D3DXVECTOR3& destination);
    void StepAlongPath();
    bool BuildPathTo(const D3DXVECTOR3& goal);
    bool DetectCollisions();
    void ResolveCollision(float step);
    bool BuildAvoidPath(float step, CUnit* pOther, int side);
    int ComputeAvoidSide(const CUnit* pOther);
    bool PushLowerPriority(CUnit* pOther);
    bool MoveAside(const D3DXVECTOR3& point);
    CUnit* FindUnitToAvoid();
    bool IsOncoming(const CUnit* pOther) const;
    void SlowDown(float factor);
    void RestoreSpeed();
    void Halt();
    void PushAlong(const D3DXVECTOR3& offset);
    void FollowPoints(const std::vector<D3DXVECTOR3>& points);
    bool JumpToPathPosition(float distance);
    // Logs the warning when the manager has no custom path of the name.
    void SetCustomPath(const std::string& name);
    // Around the centre object to the destination object.
    void FollowRoundPathBetween(Object* pCentre, Object* pDestination);
    float GetPathLength() { return m_Path.GetLength(); }
    void SetPathLoop(bool loop) { m_Path.SetLoop(loop); }
    void SetUseSmoothPath(bool smooth) { m_Path.SetThin(smooth); }
    // Joins the current path to the custom path of the name; where the unit goes on along the
    // custom path, or nothing (logged) when there is no such path or no join.
    std::optional<float> BuildIntermediatePath(const std::string& name, float transitionLength);
    void SetAllowAvoidingCollisions(bool enabled) { m_bAllowAvoidingCollisions = enabled; }
    void SetPushLowerPriority(bool enabled) { m_bPushLowerPriority = enabled; }
    void SetAllowPriorityWhileResolving(bool enabled) { m_bAllowPriorityWhileResolving = enabled; }

    // The process-wide collision switch: off at start and never set by the product; tests set
    // it through this seam.
    static bool IsCollisionSwitchOn();
    static void SetCollisionSwitchForTesting(bool on);

private:
    // What a walk replans toward: the planned route to the target, the straight line to it, or
    // the round path about the round centre to the round destination.
    enum PathGoal
    {
        GOAL_PLANNED,
        GOAL_LINE,
        GOAL_ROUND,
    };
    // True while the pause after a push or a priority wait lasts; otherwise ends the pause.
    bool IsPaused();
    bool ReplanGoal(PathGoal goal);
    void MovingStep(PathGoal goal, bool avoidOncoming);
    void ResolveStep(PathGoal goal);
    void AvoidStep();
    void CheckCollision(float savedDistance, const D3DXVECTOR3& savedPosition, const D3DXVECTOR3& savedHeading,
                        float step);
    void DrawPlanFailure();

public:

    // ---- Animations (Unit_Animations.cpp) ----

    void UpdateAnimationSet();
    void UpdateSpeedDependentAnimations();
    void UpdateCollisionAnimation();
    std::string NextSetAnimation();
    // Each logs a name the controller does not have, or a base speed that is not above 0.
    void AddAnimationToSet(const std::string& name);
    void AddSpeedDependentAnimation(const std::string& name, float baseSpeed);
    void SetUseAnimationSet(bool enabled);
    void SetAnimationSetLoop(bool loop);
    void ClearAnimationSet();
    void AddSetAnimationParameters(const std::string& name, float startSpeed, float endSpeed);
    int GetNumAnimationsInSet() const { return static_cast<int>(m_AnimationSet.size()); }
    // How many entries of that name follow one another from the set's current position.
    int GetNumAnimationsInSetName(const std::string& name) const;
    // Empty once the set has run out.
    std::string GetCurrentSetAnimationName() const;
    // Frame numbers are truncated; cycles too (-1 is endless).
    void AddSkeletalAnimation(const std::string& name, const std::string& mainBone, const std::string& mesh, float first,
                              float last);
    void AddMeshAnimation(const std::string& name, float first, float last);
    void AddMatrixAnimation(const std::string& name, float first, float last);
    // A start that the controller refuses is logged with the unit's name.
    void StartUnblockedAnimation(const std::string& name, float cycles, bool startChildren, bool resetOnEnd);
    void StartUnblockedAnimationBlending(const std::string& name, float cycles, float blendTime, bool startChildren,
                                         bool resetOnEnd);
    // The flag is asked for, never used.
    void StopAnimation(const std::string& name, bool flag);
    void SetAnimationSpeed(const std::string& name, float speed);
    // 0 for a name the controller does not have.
    float GetAnimationSpeed(const std::string& name) const;
    void SetCollisionAnimation(const std::string& name, float cycles, float blendTime, bool startChildren,
                               bool resetOnEnd);
    void EnableCollisionAnimation(bool enabled) { m_bCollisionAnimationEnabled = enabled; }
    const std::vector<std::string>& GetAnimationSet() const { return m_AnimationSet; }
    size_t GetAnimationSetPosition() const { return m_nAnimationSetPosition; }
    const std::vector<SpeedDependentAnimation>& GetSpeedDependentAnimations() const
    {
        return m_SpeedDependentAnimations;
    }
    const AnimationStartParams& GetLastUnblockedAnimation() const { return m_LastUnblockedAnimation; }
    const AnimationStartParams& GetCurrentSetAnimation() const { return m_CurrentSetAnimation; }

    // ---- The Lua methods written by hand (the others are rows of Unit_Methods.cpp) ----

    // The object argument is class-checked even when missing.
    int LuaSetPositionFromObject(lua_State* L);
    // Only a real string names an animation; the message has no name line.
    int LuaGetAnimationLength(lua_State* L);
    // Without a name (or with no string): whether any animation plays.
    int LuaIsAnimationStarted(lua_State* L);
    // The optional number is checked, not used.
    int LuaGetRandomSurfacePosition(lua_State* L);

    // ---- Script methods that native code calls too: each runs its row of the table ----
    int LuaTurnToPositionAtOnce(lua_State* L);
    int LuaAddMatrixAnimation(lua_State* L);
    int LuaStartUnblockedAnimation(lua_State* L);
    int LuaStartUnblockedAnimationBlending(lua_State* L);
    int LuaStopAnimation(lua_State* L);
    int LuaSetAnimationSpeed(lua_State* L);
    int LuaGetAnimationSpeed(lua_State* L);
    int LuaAddSpeedDependentAnimation(lua_State* L);
    int LuaSetCollisionExternalAnimation(lua_State* L);
    int LuaEnableCollisionExtarnalAnimation(lua_State* L);
    int LuaSetUseAnimationSet(lua_State* L);
    int LuaAddAnimationToSet(lua_State* L);
    int LuaClearAnimationSet(lua_State* L);
    int LuaSetAnimationSetLoop(lua_State* L);
    int LuaAddSetAnimationParameters(lua_State* L);
    int LuaGetNumAnimationsInSet(lua_State* L);
    int LuaGetNumAnimationsInSetName(lua_State* L);
    int LuaGetCurrentSetAnimation(lua_State* L);

    // "\tUnit name: \"%s\"\n" after a message of a script method.
    void LogUnitName() const;

private:
    // The unit object
    std::string m_Name;
    Object* m_pRootDummy = nullptr;
    GeomObject* m_pGeomObject = nullptr;
    Scene* m_pScene = nullptr;
    AnimationController* m_pAnimationController = nullptr;
    UnitManager* m_pUnitManager = nullptr;
    CUnitSurface* m_pSurface = nullptr;
    float m_fRadius = 0;
    CPath m_Path;
    float m_fSpeed = 10;
    float m_fPathDistance = 0;
    int m_nPriority = 0;
    float m_fResolveTime = 0;
    D3DXVECTOR3 m_vPosition;
    D3DXVECTOR3 m_vTarget;
    D3DXVECTOR3 m_vHeading;
    CLocalTimer m_Clock;
    std::vector<CoroutineEntry> m_Coroutines;
    float m_fWaitUntil = 0;
    NetNode* m_pTargetNode = nullptr;
    bool m_bArrived = true;
    bool m_bSmoothRotation = true;
    float m_fAngle;
    float m_fRotationSpeed;
    float m_fZChangeSpeed = 0;
    int m_nState = STATE_MOVING;
    int m_nAvoidSide = 1;
    std::vector<CUnit*> m_CollidingUnits;
    bool m_bPositionFromSurface = true;
    bool m_bAllowPriorityWhileResolving = false;
    D3DXVECTOR3 m_vRoundPathCentre;
    D3DXVECTOR3 m_vRoundPathDestination;
    bool m_bOutputDebugInfo = false;
    bool m_bAllowAvoidingCollisions = false;
    float m_fAvoidTimeout = 0;
    bool m_bUseAcceleration = false;
    int m_nAccelerationType = ACCELERATION_AUTOMATIC;
    float m_fDestinationSpeed = 10;
    float m_fMaxSpeed = 10;
    float m_fMinSpeed = 1;
    float m_fAccelerationDistance = 10;
    float m_fDecelerationDistance = 10;
    bool m_bUseRotationAcceleration = false;
    float m_fMaxRotationSpeed;
    float m_fMinRotationSpeed;
    float m_fRotationAccelerationAngle;
    float m_fRotationDecelerationAngle;
    D3DXVECTOR3 m_vRotationStartDirection;
    bool m_bCollisionDetected = false;
    bool m_bPushLowerPriority = false;
    bool m_bUseFrustumCulling = false;
    bool m_bInFrustum = true;
    float m_fBoundingBoxScale = 1;
    D3DXVECTOR3 m_vBoundingBox[8];
    std::vector<SpeedDependentAnimation> m_SpeedDependentAnimations;
    float m_fFieldOfView;
    std::map<std::string, std::string> m_Variables;
    bool m_bCollisionAnimationActive = false;
    bool m_bCollisionEnded = false;
    AnimationStartParams m_LastUnblockedAnimation;
    bool m_bCollisionAnimationEnabled = false;
    AnimationStartParams m_CollisionAnimation;
    float m_fScale = 1;
    std::vector<std::string> m_AnimationSet;
    size_t m_nAnimationSetPosition = 0;
    std::map<std::string, SetAnimationParameters> m_AnimationSetParameters;
    AnimationStartParams m_CurrentSetAnimation;
    bool m_bUseAnimationSet = false;
    bool m_bSetAnimationStarted = false;
    bool m_bAnimationSetLoop = false;
    std::vector<std::string> m_DebugStrings;
    D3DXVECTOR3 m_vUserAngles;
    int m_nScriptObjectRef = -1;
    float m_fCrowdFactor = 1;
    bool m_bNearOtherUnit = false;
    float m_fCrowdDeadline = 0;
    float m_fSlowDownDeadline = 0;
    std::set<CUnit*> m_NearUnits;
    float m_fSavedSpeed = 0;
    bool m_bSpeedSaved = false;
    bool m_bPointsPushActive = false;
};
