#include <Engine/Graphics/ObjectInformation.h>

#include <Engine/Graphics/ObjectInfoPanel.h>

CObjectInformation::CObjectInformation()
{
    CObjectInfoPanel::Instance().AddObject(this);
}

CObjectInformation::CObjectInformation(const CObjectInformation&) : CObjectInformation() {}

CObjectInformation::~CObjectInformation()
{
    // Objects that outlive the panel at process exit have no list to leave.
    if (CObjectInfoPanel* pPanel = CObjectInfoPanel::PeekInstance())
        pPanel->RemoveObject(this);
}
