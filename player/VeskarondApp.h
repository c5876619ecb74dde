// The scene player's application: the screen-saver framework's hooks filled with the harbour
// scene. It turns the user's graphics quality into quality flags, loads the main scene and the
// sky box, sets up the cameras, and drives them every frame in one fixed order.
#pragma once

#include "NoiseParameter.h"
#include "RandomSoundGroup.h"

#include <Engine/Environment/FogController.h>
#include <Engine/Environment/ShallowWater.h>
#include <Engine/Graphics/RenderToTexture.h>
#include <Engine/Scene/CameraSelector.h>
#include <Engine/ScreensaverApp/ScreensaverAppInclude.h>

#include <d3dx9math.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Boids;
class CNoiseRotation;
class CRotationModifier;
class ObjectModifier;
class Camera;
class DonkeyWheelRotation;
class CRandomBlur;
class CUnit;
class FarObject;
class GeomObject;
class Material;
class Mesh;
class ProjectionShadows;
class Scene;
class ShadowVolumes;
class UnitController;
class UnitManager;

// A mesh's full material and its cheaper copy, swapped around the water's texture passes.
struct WaterPassMaterialSwap
{
    Material* pFull;
    Material* pSimple;
    Mesh* pMesh;
};

class CVeskarondApp : public CScreensaverApp
{
public:
    explicit CVeskarondApp(const std::string& commandLine);
    ~CVeskarondApp() override;

    // Framework hooks.
    HRESULT ApplyChangedSettings() override { return UpdateAudio(); }
    HRESULT LoadScene() override;
    void SetDefaultSettings() override { InitDefaultSettings(); }
    HRESULT ReleaseSceneObjects() override { return DeleteAppResources(); }
    HRESULT RenderScene() override { return FrameMove(); }
    void OnTuningChange(const std::string& name, const float& value) override;
    void LoadSounds() override { InitSounds(); }
    void SetupSoundListener() override { UpdateAmbientSounds(); }
    void ModifySize(const std::string& name, UINT& width, UINT& height) override;

    // Every frame after the clock has advanced, before drawing: the three-second fade-in and
    // the sounds' and music's share. Always 0 (a negative result would close the window).
    HRESULT UpdateAudio();
    // Every frame between the clearing of the target and the framework's overlays.
    HRESULT FrameMove();
    HRESULT DeleteAppResources();
    void InitDefaultSettings();

    // Scene loading, in its order (VeskarondApp_Load.cpp).
    void ApplyGraphicsQuality();
    void InitSkybox();
    // The units' walking surface ("Unit_walk01") lies on the paving and is never drawn; the
    // unit controller hides it too, but only when its set-up gets that far.
    void HideHelperObjects();

    // The flock, the finishing materials, the shared ambient colour, the late alpha pass and
    // the fog (VeskarondApp_Environment.cpp).
    void InitBoids();
    void ApplyBoidsSettings();
    void UpdateBoids();
    void InitMaterials();
    void InitUnitAmbient();
    void AddLateAlphaObjects(Boids& boids);
    void RenderLateAlphaObjects();
    void UpdateFog();

    // Sounds and music (VeskarondApp_Sounds.cpp): the set-up after scene loading, the tuning's
    // "Sounds" branch, and the frame's share.
    void InitSounds();
    void ApplySoundSettings();
    void UpdateAmbientSounds();
    // An animal's step: the selector's next sound at the animal (when given), played once.
    void PlayStepSound(CRandomSelector<SoundObject*>* pSelector, void* pUser);
    // The same, but a selected sound that is playing is left alone.
    void PlayIfIdle(CRandomSelector<SoundObject*>* pSelector, void* pUser);

    // The bridges' volumes of the projected shadows (VeskarondApp_Bridges.cpp): the walls of
    // every "Bridge_volume.*" object as planes facing inwards, the objects hidden.
    using BridgeVolume = std::vector<D3DXPLANE>;
    void InitBridgeVolume();
    // True when the point is on the inner side of all four planes; otherwise lowers `distance`
    // to the point's distance from the volume (from one wall, or from the edge of the first
    // two walls it lies outside of).
    static bool DistanceToBridgeVolume(const D3DXVECTOR3& point, const BridgeVolume& planes, float& distance);
    std::list<BridgeVolume> m_BridgeVolumes;

