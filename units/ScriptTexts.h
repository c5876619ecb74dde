// The log texts of the units' Lua binding, byte for byte as the scripts' maintainers know them
// (their spellings included): one place, so that a text is never retyped at a second call.
// A method table's bad-argument texts say "%d" for the number of the failing parameter or
// nothing; the lists of texts hold one per parameter, the first for parameter 1.
#pragma once

namespace ScriptText
{
// The frame.
constexpr char STACK_SIZE_ERROR[] = "Error: Stack size error at function \"%s\".\n";
// The seven leading spaces line this up under the words after "Error: " in the line above. The
// expected size comes first and the current one second; both are int, so swapping them compiles
// and misleads.
constexpr char STACK_SIZE_DETAIL[] = "       Correct stack size: %d, current size: %d.\n";
// The order here is time, before and then after, not expected and current as in the line above.
constexpr char STACK_BEFORE_AFTER[] = "       Stack size before %d after %d\n";
// Each placeholder takes its own argument, so the class name has to be passed three times: "Unit"
// gives "function Unit.new: no class table given; call Unit() or Unit:new()."
constexpr char NEW_WITHOUT_CLASS_TABLE[] = "Error at function %s.new: no class table given; call %s() or %s:new().\n";
// Takes the class, the method and the reason. The full stop is already here, so a reason that ends
// with one would show two.
constexpr char METHOD_EXCEPTION[] = "Error at function %s::%s: %s.\n";
// Takes only class and method, since the text itself states the reason.
constexpr char RELEASED_OBJECT[] = "Error at function %s::%s: its object has been deleted.\n";
// The message goes in as an argument and not as the format, so a percent sign in a script's error
// is printed as it stands.
constexpr char LUA_ERROR[] = "LUA: %s\n";

// The script proxy.
constexpr char CTRL_VALUE_BAD_NAME[] = "Error: Bad parameter(1) at function lua_Proxy::GetCtrlValue expected string.\n";
// Separate from the bad-name text, because here the script's argument is not the cause: the
// control itself has not been set.
constexpr char CTRL_VALUE_NO_TUNING[] = "Error at function lua_Proxy::GetCtrlValue TunningControl is not set.\n";
constexpr char VALUE_CHANGED_BAD_NAME[] = "Error: Bad parameter(1) at function lua_Proxy::ValueChanged expected string.\n";
constexpr char VALUE_CHANGED_NO_TUNING[] = "Error at function lua_Proxy::ValueChanged TunningControl is not set.\n";
constexpr char SEND_MESSAGE_BAD_TEXT[] = "Error: Bad parameter(1) at function lua_Proxy::SendMessage expected string.\n";
constexpr char SCENE_BY_NAME_BAD_NAME[] =
    "Error: Bad parameter(1) at function lua_Proxy::GetSceneByName expected string.\n";
// The third parameter is the boolean one, the others are strings. The list counts from 0, so the
// text for parameter 3 is entry 2.
constexpr const char* REGISTER_BAD[] = {
    "Error: Bad parameter(1) at function lua_Proxy::RegisterInCtrl expected string\n",
    "Error: Bad parameter(2) at function lua_Proxy::RegisterInCtrl expected string\n",
    "Error: Bad parameter(3) at function lua_Proxy::RegisterInCtrl expected boolean\n",
    "Error: Bad parameter(4) at function lua_Proxy::RegisterInCtrl expected string\n",
};
constexpr char REGISTER_NO_TUNING[] = "Error at function lua_Proxy::RegisterInCtrl TunningControl is not set.\n";
constexpr char CTRL_UPDATE_NO_TUNING[] = "Error at function LuaCtrlValue::Update TunningControl is not set.\n";
// UPDATE_COROUTINE_FAILED has the same shape with "units" for "ctrl values"; these words are what
// tells the two updates apart in the log.
constexpr char CTRL_UPDATE_FAILED[] = "Error while updating ctrl values (coroutine %s).\n";
// Has no newline of its own, so whatever is logged next continues on this line unless the caller
// adds one.
constexpr char STACK_CHANGING[] = "ERROR stack size is changing.";
constexpr char RENDER_FAILED[] = "Proxy:Render() failed : %s\n";
constexpr char PROXY_DELETED[] = "Lua proxy deleted.\n";

// The scene wrapper.
constexpr char SCENE_BAD_NAME[] = "Error in function Scene:GetObject bad parameters\n";
constexpr char SCENE_NO_OBJECT[] = "Error in function Scene:GetObject() no object with name \"%s\"\n";
// Reports one name that stands for both a plain object and a GeomObject. It begins with "Warning"
// and not "Error", so a search for errors passes over it.
constexpr char SCENE_DOUBLE_WRAP[] = "Warning. There is object and GeomObject in scene with name \"%s\"\n";
// Differs from SCENE_NO_OBJECT only in the function named, which shows which of the two lookups
// came back empty.
constexpr char SCENE_NO_GEOM_OBJECT[] = "Error in function Scene:GetGeomObject() no object with name \"%s\"\n";
// The function's name is an argument in the FILL texts, so one text can serve more than one
// function.
constexpr char FILL_BAD_PATTERN[] = "Error at function %s bad parameter 1, expected string.\n";
constexpr char FILL_BAD_TABLE[] = "Error at function %s the table to fill is not a table.\n";
constexpr char FILL_BAD_COUNT[] = "Error at function %s invalid parameter count.\n";
// Takes the function first and the pattern second. The quotes make an empty pattern or one with
// blanks at its ends visible.
constexpr char FILL_INVALID_PATTERN[] = "Error at function %s invalid regular expression \"%s\".\n";
constexpr char CLONE_UNIT_BAD[] = "Error at function Scene::CloneUnitObject bad parameter %d, expected string.\n";
constexpr char CLONE_UNIT_NO_OBJECT[] = "Error at function Scene::CloneUnitObject. Failed to find unit object %s in scene.\n";
// Takes the name of the function that was called on the wrapper, since the missing scene alone
// would not say where it was needed.
constexpr char SCENE_NOT_SET[] = "Error at function %s the wrapper has no scene.\n";

// The object wrappers.
constexpr char OBJECT_NAME_LINE[] = "\tObject name: \"%s\"\n";
// The leading tab indents this line in a listing, as in OBJECT_NAME_LINE; the words before the
// name tell the two kinds of wrapper apart.
constexpr char GEOM_NAME_LINE[] = "\tlua_GeomObject name: \"%s\"\n";
constexpr char OBJECT_NOT_SET[] = "Object Error: the wrapper has no object at function %s\n";
constexpr char SET_POSITION_BAD[] = "Object Error: bad parameters at function Object::SetPosition\n";
constexpr char STOP_BAD[] = "Units Error: bad parameters at function AnimationController::Stop\n";
constexpr char STOP_STACK[] = "ERROR: Function AnimationController:Stop stack size error. \n";
// Means that the argument has the wrong type, whereas LINK_NO_OBJECT means a wrapper of the right
// type with no object in it. UNLINK has the same pair.
constexpr char LINK_WRONG_ARGUMENT[] = "lua_Object::Link wrong argument passed\n";
constexpr char LINK_NO_OBJECT[] = "lua_Object::Link lua_Object does not have attached Object\n";
constexpr char UNLINK_WRONG_ARGUMENT[] = "lua_Object::Unlink wrong argument passed\n";
constexpr char UNLINK_NO_OBJECT[] = "lua_Object::Unlink lua_Object does not have attached Object\n";
constexpr char CLONE_BAD[] = "Object Error: bad parameters at function lua_Object::Clone\n";
constexpr char IS_STARTED_BAD[] =
    "Object Error: bad parameter(1) at function lua_Object::IsAnimationStarted. expected string\n";
constexpr char OUTPUT_DEBUG_BAD[] = "Object Error: bad parameters at function lua_Object::OutputDebugInfo\n";
constexpr char BOX_SIZE_BAD[] = "Object Error: bad parameters at function lua_Object::SetBoundingBoxSize\n";
constexpr char FROM_PARENT_BAD[] =
    "Error at function lua_Object::SetStartAnimationFromParent bad parameter %d expected boolean.\n";
// The function name in these texts has three e's in "Speeed", so a log search for the usual
// spelling misses them. ANIM_SPEED_BAD shares this.
constexpr const char* SPEED_BAD[] = {
    "Error: bad parameter(1) at function lua_Object::SetAnimationSpeeed. expected string\n",
    "Error: bad parameter(2) at function lua_Object::SetAnimationSpeeed. expected number\n",
};
constexpr char DISTANCE_TO_UNIT_NOT_UNIT[] =
    "Error at function lua_Object::GetDistanceToUnit bad parameter 1, expected unit.\n";
constexpr char NO_CAMERA[] = "Error at function lua_Object::GetDistanceToCamera the scene has no current camera.\n";
// The axis is part of the fixed text, so each rotation function has a text of its own and none
// takes an argument.
constexpr char ROTATE_X_BAD[] = "Object Error: bad parameter (1) at function lua_Object::RotateX expected number\n";
constexpr char ROTATE_Y_BAD[] = "Object Error: bad parameter (1) at function lua_Object::RotateY expected number\n";
constexpr char ROTATE_Z_BAD[] = "Object Error: bad parameter (1) at function lua_Object::RotateZ expected number\n";
constexpr char ROTATE_PARENT_Z_BAD[] =
    "Object Error: bad parameter (1) at function lua_Object::RotateParentZ expected number\n";
constexpr char SCALE_BAD[] = "Object Error: bad parameter (1) at function lua_Object::SetScale expected number\n";
constexpr char HIERARCHY[] = "Hierarchy.\n";
// Without a newline, this piece can be repeated to show depth: two of them followed by
// HIERARCHY_NAME for Arm give --"Arm" on one line.
constexpr char HIERARCHY_DEPTH[] = "-";
constexpr char HIERARCHY_NAME[] = "\"%s\"\n";
constexpr char OBJECT_DELETED[] = "\tLuaObject \"%s\" deleted.\n";
// Has the same words as OBJECT_DELETED; only the second tab tells them apart in the log, so keep
// it.
constexpr char GEOM_BASE_DELETED[] = "\t\tLuaObject \"%s\" deleted.\n";
constexpr char GEOM_OBJECT_DELETED[] = "\tLuaGeomObject \"%s\" deleted.\n";
constexpr char GEOM_CLONE_BAD[] = "Object Error: bad parameters at function lua_GeomObject::Clone\n";
constexpr char GEOM_VISIBLE_BAD[] = "Object Error: bad parameters at function lua_GeomObject::SetVisible\n";
constexpr char MESH_ANIMATION_BAD[] = "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddMeshAnimation\n";
constexpr char SKELETAL_ANIMATION_BAD[] =
    "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddSkeletalAnimation\n";
// The parameter number is written into each text, because the two parameters expect different
// types.
constexpr const char* SET_MATERIAL_BAD[] = {
    "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::SetMaterial expected string.\n",
    "lua_GeomObject Error: bad parameter 2 at function lua_GeomObject::SetMaterial expected number.\n",
};
constexpr char SET_MATERIAL_NO_MATERIAL[] = "Error at function lua_GeomObject::SetMaterial, no material with name %s.\n";
// Square brackets read as an inclusive range, so the second number has to be the last valid mesh
// number and not the mesh count.
constexpr char SET_MATERIAL_RANGE[] =
    "Error at function lua_GeomObject::SetMaterial, mesh number must be in range [%d, %d].\n";
constexpr char MATERIAL_NAME_BAD_INDEX[] =
    "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::GetMaterialName expected number.\n";
// Takes the lower bound first and the upper second, like SET_MATERIAL_RANGE, with the same
// inclusive reading.
constexpr char MATERIAL_NAME_RANGE[] =
    "Error at function lua_GeomObject::GetMaterialName, mesh number must be in range [%d, %d].\n";

// The engine classes.
constexpr char GET_MESH_RANGE[] = "Error at function GeomObject:GetMesh mesh number %u of \"%s\", which has %u meshes.\n";
// Names only the variable whose handler failed; the Lua message has no place in it and would need
// a line of its own, such as LUA_ERROR.
constexpr char TUNING_HANDLER_FAILED[] = "Error in the Lua handler of the tuning variable \"%s\".\n";

// The unit object (each topic of the unit keeps its texts in its own block below).
constexpr char UNIT_NAME_LINE[] = "\tUnit name: \"%s\"\n";
// A piece of a name and not a log line, hence no newline: appended to "Guard" it gives
// "Guard_coroutine".
constexpr char COROUTINE_SUFFIX[] = "_coroutine";
constexpr char UPDATE_COROUTINE_FAILED[] = "Error while updating units (coroutine %s).\n";
// Takes the unit first and the coroutine second, the same order as ADD_COROUTINE_FAILED. Both are
// strings, so a swap would go unnoticed by the compiler.
constexpr char CREATE_COROUTINE_FAILED[] = "Error in CUnit::CreateCoroutine (unit: %s, coroutine: %s).\n";
constexpr char ADD_COROUTINE_FAILED[] = "Error in CUnit::AddCoroutine (unit: %s, coroutine: %s).\n";
constexpr char UNIT_DELETED[] = "\tUnit \"%s\" deleted.\n";
// This word and the two below have no newline and fit the placeholder of PANEL_STATE, giving for
// example "State: Moving".
constexpr char STATE_MOVING[] = "Moving";
constexpr char STATE_RESOLVE[] = "Resolve";
constexpr char STATE_AVOID[] = "Avoid";
// A plain %f prints six decimals, so 90 appears as "Angle: 90.000000". The panel texts carry no
// newline.
constexpr char PANEL_ANGLE[] = "Angle: %f";
constexpr char PANEL_SPEED[] = "Speed: %f";
constexpr char PANEL_STATE[] = "State: %s";
// One decimal for each coordinate keeps the line short: 12.34, 5 and -0.5 appear as "12.3, 5.0,
// -0.5".
constexpr char PANEL_POSITION[] = "Position: %.1f, %.1f, %.1f";
// Placed between a name and a value it gives the same look as the fixed panel lines above.
constexpr char PANEL_VARIABLE_SEPARATOR[] = ": ";
constexpr char ADD_COROUTINE_BAD[] = "Error at function CUnit::AddCoroutine bad parameter 1, expected string.\n";
// The number is left open because more than one parameter has to be a string; GET_VARIABLE_BAD can
// write its 1 into the text.
constexpr char SET_VARIABLE_BAD[] = "Error at function CUnit::SetVariable bad parameter %d, expected string.\n";
constexpr char GET_VARIABLE_BAD[] = "Error at function CUnit::GetVariable bad parameter 1, expected string.\n";
// The blank before the newline is part of the text and stays, as in the other texts that end this
// way.
constexpr char UNIT_SET_VISIBLE_BAD[] = "Units Error: bad parameter(1) at function Unit::SetVisible expected boolean \n";
constexpr char UNIT_CULLING_BAD[] =
    "Units Error: bad parameter(1) at function Unit::SetUsageFrustumCulling expected boolean \n";
constexpr char UNIT_BOX_SCALE_BAD[] =
    "Units Error: bad parameter(1) at function Unit::SetBoundingBoxScale expected number \n";
constexpr char SET_FOV_BAD[] = "Error at function CUnit::SetFOV bad parameter 1, expected number.\n";
// The log names the function IsInfront, so that is the word to search for when tracing this line
// back.
constexpr char IS_IN_FOV_BAD[] = "Error at function CUnit::IsInfront bad parameter 1, expected unit.\n";
// Reports bad arguments, while the STACK text below it reports a Lua stack that does not have the
// expected size.
constexpr char DISTANCE_TO_UNIT_BAD[] = "Units Error: bad parameters at function Unit::GetDistanceToUnit()\n";
constexpr char DISTANCE_TO_UNIT_STACK[] = "ERROR: Function Unit:GetDistanceToUnit stack size error. \n";
constexpr char DISTANCE_TO_OBJECT_BAD[] = "Units Error: bad parameters at function Unit::GetDistanceToObject()\n";
constexpr char UNIT_LINK_BAD[] = "Units Error: bad parameters at function Unit::Link\n";
constexpr char UNIT_UNLINK_BAD[] = "Units Error: bad parameters at function Unit::UnLink\n";
// Speaks of CUnit::Link where UNIT_LINK_BAD speaks of Unit::Link; the prefix tells the two
// messages apart in a log.
constexpr char UNIT_LINK_WRONG_ARGUMENT[] = "CUnit::Link wrong argument passed\n";
constexpr char UNIT_LINK_NO_OBJECT[] = "CUnit::Link lua_Object does not have attached Object\n";
constexpr char UNIT_UNLINK_WRONG_ARGUMENT[] = "CUnit::Unlink wrong argument passed\n";
constexpr char UNIT_UNLINK_NO_OBJECT[] = "CUnit::Unlink lua_Object does not have attached Object\n";
// One text for two causes, a missing root dummy or a missing scene, so the log alone does not say
// which applies.
constexpr char UNIT_WITHOUT_OBJECTS[] = "Error at function %s the unit has no root dummy or scene.\n";
constexpr char UNIT_OUTPUT_DEBUG_BAD[] =
    "Units Error: bad parameter(1) at function Unit::OutputDebugInfo expected boolean \n";
constexpr char ADD_DEBUG_STRING_BAD[] = "Error at function CUnit::AddDebugString bad parameter 1, expected string.\n";
constexpr char UNIT_SET_SCALE_BAD[] = "Error at function CUnit::SetScale bad parameter 1, expected float.\n";

// ---- Unit motion. ----
constexpr char SET_POSITION_BAD_ARGS[] = "Units Error: bad parameters at function Unit::SetPosition\n";
// Means that the place is taken, whereas SET_POSITION_OFF_SURFACE means that the place is not on
// the surface. Both concern well-formed arguments; SET_POSITION_BAD_ARGS is for the others.
constexpr char SET_POSITION_OCCUPIED[] =
    "Error in function Unit:SetPosition. Failed to set new position, position already occupied.\n";
constexpr char SET_POSITION_OFF_SURFACE[] =
    "Error in function Unit:SetPosition. Trying to set incorrect position. Position must be on surface\n";
constexpr char FORCE_SET_POSITION_BAD[] = "Units Error: bad parameters at function Unit::ForceSetPosition\n";
constexpr char SET_RANDOM_POSITION_BAD[] =
    "Units Error: bad parameter(%d) at function Unit::SetRandomPosition expected number.\n";
constexpr char SET_SPEED_BAD[] = "Units Error: bad parameters at function Unit::SetSpeed \n";
constexpr char MAX_SPEED_BAD[] = "Units Error: bad parameter(1) at function Unit::SetMaxSpeed expected number \n";
constexpr char MIN_SPEED_BAD[] = "Units Error: bad parameter(1) at function Unit::SetMinSpeed expected number \n";
constexpr char ACCELERATION_DIST_BAD[] =
    "Units Error: bad parameter(1) at function Unit::SetAccelerationDist expected number \n";
constexpr char DECELERATION_DIST_BAD[] =
    "Units Error: bad parameter(1) at function Unit::SetDecelerationDist expected number \n";
constexpr char USE_ACCELERATION_BAD[] =
    "Units Error: bad parameter(1) at function Unit::SetUseAcceleration expected boolean \n";
constexpr char ACCELERATION_TYPE_BAD_ARG[] =
    "Units Error: bad parameter(1) at function Unit::SetAccelerationType expected string. \n";
// The compiler joins the two literals into one string, so the blank after "type," is needed to
// keep the words apart. The accepted values are listed in the text and have to change along with
// the code that reads them.
constexpr char ACCELERATION_TYPE_BAD_TEXT[] = "Error at function CUnit::SetAccelerationType, bad acceleration type, "
                                              "only valid values are (Automatic, Manual).\n";
constexpr char DEST_SPEED_BAD[] = "Units Error: bad parameter(1) at function Unit::SetDestSpeed expected number. \n";
constexpr char SMOOTH_ROTATION_BAD[] = "Error at function CUnit::SetUseSmoothRotation bad parameter 1, expected boolean.\n";
constexpr char ROTATION_SPEED_BAD[] = "Units Error: bad parameters at function Unit::SetRotationSpeed \n";
constexpr char MAX_ROT_SPEED_BAD[] = "Units Error: bad parameter(1) at function Unit::SetMaxRotSpeed expected number \n";
constexpr char MIN_ROT_SPEED_BAD[] = "Units Error: bad parameter(1) at function Unit::SetMinRotSpeed expected number \n";
constexpr char ROT_ACCELERATION_DIST_BAD[] =
    "Units Error: bad parameter(1) at function Unit::SetRotAccelerationDist expected number \n";
constexpr char ROT_DECELERATION_DIST_BAD[] =
    "Units Error: bad parameter(1) at function Unit::SetRotDecelerationDist expected number \n";
constexpr char USE_ROT_ACCELERATION_BAD[] =
    "Units Error: bad parameter(1) at function Unit::SetUseRotAcceleration expected boolean \n";
constexpr char Z_CHANGE_SPEED_BAD[] =
    "Units Error: bad parameter(1) at function Unit::SetZPosChangeSpeed expected number \n";
// The argument was a number but its value is refused. The wording covers only values below zero,
// so 0 does not belong to this message.
constexpr char Z_CHANGE_SPEED_NEGATIVE[] = "Units Error: Unable to set ZPosChangeSpeed as negative value. \n";
constexpr char POSITION_FROM_SURFACE_BAD[] = "Units Error: bad parameters at function Unit::SetGetPositionFromSurface \n";
constexpr char SET_RADIUS_BAD[] = "Units Error: bad parameters at function Unit::SetRadius \n";
// "(GoTo)" also appears in TURN_TO_PATH_BAD and MOVE_TO_BAD, so read the name before the brackets
// to find the function.
constexpr char TURN_TO_POSITION_BAD[] = "Units Error: bad parameters at function Unit::TurnToPosition (GoTo)\n";
// The same text as TURN_TO_UNIT_STACK, so this log line alone cannot tell TurnToPosition from
// TurnToUnit.
constexpr char TURN_TO_POSITION_STACK[] = "ERROR: Function Unit:TurnToUnit stack size error. \n";
constexpr char TURN_TO_OBJECT_BAD[] = "Units Error: bad parameters at function Unit::TurnToObject (TurnTo)\n";
constexpr char TURN_TO_OBJECT_STACK[] = "ERROR: Function Unit:TurnTo stack size error. \n";
constexpr char TURN_TO_UNIT_BAD[] = "Units Error: bad parameters at function Unit::TurnToUnit (TurnTo)\n";
constexpr char TURN_TO_UNIT_STACK[] = "ERROR: Function Unit:TurnToUnit stack size error. \n";
constexpr char TURN_TO_PATH_BAD[] = "Units Error: bad parameters at function Unit::TurnToPathDirection (GoTo)\n";
// Each text names the coordinate as well as the number: parameter 2 is Y and stands at entry 1.
constexpr const char* TURN_AT_ONCE_BAD[] = {
    "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(1) expected number(X position.)\n",
    "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(2) expected number(Y position.)\n",
    "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(3) expected number(Z position.)\n",
};
constexpr char TURN_BY_ANGLE_BAD[] = "Error at function CUnit::TurnByAngle bad parameter 1, expected float.\n";
constexpr char USER_ANGLES_BAD[] = "Units Error: bad parameters at function Unit::SetUserAngles\n";
constexpr char USER_ANGLE_X_BAD[] = "Units Error: bad parameters at function Unit::SetUserAngleX \n";
constexpr char USER_ANGLE_Y_BAD[] = "Units Error: bad parameters at function Unit::SetUserAngleY \n";
constexpr char USER_ANGLE_Z_BAD[] = "Units Error: bad parameters at function Unit::SetUserAngleZ \n";
// Gives the number of the parameter but not the type expected, unlike the random-position texts
// below.
constexpr char VALID_SURFACE_POSITION_BAD[] = "Units Error: bad parameter(%d) at function Unit::IsValidSurfacePosition\n";
constexpr char RANDOM_SURFACE_POSITION_BAD[] =
    "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePosition expected number \n";
constexpr char RANDOM_SURFACE_POSITION_EX_BAD[] =
    "Units Error: bad parameter(%d) at function Unit::GetRandomSurfacePositionEx expected number \n";
constexpr char RANDOM_COLLECTION_POSITION_BAD[] =
    "Error at function CUnit::GetRandomSurfacePositionCollection bad parameter 1, expected string.\n";

// ---- Unit path following. ----
constexpr char BUILD_PATH_BAD[] = "Units Error: bad parameters at function Unit::BuildPath\n";
constexpr char FOLLOW_PATH_BAD[] = "Units Error: bad parameters at function Unit::FollowPath (GoToPath)\n";
constexpr char MOVE_TO_BAD[] = "Units Error: bad parameters at function Unit::MoveTo (GoTo)\n";
// FollowRoundPath expects lua_Object arguments and FollowRoundPathPos expects numbers, so these
// two texts also hint at which of the functions the script meant to call.
constexpr char ROUND_PATH_BAD[] = "Error at function CUnit::FollowRoundPath bad parameter(%d). Expected lua_Object. \n";
constexpr char ROUND_PATH_POS_BAD[] = "Units Error: bad parameter(%d) at function Unit::FollowRoundPathPos expected number\n";
constexpr char SET_POSITION_ON_PATH_BAD[] = "Error at function CUnit::SetPositionOnPath bad parameter 1, expected number.\n";
constexpr char SET_CUSTOM_PATH_BAD[] = "Error at function CUnit::SetCustomPath bad parameter 1, expected string.\n";
constexpr char SET_PATH_LOOP_BAD[] = "Error at function CUnit::SetPathLoop bad parameter 1 expected boolean.\n";
constexpr char SMOOTH_PATH_BAD[] = "Error at function CUnit::SetUseSmoothPath bad parameter 1, expected boolean.\n";
// Parameter 1 is the name of a path, parameter 2 a number. A string that names no path belongs to
// INTERMEDIATE_NO_PATH, and a build that fails after that to INTERMEDIATE_FAILED.
constexpr const char* INTERMEDIATE_BAD[] = {
    "Error at function CUnit::BuildIntermediatePath bad parameter 1, expected string.\n",
    "Error at function CUnit::BuildIntermediatePath bad parameter 2, expected number.\n",
};
constexpr char INTERMEDIATE_NO_PATH[] = "Error at function CUnit::BuildIntermediatePath, no path with name %s.\n";
constexpr char INTERMEDIATE_FAILED[] = "Error at function CUnit::BuildIntermediatePath failed to build path.\n";
constexpr char PUSH_LOWER_PRIORITY_BAD[] =
    "Units Error: bad parameter(1) at function Unit::PushLowerPriorityFromPath expected boolean \n";
constexpr char ALLOW_AVOIDING_BAD[] =
    "Units Error: bad parameter(1) at function Unit::AllowAvoidingCollisions expected boolean \n";
constexpr char PRIORITY_WHILE_RESOLVING_BAD[] =
    "Units Error: bad parameters at function Unit::SetAllowPriorityWhileResolving \n";
// The name stands in single quotes here, unlike the double quotes used in most of the other texts,
// which matters when a log is searched for a quoted name.
constexpr char CUSTOM_PATH_MISSING[] = "Failed to set custom path '%s' (doesn't exist)\n";
// Here the path gave no position at all; PATH_POSITION_OCCUPIED means that a position was found
// but collides.
constexpr char PATH_POSITION_FAILED[] = "Warning unable to set new path position, failed to get position from path.\n";
constexpr char PATH_POSITION_OCCUPIED[] = "Warning unable to set new path position, collisions detected.\n";
// Has no newline and no placeholder, so the text that follows it, if any, has to bring both the
// details and the line end.
constexpr char FAILED_TO_BUILD_PATH[] = "___Debug_Error: Failed to build path";

// ---- Unit animations. ----
constexpr char ANIM_SKELETAL_BAD[] = "Units Error: bad parameters at function Unit::AddSkeletalAnimation\n";
constexpr char ANIM_SKELETAL_STACK[] = "ERROR: Function Unit:InitAnimation stack size error. \n";
constexpr char ANIM_MESH_BAD[] = "Units Error: bad parameters at function Unit::AddMeshAnimation\n";
constexpr char ANIM_MESH_STACK[] = "ERROR: Function Unit:AddMeshAnimation stack size error. \n";
constexpr char ANIM_MATRIX_BAD[] = "Units Error: bad parameters at function Unit::AddMatrixAnimation\n";
constexpr char ANIM_MATRIX_STACK[] = "ERROR: Function Unit:AddMatrixAnimation stack size error. \n";
// Each text also gives the parameter's name, so a script author need not count: a bad bResetOnEnd
// is parameter 4, entry 3 of this list.
constexpr const char* ANIM_START_BAD[] = {
    "Units Error: bad parameters (1: sAnimationName) at function Unit::StartUnblockedAnimation\n",
    "Units Error: bad parameters (2: fNumberOfCycles) at function Unit::StartUnblockedAnimation\n",
    "Units Error: bad parameters (3: bStartChildAnimation) at function Unit::StartUnblockedAnimation\n",
    "Units Error: bad parameters (4: bResetOnEnd) at function Unit::StartUnblockedAnimation\n",
};
constexpr char ANIM_START_STACK[] = "ERROR: Function Unit:StartUnblockedAnimation stack size error. \n";
// Takes the animation first and the unit second; both are strings, so the compiler does not notice
// a swap.
constexpr char ANIM_START_FAILED[] = "\tFailed to start animation \"%s\" for unit \"%s\"\n";
// One text with an open number instead of a list like ANIM_START_BAD, so it cannot name the
// parameter or its type.
constexpr char ANIM_BLENDING_BAD[] = "Units Error: bad parameter %d at function Unit::StartUnblockedAnimationBlending\n";
constexpr char ANIM_STOP_BAD[] = "Units Error: bad parameters at function Unit::StopAnimation\n";
constexpr char ANIM_STOP_STACK[] = "ERROR: Function Unit:StopAnimation stack size error. \n";
constexpr const char* ANIM_SPEED_BAD[] = {
    "Units Error: bad parameter(1) at function Unit::SetAnimationSpeeed. expected string\n",
    "Units Error: bad parameter(2) at function Unit::SetAnimationSpeeed. expected number\n",
};
constexpr char ANIM_GET_SPEED_BAD[] = "Error at function CUnit::GetAnimationSpeed bad parameter 1, expected string.\n";
// Names AnimationController although the texts around it name the unit, so search the log for that
// class.
constexpr char ANIM_LENGTH_BAD[] = "Units Error: bad parameters at function AnimationController::GetAnimationLength\n";
// The name is parameter 1 and the base speed parameter 2: the texts say it the other way round.
constexpr const char* ANIM_SPEED_DEPENDENT_BAD[] = {
    "Error at function CUnit::AddSpeedDependentAnimation bad parameter 2, expected string.\n",
    "Error at function CUnit::AddSpeedDependentAnimation bad parameter 1, expected number.\n",
};
// Zero is refused as well as negative values: 0 belongs to this message, 0.1 does not.
constexpr char ANIM_SPEED_DEPENDENT_NOT_POSITIVE[] = "Failed to add speed dependent animation, unit speed must be > 0.\n";
// Takes the animation and then the unit, in the order in which the sentence names them.
constexpr char ANIM_SPEED_DEPENDENT_UNKNOWN[] =
    "Failed to add speed dependent animation, no animation with name %s at unit %s.\n";
constexpr char ANIM_COLLISION_BAD[] = "Units Error: bad parameter %d at function Unit::SetCollisionExternalAnimation\n";
// The function name is spelt "Extarnal" in the text, while ANIM_COLLISION_BAD has "External"; a
// search for one spelling does not find the other.
constexpr char ANIM_ENABLE_COLLISION_BAD[] =
    "Error at function CUnit::EnableCollisionExtarnalAnimation bad parameter 1, expected boolean.\n";
constexpr char ANIM_USE_SET_BAD[] = "Error at function CUnit::SetUseAnimationSet bad parameter 1, expected boolean.\n";
constexpr char ANIM_ADD_TO_SET_BAD[] = "Error at function CUnit::AddAnimationToSet bad parameter 1, expected string.\n";
// The first half of a sentence that ends with a comma and a newline. The DETAIL text below
// finishes it and means little without it.
constexpr char ANIM_ADD_TO_SET_UNKNOWN[] = "Error at CUnit::AddAnimationToSet failed to add animation %s to set,\n";
constexpr char ANIM_ADD_TO_SET_UNKNOWN_DETAIL[] = " animation with given name was not added to controller\n";
constexpr char ANIM_SET_LOOP_BAD[] = "Error at function CUnit::SetAnimationSetLoop bad parameter 1, expected boolean.\n";
// Has to stand before ANIM_SET_PARAMETERS_BAD, which stores its address.
constexpr char ANIM_SET_PARAMETERS_BAD_SPEED[] =
    "Error at function CUnit::AddSetAnimationParameters bad parameter %d, expected number.\n";
// Parameters 2 and 3 share one text, so the number must still be passed for them: 3 gives "bad
// parameter 3, expected number". Passing it with the first text does no harm, since printf ignores
// surplus arguments.
constexpr const char* ANIM_SET_PARAMETERS_BAD[] = {
    "Error at function CUnit::AddSetAnimationParameters bad parameter 1, expected string.\n",
    ANIM_SET_PARAMETERS_BAD_SPEED,
    ANIM_SET_PARAMETERS_BAD_SPEED,
};
constexpr char ANIM_IN_SET_NAME_BAD[] =
    "Error at function CUnit::GetNumAnimationsInSetName bad parameter 1, expected string.\n";
// The set's debug texts; the count is an int, since msvcrt's printf has no %zd.
constexpr char ANIM_SET_COUNT[] = "Num animations in set: %d";
// Both placeholders are strings, so the progress has to be turned into text before it is passed; a
// number here would be read as a pointer.
constexpr char ANIM_SET_PROGRESS[] = "%s, progress: %s";
// Unlike the line above, this one takes its number directly: "walk" and 0.5 give "walk
// (0.500000)".
constexpr char ANIM_SET_ENTRY[] = "%s (%f)";

// ---- The unit manager. ----
constexpr char ADD_UNIT_BAD[] = "Units Error: bad parameters at function UnitManager::AddUnit\n";
// Pads to two digits, so 7 gives "_07" and 12 gives "_12". Larger numbers are not cut: 123 gives
// "_123".
constexpr char REPEAT_POSTFIX[] = "_%02i";
constexpr char REPEAT_UNIT_PREFIX[] = "_";
// Starts in lower case and has neither full stop nor newline, so it can stand inside a longer
// line. The placeholder takes the name of the type that came back.
constexpr char UNIT_CLASS_BAD_RESULT[] = "bad result of Unit() (Unit expected, got %s)";
constexpr char CLONE_BAD_PARAMETER[] = "Error at function UnitManager::Clone() bad parameter %d string expected.\n";
constexpr char CLONE_NO_UNIT[] = "Error at function UnitManager::Clone no unit with name %s.\n";
// An empty postfix would leave the clone with the name of its original, which could not stay
// unique.
constexpr char CLONE_EMPTY_POSTFIX[] =
    "Error at function UnitManager::Clone bad clone name postfix (postfix is empty string).\n";
constexpr char CLONE_EMPTY_AI[] =
    "Error at function UnitManager::Clone bad AI function name (AI function name is empty string).\n";
// The placeholder takes the whole name of the clone and not just the postfix, because that is the
// name already in use.
constexpr char CLONE_EXISTS[] =
    "Error at function UnitManager::Clone bad clone name postfix (unit with name %s already exist).\n";
constexpr char HIERARCHY_NO_UNIT[] = "Error at function UnitManager::CloneUnitHierarchy no unit with name %s.\n";
constexpr char HIERARCHY_EMPTY_POSTFIX[] =
    "Error at function UnitManager::CloneUnitHierarchy bad clone name postfix (postfix is empty string).\n";
// The same cause as CLONE_EXISTS, but for a unit cloned along with its hierarchy; the function
// name tells them apart.
constexpr char HIERARCHY_EXISTS[] =
    "Error at function UnitManager::CloneUnitHierarchy bad clone name postfix (unit with name %s already exist).\n";
// Concerns a name already used by an object in the scene, whereas the EXISTS texts concern names
// of units.
constexpr char CLONE_NAME_TAKEN[] = "[Clone] ERROR: Scene already contains object with name %s\n";
constexpr char GET_UNIT_BAD[] = "Error at function UnitManager::GetUnit bad parameter 1 expected string.\n";
constexpr char GET_UNIT_NONE[] = "Error at function UnitManager::GetUnit no unit with name %s.\n";
// The full stop comes before the quoted name, so the name closes the line; allow for that when
// parsing the log.
constexpr char DELETE_UNIT_NONE[] = "Error while deleting unit. No unit with name. \"%s\"\n";
constexpr char MANAGER_UPDATE_STACK[] = "ERROR: Function UnitManager:Update stack size error. \n";
constexpr char MANAGER_DELETED[] = "Unit manager deleted. \n";
constexpr char MANAGER_CULLING_BAD[] =
    "Error at function UnitManager::SetUsageFrustumCulling() bad parameter 1, boolean expected.\n";
constexpr char MANAGER_BOX_SCALE_BAD[] =
    "Error at function UnitManager::SetBoundingBoxScale() bad parameter 1 number expected.\n";
constexpr char MANAGER_OUTPUT_DEBUG_BAD[] =
    "Error at function UnitManager::OutputDebugInfo() bad parameter 1 boolean expected.\n";
constexpr char CLONE_MESHES_BAD[] = "Error at function UnitManager::SetCloneUnitMeshes bad parameter 1, boolean expected. \n";
// Adding a unit can fail on three names, each with its own text: the dummy, the mesh, and the name
// of the unit itself when it is taken.
constexpr char UNIT_BAD_DUMMY[] = "Error while adding unit. Unit dummy name \"%s\" is incorrect\n";
constexpr char UNIT_BAD_MESH[] = "Error while adding unit. Unit mesh name \"%s\" is incorrect\n";
constexpr char UNIT_ALREADY_EXISTS[] = "Error while adding unit. Unit with name \"%s\" already exist.\n";
// Expects numbers, while BUILD_CUSTOM_PATH_BAD below expects strings: points come by coordinates,
// paths by name.
constexpr char ADD_PATH_POINT_BAD[] = "Error at function UnitManager::AddCustomPathPoint bad parameter %d expected number.\n";
constexpr char BUILD_CUSTOM_PATH_BAD[] = "Error at function UnitManager::BuildCustomPath bad parameter %d, string expected. \n";
constexpr char REBUILD_CUSTOM_PATH_BAD[] =
    "Error at function UnitManager::RebuildCustomPath bad parameter %d, string expected. \n";
// Two texts instead of one with %d, because parameter 1 is a string and parameter 2 a boolean.
constexpr const char* MANAGER_PATH_LOOP_BAD[] = {
    "Error at function UnitManager::SetPathLoop bad parameter 1, string expected. \n",
    "Error at function UnitManager::SetPathLoop bad parameter 2, boolean expected. \n",
};
constexpr char PATH_LENGTH_BAD[] = "Error at function UnitManager::GetCustomPathLength bad parameter 1, string expected. \n";
// The argument had the right type, but no geom object bears that name; the name is printed without
// quotes, so blanks at its ends do not show.
constexpr char COLLECTION_NO_GEOM_OBJECT[] =
    "Error at UnitManager::AddNodesToCollectionByBoundingBox, no geom object with name %s.\n";

// ---- The collision pass. ----

}
