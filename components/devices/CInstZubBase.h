// CInstZubBase: the base of the claw modules, the plug-in modules of a Zubrik board's claw
// ports (CInstZubrik.h). Input 0 takes a port handle from the board (outputs 15 to 18: ports 1
// to 4; output 1: the extension port 5); the base finds the board in the board list, asks the
// class whether it may use the port, announces the claw type (command X, through the board's
// announcement batch), carries the class's commands (C: "2343", port byte, claw type byte,
// payload), hands the board's stored claw data to the class on every trigger of input 0,
// re-sends the class's settings after attaching and clears its values after detaching. A
// refused port draws the board's badge; a click on it says why. Output 0 answers whether a
// board is attached (the buzzer: whether it sounds).
//
// A board that goes away (deleted) is forgotten by every module that held it. Nothing of
// their own is saved. Everything runs on the window thread.
//
// The fourteen classes (type, claw type): 7-segment display (1079, 0), buzzer (1080, 1),
// capacitive buttons (1077, 2), 8x8 display (1081, 3), proximity (1082, 4), infra-red
// thermometer (1076, 5), relays (1078, 6), accelerometer (1083, 7), digital inputs and outputs
// (1075, 8), speech recogniser (1084, 9), gyroscope (1086, 10), RFID reader (1087, 11), Segway
// drive (1088, 12; its handle input is a String, for the board's output 1) and LED strip
// (1089, 13).
#pragma once

#include "engine/CInst.h"

#include <array>

class CInstZubrik;

class CInstZubBase : public CInst
{
  public:
    CInstZubBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstZubBase() override;
    const char* GetRuntimeClassName() const override { return "CInstZubBase"; }
    void ReLinkStreamInputs() override;
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    void OnSchematicMouse(CMouseEventInfo& event) override;
    HitRecord* HitTest(Gdiplus::PointF point) override;
    void InputUnlinked(int inIndex) override;
    bool TriggersOnInput(int inIndex) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    virtual void ShowRefusalMessage();
    virtual bool CanAttach(CInstZubrik* board, int port);
    virtual void ResolvePort();
    virtual void OnDetached();
    virtual void OnAttached();
    virtual void ResetValues();
    virtual void OnPortReleased(CInstZubrik* oldBoard, int oldPortIndex);
    virtual int GetClawType();
    virtual void OnClawData(uint32_t stamp);

    CString BuildHeader();
    bool SendCommand(const CString& payload);
    void Announce();

    CInstZubrik* GetBoard() const { return m_board; }
    int GetPortIndex() const { return m_portIndex; }
    bool IsRefused() const { return m_refused; }

    // A board being deleted: every module that holds it lets it go.
    static void ForgetBoard(CInstZubrik* board);

  protected:
    // How a class takes its port: any port (the base), or one port of a pair (1, 2) or (3, 4)
    // whose other port is free, or held by a module that also shares. Classes that take a
    // pair are refused with one message.
    enum class PortPair
    {
        kNone,
        kExclusive,
        kShareable,
    };
    virtual PortPair PortPairRule() { return PortPair::kNone; }

    // Byte k (0-based) of the claw data, and the word of bytes k and k + 1.
    static int DataByte(const CString& data, int k);
    static int DataWord(const CString& data, int k);
    // The claw data of the module's port ("" when detached).
    CString ClawData() const;
    void TriggerOutput(int outIndex, uint32_t stamp);
    void TriggerAllOutputs(uint32_t stamp);
    // Bits 0 to count - 1 of v into bits[]; each bit that changed triggers output 1 + its
    // index.
    void StoreBits(bool* bits, int count, int v, uint32_t stamp);
    int PullInt(int inIndex, uint32_t stamp);
    float PullFloat(int inIndex, uint32_t stamp);
    bool PullBool(int inIndex, uint32_t stamp);
    CString PullString(int inIndex, uint32_t stamp);
    // Sends "2343", the header and the payload.
    bool SendClawCommand(const CString& payload);