    // Shadows (VeskarondApp_Shadows.cpp). The shadow volumes: the "Shadow_box" boxes hidden and
    // made volumes, every unit's geometry (but the donkeys' drivers') shaded by where its root
    // stands; the set-up walks the units of the controller's manager, or of the one given.
    void InitShadowVolumes();
    void InitShadowVolumes(UnitManager* pUnitManager);
    // The "ShadowVolumes" branch, whichever of its variables changed.
    void ApplyShadowVolumesSettings();
    void UpdateShadowVolumes();
    // The projection shadows, set up only when m_bProjectionShadows survives the quality step
    // (it never does in this scene): the projector's target, camera, caster material, blur and
    // the receivers listed by "ShadowedObjects.txt".
    void InitProjectionShadows();
    // The units as silhouettes into the target, blurred, projected over the receivers.
    void UpdateProjectionShadows();
    // The geometry objects whose whole names match a line of "ShadowedObjects.txt", line by line,
    // each line's in ascending name order.
    std::vector<GeomObject*> LoadShadowedObjects(Scene* pScene);
    // Every unit of the manager drawn into the projector's target.
    void AddShadowCasters(UnitManager& manager);
    // A caster's colour at a position: the shadow colour, fading to neutral grey towards the
    // bridges within "Shadow.BridgeFadeDistance".
    D3DCOLOR GetShadowCasterColour(const D3DXVECTOR3& position);
    // Everything the shadows made; before the main scene goes.
    void ReleaseShadows();
    ShadowVolumes* m_pShadowVolumes = nullptr;
    bool m_bShadowVolumesEnabled = false;
    CRenderToTexture m_ShadowTarget;
    Camera* m_pShadowCamera = nullptr;
    Material* m_pShadowMaterial = nullptr;
    CRandomBlur* m_pShadowBlur = nullptr;
    ProjectionShadows* m_pProjectionShadows = nullptr;
    std::vector<std::pair<CUnit*, GeomObject*>> m_ShadowCasters;
    // The receivers' copies, out of the scene.
    std::vector<GeomObject*> m_ShadowReceivers;

    // The units (VeskarondApp_Units.cpp): the unit scene and its controller, set up once during
    // loading; the "Units" branch's switches and changed names; the frame's unit step.
    void InitUnits();
    void ApplyUnitsSettings(const std::string& name);
    void UpdateUnits();
    // "GraphicsQuality" + 1; 1 when the entry is missing or not an integer.
    int GetUnitsQualityLevel();

    // Cameras (VeskarondApp_Cameras.cpp).
    void InitCameras();
    void ApplyCameraSelectorSettings();
    void UpdateCameras();

    // Animated objects: rocking ships and boats, tuned rotations, the hull masks and the flags
    // (VeskarondApp_Animation.cpp).
    void AddRotationObject(Scene* pScene, const std::string& objectName);
    void AddNoiseObject(Scene* pScene, const std::string& noiseName, const std::string& objectName);
    void InitShips();
    void InitShipMasks();
    void InitFlags();
    // Every frame after the scenes and before the water: the masks leave only their depth.
    void RenderShipMasks();

    // The planar water (VeskarondApp_Water.cpp): its set-up after the units, the cheaper
    // materials around its texture passes, the passes before the scenes and the surface after
    // them.
    void InitWater();
    void SwapWaterPassObjects(bool full);
    void RenderWaterTextures();
    void RenderWaterSurface();

    // Fire (VeskarondApp_Animation.cpp): additive billboards with their own materials, their
    // flip-book rates driven by noise.
    void InitFire();
    void InitFireAnimation(TuningControl& tuning, NoiseParameter& record);
    void UpdateNoiseAnimations();

    // The player's defaults for an adapter: memory in whole MiB, pixel-shader level (10 x major
    // + minor) and PCI vendor.
    static void WriteAdapterDefaults(Node& settings, unsigned memoryMiB, unsigned shaderLevel, unsigned vendor);
    // The camera name's shot plan: group, shot length in seconds and, for a continuous camera,
    // the animation length. False when the name does not fit "Camera(\d+)_(\d+)(c(\d+))?.*".
    struct CameraNamePlan
    {
        int group = 0;
        int shotSeconds = 0;
        bool bContinuous = false;
        int animationSeconds = 0;
    };
    static bool ParseCameraName(const std::string& name, CameraNamePlan& plan);
    // Floats to a Direct3D colour, each channel clamped to 0..1 and rounded.
    static D3DCOLOR ToColour(float r, float g, float b, float a);
    // The sky-box pack of a sky-box index.
    static const char* GetSkyboxPackName(int skyboxIndex);

    // Quality.
    int m_GraphicsQuality = 0;
    bool m_bSimplifiedMaterials = true;
    int m_SkyboxIndex = 0;
    int m_WaterLevel = 0;
    bool m_bBoids = true;
    bool m_bProjectionShadows = true;
    bool m_bFullQuality = false;
    bool m_bProjectionShadowsReady = false;
    int m_NumPeople = 30;

    // Scenes and cameras. The main scene is the framework's m_pMainScene.
    CameraSelector m_CameraSelector;
    Scene* m_pSkyboxScene = nullptr;
    std::list<std::shared_ptr<FarObject>> m_FarObjects;
    Scene* m_pUnitScene = nullptr;
    // Null until the units set-up; never deleted while the program runs.
    UnitController* m_pUnitController = nullptr;
    // "Units.Enable" above 0.
    bool m_bUnitsEnabled = false;
    // The cart wheel's modifier, in the wheel's modifier list until the process ends.
    DonkeyWheelRotation* m_pDonkeyWheel = nullptr;

