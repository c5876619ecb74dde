// What a scene object shows of itself to the object information panel: name, counts, position,
// visibility and a screen-point hit test. Every geometry object of every scene carries one; it
// joins the panel's list when it is made and leaves it when it goes.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <string>

class Material;

class CObjectInformation
{
public:
    // One mesh as the panel's description prints it.
    struct MeshDescription
    {
        unsigned nFaces = 0;
        unsigned nVertices = 0;
        Material* pMaterial = nullptr;
        DWORD dwFVF = 0;
        bool bSkinned = false;
    };

    // Registers with the panel, pickable.
    CObjectInformation();
    // A copy is listed of its own.
    CObjectInformation(const CObjectInformation& other);
    CObjectInformation& operator=(const CObjectInformation& other) = default;

    // Slot order is part of the interface.
    virtual ~CObjectInformation();
    virtual const std::string& GetName() const = 0;
    virtual int GetVertexCount() = 0;
    virtual int GetFaceCount() = 0;
    virtual const D3DXVECTOR3* GetPosition() = 0;
    // True when the screen point hits the object, with the distance along the pick ray
    // (positive in front of the eye).
    virtual bool HitTest(unsigned x, unsigned y, float* pDistance) = 0;
    virtual bool IsVisible() const = 0;

    // What the panel reads of a scene's geometry object beyond the slots above. Another kind
    // answers false to IsGeometryObject: it can be hit, but it is never selected nor described.
    virtual bool IsGeometryObject() const { return false; }
    virtual int GetDebugFlags() const { return 0; }
    virtual void SetDebugFlags(int bits) {}
    virtual void ClearDebugFlags(int bits) {}
    virtual void SetVisible(bool visible, bool recursive) {}
    virtual float GetAnimationTime() { return 0; }
    // Null without a parent.
    virtual const std::string* GetParentObjectName() const { return nullptr; }
    virtual unsigned GetMeshCount() const { return 0; }
    virtual MeshDescription GetMeshDescription(unsigned index) const { return MeshDescription(); }

    // A pick skips objects whose flag is false.
    bool m_bPickable = true;
};
