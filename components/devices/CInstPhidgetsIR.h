// CInstPhidgetsIR (type 571, device id 77; CInstPhidgets.h): a Phidgets infrared transceiver.
// Output 1 shows the last received code as lower-case hexadecimal text, output 2 the last
// learned code with its description ("code,description"), output 3 how many repeats of the
// current code came. That learned text on input 2 is sent by a trigger on input 3 (split over
// lines or not).
//
// The description is the library's code record as comma-separated numbers: bit count,
// encoding, length kind, gap, trail, header pulse and space, one-bit pulse and space,
// zero-bit pulse and space, the repeat sequence ended by "|" (no "|" after a full 26), the
// minimum repeat, the toggle mask as characters, the carrier frequency and the duty cycle.
// The library reads as many code bytes as the record's bit count covers: the bytes sent are
// padded with zeros to that, and a record of more than 4096 bits (or fewer than 0) sends
// nothing.
#pragma once

#include "components/devices/CInstPhidgets.h"

#include <cstddef>
#include <cstdint>

// The library's IR code record, 176 bytes.
struct IrCodeInfo
{
    int32_t bitCount;
    int32_t encoding;
    int32_t lengthKind;
    int32_t gap;
    int32_t trail;
    int32_t header[2];
    int32_t one[2];
    int32_t zero[2];
    int32_t repeat[26]; // a 0 ends the sequence
    int32_t minRepeat;
    unsigned char toggleMask[16];
    int32_t carrierFrequency;
    int32_t dutyCycle;
};
static_assert(sizeof(IrCodeInfo) == 176);
static_assert(offsetof(IrCodeInfo, repeat) == 44 && offsetof(IrCodeInfo, minRepeat) == 148);
static_assert(offsetof(IrCodeInfo, toggleMask) == 152 && offsetof(IrCodeInfo, dutyCycle) == 172);

class CInstPhidgetsIR final : public CInstPhidgets
{
  public:
    static constexpr int kTypeId = 571;
    using CInstPhidgets::CInstPhidgets;
    ~CInstPhidgetsIR() override { ShutdownDevice(); }
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsIR"; }
    CString GetName() override;
    CString GetHelp() override;
    bool AcceptsDeviceId(int deviceId) override { return deviceId == 77; }
    void CreateHandle() override;
    void InstallHandlers() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnSyncEvent(SyncEvent* event) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    // Library thread: a received code (no record) or a learned one.
    void OnCodeData(const unsigned char* data, int length, int repeat, const IrCodeInfo* info);

    static CString FormatCodeInfo(const IrCodeInfo& info);
    static bool ParseCodeInfo(const CString& text, IrCodeInfo* info);
    static CString HexText(const unsigned char* data, int length);

  private:
    void Transmit();

    CString m_code, m_learned;
    int m_repeats = 0;
};
