// The processing-load meter: the engine adds the time it was busy and the time span of each
// block, and about twice a second the meter turns the sums into a load figure (busy share of
// the span, divided by the number of processors). Adding a measurement never allocates, so
// the audio thread may do it.
#pragma once

class LoadMeter
{
  public:
    LoadMeter(); // the processors this machine has
    explicit LoadMeter(unsigned processors);

    void Reset();
    // Adds to both sums; once the span sum is above 0.5 (seconds), load = busy sum x factor /
    // span sum and both sums start again from 0.
    void AddMeasurement(float busy, float span);

    float GetLoad() const { return m_load; } // -1.0 until the first result

    float m_busySum = 0.0f;
    float m_spanSum = 0.0f;
    float m_load = -1.0f;
    float m_factor = 1.0f; // 1 / number of processors
};