    CInstZubrik* m_board = nullptr;
    int m_portIndex = 0;
    bool m_announced = false;
    bool m_refused = false;
    int32_t m_hitWord = -1;
};

// Claw modules that only send (their commands come from the class's inputs).
class CInstZubBuzzer : public CInstZubBase
{
  public:
    static constexpr int kTypeId = 1080;
    using CInstZubBase::CInstZubBase;
    const char* GetRuntimeClassName() const override { return "CInstZubBuzzer"; }
    CString GetName() override;
    CString GetHelp() override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void ShowRefusalMessage() override;
    bool CanAttach(CInstZubrik* board, int port) override;
    void OnAttached() override;
    void ResetValues() override;
    void OnPortReleased(CInstZubrik* oldBoard, int oldPortIndex) override;
    int GetClawType() override { return 1; }
    void OnClawData(uint32_t stamp) override;
    bool IsActive() const { return m_active; }

  private:
    void SetActive(bool active, uint32_t stamp);
    bool m_active = false;
    bool m_claimFailed = false;
};

class CInstZub7SegLED : public CInstZubBase
{
  public:
    static constexpr int kTypeId = 1079;
    using CInstZubBase::CInstZubBase;
    const char* GetRuntimeClassName() const override { return "CInstZub7SegLED"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    int GetClawType() override { return 0; }
};

class CInstZub8x8LED : public CInstZubBase
{
  public:
    static constexpr int kTypeId = 1081;
    using CInstZubBase::CInstZubBase;
    const char* GetRuntimeClassName() const override { return "CInstZub8x8LED"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnAttached() override {}
    int GetClawType() override { return 3; }
};

class CInstZubLEDStrip : public CInstZubBase
{
  public:
    static constexpr int kTypeId = 1089;
    using CInstZubBase::CInstZubBase;
    const char* GetRuntimeClassName() const override { return "CInstZubLEDStrip"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnAttached() override {}
    int GetClawType() override { return 13; }
};

// Relays (1078, inputs 1 and 2) and digital outputs (1075, inputs 1 to 4): each input sets one
// bit of a mask, sent as one byte.
class CInstZubRelay : public CInstZubBase
{
  public:
    static constexpr int kTypeId = 1078;
    using CInstZubBase::CInstZubBase;
    const char* GetRuntimeClassName() const override { return "CInstZubRelay"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    int GetClawType() override { return 6; }

  protected:
    void SendMaskBit(uint32_t stamp, int inIndex, int bits);
    int m_mask = 0;
};

class CInstZubDigitalIO : public CInstZubRelay
{
  public:
    static constexpr int kTypeId = 1075;
    using CInstZubRelay::CInstZubRelay;
    const char* GetRuntimeClassName() const override { return "CInstZubDigitalIO"; }
    CString GetName() override;
    CString GetHelp() override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void ResetValues() override { m_bits.fill(false); }
    int GetClawType() override { return 8; }
    void OnClawData(uint32_t stamp) override;

  private:
    std::array<bool, 3> m_bits{};
};

// Sensor claws: they send nothing and decode the claw data.
class CInstZubAccel : public CInstZubBase
{
  public:
    static constexpr int kTypeId = 1083;
    using CInstZubBase::CInstZubBase;
    const char* GetRuntimeClassName() const override { return "CInstZubAccel"; }
    CString GetName() override;
    CString GetHelp() override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    PortPair PortPairRule() override { return PortPair::kShareable; }
    void ResetValues() override { m_axes.fill(0); }
    int GetClawType() override { return 7; }
    void OnClawData(uint32_t stamp) override;

