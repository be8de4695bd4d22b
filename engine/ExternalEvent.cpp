#include "engine/ExternalEvent.h"

#include <atomic>

namespace
{
constinit std::atomic<int> g_deliveries{0};
} // namespace

ExternalEventScope::ExternalEventScope()
{
    g_deliveries.fetch_add(1);
}

ExternalEventScope::~ExternalEventScope()
{
    g_deliveries.fetch_sub(1);
}

bool IsInExternalEvent()
{
    return g_deliveries.load() > 0;
}
