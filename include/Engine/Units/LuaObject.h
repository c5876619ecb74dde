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

    // Lua methods.
    int GetPosition(lua_State* L);
    int SetPosition(lua_State* L);
    int AddAnimation(lua_State* L);
    int StartAnimation(lua_State* L);
    int StopAnimation(lua_State* L);
    int Link(lua_State* L);
    int Unlink(lua_State* L);
    int Clone(lua_State* L);
    int GetName(lua_State* L);
    int IsAnimationStarted(lua_State* L);
    int StartUnblockedAnimation(lua_State* L);
    int OutputDebugInfo(lua_State* L);
    int SetBoundingBoxSize(lua_State* L);
    int SetStartAnimationFromParent(lua_State* L);
    int GetDistanceToUnit(lua_State* L);
    int GetDistanceToCamera(lua_State* L);
    int SetAnimationSpeed(lua_State* L);
    int PrintHierarchyToLog(lua_State* L);
    int SetMatrixFromObject(lua_State* L);
    int SetMatrixFromObjectAbs(lua_State* L);
    int RotateX(lua_State* L);
    int RotateY(lua_State* L);
    int RotateZ(lua_State* L);
    int RotateParentZ(lua_State* L);
    int SetScale(lua_State* L);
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
    int Transform(lua_State* L, ERotation rotation, const char* methodName);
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

    static const char* const CLASS_NAME;
    static const MethodEntry METHODS[];

    lua_GeomObject();
    ~lua_GeomObject() override;

    GeomObject* GetGeomObject() const;

    // Lua methods of the geometry wrapper only.
    int Clone(lua_State* L);
    int IsVisible(lua_State* L);
    int SetVisible(lua_State* L);
    int AddMeshAnimation(lua_State* L);
    int AddSkeletalAnimation(lua_State* L);
    int SetMaterial(lua_State* L);
    int GetMaterialName(lua_State* L);
};

// Pushes the table {x, y, z} with the script's Vector operations (the global "Vector") as its
// metatable when there are any.
void PushLuaVector(lua_State* L, float x, float y, float z);