  protected:
    // Stores the three values and triggers outputs 1 to 3 for those that changed.
    void StoreAxes(const std::array<int, 3>& axes, uint32_t stamp);
    std::array<int, 3> m_axes{};
};

class CInstZubGyro : public CInstZubAccel
{
  public:
    static constexpr int kTypeId = 1086;
    using CInstZubAccel::CInstZubAccel;
    const char* GetRuntimeClassName() const override { return "CInstZubGyro"; }
    CString GetName() override;
    CString GetHelp() override;
    float R2L_GetFloat(uint32_t, int) override { return 0.0f; }
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    int GetClawType() override { return 10; }
    void OnClawData(uint32_t stamp) override;
    // A signed axis or drive value of the board: the word XOR 32768, minus 65535 above 32767.
    static int SignedWord(int word);
};

class CInstZubCapSense : public CInstZubBase
{
  public:
    static constexpr int kTypeId = 1077;
    using CInstZubBase::CInstZubBase;
    const char* GetRuntimeClassName() const override { return "CInstZubCapSense"; }
    CString GetName() override;
    CString GetHelp() override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    PortPair PortPairRule() override { return PortPair::kExclusive; }
    void ResetValues() override;
    int GetClawType() override { return 2; }
    void OnClawData(uint32_t stamp) override;

  private:
    std::array<bool, 2> m_bits{};
    int m_value = 0;
};

class CInstZubProximity : public CInstZubBase
{
  public:
    static constexpr int kTypeId = 1082;
    using CInstZubBase::CInstZubBase;
    const char* GetRuntimeClassName() const override { return "CInstZubProximity"; }
    CString GetName() override;
    CString GetHelp() override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    PortPair PortPairRule() override { return PortPair::kExclusive; }
    void ResetValues() override { m_raw = 0; }
    int GetClawType() override { return 4; }
    void OnClawData(uint32_t stamp) override;

  private:
    int m_raw = 0;
};

class CInstZubTempIR : public CInstZubBase
{
  public:
    static constexpr int kTypeId = 1076;
    using CInstZubBase::CInstZubBase;
    const char* GetRuntimeClassName() const override { return "CInstZubTempIR"; }
    CString GetName() override;
    CString GetHelp() override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    PortPair PortPairRule() override { return PortPair::kExclusive; }
    void ResetValues() override { m_values.fill(0.0f); }
    int GetClawType() override { return 5; }
    void OnClawData(uint32_t stamp) override;

  private:
    std::array<float, 2> m_values{};
};

class CInstZubRFID : public CInstZubBase
{
  public:
    static constexpr int kTypeId = 1087;
    using CInstZubBase::CInstZubBase;
    const char* GetRuntimeClassName() const override { return "CInstZubRFID"; }
    CString GetName() override;
    CString GetHelp() override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    void ResetValues() override { m_tag.Empty(); }
    int GetClawType() override { return 11; }
    void OnClawData(uint32_t stamp) override;

  private:
    CString m_tag;
};

class CInstZubSpeakup : public CInstZubBase
{
  public:
    static constexpr int kTypeId = 1084;
    using CInstZubBase::CInstZubBase;
    const char* GetRuntimeClassName() const override { return "CInstZubSpeakup"; }
    CString GetName() override;
    CString GetHelp() override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    void ResetValues() override { m_code = -1; }
    int GetClawType() override { return 9; }
    void OnClawData(uint32_t stamp) override;

  private:
    int m_code = -1;
};

class CInstZubSegway : public CInstZubBase
{
  public:
    static constexpr int kTypeId = 1088;
    using CInstZubBase::CInstZubBase;
    const char* GetRuntimeClassName() const override { return "CInstZubSegway"; }
    CString GetName() override;
    CString GetHelp() override;
    float R2L_GetFloat(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnAttached() override;
    void ResetValues() override;
    int GetClawType() override { return 12; }
    void OnClawData(uint32_t stamp) override;

  private:
    float m_speed = 0.0f; // input 8, 0 to 1
    int m_setting = 0;    // input 10, 0 to 255
    float m_value = 0.0f;
};
