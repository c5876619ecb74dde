/*
 * Keeps one process-wide graphics services pointer, null until set and never freed here.
 */
#include <Engine/Utils/GraphicsServices.h>

namespace
{
IGraphicsServices* g_pGraphicsServices = nullptr;
}

void SetGraphicsServices(IGraphicsServices* pServices)
{
    g_pGraphicsServices = pServices;
}

IGraphicsServices* GetGraphicsServices()
{
    return g_pGraphicsServices;
}
