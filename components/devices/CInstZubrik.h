// CInstZubrik (type 1074): the Zubrik interface board, reached as a HID device (manufacturer
// "Ostrevane", product "Zubrik...") or over a Bluetooth serial port (a selection "COMn"). Both
// carry the same protocol: commands and replies of "#", a letter and payload bytes, handled
// here as hexadecimal text (two upper-case digits a byte).
//
// Inputs: 0 connect, 1 board selection (empty: the first board; one digit: the board of that
// position; else a board name; "COMn": Bluetooth on COMn), 2 to 5 the L bits, 6 to 13 the S
// values (0 to 999), 14 the P value (0 to 100; 99 while unlinked). Outputs: 0 connected,
// 1 information text (its label begins "Unique", so an Int input linked to it reads the
// handle of claw port 5), 2 to 5 the B bits, 6 to 9 the A values, 10 to 13 the D bits,
// 15 to 18 the handles of claw ports 1 to 4. A handle is port << 24 | board number (the
// board's 1-based place in BoardList when it connected; 0 while not connected). Claw modules
// (CInstZubBase.h) find the board by its number and talk through it. Nothing of its own is
// saved.
//
// HID: one command per output report, each input report is one reply frame; a board silent
// for 51 ticks is treated as lost and a badge ("! Click") is drawn on the symbol until it
// connects again. Bluetooth: an owned, hidden serial port at 115200 in hex mode; every
// command ends "#E" (2345), frames end "#E" too and arrive cut at the byte 0; one command
// leaves every fourth tick; 201 silent ticks reconnect.
//
// Everything runs on the window thread; BoardList and the shared tick counters need no lock.
#pragma once

#include "components/devices/CInstComPortString.h"
#include "components/devices/CInstHID.h"

#include <array>
#include <deque>
#include <memory>
#include <vector>

class CInstZubrik : public CInstHID, public IComPortDataReceiver
{
  public:
    static constexpr int kTypeId = 1074;
    CInstZubrik(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstZubrik() override;
    const char* GetRuntimeClassName() const override { return "CInstZubrik"; }
    CString GetName() override;
    CString GetHelp() override;
    void UnregisterFromSynth() override;
    void ReLinkStreamInputs() override;
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    void OnSchematicMouse(CMouseEventInfo& event) override;
    HitRecord* HitTest(Gdiplus::PointF point) override;
    void InputUnlinked(int inIndex) override;
    void OutputUnlinked(int outIndex) override;
    bool TriggersOnInput(int inIndex) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnTick() override;

    void CloseDevice() override;
    void OnReportReceived(const CString& frame) override;
    bool QueueReport(const CString& command) override;
    void OnDeviceLost() override;
    void RemoveQueuedReports(const CString& text) override;
    bool IsOpen() override;
    CString GetLastReport() override;
    void OnOpenTick() override;

    void OnSerialData(const CString& text) override;

    void Connect();
    void Disconnect();

    // What the claw modules use.
    static const std::vector<CInstZubrik*>& BoardList();
    CString GetClawData(int portIndex) const;
    void QueueAnnouncement(const CString& text);
    bool ReservePortPair(int port, bool shareable);
    void ClearPortUsed(int port);
    bool IsPortUsed(int port) const;
    bool ClaimRequestPort(int port);
    bool ReleaseRequestPort(int port);
    int GetRevision() const { return m_revision; }
    int GetRequestPort() const { return m_requestPort; }
    // The handle of claw port 1 to 5.
    int PortHandle(int port) const;

    // Hexadecimal text.
    static CString ToHexByte(int v);
    static CString ToHexWord(int v);
    static CString TextToHex(const CString& text);
    static CString HexToText(const CString& hex);
    static int HexToInt(const CString& hex);

    // The warning badge of the board and the claw modules: drawn on the lower left corner of
    // the symbol whose grid rectangle is given; its hit area in grid units, relative to the
    // component, for a symbol `height` units high.
    static void DrawBadge(Gdiplus::Graphics* g, const Gdiplus::RectF& grid, float zoom);
    static bool InBadge(Gdiplus::PointF point, float height);

    // State, for tests and the information text.
    int GetBoardNumber() const { return m_boardNumber; }
    bool IsBluetooth() const { return m_bluetooth; }
    bool IsLost() const { return m_lost; }
    int GetLMask() const { return m_lMask; }
    const CString& GetBoardName() const { return m_boardName; }
    CInstComPortString& GetSerialPort() { return *m_serial; }
    const std::deque<CString>& GetBluetoothQueue() const { return m_btQueue; }
    const CString& GetAnnouncementBatch() const { return m_batch; }

  private:
    CString LCommand() const;
    CString PCommand(uint32_t stamp);
    CString PWithSGroup(uint32_t stamp);
    void OnConnected();
    void CheckLink();
    void FlushAnnouncements();
    void ParseVersion(const CString& hex);
    void LeaveBoardList();
    void RedrawIfViewed();
    void TriggerPorts(uint32_t stamp);
    int PullInt(int inIndex, uint32_t stamp);

    int m_boardNumber = 0;
    bool m_bluetooth = false;
    CString m_batch;
    int m_lMask = 0;
    std::array<bool, 4> m_b{};
    std::array<bool, 5> m_d{};
    std::array<int, 5> m_a{};
    std::array<CString, 5> m_clawData;
    std::array<int, 5> m_clawTypes{-1, -1, -1, -1, -1};
    uint32_t m_sGroupStamp = 0;
    CString m_boardName;
    bool m_portRetrigger = false;
    int m_stall = 0;
    int m_lastCount = 0;
    bool m_lost = false;
    int m_versionMajor = 0;
    int m_versionMinor = 0;
    int m_clawCount = 0;
    int m_revision = -1;
    std::array<bool, 4> m_portUsed{};
    std::array<bool, 4> m_portShareable{};
    int m_requestPort = -1;
    bool m_lResend = false;
    int m_lResendCounter = 0;
    std::unique_ptr<CInstComPortString> m_serial;
    int m_comPort = -1;
    std::deque<CString> m_btQueue;
    bool m_connectedOnce = false;
    bool m_announcementsEnabled = false;
    CString m_btBuffer;
    int m_btReceiveCount = 0;
    int32_t m_hitWord = -1;
};
