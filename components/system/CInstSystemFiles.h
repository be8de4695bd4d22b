// Components that read facts about the machine and its disks:
//
// - CInstHDSerial (531): a trigger reads the serial of the root file system as "%X": the low
//   32 bits of statvfs("/").f_fsid (the number `stat -f -c %i /` prints in its upper half),
//   the stand-in for the first fixed drive's volume serial.
// - CInstMAC (530): a trigger reads the hardware addresses of the network adapters
//   (getifaddrs, in interface order) as "%02X-%02X-%02X-%02X-%02X-%02X", joined by ",", each
//   once; addresses shorter than six bytes, all zero or of dial-up adapters ("DEST\0") are
//   left out; "Not Supported" when the adapters cannot be listed.
// - CInstPluginFolder (456): the plugin file's folder in run modes 1 and 2; otherwise input
//   0's text when linked, else the "Plugins Folder (64)" setting. Announced once after a load.
// - CInstFindFiles (271): input 1 lists the names of the entries that match the pattern at
//   input 0 (platform/files/FileFind.h); outputs the list, its count and a done trigger.
// - CInstLog (52): its text is always empty; a trigger fires output 0.
// - CInstLowLevel (405): no connectors, no behaviour.
// None saves anything of its own. The serial and the addresses identify the machine: a
// schematic can send them on, as it can any other text.
#pragma once

#include "engine/CInst.h"

#include <vector>

// The adapters' address text of CInstMAC.
CString GetMacAddressList();
// The text of CInstHDSerial.
CString GetRootVolumeSerial();

class CInstHDSerial : public CInst
{
  public:
    static constexpr int kTypeId = 531;
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstHDSerial"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    CString m_serial;
};

class CInstMAC : public CInst
{
  public:
    static constexpr int kTypeId = 530;
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstMAC"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    CString m_addresses;
};

class CInstPluginFolder : public CInst
{
  public:
    static constexpr int kTypeId = 456;
    CInstPluginFolder(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstPluginFolder"; }
    CString GetName() override;
    CString GetHelp() override;
    void ReLinkStreamInputs() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
};

class CInstFindFiles : public CInst
{
  public:
    static constexpr int kTypeId = 271;
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstFindFiles"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    std::vector<CString> m_names;
};

class CInstLog : public CInst
{
  public:
    static constexpr int kTypeId = 52;
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstLog"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    CString m_text;
};

class CInstLowLevel : public CInst
{
  public:
    static constexpr int kTypeId = 405;
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstLowLevel"; }
    CString GetName() override;
    CString GetHelp() override;
};
