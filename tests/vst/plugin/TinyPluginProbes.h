// What the test plugin answers through effVendorSpecific (index = the probe): what it saw of
// its host. Shared by the plugin and the tests that load it.
#pragma once

#include <cstdint>

enum TinyPluginProbe : int32_t
{
    kProbeVersionAtEntry = 1, // audioMasterVersion asked by the entry, before the record exists
    kProbeVersion = 2,
    kProbeTimeFlags = 3, // VstTimeInfo::flags in the last block
    kProbeSamplePos = 4,
    kProbeProcessLevel = 5,  // in the last block
    kProbeCanDo = 6,         // ptr: the text
    kProbeProductString = 7, // ptr: buffer
    kProbeVendorString = 8,  // ptr: buffer
    kProbePpqMilli = 9,      // ppqPos * 1000 in the last block
    kProbeTempo = 10,
    kProbeTimeSig = 11,      // numerator * 100 + denominator
    kProbeLevelOutside = 12, // the process level in resume()
    kProbeSampleRate = 13,   // updateSampleRate()
    kProbeBlockSize = 14,    // updateBlockSize()
};
