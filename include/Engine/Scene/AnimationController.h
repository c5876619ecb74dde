// Named pieces of an object's animations for scripts: "Walk" as frames 0 to 36 of a rider's
// bone hierarchy, "Open" as frames 0 to 10 of a door. An animation plays a frame range of a
// matrix animation, a mesh-frame animation or a bone hierarchy that skins a mesh object on
// the processor; the controller makes and owns the skinning modifiers. Each scripted object
// and unit owns one controller and clears it in its destructor, while its objects still live.
#pragma once

#include <Engine/Scene/SkeletalAnimationModifierSSE.h>
#include <Engine/Utils/LocalTimer.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

class GeomObject;
class Object;
class Scene;
struct lua_State;

class AnimationController
{
public:
    enum Kind
    {
        KIND_MATRIX = 1,
        KIND_MESH = 2,
        KIND_SKELETAL = 3,
    };
    // Range sentinels: the object's own animation start and end.
    static constexpr int32_t FROM_ANIMATION_START = -10000000;
    static constexpr int32_t TO_ANIMATION_END = -10000001;

    class Animation
    {
    public:
        std::string m_Name;
        Object* m_pObject = nullptr;    // for skeletal animations the bone hierarchy's root
        int32_t m_nFrom = 0;
        int32_t m_nTo = 0;
        float m_fSpeed = 1.0f;
        int32_t m_nKind = KIND_MATRIX;
    };

    class SkeletalBinding
    {
    public:
        std::string m_Name;    // the mesh object's
        GeomObject* m_pObject = nullptr;
        boost::shared_ptr<SkeletalAnimationModifierSSE> m_pModifier;
    };

    class StartParameters
    {
    public:
        std::string m_Name;
        int32_t m_nCycles = 1;      // -1 plays for ever
        float m_fBlendTime = 0;     // seconds; 0 starts without blending
        float m_fStartOffset = 0;   // seconds into the range
        bool m_bStartChildAnimation = false;
        bool m_bResetOnEnd = false;
        float m_fStartTime = 0;     // written on success: the controller's time
    };

    AnimationController();
    // Clears: the objects of the skeletal bindings must still exist.
    ~AnimationController();
    AnimationController(const AnimationController&) = delete;
    AnimationController& operator=(const AnimationController&) = delete;

    // A skeletal animation of the bone root's matrix frames; the mesh object gets its skinning
    // modifier once per controller.
    void AddAnimation(const std::string& name, int32_t from, int32_t to, Scene* pScene, const std::string& boneRootName,
                      const std::string& meshObjectName);
    void AddMeshAnimation(const std::string& name, Object* pObject, int32_t from, int32_t to);
    void AddMatrixAnimation(const std::string& name, Object* pObject, int32_t from, int32_t to);

    bool Start(float startOffset, const std::string& name, int cycles, bool startChildAnimation, bool resetOnEnd);
    bool StartBlended(float blendTime, const std::string& name, int cycles, float startOffset,
                      bool startChildAnimation, bool resetOnEnd);
    bool Start(StartParameters& parameters);
    // Freezes the animation where it stands; it still counts as started.
    void Stop(const std::string& name);
    void SetAnimationSpeed(const std::string& name, float speed);

    float GetAnimationLength(const std::string& name);
    bool IsAnimationStarted(const std::string& name);
    float GetAnimationProgress(const std::string& name);
    Animation* FindAnimation(const std::string& name) const;
    Animation* GetCurrentAnimation() const { return m_pCurrentAnimation; }
    void SetSkeletalFlag(bool enabled);
    float GetTime() { return static_cast<float>(m_Clock.GetTime()); }
    // Takes the modifiers off their objects and forgets every animation; afterwards no
    // animation is current.
    void Clear();

    const std::vector<Animation*>& GetAnimations() const { return m_Animations; }
    const std::vector<SkeletalBinding*>& GetSkeletalBindings() const { return m_SkeletalBindings; }

    // Script entry points, arguments on the Lua stack: (name, from, to) and
    // (name, cycles, start child animation, reset on end).
    void LuaAddAnimation(lua_State* L, Object* pObject);
    void LuaStart(lua_State* L);

private:
    bool IsRunning(const Animation& animation) const;
    void Append(const std::string& name, Object* pObject, int32_t from, int32_t to, int32_t kind);

    Animation* m_pCurrentAnimation = nullptr;
    std::vector<Animation*> m_Animations;
    std::vector<SkeletalBinding*> m_SkeletalBindings;
    CLocalTimer m_Clock;
};
