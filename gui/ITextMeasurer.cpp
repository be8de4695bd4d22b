// The process-wide text-measurer factory (see ITextMeasurer.h).
#include "gui/ITextMeasurer.h"

#include <atomic>

namespace
{
std::atomic<TextMeasurerFactory> g_factory{nullptr};
}

TextMeasurerFactory SetTextMeasurerFactory(TextMeasurerFactory factory)
{
    return g_factory.exchange(factory);
}

std::unique_ptr<ITextMeasurer> CreateTextMeasurer()
{
    TextMeasurerFactory factory = g_factory.load();
    return factory ? factory() : nullptr;
}
