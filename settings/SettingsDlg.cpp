// The settings dialog object's life; the store is in SettingsDlg_Store.cpp.
#include "SettingsDlg.h"

#include <cstring>

CSettingsDlg::CSettingsDlg() : m_dwNumAdapters(0), m_dwAdapter(0), m_dwNumMonitors(0)
{
    // Plain records: the lists start empty and a record reads as zero until it is filled.
    std::memset(m_Adapters, 0, sizeof(m_Adapters));
    std::memset(m_Monitors, 0, sizeof(m_Monitors));
    std::memset(&m_d3dCaps, 0, sizeof(m_d3dCaps));
}

// The tree frees its sub-trees itself.
CSettingsDlg::~CSettingsDlg() = default;
