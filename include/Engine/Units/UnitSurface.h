// The ground the units walk on: the surface object and the height net over it, built once
// at unit set-up by loading "UnitSurface.bin" or by casting rays down onto the object.
#pragma once

#include <Engine/Units/RegularNet.h>

#include <d3dx9math.h>

#include <string>

class GeomObject;

class CUnitSurface
{
public:
    bool Generate(GeomObject* pSurfaceObject, int widthCells, int heightCells);
    bool Load(const std::string& fileName, GeomObject* pSurfaceObject);
    void Save(const std::string& fileName);

    // Sets the point to (x, y, ground height) when the cell under it is whole; see the source.
    bool GetHeight(float x, float y, D3DXVECTOR3& inOut);
    bool GetTriangleHeight(float x, float y, D3DXVECTOR3& out);
    NetNode* GetNodeNearPoint(float x, float y);

    bool IsInitialized() const { return m_bInitialized; }
    GeomObject* GetSurfaceObject() const { return m_pSurfaceObject; }
    RegularNet& GetNet() { return m_Net; }
    const RegularNet& GetNet() const { return m_Net; }

private:
    GeomObject* m_pSurfaceObject = nullptr;
    bool m_bInitialized = false;
    RegularNet m_Net;
};
