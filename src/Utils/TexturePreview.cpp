/*
 * Draws a texture as a blended rectangle on the screen, with its place, size and opacity read from
 * tuning variables under the given prefix. The Enable variable is read first and starts at 0, so
 * the preview is off until someone switches it on, and the other variables are not created before
 * that.
 */
#include <Engine/Utils/TexturePreview.h>

#include <Engine/Utils/DXUtil.h>
#include <Engine/Utils/TuningControl.h>

void DrawTexturePreview(TuningControl& tuning, IDirect3DTexture9* pTexture, const std::string& prefix)
{
    std::string variables = prefix;
    // "Shadow" and "Shadow." both lead to "Shadow.Enable".
    if (variables.empty() || variables.back() != '.')
        variables += '.';
    if (*tuning.GetValue(variables + "Enable") == 0.0f)
        return;
    IDirect3DDevice9* pDevice = nullptr;
    if (!pTexture || FAILED(pTexture->GetDevice(&pDevice)) || !pDevice)
        return;
    // Created with their defaults when missing; the numbers are truncated to integers.
    const int x = static_cast<int>(*tuning.GetVariable(variables + "X", 200.0f));
    const int y = static_cast<int>(*tuning.GetVariable(variables + "Y", 10.0f));
    const int width = static_cast<int>(*tuning.GetVariable(variables + "Width", 300.0f));
    const int height = static_cast<int>(*tuning.GetVariable(variables + "Height", 300.0f));
    const int alpha = static_cast<int>(*tuning.GetVariable(variables + "Alpha", 255.0f));
    const RECT rect = {x, y, x + width, y + height};
    DrawTextureQuad(pDevice, rect, pTexture, static_cast<BYTE>(alpha), D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true,
                    0xFFFFFFFF);
    // GetDevice added a reference, which has to be given back on this path.
    pDevice->Release();
}
