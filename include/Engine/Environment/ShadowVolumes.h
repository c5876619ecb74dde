// Shadow volumes: invisible boxes in the scene that darken moving objects while their position
// object is inside one. Each shaded object's colours fade toward a darker state inside and back
// to its own colours outside; the manager tests every shaded object once a frame.
#pragma once

#include <Engine/Utils/LocalTimer.h>

#include <d3d9.h>

#include <string>
#include <vector>

class GeomObject;
class Material;
class Object;
class Scene;
class ShadowVolume;

class ShadowVolumes
{
public:
    class ShadedObject
    {
    public:
        D3DMATERIAL9 m_BaseColors = {};
        D3DMATERIAL9 m_Current = {};
        GeomObject* m_pObject = nullptr;
        Object* m_pPositionObject = nullptr;
        float m_FadeTime = 1;
        float m_AmbientFactor = 1;
        float m_DiffuseFactor = 1;
        float m_MinFactor = 0;
    };

    explicit ShadowVolumes(Scene* pScene);
    ~ShadowVolumes();
    ShadowVolumes(const ShadowVolumes&) = delete;
    ShadowVolumes& operator=(const ShadowVolumes&) = delete;

    // Hides the box object and builds a volume from it; false (logged) when the scene lacks
    // it or it has no mesh.
    bool AddVolume(const std::string& name);
    void AddShadowedObject(Scene* pScene, const std::string& objectName, const std::string& positionName);
    // Gives every mesh its own copy of its material; an object without meshes is skipped.
    void AddShadowedObject(GeomObject* pObject, Object* pPositionObject);
    // Every geometry object below root, depth first, with root as the position object.
    void AddShadowedObjects(Object* pRoot);

    void Update();
    // The fade of one frame; targetFactor caps the ambient target inside (1 for plain boxes).
    void UpdateObjectShading(ShadedObject& object, float dt, float targetFactor, bool inside);

    void SetFadeTime(float seconds);
    void SetMinFactor(float factor);
    void SetObjectMinFactor(const std::string& name, float factor);
    ShadowVolume* FindVolume(const std::string& name) const;
    ShadedObject* FindShadedObject(const std::string& name) const;
    void DrawDebug();

    const std::vector<ShadowVolume*>& GetVolumes() const { return m_Volumes; }
    const std::vector<ShadedObject*>& GetShadedObjects() const { return m_ShadedObjects; }
    CLocalTimer& GetTimer() { return m_Timer; }

private:
    std::vector<ShadowVolume*> m_Volumes;
    std::vector<ShadedObject*> m_ShadedObjects;
    Scene* m_pScene;
    CLocalTimer m_Timer;
    // Material copies of meshes that belong to no scene.
    std::vector<Material*> m_OwnedMaterials;
};
