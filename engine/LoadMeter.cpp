// LoadMeter (LoadMeter.h).
#include "engine/LoadMeter.h"

#include <thread>

LoadMeter::LoadMeter() : LoadMeter(std::thread::hardware_concurrency()) {}

LoadMeter::LoadMeter(unsigned processors) : m_factor(1.0f / float(processors ? processors : 1)) {}

void LoadMeter::Reset()
{
    m_load = -1.0f;
    m_busySum = 0.0f;
    m_spanSum = 0.0f;
}

void LoadMeter::AddMeasurement(float busy, float span)
{
    m_busySum += busy;
    m_spanSum += span;
    if (m_spanSum > 0.5f)
    {
        m_load = m_busySum * m_factor / m_spanSum;
        m_busySum = 0.0f;
        m_spanSum = 0.0f;
    }
}
