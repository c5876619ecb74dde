/*
 * Forwards text through "%s", so percent signs in it print literally.
 */
#include <Engine/Utils/ExternLog.h>

CExternLog g_ExternLog(&g_Log);

void CExternLog::Print(int, int, int, const char* text)
{
    if (m_pTarget && text)
        LogPrintf(*m_pTarget, "%s", text);
}
