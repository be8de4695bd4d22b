// The register of live menu targets (see ISchematicControlParent.h).
#include "engine/ISchematicControlParent.h"

#include <map>
#include <mutex>

namespace
{
std::mutex& TargetsMutex()
{
    static std::mutex* m = new std::mutex;
    return *m;
}
std::map<const ITrackPopupMenu*, uint64_t>& Targets()
{
    static auto* targets = new std::map<const ITrackPopupMenu*, uint64_t>;
    return *targets;
}
uint64_t Register(const ITrackPopupMenu* target)
{
    static uint64_t next = 0;
    std::lock_guard lock(TargetsMutex());
    const uint64_t serial = ++next;
    Targets()[target] = serial;
    return serial;
}
} // namespace

ITrackPopupMenu::ITrackPopupMenu() : m_targetSerial(Register(this)) {}

ITrackPopupMenu::ITrackPopupMenu(const ITrackPopupMenu&) : m_targetSerial(Register(this)) {}

ITrackPopupMenu::~ITrackPopupMenu()
{
    std::lock_guard lock(TargetsMutex());
    Targets().erase(this);
}

bool ITrackPopupMenu::IsLiveTarget(const ITrackPopupMenu* target, uint64_t serial)
{
    std::lock_guard lock(TargetsMutex());
    auto found = Targets().find(target);
    return found != Targets().end() && found->second == serial;
}
