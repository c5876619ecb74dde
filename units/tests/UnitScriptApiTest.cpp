// The Lua methods of the classes "Unit" and "UnitManager" as scripts call them: one table of
// calls with the log lines each writes, its results and how many values it leaves; then the
// method names the class tables hold.
#include <Engine/Units/Unit.h>

#include "UnitFixture.h"

#include <set>
#include <vector>

namespace
{
// The pointer is unused; it exists so that its initialiser runs during static initialisation,
// before main starts the tests, which is when GoogleTest needs to know about a global environment.
// GoogleTest takes ownership of the object and deletes it, so nothing here may do so.
const auto* const s_pClockEnvironment = ::testing::AddGlobalTestEnvironment(new CDebugClockEnvironment);

// The second line of many unit errors. Logs are compared as whole strings, so the tab, the quotes
// and the final newline all count. It is a std::string so that a literal can be joined to it with
// +, and it has to stay above CASES: objects in one source file are initialised in order of
// definition, and CASES builds its texts from it. Some unit errors come without this line, such as
// the one for SetZPosChangeSpeed(-1), so a new row needs checking rather than copying.
const std::string MAN = "\tUnit name: \"Man\"\n";

// A call on one of the scene's script objects: Man (at (5, 5, 0)), Other (at (15, 5, 0)),
// Manager, Marker (a lua_Object at (12, 5, 0)) and Empty (a lua_Object without an object).
struct ApiCase
{
    // The text is run behind the word "return", so it must be an expression, not a statement. This
    // lets a row reduce a result to something with stable text: "Man:GetNearestUnit() == Other"
    // gives true where the unit itself would print as a userdata, and "Man:GetPosition()[1]" picks
    // one number out of the returned table.
    const char* call;
    // Everything the call is expected to log, with each line ending in a newline. An empty string
    // is a check too: it says that the call logs nothing.
    std::string log;
    // The results as tostring gives them, joined by ", "; "error: " and the text for a Lua error.
    std::string results;
    // How many values the call leaves on the stack.
    int count;
};

// The rows run from top to bottom on one scene and keep their effects, so order matters.
// SetVariable('Anim', 'Walk') must precede the GetVariable that returns "Walk", and adding Walk,
// Walk and Turn gives the set size 3. Distances follow from positions: Man at x 5 is 10 from Other
// at 15 and 7 from Marker at 12. SetPositionFromObject(Marker) later moves Man to 12, until
// SetPosition(5, 5, 0) brings it back for BuildPath(5, 10, 0), whose length is about 5. In Lua
// errors the object before the colon is argument 1, so a method's first parameter is "#2".
const ApiCase CASES[] = {
    // ---- The unit object (Unit.cpp) ----
    {"Man:GetName()", "", "Man", 1},
    {"Man:GetName(1, 2)", "", "Man", 1},
    {"Man:AddCoroutine({})", "Error at function CUnit::AddCoroutine bad parameter 1, expected string.\n" + MAN, "", 0},
    {"Man:AddCoroutine()", "Error at function CUnit::AddCoroutine bad parameter 1, expected string.\n" + MAN, "", 0},
    {"Man:AddCoroutine('Idle')", "", "", 0},
    {"Man:SetVariable('Anim', {})", "Error at function CUnit::SetVariable bad parameter 2, expected string.\n" + MAN, "", 0},
    // The only argument fills the value; the name is missing.
    {"Man:SetVariable('Anim')", "Error at function CUnit::SetVariable bad parameter 1, expected string.\n" + MAN, "", 0},
    {"Man:SetVariable('Anim', 'Walk')", "", "", 0},
    {"Man:SetVariable(7, 8)", "", "", 0},
    {"Man:GetVariable('Anim')", "", "Walk", 1},
    {"Man:GetVariable(7)", "", "8", 1},
    {"Man:GetVariable('Never')", "", "nil", 1},
    {"Man:GetVariable(true)", "Error at function CUnit::GetVariable bad parameter 1, expected string.\n" + MAN, "nil", 1},
    {"Man:GetUnitState()", "", "Moving", 1},
    {"Man:WasCollisionDetected()", "", "false", 1},
    {"Man:SetVisible(1)", "Units Error: bad parameter(1) at function Unit::SetVisible expected boolean \n" + MAN, "", 0},
    {"Man:SetVisible(true)", "", "", 0},
    {"Man:SetUsageFrustumCulling(nil)",
     "Units Error: bad parameter(1) at function Unit::SetUsageFrustumCulling expected boolean \n" + MAN, "", 0},
    {"Man:SetUsageFrustumCulling(false)", "", "", 0},
    {"Man:SetBoundingBoxScale('big')",
     "Units Error: bad parameter(1) at function Unit::SetBoundingBoxScale expected number \n" + MAN, "", 0},
    {"Man:SetBoundingBoxScale('1.5')", "", "", 0},
    {"Man:SetFOV(true)", "Error at function CUnit::SetFOV bad parameter 1, expected number.\n" + MAN, "", 0},
    {"Man:SetFOV(2 * math.pi)", "", "", 0},
    {"Man:IsInFOV(Other)", "", "true", 1},
    {"Man:IsInFOV(3)", "Error at function CUnit::IsInfront bad parameter 1, expected unit.\n" + MAN, "false", 1},
    {"Man:IsInFOV(Proxy)", "", "error: bad argument #2 to '?' (Unit expected, got userdata)", 0},
    {"Man:GetNearestUnit() == Other", "", "true", 1},
    {"Man:GetDistanceToUnit(Other)", "", "10", 1},
    {"Man:GetDistanceToUnit('Other')", "Units Error: bad parameters at function Unit::GetDistanceToUnit()\n" + MAN, "false",
     1},
    {"Man:GetDistanceToObject(Marker)", "", "7", 1},
    {"Man:GetDistanceToObject()", "Units Error: bad parameters at function Unit::GetDistanceToObject()\n" + MAN, "false",
     1},
    {"Man:GetDistanceToObject(Empty)", "Units Error: bad parameters at function Unit::GetDistanceToObject()\n" + MAN,
     "false", 1},
    {"Man:GetDistanceToObject(Other)", "", "error: bad argument #2 to '?' (lua_Object expected, got userdata)", 0},
    {"Man:Link(1)", "Units Error: bad parameters at function Unit::Link\n" + MAN, "", 0},
    {"Man:Link(Empty)", "CUnit::Link lua_Object does not have attached Object\n" + MAN, "", 0},
    {"Man:Link(Marker)", "", "", 0},
    {"Marker:GetParentName()", "", "Man01_Dummy", 1},
    {"Man:Unlink()", "Units Error: bad parameters at function Unit::UnLink\n" + MAN, "", 0},
    {"Man:Unlink(Empty)", "CUnit::Unlink lua_Object does not have attached Object\n" + MAN, "", 0},
    {"Man:Unlink(Marker)", "", "", 0},
    {"Marker:GetParentName()", "", "SceneRoot", 1},
    {"Man:GetGeomObjectName()", "", "Man01_Mesh", 1},
    {"Man:GetRootDummyName()", "", "Man01_Dummy", 1},
    {"Man:OutputDebugInfo('yes')",
     "Units Error: bad parameter(1) at function Unit::OutputDebugInfo expected boolean \n" + MAN, "", 0},
    {"Man:OutputDebugInfo(false)", "", "", 0},
    {"Man:AddDebugString({})", "Error at function CUnit::AddDebugString bad parameter 1, expected string.\n" + MAN, "", 0},
    {"Man:AddDebugString('note')", "", "", 0},
    {"Man:GetScale()", "", "1", 1},
    {"Man:SetScale({})", "Error at function CUnit::SetScale bad parameter 1, expected float.\n" + MAN, "", 0},
    {"Marker:GetDistanceToUnit(Man)", "", "7", 1},
    {"Marker:GetDistanceToUnit(1)",
     "Error at function lua_Object::GetDistanceToUnit bad parameter 1, expected unit.\n\tObject name: \"Marker01\"\n", "0",
     1},
    {"Marker:GetDistanceToUnit(Marker)", "", "error: bad argument #2 to '?' (Unit expected, got userdata)", 0},

    // ---- Motion (Unit_Motion.cpp) ----
    {"Man:SetPosition(1, 2)", "Units Error: bad parameters at function Unit::SetPosition\n" + MAN, "", 0},
    {"Man:SetPosition(15.5, 5, 0)",
     "Error in function Unit:SetPosition. Failed to set new position, position already occupied.\n" + MAN, "", 0},
    {"Man:SetPosition(40, 5, 0)",
     "Error in function Unit:SetPosition. Trying to set incorrect position. Position must be on surface\n" + MAN, "", 0},
    {"Man:SetPosition(6, 5, 3)", "", "", 0},
    {"Man:GetPosition()[1] .. ' ' .. Man:GetPosition()[3]", "", "6 0", 1},
    {"Man:ForceSetPosition('a', 5, 0)", "Units Error: bad parameters at function Unit::ForceSetPosition\n" + MAN, "", 0},
    {"Man:ForceSetPosition(5, 5, 0)", "", "", 0},
    // Checked from the end: the three numbers fill parameters 4 to 2 and the first is missing.
    {"Man:SetRandomPosition(1, 2, 3)",
     "Units Error: bad parameter(1) at function Unit::SetRandomPosition expected number.\n" + MAN, "false", 1},
    {"Man:SetRandomPosition(1, 2, 3, 'r')",
     "Units Error: bad parameter(4) at function Unit::SetRandomPosition expected number.\n" + MAN, "false", 1},
    {"Man:SetRandomPosition(15, 5, 0, 0)", "", "false", 1},
    {"Man:SetRandomPosition(5, 5, 0, 0)", "", "true", 1},
    {"Man:SetPositionFromObject(5)", "", "error: bad argument #2 to '?' (lua_Object expected, got number)", 0},
    {"Man:SetPositionFromObject(Empty)", "", "", 0},
    {"Man:SetPositionFromObject(Marker)", "", "", 0},
    {"Man:GetPosition()[1]", "", "12", 1},
    {"Man:GetPosition(1, 2, 3)[2]", "", "5", 1},
    {"Man:GetDirection('x')[2]", "", "-1", 1},
    {"Man:SetSpeed('fast')", "Units Error: bad parameters at function Unit::SetSpeed \n" + MAN, "", 0},
    {"Man:SetSpeed(4)", "", "", 0},
    {"Man:GetSpeed()", "", "4", 1},
    {"Man:GetCurrentMoveSpeed()", "", "4", 1},
    {"Man:SetMaxSpeed(true)", "Units Error: bad parameter(1) at function Unit::SetMaxSpeed expected number \n" + MAN, "",
     0},
    {"Man:SetMinSpeed()", "Units Error: bad parameter(1) at function Unit::SetMinSpeed expected number \n" + MAN, "", 0},
    {"Man:SetAccelerationDist({})",
     "Units Error: bad parameter(1) at function Unit::SetAccelerationDist expected number \n" + MAN, "", 0},
    {"Man:SetDecelerationDist('d')",
     "Units Error: bad parameter(1) at function Unit::SetDecelerationDist expected number \n" + MAN, "", 0},
    {"Man:SetMaxSpeed(10)", "", "", 0},
    {"Man:SetUseAcceleration(1)",
     "Units Error: bad parameter(1) at function Unit::SetUseAcceleration expected boolean \n" + MAN, "", 0},
    {"Man:SetUseAcceleration(false)", "", "", 0},
    {"Man:SetAccelerationType({})",
     "Units Error: bad parameter(1) at function Unit::SetAccelerationType expected string. \n" + MAN, "", 0},
    {"Man:SetAccelerationType('Automatic ')",
     "Error at function CUnit::SetAccelerationType, bad acceleration type, only valid values are (Automatic, Manual).\n",
     "", 0},
    {"Man:SetAccelerationType('Automatic')", "", "", 0},
    {"Man:SetDestSpeed('x')", "Units Error: bad parameter(1) at function Unit::SetDestSpeed expected number. \n" + MAN, "",
     0},
    {"Man:SetUseSmoothRotation(0)",
     "Error at function CUnit::SetUseSmoothRotation bad parameter 1, expected boolean.\n" + MAN, "", 0},
    {"Man:SetUseSmoothRotation(true)", "", "", 0},
    {"Man:SetRotationSpeed({})", "Units Error: bad parameters at function Unit::SetRotationSpeed \n" + MAN, "", 0},
    {"Man:SetRotationSpeed(90)", "", "", 0},
    {"math.floor(Man:GetRotationSpeed() * 1000 + 0.5)", "", "90000", 1},
    {"Man:SetMaxRotSpeed('a')", "Units Error: bad parameter(1) at function Unit::SetMaxRotSpeed expected number \n" + MAN,
     "", 0},
    {"Man:SetMinRotSpeed('a')", "Units Error: bad parameter(1) at function Unit::SetMinRotSpeed expected number \n" + MAN,
     "", 0},
    {"Man:SetRotAccelerationDist('a')",
     "Units Error: bad parameter(1) at function Unit::SetRotAccelerationDist expected number \n" + MAN, "", 0},
    {"Man:SetRotDecelerationDist('a')",
     "Units Error: bad parameter(1) at function Unit::SetRotDecelerationDist expected number \n" + MAN, "", 0},
    {"Man:SetUseRotAcceleration(nil)",
     "Units Error: bad parameter(1) at function Unit::SetUseRotAcceleration expected boolean \n" + MAN, "", 0},
    {"Man:SetZPosChangeSpeed('a')",
     "Units Error: bad parameter(1) at function Unit::SetZPosChangeSpeed expected number \n" + MAN, "", 0},
    {"Man:SetZPosChangeSpeed(-1)", "Units Error: Unable to set ZPosChangeSpeed as negative value. \n", "", 0},
    {"Man:GetZPosChangeSpeed()", "", "1", 1},
    {"Man:SetGetPositionFromSurface(1)",
     "Units Error: bad parameters at function Unit::SetGetPositionFromSurface \n" + MAN, "", 0},
    {"Man:SetGetPositionFromSurface(true)", "", "", 0},
    {"Man:GetRadius()", "", "1", 1},
    {"Man:SetRadius('r')", "Units Error: bad parameters at function Unit::SetRadius \n" + MAN, "", 0},
    {"Man:SetPosition(5, 5, 0)", "", "", 0},
    {"Man:TurnToPosition(1, 2)", "Units Error: bad parameters at function Unit::TurnToPosition (GoTo)\n" + MAN, "", 0},
    {"Man:TurnToPosition(5, 5, 0)", "", "true", 1},
    {"Man:TurnToObject(3)", "Units Error: bad parameters at function Unit::TurnToObject (TurnTo)\n" + MAN, "false", 1},
    {"Man:TurnToObject(Empty)", "Units Error: bad parameters at function Unit::TurnToObject (TurnTo)\n" + MAN, "false",
     1},
    {"Man:TurnToObject(Other)", "", "error: bad argument #2 to '?' (lua_Object expected, got userdata)", 0},
    {"Man:c_TurnToUnit('Other')", "Units Error: bad parameters at function Unit::TurnToUnit (TurnTo)\n" + MAN, "false",
     1},
    {"Man:c_TurnToUnit(Marker)", "", "error: bad argument #2 to '?' (Unit expected, got userdata)", 0},
    {"Man:TurnToPathDirection(1)", "Units Error: bad parameters at function Unit::TurnToPathDirection (GoTo)\n" + MAN,
     "false", 1},
    {"Man:TurnToPositionAtOnce(1, 2)",
     "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(1) expected number(X position.)\n", "", 0},
    {"Man:TurnToPositionAtOnce(1, {}, 2)",
     "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(2) expected number(Y position.)\n", "", 0},
    {"Man:TurnToPositionAtOnce(1, 2, 'z')",
     "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(3) expected number(Z position.)\n", "", 0},
    {"Man:TurnToPositionAtOnce(6, 5, 0)", "", "", 0},
    {"Man:TurnByAngle('a')", "Error at function CUnit::TurnByAngle bad parameter 1, expected float.\n" + MAN, "", 0},
    {"Man:SetUserAngles(1, 2)", "Units Error: bad parameters at function Unit::SetUserAngles\n" + MAN, "", 0},
    {"Man:SetUserAngleX({})", "Units Error: bad parameters at function Unit::SetUserAngleX \n" + MAN, "", 0},
    {"Man:SetUserAngleY({})", "Units Error: bad parameters at function Unit::SetUserAngleY \n" + MAN, "", 0},
    {"Man:SetUserAngleZ({})", "Units Error: bad parameters at function Unit::SetUserAngleZ \n" + MAN, "", 0},
    {"Man:SetUserAngles(0, 0, 0)", "", "", 0},
    {"Man:IsValidSurfacePosition(1, 2)",
     "Units Error: bad parameter(1) at function Unit::IsValidSurfacePosition\n" + MAN, "false", 1},
    {"Man:IsValidSurfacePosition(1, 2, 'z')",
     "Units Error: bad parameter(3) at function Unit::IsValidSurfacePosition\n" + MAN, "false", 1},
    {"Man:IsValidSurfacePosition(3, 3, 0)", "", "true", 1},
    {"Man:GetRandomSurfacePosition('x')",
     "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePosition expected number \n" + MAN, "", 0},
    {"type(Man:GetRandomSurfacePosition(1))", "", "table", 1},
    {"Man:GetRandomSurfacePositionEx(1, 2, 3, 4)",
     "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePositionEx expected number \n" + MAN, "", 0},
    {"Man:GetRandomSurfacePositionEx(1, 2, 3, 4, {})",
     "Units Error: bad parameter(5) at function Unit::GetRandomSurfacePositionEx expected number \n" + MAN, "", 0},
    {"Man:GetRandomSurfacePositionEx(10, 10, 0, 0, 0)[1]", "", "10", 1},
    {"Man:GetRandomSurfacePositionCollection({})",
     "Error at function CUnit::GetRandomSurfacePositionCollection bad parameter 1, expected string.\n" + MAN, "", 0},
    {"Man:GetRandomSurfacePositionCollection('None')[1]", "", "0", 1},

    // ---- Path following (Unit_PathFollowing.cpp) ----
    {"Man:BuildPath(1, 2)", "Units Error: bad parameters at function Unit::BuildPath\n" + MAN, "", 0},
    {"Man:BuildPath(40, 5, 0)", "", "false", 1},
    {"Man:BuildPath(5, 10, 0)", "", "true", 1},
    {"Man:GetPathLength() > 4.9", "", "true", 1},
    {"Man:GetPositionOnPath()", "", "0", 1},
    {"Man:FollowPath(1, 2)", "Units Error: bad parameters at function Unit::FollowPath (GoToPath)\n" + MAN, "", 0},
    {"Man:MoveTo('a', 1, 2)", "Units Error: bad parameters at function Unit::MoveTo (GoTo)\n" + MAN, "", 0},
    // The one object fills the destination; the centre is missing.
    {"Man:FollowRoundPath(Marker)", "Error at function CUnit::FollowRoundPath bad parameter(1). Expected lua_Object. \n",
     "", 0},
    {"Man:FollowRoundPath(Marker, 3)",
     "Error at function CUnit::FollowRoundPath bad parameter(2). Expected lua_Object. \n", "", 0},
    {"Man:FollowRoundPath(Marker, Other)", "", "error: bad argument #3 to '?' (lua_Object expected, got userdata)", 0},
    {"Man:FollowRoundPathPos(1, 2, 3, 4, 5)",
     "Units Error: bad parameter(1) at function Unit::FollowRoundPathPos expected number\n" + MAN, "", 0},
    {"Man:FollowRoundPathPos(1, 2, 3, 4, 5, 'f')",
     "Units Error: bad parameter(6) at function Unit::FollowRoundPathPos expected number\n" + MAN, "", 0},
    {"Man:OnPosition()", "", "false", 1},
    {"Man:SetPositionOnPath('a')", "Error at function CUnit::SetPositionOnPath bad parameter 1, expected number.\n" + MAN,
     "", 0},
    {"Man:SetPositionOnPath(100)",
     "Warning unable to set new path position, failed to get position from path.\n" + MAN, "false", 1},
    {"Man:SetPositionOnPath(0)", "", "true", 1},
    {"Man:SetCustomPath(nil)", "Error at function CUnit::SetCustomPath bad parameter 1, expected string.\n" + MAN, "", 0},
    {"Man:SetCustomPath('Nowhere')", "Failed to set custom path 'Nowhere' (doesn't exist)\n", "", 0},
    {"Man:SetPathLoop(1)", "Error at function CUnit::SetPathLoop bad parameter 1 expected boolean.\n" + MAN, "", 0},
    {"Man:SetPathLoop(false)", "", "", 0},
    {"Man:SetUseSmoothPath(1)", "Error at function CUnit::SetUseSmoothPath bad parameter 1, expected boolean.\n" + MAN, "",
     0},
    {"Man:SetUseSmoothPath(true)", "", "", 0},
    {"Man:BuildIntermediatePath('Road')",
     "Error at function CUnit::BuildIntermediatePath bad parameter 2, expected number.\n" + MAN, "", 0},
    {"Man:BuildIntermediatePath({}, 2)",
     "Error at function CUnit::BuildIntermediatePath bad parameter 1, expected string.\n" + MAN, "", 0},
    {"Man:BuildIntermediatePath(3, 2)", "Error at function CUnit::BuildIntermediatePath, no path with name 3.\n" + MAN,
     "nil", 1},
    {"Man:PushLowerPriorityFromPath(1)",
     "Units Error: bad parameter(1) at function Unit::PushLowerPriorityFromPath expected boolean \n" + MAN, "", 0},
    {"Man:PushLowerPriorityFromPath(false)", "", "", 0},
    {"Man:AllowAvoidingCollisions(1)",
     "Units Error: bad parameter(1) at function Unit::AllowAvoidingCollisions expected boolean \n" + MAN, "", 0},
    {"Man:AllowAvoidingCollisions(false)", "", "", 0},
    {"Man:SetAllowPriorityWhileResolving(1)",
     "Units Error: bad parameters at function Unit::SetAllowPriorityWhileResolving \n" + MAN, "", 0},
    {"Man:SetAllowPriorityWhileResolving(false)", "", "", 0},

    // ---- Animations (Unit_Animations.cpp) ----
    {"Man:AddSkeletalAnimation('Walk', 'Man01_Bip01', 'Man01_Mesh', 0)",
     "Units Error: bad parameters at function Unit::AddSkeletalAnimation\n" + MAN, "", 0},
    // Skinning the mesh looks its material's effect up again; the fixture has no effects.
    {"Man:AddSkeletalAnimation('Walk', 'Man01_Bip01', 'Man01_Mesh', 0, 30)",
     "Cloth: FAILED to find suitable effect \"Basic.*\" with maps:\n", "", 0},
    {"Man:AddMeshAnimation('Wave', 0)", "Units Error: bad parameters at function Unit::AddMeshAnimation\n" + MAN, "", 0},
    {"Man:AddMeshAnimation('Wave', 0, 10)", "", "", 0},
    {"Man:AddMatrixAnimation({}, 0, 30)", "Units Error: bad parameters at function Unit::AddMatrixAnimation\n" + MAN, "",
     0},
    {"Man:AddMatrixAnimation('Turn', 0, 30)", "", "", 0},
    {"Man:StartUnblockedAnimation('Walk', 1, false, 1)",
     "Units Error: bad parameters (4: bResetOnEnd) at function Unit::StartUnblockedAnimation\n" + MAN, "", 0},
    {"Man:StartUnblockedAnimation('Walk', 1, false)",
     "Units Error: bad parameters (3: bStartChildAnimation) at function Unit::StartUnblockedAnimation\n" + MAN, "", 0},
    {"Man:StartUnblockedAnimation('Walk', 'x', false, true)",
     "Units Error: bad parameters (2: fNumberOfCycles) at function Unit::StartUnblockedAnimation\n" + MAN, "", 0},
    {"Man:StartUnblockedAnimation(nil, 1, false, true)",
     "Units Error: bad parameters (1: sAnimationName) at function Unit::StartUnblockedAnimation\n" + MAN, "", 0},
    {"Man:StartUnblockedAnimation('Run', 1, false, false)",
     "Error at function AnimationController::Start no animation with given name \"Run\".\n"
     "\tFailed to start animation \"Run\" for unit \"Man\"\n",
     "", 0},
    {"Man:IsAnimationStarted()", "", "false", 1},
    {"Man:StartUnblockedAnimation('Walk', -1, true, false)", "", "", 0},
    {"Man:IsAnimationStarted('Walk')", "", "true", 1},
    {"Man:IsAnimationStarted()", "", "true", 1},
    {"Man:StartUnblockedAnimationBlending('Walk', -1, 0.2, true)",
     "Units Error: bad parameter 4 at function Unit::StartUnblockedAnimationBlending\n" + MAN, "", 0},
    {"Man:StartUnblockedAnimationBlending({}, -1, 0.2, true, false)",
     "Units Error: bad parameter 1 at function Unit::StartUnblockedAnimationBlending\n" + MAN, "", 0},
    {"Man:StartUnblockedAnimationBlending('Walk', -1, 0.2, true, false)", "", "", 0},
    {"string.format('%.4f', Man:GetAnimationLength('Walk'))", "", "1.0000", 1},
    {"Man:GetAnimationLength(5)", "Units Error: bad parameters at function AnimationController::GetAnimationLength\n",
     "0", 1},
    {"Man:StopAnimation('Walk')", "Units Error: bad parameters at function Unit::StopAnimation\n" + MAN, "", 0},
    {"Man:StopAnimation('Walk', true)", "", "", 0},
    {"Man:SetAnimationSpeed('Walk')",
     "Units Error: bad parameter(2) at function Unit::SetAnimationSpeeed. expected number\n" + MAN, "", 0},
    {"Man:SetAnimationSpeed({}, 2)",
     "Units Error: bad parameter(1) at function Unit::SetAnimationSpeeed. expected string\n" + MAN, "", 0},
    {"Man:SetAnimationSpeed('Walk', 2)", "", "", 0},
    {"Man:GetAnimationSpeed('Walk')", "", "2", 1},
    {"Man:GetAnimationSpeed('Run')", "", "0", 1},
    {"Man:GetAnimationSpeed({})", "Error at function CUnit::GetAnimationSpeed bad parameter 1, expected string.\n" + MAN,
     "", 0},
    {"Man:AddSpeedDependentAnimation('Walk', 'fast')",
     "Error at function CUnit::AddSpeedDependentAnimation bad parameter 1, expected number.\n" + MAN, "", 0},
    {"Man:AddSpeedDependentAnimation(2)",
     "Error at function CUnit::AddSpeedDependentAnimation bad parameter 2, expected string.\n" + MAN, "", 0},
    {"Man:AddSpeedDependentAnimation('Walk', -1)", "Failed to add speed dependent animation, unit speed must be > 0.\n",
     "", 0},
    {"Man:AddSpeedDependentAnimation('Run', 2)",
     "Failed to add speed dependent animation, no animation with name Run at unit Man.\n", "", 0},
    {"Man:AddSpeedDependentAnimation('Walk', 2)", "", "", 0},
    {"Man:SetCollisionExternalAnimation('Walk', -1, 0.2, false)",
     "Units Error: bad parameter 4 at function Unit::SetCollisionExternalAnimation\n" + MAN, "", 0},
    {"Man:SetCollisionExternalAnimation('Walk', -1, 0.2, false, false)", "", "", 0},
    {"Man:EnableCollisionExtarnalAnimation(1)",
     "Error at function CUnit::EnableCollisionExtarnalAnimation bad parameter 1, expected boolean.\n" + MAN, "", 0},
    {"Man:EnableCollisionExtarnalAnimation(false)", "", "", 0},
    {"Man:SetUseAnimationSet('yes')",
     "Error at function CUnit::SetUseAnimationSet bad parameter 1, expected boolean.\n" + MAN, "", 0},
    {"Man:SetUseAnimationSet(false)", "", "", 0},
    {"Man:AddAnimationToSet({})", "Error at function CUnit::AddAnimationToSet bad parameter 1, expected string.\n" + MAN,
     "", 0},
    {"Man:AddAnimationToSet('Run')",
     "Error at CUnit::AddAnimationToSet failed to add animation Run to set,\n"
     " animation with given name was not added to controller\n",
     "", 0},
    {"Man:AddAnimationToSet('Walk')", "", "", 0},
    {"Man:AddAnimationToSet('Walk')", "", "", 0},
    {"Man:AddAnimationToSet('Turn')", "", "", 0},
    {"Man:GetNumAnimationsInSet()", "", "3", 1},
    {"Man:GetNumAnimationsInSetName('Walk')", "", "2", 1},
    {"Man:GetNumAnimationsInSetName({})",
     "Error at function CUnit::GetNumAnimationsInSetName bad parameter 1, expected string.\n" + MAN, "", 0},
    {"Man:GetCurrentSetAnimation()", "", "Walk", 1},
    {"Man:SetAnimationSetLoop(0)",
     "Error at function CUnit::SetAnimationSetLoop bad parameter 1, expected boolean.\n" + MAN, "", 0},
    {"Man:SetAnimationSetLoop(true)", "", "", 0},
    {"Man:AddSetAnimationParameters('Walk', 1, 'x')",
     "Error at function CUnit::AddSetAnimationParameters bad parameter 3, expected number.\n" + MAN, "", 0},
    {"Man:AddSetAnimationParameters('Walk', 1)",
     "Error at function CUnit::AddSetAnimationParameters bad parameter 2, expected number.\n" + MAN, "", 0},
    {"Man:AddSetAnimationParameters({}, 1, 2)",
     "Error at function CUnit::AddSetAnimationParameters bad parameter 1, expected string.\n" + MAN, "", 0},
    {"Man:AddSetAnimationParameters('Walk', 1, 2)", "", "", 0},
    {"Man:ClearAnimationSet()", "", "", 0},
    {"Man:GetNumAnimationsInSet()", "", "0", 1},
    {"Man:GetCurrentSetAnimation()", "", "", 1},

    // ---- The unit manager (UnitManager.cpp) ----
    {"Manager:SetUsageFrustumCulling(1)",
     "Error at function UnitManager::SetUsageFrustumCulling() bad parameter 1, boolean expected.\n", "", 0},
    {"Manager:SetUsageFrustumCulling(false)", "", "", 0},
    {"Manager:SetBoundingBoxScale('a')",
     "Error at function UnitManager::SetBoundingBoxScale() bad parameter 1 number expected.\n", "", 0},
    {"Manager:SetBoundingBoxScale(1)", "", "", 0},
    {"Manager:OutputDebugInfo(0)", "Error at function UnitManager::OutputDebugInfo() bad parameter 1 boolean expected.\n",
     "", 0},
    {"Manager:OutputDebugInfo(false)", "", "", 0},
    {"Manager:SetCloneUnitMeshes('x')",
     "Error at function UnitManager::SetCloneUnitMeshes bad parameter 1, boolean expected. \n", "", 0},
    {"Manager:SetCloneUnitMeshes(true)", "", "", 0},
    {"Manager:GetUnit('Other') == Other", "", "true", 1},
    {"Manager:GetUnit(false)", "Error at function UnitManager::GetUnit bad parameter 1 expected string.\n", "nil", 1},
    {"Manager:Clone('Other')", "Error at function UnitManager::Clone() bad parameter 2 string expected.\n", "false", 1},
    {"Manager:AddUnit('a', 'b', 'c')", "Units Error: bad parameters at function UnitManager::AddUnit\n", "", 0},
    {"Manager:AddUnit('NoDummy', 'Man01_Mesh', 'ApiGhost', 'Idle')",
     "Error while adding unit. Unit dummy name \"NoDummy\" is incorrect\n", "nil", 1},
    {"Manager:DeleteUnit()", "", "", 0},
    {"Manager:DeleteUnit('Nobody')", "Error while deleting unit. No unit with name. \"Nobody\"\n", "", 0},
    {"Manager:ReversePathPoints()", "", "", 0},
};

// Runs "return <call>" and collects what it leaves: the count and the values as text.
std::pair<int, std::string> Call(lua_State* L, const std::string& call)
{
    // The height on entry is the base for everything below: the results will sit at height + 1 up
    // to height + count, and both ways out cut the stack back to this level.
    const int height = lua_gettop(L);
    // A load error and a runtime error share one branch because both return nonzero and leave
    // their message on top of the stack. The || keeps lua_pcall from running when there is no
    // compiled chunk to call. LUA_MULTRET keeps every returned value; a fixed number would pad or
    // cut the results and make the count meaningless.
    if (luaL_loadstring(L, ("return " + call).c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
    {
        // The message is copied into a std::string before the stack is cut, because the pointer
        // from lua_tostring is only guaranteed while the value is still on the stack.
        const std::string error = std::string("error: ") + lua_tostring(L, -1);
        lua_settop(L, height);
        // A raised error counts as no results, which is why the rows with "error: " text expect 0
        // even for methods that normally return one value, such as IsInFOV.
        return {0, error};
    }
    // lua_pcall has removed the chunk, so only the results lie above the old height. The count is
    // taken before the loop pushes anything: with height 0 and a top of 1, the call left one
    // value.
    const int count = lua_gettop(L) - height;
    std::string results;
    for (int i = 1; i <= count; ++i)
    {
        // Lua's own tostring is called instead of the C function lua_tostring, which returns null
        // for nil, booleans and tables. This way a nil result becomes the text "nil" and false
        // becomes "false", as the table spells them. It also leaves the results unchanged, where
        // lua_tostring would turn a number into a string in its stack slot.
        lua_getglobal(L, "tostring");
        // The value is pushed as a copy because lua_call consumes its arguments. The index counts
        // from the bottom of the stack, so the tostring function just pushed on top does not shift
        // it; a negative index would need adjusting.
        lua_pushvalue(L, height + i);
        lua_call(L, 1, 1);
        // The separator goes before every value but the first, so the values 1 and true would give
        // "1, true". Wrapping the text in a std::string makes the + a string concatenation and
        // copies the text before the pop below releases it.
        results += (i > 1 ? ", " : "") + std::string(lua_tostring(L, -1));
        // Removes the text that tostring returned, so each round starts with exactly the results
        // above the old height.
        lua_pop(L, 1);
    }
    lua_settop(L, height);
    return {count, results};
}

// GoogleTest builds a new object of this class for each test, so the changes the method rows make
// to the units never reach the test of the class tables.
class UnitScriptApiTest : public ::testing::Test
{
protected:
    // The ASSERT macros return from SetUp at the first failure, and GoogleTest then skips the test
    // body. A broken scene is thus reported once here instead of as a failure in every row.
    void SetUp() override
    {
        // The script runs before the units are added because both AddUnit calls below name its
        // function Idle. Idle yields in an endless loop, so as a coroutine it never finishes by
        // itself. Marker and Empty are globals because the rows reach them by name: Marker wraps a
        // real scene object, while Empty is built without one and drives the rows about a missing
        // object.
        ASSERT_EQ("", m_Units.Run("function Unit:Idle() while true do coroutine.yield() end end\n"
                                  "Marker = Proxy:GetScene():GetObject('Marker01')\n"
                                  "Empty = lua_Object()\n"));
        ASSERT_NE(nullptr, m_Units.AddUnit("Man01_Dummy", "Man01_Mesh", "Man", "Idle"));
        // The second unit is what the rows for distance, field of view and nearest unit measure
        // against. It also occupies its place: SetPosition(15.5, 5, 0) is refused because Other
        // stands at x 15, and SetRandomPosition(15, 5, 0, 0) returns false.
        ASSERT_NE(nullptr, m_Units.AddUnit("Man02_Dummy", "Man02_Mesh", "Other", "Idle"));
    }

    // Held by value, so the fixture and the scripts' state in it live exactly as long as one test.
    // Values taken from m_Units.L must not be kept beyond that.
    CUnitFixture m_Units;
};
}

// All rows share the one scene made by SetUp. The checks are EXPECT, not ASSERT, so a failing row
// does not stop the rest; since later rows build on earlier ones, the first failure reported is
// the one to look at first.
TEST_F(UnitScriptApiTest, Methods)
{
    for (const ApiCase& c : CASES)
    {
        // The watch is created inside the loop and before the call, so each row is compared with
        // its own lines only. With one watch for the whole loop, an error logged by one row would
        // turn up in the comparison of the next.
        CLogWatch log;
        const std::pair<int, std::string> result = Call(m_Units.L, c.call);
        // The call's text is added to every check because all rows fail on the same source lines;
        // without it a failure would not tell which row it belongs to.
        EXPECT_EQ(c.log, log.Lines()) << c.call;
        EXPECT_EQ(c.results, result.second) << c.call;
        // The count separates cases whose text is the same. Man:SetSpeed(4) leaves nothing and
        // Man:GetCurrentSetAnimation() on a cleared set leaves one empty string: both have "" as
        // results, but the counts are 0 and 1.
        EXPECT_EQ(c.count, result.first) << c.call;
        // Call puts the stack back to the height it found, so a zero here also means that the
        // stack was empty before the row. A value left over from the setup would show from the
        // first row on.
        EXPECT_EQ(0, lua_gettop(m_Units.L)) << c.call;
    }
}

namespace
{
// The order is part of the check, as ExpectMethodTable compares entry by entry with
// CUnit::METHODS. A new method has to go in at the same position in both lists, and the expected
// count of 104 in the test below has to rise with it. The spelling must match what scripts call,
// including "EnableCollisionExtarnalAnimation", which the call table uses as well.
const char* const UNIT_METHODS[] = {
    "SetPosition", "ForceSetPosition", "SetRandomPosition", "GetPosition", "GetDirection", "GetName",
    "AddSkeletalAnimation", "AddMeshAnimation", "AddMatrixAnimation", "StartUnblockedAnimation",
    "StartUnblockedAnimationBlending", "GetAnimationLength", "StopAnimation", "IsAnimationStarted", "BuildPath",
    "FollowPath", "FollowRoundPath", "FollowRoundPathPos", "MoveTo", "Move", "OnPosition", "TurnToObject",
    "c_TurnToUnit", "TurnToPosition", "TurnToPositionAtOnce", "TurnToPathDirection", "GetDistanceToUnit",
    "GetDistanceToObject", "Link", "Unlink", "SetSpeed", "GetSpeed", "SetUseSmoothRotation", "SetRotationSpeed",
    "GetRotationSpeed", "SetZPosChangeSpeed", "GetZPosChangeSpeed", "GetRadius", "SetRadius",
    "SetGetPositionFromSurface", "SetAllowPriorityWhileResolving", "SetAnimationSpeed", "OutputDebugInfo",
    "AddDebugString", "AllowAvoidingCollisions", "SetVisible", "SetMaxSpeed", "SetMinSpeed", "SetAccelerationDist",
    "SetDecelerationDist", "SetUseAcceleration", "SetAccelerationType", "SetDestSpeed", "SetMaxRotSpeed",
    "SetMinRotSpeed", "SetRotAccelerationDist", "SetRotDecelerationDist", "SetUseRotAcceleration",
    "IsValidSurfacePosition", "PushLowerPriorityFromPath", "SetUsageFrustumCulling", "LyingInFrustum",
    "SetBoundingBoxScale", "GetRandomSurfacePosition", "GetRandomSurfacePositionEx", "GetPathLength",
    "GetPositionOnPath", "SetPositionOnPath", "SetCustomPath", "SetPathLoop", "BuildIntermediatePath",
    "AddSpeedDependentAnimation", "GetNearestUnit", "IsInFOV", "SetFOV", "GetGeomObjectName", "GetRootDummyName",
    "SetVariable", "GetVariable", "SetCollisionExternalAnimation", "EnableCollisionExtarnalAnimation",
    "GetRandomSurfacePositionCollection", "SetUseSmoothPath", "SetScale", "GetScale", "SetUseAnimationSet",
    "AddAnimationToSet", "ClearAnimationSet", "AddSetAnimationParameters", "GetAnimationSpeed", "SetAnimationSetLoop",
    "GetNumAnimationsInSet", "GetNumAnimationsInSetName", "GetCurrentSetAnimation", "AddCoroutine", "GetUnitState",
    "WasCollisionDetected", "SetUserAngles", "SetUserAngleX", "SetUserAngleY", "SetUserAngleZ",
    "GetCurrentMoveSpeed", "TurnByAngle", "SetPositionFromObject"};

// Compared by position with UnitManager::METHODS, under the same rules as the unit list. Some
// names, such as SetPathLoop and OutputDebugInfo, stand in both lists; the two classes are checked
// separately, so this is no duplicate.
const char* const MANAGER_METHODS[] = {"AddUnit", "SetUsageFrustumCulling", "SetBoundingBoxScale", "OutputDebugInfo",
                                       "Clone", "GetUnit", "AddCustomPathPoint", "BuildCustomPath", "RebuildCustomPath",
                                       "SetPathLoop", "GetCustomPathLength", "AddNodesToCollectionByPosition",
                                       "AddNodesToCollectionByBoundingBox", "ReversePathPoints", "SetCloneUnitMeshes",
                                       "DeleteUnit"};

// The native functions of a class table other than its constructor.
std::set<std::string> NativeMethods(lua_State* L, const char* className)
{
    // A set, because lua_next visits a table in no defined order. The test builds sets from the
    // name lists too, so this comparison is about membership alone, and order is left to
    // ExpectMethodTable.
    std::set<std::string> names;
    lua_getglobal(L, className);
    // A nil key tells lua_next to start with the first entry. The class table then lies directly
    // below the key, which is why the loop finds it at index -2.
    lua_pushnil(L);
    // Each step takes the key from the top and pushes the next key and its value, so inside the
    // loop the key is at -2 and the value at -1. At the end lua_next removes the last key and
    // pushes nothing, which leaves only the table.
    while (lua_next(L, -2))
    {
        // The key's type is tested first because lua_tostring changes a number key into a string
        // in place, and lua_next would then lose its position in the table. lua_iscfunction keeps
        // out functions written in Lua, such as the script's Idle, as well as values that are no
        // functions. The constructor "new" is native but not part of the method lists, so it is
        // left out by name.
        if (lua_type(L, -2) == LUA_TSTRING && lua_iscfunction(L, -1) && std::string(lua_tostring(L, -2)) != "new")
            names.insert(lua_tostring(L, -2));
        // Pops the value only; the key must stay on top, since the next lua_next call continues
        // from it.
        lua_pop(L, 1);
    }
    // Removes the class table, so the function leaves the stack as it found it.
    lua_pop(L, 1);
    return names;
}

// T has to be given by the caller, because it cannot be deduced from the nested type
// T::MethodEntry. N comes from the array passed by reference, so the expected length always
// follows the name list. The entries must end with one whose name is null, as that alone stops the
// walk.
template <class T, size_t N> void ExpectMethodTable(const typename T::MethodEntry* pEntries, const char* const (&names)[N])
{
    // Declared outside the loop because the final comparison needs it. It counts all entries of
    // the method list, including those beyond the expected names.
    size_t count = 0;
    // Past the last expected name the loop only goes on counting, so names is never read out of
    // bounds. With 16 names and 18 entries, 16 pairs are compared and the count ends at 18. One
    // entry inserted in the middle makes each later pair differ, so the lowest index reported
    // marks the place.
    for (; pEntries[count].name; ++count)
        if (count < N)
            EXPECT_STREQ(names[count], pEntries[count].name) << count;
    // Catches lists of unequal length even when all compared pairs agree: a method list that lacks
    // only its last entry passes every comparison above and fails here, for example with 15
    // against 16.
    EXPECT_EQ(N, count);
}
}

// The class tables hold exactly the native methods of the method lists, in the order scripts
// know them; the scripts' own functions join them in Lua.
TEST_F(UnitScriptApiTest, ClassTablesHoldExactlyTheMethodLists)
{
    ExpectMethodTable<CUnit>(CUnit::METHODS, UNIT_METHODS);
    ExpectMethodTable<UnitManager>(UnitManager::METHODS, MANAGER_METHODS);
    // The two fixed totals guard against an edit that removes a name from the method list and from
    // the expected names alike. The comparisons above would still agree then, but the total would
    // not.
    EXPECT_EQ(104u, sizeof(UNIT_METHODS) / sizeof(UNIT_METHODS[0]));
    EXPECT_EQ(16u, sizeof(MANAGER_METHODS) / sizeof(MANAGER_METHODS[0]));

    // The checks above look at the C++ lists only; this one reads the class table in the Lua
    // state, which shows that the methods were really registered there. Being an equality of sets,
    // it fails for a missing method as well as for a native function that is not in the list.
    EXPECT_EQ(std::set<std::string>(std::begin(UNIT_METHODS), std::end(UNIT_METHODS)),
              NativeMethods(m_Units.L, CUnit::CLASS_NAME));
    EXPECT_EQ(std::set<std::string>(std::begin(MANAGER_METHODS), std::end(MANAGER_METHODS)),
              NativeMethods(m_Units.L, UnitManager::CLASS_NAME));
    // The script's Idle is a Lua function beside them.
    EXPECT_EQ("function", m_Units.Eval("type(Unit.Idle)"));
}
