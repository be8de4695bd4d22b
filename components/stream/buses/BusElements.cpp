#include "components/stream/buses/BusElements.h"

#include "platform/mfc/CStringArray.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/text/StringUtils.h"

namespace bus_elements
{
std::vector<CString> SplitNames(const CString& text)
{
    CStringList parts;
    SplitString(text, parts, CString(","), true, true);
    return std::vector<CString>(parts.begin(), parts.end());
}

size_t LimitElementCount(size_t wanted)
{
    if (wanted <= kMaxElements)
        return wanted;
    static bool told = false;
    if (!told)
    {
        told = true;
        kestrune::ShowMessage(CString("A bus carries at most 255 elements; the elements after the 255th "
                            "get no connectors."));
    }
    return kMaxElements;
}

size_t FindFirst(const std::vector<CString>& names, const CString& name)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return i;
    return names.size();
}

int LoadGlueKind(int type)
{
    if (IsConnectorTypeInClass(type, kTypeClassDoubleStream))
        return 14;
    if (IsConnectorTypeInClass(type, kTypeClassBoolStream))
        return 18;
    return 10;
}

int StoreGlueKind(int type)
{
    if (IsConnectorTypeInClass(type, kTypeClassDoubleStream))
        return 31;
    if (IsConnectorTypeInClass(type, kTypeClassBoolStream))
        return 32;
    return 30;
}
} // namespace bus_elements
