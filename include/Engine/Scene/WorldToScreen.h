// Projects a world point with the view and projection transforms of the device-state
// cache onto the device's viewport: x and y in pixels from the viewport's corner, z the
// clip-space depth before the divide (positive in front of the camera).
#pragma once

#include <d3dx9math.h>

D3DXVECTOR3 WorldToScreen(const D3DXVECTOR3& point);
