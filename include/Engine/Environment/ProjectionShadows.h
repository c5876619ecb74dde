// A shadow texture laid over chosen scene objects by projective texturing from a projector
// camera, with fixed-function texture stages: each shadowed mesh is drawn again and multiplied
// into the frame at twice the product, so 0x7F grey leaves it unchanged.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <string>
#include <vector>

class CDeviceStateManager;
class Camera;
class GeomObject;
class Material;
class Scene;

class ProjectionShadows
{
public:
    explicit ProjectionShadows(Scene* pScene);
    ~ProjectionShadows();
    ProjectionShadows(const ProjectionShadows&) = delete;
    ProjectionShadows& operator=(const ProjectionShadows&) = delete;

    // A texture the caller keeps.
    void SetTexture(IDirect3DTexture9* pTexture);
    // A texture of the root storage, owned from then on; null (logged) when it cannot be read.
    void LoadTexture(const std::string& fileName);
    IDirect3DTexture9* GetTexture() const { return m_pTexture; }

    void SetCamera(Camera* pCamera);
    void SetProjectorCamera(Camera* pCamera);
    void AddShadowedObject(const std::string& name);
    void AddAlphaShadowedObject(const std::string& name);
    void AddShadowedObject(GeomObject* pObject) { m_ShadowedObjects.push_back(pObject); }
    bool IsAlphaShadowedObject(GeomObject* pObject) const;

    bool IsEnabled() const { return m_bEnabled; }
    // Tries every set-up on the device; enables the effect when all of them can draw and then
    // takes the light maps off the shadowed objects' materials for good.
    bool ValidateDevice();
    void UpdateProjectionMatrix();
    void UpdateCamera(Camera* pCamera);
    void Render(Camera* pCamera);

    const D3DXMATRIX& GetTextureMatrix() const { return m_TextureMatrix; }
    const std::vector<GeomObject*>& GetShadowedObjects() const { return m_ShadowedObjects; }
    const std::vector<GeomObject*>& GetAlphaShadowedObjects() const { return m_AlphaShadowedObjects; }

    // The stage states of the two kinds of receivers.
    void ApplySetupA();
    void ApplySetupB(Material* pMaterial);

private:
    CDeviceStateManager& States();
    // The stage 0 part shared by both set-ups.
    void ApplyProjectedStage(DWORD borderColor);

    std::vector<GeomObject*> m_ShadowedObjects;
    std::vector<GeomObject*> m_AlphaShadowedObjects;
    D3DXMATRIX m_TextureMatrix;
    CDeviceStateManager* m_pDeviceStateManager = nullptr;
    IDirect3DTexture9* m_pTexture = nullptr;
    bool m_bOwnsTexture = false;
    Camera* m_pCamera = nullptr;
    Camera* m_pProjectorCamera = nullptr;
    Scene* m_pScene;
    bool m_bEnabled = false;
};