    // Environment.
    FogController m_FogController;
    D3DXCOLOR m_FogColor = D3DXCOLOR(0, 0, 0, 0);
    Boids* m_pBoids = nullptr;
    std::list<WaterPassMaterialSwap> m_WaterPassMaterials;
    std::vector<GeomObject*> m_LateAlphaObjects;
    Material* m_pLateAlphaMaterial = nullptr;
    // The water. The objects the water set-up took out of the main scene ("Ocean01", at level 0
    // "Bottom03", and "Glow01") are the application's to delete.
    ShallowWater m_Water;
    IDirect3DCubeTexture9* m_pEnvironmentTexture = nullptr;
    IDirect3DTexture9* m_pBumpTexture = nullptr;
    std::vector<GeomObject*> m_WaterRemovedObjects;

    // Animated objects. The noise modifiers sit in their objects' modifier lists and the masks
    // are out of the scene: the application deletes both. The fire materials belong to their
    // meshes and go with the application, after the scene.
    std::vector<CNoiseRotation*> m_NoiseModifiers;
    std::vector<GeomObject*> m_ShipMasks;
    std::list<NoiseParameter> m_NoiseAnimations;
    std::vector<std::unique_ptr<Material>> m_FireMaterials;
    std::vector<CRotationModifier*> m_RotationModifiers;

    // Sounds, owned by the framework.
    SoundObject* m_pSoundCityAmbient = nullptr;
    CRandomSelector<SoundObject*> m_HorseClatterSounds;
    CRandomSoundGroup m_HorseNeighGroup;
    CRandomSelector<SoundObject*> m_DonkeyClatterSounds;
    CRandomSoundGroup m_DonkeyScreamGroup;
    CRandomSoundGroup m_MusiciansGroup;
    SoundObject* m_pSoundOcean = nullptr;
    SoundObject* m_pSoundWind = nullptr;
    SoundObject* m_pSoundShipCreak = nullptr;
    SoundObject* m_pSoundSeagull = nullptr;
    SoundObject* m_pSoundWater = nullptr;

protected:
    // Where the sound set-up's calls go (the tests record them); set before InitSounds.
    void SetSoundCalls(CSceneSoundCalls& calls);
    // Seam: the adapter's pixel-shader level and vendor before the device exists (a Direct3D 9
    // object of its own); false without Direct3D 9.
    virtual bool QueryAdapterFacts(unsigned& shaderLevel, unsigned& vendor);
    // Seam: the total video memory in bytes.
    virtual unsigned QueryVideoMemory();

private:
    // The adapter as the first reading of the settings found it (InitDefaultSettings).
    bool m_bAdapterDetected = false;
    unsigned m_nDetectedShaderLevel = 0;
    unsigned m_nDetectedVendor = 0;
    unsigned m_nDetectedMemoryMiB = 0;
    // The frame step's render states of step 2 (VeskarondApp_Frame.cpp).
    void SetFrameStates();
    // Takes the animated objects' handlers, modifiers and masks away before the scene goes.
    void ReleaseAnimatedObjects();
    // Takes a modifier out of the main scene's objects.
    void ForgetModifier(ObjectModifier* pModifier);

    // Values of the first frame, kept for the run.
    bool m_bFrameValuesRead = false;
    float m_fMipMapBias = 0.0f;
    D3DCOLOR m_AmbientColour = 0;
    bool m_bMusicStarted = false;
    // The fog values of the first frame, kept for the run.
    bool m_bFogValuesRead = false;
    int m_nFogMode = 0;
    float m_fFogDensity = 0;
    float m_fFogStart = 0;
    float m_fFogEnd = 0;
    // The birds leave the scene for the late alpha pass at its first frame.
    bool m_bLateAlphaObjectsAdded = false;
    // A tuning value, made with 0 when missing.
    float ReadTuning(const std::string& name);


    // The sounds' share (VeskarondApp_Sounds.cpp).
    void LoadSceneSounds();
    void InitMusic();
    void AddStepSounds(const char* const* animals, size_t animalCount, const char* soundPattern, int soundCount,
                       CRandomSelector<SoundObject*>& selector);
    Object* FindUnitObject(const char* name) const;
    Object* FindMainObject(const char* name) const;
    ISoundSourceObject* GetSoundSource(Object* pObject);
    CSceneSoundCalls* m_pSoundCalls = &CSceneSoundCalls::Direct();
    std::map<Object*, std::unique_ptr<CObjectSoundSource>> m_SoundSources;
    // The first frame's loops and the wind's height markers.
    bool m_bAmbientStarted = false;
    Object* m_pWindTop = nullptr;
    Object* m_pWindBottom = nullptr;
    float m_fWindBottom = 0;
    float m_fWindSpan = 0;
    // The water's reflection fog density, read at the first frame with water.
    bool m_bReflectionFogDensityRead = false;
    float m_fReflectionFogDensity = 0;
    // Takes the water's textures and the objects it took out of the scene away.
    void ReleaseWater();
};
