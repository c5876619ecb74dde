// The scripts' handles on named scene objects (dummies, doors, the cart wheel, hats, the figures'
// meshes): lua_Object moves, turns, links and clones an Object; lua_GeomObject adds visibility,
// materials and geometry clones for a GeomObject. The scene wrapper makes them; each can mark
// its object on the debug overlay.
#pragma once

#include <Engine/Units/LuaClass.h>

#include <string>

// The wrapper's accessor keeps its name; <windows.h> maps it to GetObjectA.
#ifdef GetObject
#undef GetObject
#endif

class AnimationController;
class GeomObject;
class Object;
class Scene;

class lua_Object : public LuaClass<lua_Object>
{
public:
    enum EKind
    {
        KIND_OBJECT = 1,
        KIND_GEOM_OBJECT = 2,
    };

    static const char* const CLASS_NAME;
    static const MethodEntry METHODS[];
    static const float DEFAULT_BOUNDING_BOX_SIZE;
    // "\tObject name: \"%s\"\n" after a bad-argument text, with the object's name (empty
    // without an object).
    static const char* const NAME_LINE;
    const char* ScriptName() const;

    lua_Object();
    virtual ~lua_Object();
    lua_Object(const lua_Object&) = delete;
    lua_Object& operator=(const lua_Object&) = delete;

    // The object's name and a cube around it on the debug overlay, when output debug info is on.
    virtual void DrawDebugInfo();

    void SetObject(Object* pObject) { m_pObject = pObject; }
    Object* GetObject() const { return m_pObject; }
    void SetScene(Scene* pScene) { m_pScene = pScene; }
    Scene* GetScene() const { return m_pScene; }
    int GetKind() const { return m_nKind; }
    bool GetOutputDebugInfo() const { return m_bOutputDebugInfo; }
    float GetBoundingBoxSize() const { return m_fBoundingBoxSize; }
    AnimationController& GetAnimations() const { return *m_pAnimations; }

    // What the wrapper's own script methods do (rows of its method table, LuaObject.cpp).
    // Those that need the object log its absence and do nothing without it.
    void CloneObject(const std::string& suffix);
    void SetOutputDebugInfo(bool output) { m_bOutputDebugInfo = output; }
    void SetBoundingBoxSize(float size) { m_fBoundingBoxSize = size; }
    void SetAnimationSpeed(const std::string& name, float speed);
    // In degrees about the object's own axes, or about its parent's z; the scale is uniform.
    void RotateX(float degrees);
    void RotateY(float degrees);
    void RotateZ(float degrees);
    void RotateParentZ(float degrees);
    void SetScale(float factor);

    // The script methods the geometry wrapper's table shares, and those written by hand.
    int GetPosition(lua_State* L);
    int SetPosition(lua_State* L);
    int AddAnimation(lua_State* L);
    int StartAnimation(lua_State* L);
    int StopAnimation(lua_State* L);
    int Link(lua_State* L);
    int Unlink(lua_State* L);
    int GetName(lua_State* L);
    int IsAnimationStarted(lua_State* L);
    int StartUnblockedAnimation(lua_State* L);
    int SetStartAnimationFromParent(lua_State* L);
    int GetDistanceToUnit(lua_State* L);
    int GetDistanceToCamera(lua_State* L);
    int PrintHierarchyToLog(lua_State* L);
    int SetMatrixFromObject(lua_State* L);
    int SetMatrixFromObjectAbs(lua_State* L);
    int GetEulerAngles(lua_State* L);
    int GetParentName(lua_State* L);

protected:
    // False, with the log line, when the wrapper has no object (one a script made itself).
    bool HasObject(const char* functionName) const;
    // The second line of a bad-argument report.
    void LogNameLine(const char* format) const;

    bool m_bOutputDebugInfo = false;
    float m_fBoundingBoxSize = DEFAULT_BOUNDING_BOX_SIZE;
    Object* m_pObject = nullptr;
    Scene* m_pScene = nullptr;
    // The wrapper's own animations, shared with no other wrapper or unit.
    AnimationController* m_pAnimations;
    int m_nKind = KIND_OBJECT;

private:
    enum ERotation
    {
        ROTATE_X,
        ROTATE_Y,
        ROTATE_Z,
        ROTATE_PARENT_Z,
        SCALE,
    };
    void Transform(ERotation rotation, float value, const char* functionName);
    // The bodies of the shared methods.
    void SetTranslation(const D3DXVECTOR3& position);
    void StopNamedAnimation(const std::string& name, bool flag);
    bool IsNamedAnimationStarted(const std::string& name) const;
    void StartAnimationsFromParent(bool flag, bool recursive);
    LuaPushed PushDistanceToUnit(lua_State* L, const CUnit* pUnit);
    // local := other's local (world = false) or world matrix.
    int CopyMatrix(lua_State* L, bool world, const char* checkName);
};

class lua_GeomObject : public lua_Object, public LuaClass<lua_GeomObject>
{
public:
    typedef LuaClass<lua_GeomObject>::MethodEntry MethodEntry;
    using LuaClass<lua_GeomObject>::Register;
    using LuaClass<lua_GeomObject>::Check;
    using LuaClass<lua_GeomObject>::Test;
    using LuaClass<lua_GeomObject>::PushNew;
    using LuaClass<lua_GeomObject>::Detach;
    using LuaClass<lua_GeomObject>::New;
    using LuaClass<lua_GeomObject>::Method;
    using LuaClass<lua_GeomObject>::Bind;
    using LuaClass<lua_GeomObject>::Bad;
    using LuaClass<lua_GeomObject>::BadEach;
    using LuaClass<lua_GeomObject>::StackCheck;

    static const char* const CLASS_NAME;
    static const MethodEntry METHODS[];
    // "\tlua_GeomObject name: \"%s\"\n": the name line of the geometry-only methods.
    static const char* const NAME_LINE;
    using lua_Object::ScriptName;

    lua_GeomObject();
    ~lua_GeomObject() override;

    GeomObject* GetGeomObject() const;

    // What the geometry-only script methods do (rows of its method table).
    void CloneGeometry(const std::string& suffix, const std::string& parentName);
    void SetObjectVisible(bool visible);
    void AddMeshAnimation(const std::string& name, float from, float to);
    void AddSkeletalAnimation(const std::string& name, const std::string& rootBone, float from, float to);
    // An unknown material and a mesh number out of range are logged with the name line.
    void SetMaterial(const std::string& materialName, float meshNumber);
    // The material's name of the mesh ("" for one out of range, logged); nothing without an object.
    LuaPushed PushMaterialName(lua_State* L, float meshNumber);
    int IsVisible(lua_State* L);
};

// Pushes the table {x, y, z} with the script's Vector operations (the global "Vector") as its
// metatable when there are any.
void PushLuaVector(lua_State* L, float x, float y, float z);
