// The Phidgets spatial component (see CInstPhidgetsSpatial.h).
#include "components/devices/CInstPhidgetsSpatial.h"

#include "components/devices/Phidget21.h"
#include "components/strings/StringComponent.h"
#include "components/values/ComponentTexts.h"

#include <cmath>
#include <cstring>

KESTRUNE_COMPONENT_TEXTS(CInstPhidgetsSpatial, 24151, 24150)

namespace
{
constexpr double kPi = 3.14159;
constexpr double kTurn = 6.28318;
constexpr double kDegrees = 57.295827908797776; // 180 / 3.14159

struct SpatialVector
{
    double x, y, z;
    SpatialVector Normalized() const
    {
        const double length = std::sqrt(x * x + y * y + z * z);
        return {x / length, y / length, z / length};
    }
};

// Nine doubles, row-major.
struct SpatialMatrix
{
    double m[3][3];
    SpatialMatrix Multiply(const SpatialMatrix& b) const
    {
        SpatialMatrix r{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    r.m[i][j] += m[i][k] * b.m[k][j];
        return r;
    }
    // The transpose times v: component j is the sum over k of m[k][j] v[k].
    SpatialVector TransposeTimes(const SpatialVector& v) const
    {
        const double in[3] = {v.x, v.y, v.z};
        double out[3] = {0, 0, 0};
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                out[j] += m[k][j] * in[k];
        return {out[0], out[1], out[2]};
    }
};

double Heading(double g, double h)
{
    if (g < 0)
        return kPi - std::atan(h / g);
    if (g > 0 && h < 0)
        return -std::atan(h / g);
    if (g > 0 && h > 0)
        return kTurn - std::atan(h / g);
    if (g == 0 && h < 0)
        return kPi / 2;
    if (g == 0 && h > 0)
        return 3 * kPi / 2;
    return 0; // g > 0 with h = 0, both 0, or g not a number
}
} // namespace

void CInstPhidgetsSpatial::CreateHandle()
{
    CreateWith(&Phidget21Calls::spatialCreate);
}

void CInstPhidgetsSpatial::InstallHandlers()
{
    const Phidget21Calls* calls = Calls();
    calls->spatialSetOnSpatialData(
        m_handle,
        [](void*, void* user, void** records, int)
        {
            auto* c = records ? CellOf<CInstPhidgetsSpatial>(user) : nullptr;
            if (c && records[0])
            {
                SyncSpatialData record; // the first record only
                std::memcpy(record.data(), records[0], sizeof record);
                c->OnSpatialData(record);
            }
            return 0;
        },
        Cell());
    CInstPhidgets::InstallHandlers();
}

void CInstPhidgetsSpatial::OnSpatialData(const SyncSpatialData& record)
{
    PostSyncEvent(new SyncEventSpatial(record, 4));
}

int CInstPhidgetsSpatial::DataRate(int v)
{
    const int rate = RoundedRate(v);
    return rate <= 8 ? 8 : rate;
}

void CInstPhidgetsSpatial::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (!GetSynth())
        return;
    if (inIndex != 2 && inIndex != 3)
        return CInstPhidgets::L2R_TriggerId(stamp, inIndex);
    const Phidget21Calls* calls = CallsWithHandle();
    if (!calls)
        return;
    if (inIndex == 2)
        calls->spatialSetDataRate(m_handle, DataRate(kestrune::PullInt(this, 2, stamp)));
    else
        calls->spatialZeroGyro(m_handle);
}

void CInstPhidgetsSpatial::UpdateOrientation()
{
    const double ax = m_readings[0], ay = m_readings[1], az = m_readings[2];
    const double mx = m_readings[6], my = m_readings[7], mz = m_readings[8];
    const SpatialVector u = SpatialVector{ax, az, ay}.Normalized();
    double a = std::asin(u.x), b = std::asin(u.z);
    const bool upsideDown = u.y < 0;
    if (upsideDown)
    {
        a = -a;
        b = -b;
    }
    const SpatialMatrix r1{
        {{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
    const SpatialMatrix r2{
        {{1, 0, 0}, {0, std::cos(b), std::sin(b)}, {0, -std::sin(b), std::cos(b)}}};
    const SpatialVector w = r2.Multiply(r1).TransposeTimes({mx, mz, -my});
    double heading = Heading(-w.z, -w.x);
    if (upsideDown)
        heading = std::fabs(heading - kTurn);
    if (std::fabs(heading - m_headingReference) > 2.0)
    {
        const double shift = heading > m_headingReference ? kTurn : -kTurn;
        for (auto& sample : m_samples)
            sample[0] += shift;
    }
    m_samples.push_back({heading, a, b});
    if (m_samples.size() > static_cast<size_t>(kWindow))
        m_samples.pop_front();
    double sums[3] = {0, 0, 0};
    for (const auto& sample : m_samples)
        for (int k = 0; k < 3; ++k)
            sums[k] += sample[static_cast<size_t>(k)];
    const double n = static_cast<double>(m_samples.size());
    m_headingReference = sums[0] / n;
    m_means[0] = static_cast<float>(sums[1] / n * kDegrees);
    m_means[1] = static_cast<float>(sums[2] / n * kDegrees);
    m_means[2] = static_cast<float>(sums[0] / n * kDegrees);
}

void CInstPhidgetsSpatial::OnSyncEvent(SyncEvent* event)
{
    if (event->m_code == 4 && event->AsSpatial())
    {
        const SyncSpatialData& record = *event->AsSpatial();
        const bool fieldValid = record[6] < 1000.0 && record[7] < 1000.0 && record[8] < 1000.0;
        // A compass overload keeps the field (and timestamp) last stored.
        std::memcpy(m_readings.data(), record.data(), (fieldValid ? 10 : 6) * sizeof(double));
        UpdateOrientation();
        for (int out = 4; out <= 15; ++out)
            TriggerOutput(out, NewStamp());
    }
    CInstPhidgets::OnSyncEvent(event); // attach, detach; ignores code 4
    if (event->m_code != 0)
        return;
    if (const Phidget21Calls* calls = Calls())
    {
        calls->spatialGetAccelerationAxisCount(m_handle, &m_axisCounts[0]);
        calls->spatialGetGyroAxisCount(m_handle, &m_axisCounts[1]);
        calls->spatialGetCompassAxisCount(m_handle, &m_axisCounts[2]);
    }
    for (int out = 1; out <= 3; ++out)
        TriggerOutput(out, NewStamp());
}

int CInstPhidgetsSpatial::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex >= 1 && outIndex <= 3 ? m_axisCounts[static_cast<size_t>(outIndex - 1)] : 0;
}

float CInstPhidgetsSpatial::R2L_GetFloat(uint32_t, int outIndex)
{
    if (outIndex >= 4 && outIndex <= 12)
        return static_cast<float>(m_readings[static_cast<size_t>(outIndex - 4)]);
    if (outIndex >= 13 && outIndex <= 15)
        return m_means[static_cast<size_t>(outIndex - 13)];
    return 0;
}
