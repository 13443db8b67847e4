#pragma once
// TBrokers: a window's gateway to the suite's late-bound service objects.
//
// It holds the login identity (program, user, company, user group, database
// account), the system parameters and the server's user data of the login,
// the program's master information, and the four objects every look-up,
// validation, numbering, message text and work-flow call goes through: the
// host's main object, the validator, the look-up service and the counter
// service. It also owns the framework's message box: every coded message is
// fetched from the host and shown by ShowMessageByCode.
//
// Guarantees: a wrapper whose service object is missing gives the empty,
// false or unassigned result and calls nothing; an error raised by the called
// object propagates to the caller (only the wrappers documented as catching
// do so). Names of system parameters and server parameters are looked up
// without regard to case. No window toolkit: what the broker needs of its
// window comes through TBrokerOwner, messages go through MessageService.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/MessageService.h"
#include "platform/Variant.h"
#include "services/NameValueList.h"

namespace kv {

class ClientDataSet;

// What the broker reads from the window that owns it. The root window
// implements it; the defaults are those of a window on a simplified-Chinese
// system with no rights, no capture and no conversion.
class TBrokerOwner {
 public:
  virtual ~TBrokerOwner() = default;
  virtual std::string OwnerCaption() const { return {}; }
  // "936", "950" or "437".
  virtual std::string UICodePage() const { return "936"; }
  virtual std::string SysCodePage() const { return "936"; }
  // The code converter's user-interface mode (0, 2 or 4).
  virtual int UIConvertMode() const { return 0; }
  // Converts a text: kind 1 Big5 to GB, 2 GB to Big5; other kinds none.
  virtual std::string ConvertText(int kind, const std::string& text) const {
    (void)kind;
    return text;
  }
  // Rights flags: 1, 2, 4 and 8 combined.
  virtual unsigned RightsFlags() const { return 0; }
  // The host's product identifier as the window read it when it opened.
  virtual int ProductID() const { return 3; }
  // 0 none, 1 capture (look-up requests are stored, not sent), 2 replay
  // (the stored answer is returned).
  virtual int CaptureMode() const { return 0; }
  virtual void StoreLookupRequest(const Variant& request) { (void)request; }
  virtual Variant LookupAnswer() const { return {}; }
  // Native window handle dialogs are parented on; 0 for none.
  virtual std::intptr_t WindowHandle() const { return 0; }
};

// Caller's flags and texts of a look-up request (elements 3, 4, 9, 11 to 13).
struct TLookupCaller {
  Variant FlagA;                // element 3
  std::string Text;             // element 4: the text typed so far
  Variant FlagB;                // element 9
  Variant Text1, Text2, Text3;  // elements 11 to 13
};

// Flag values of TBrokers::ServiceFlags.
enum TBrokerService : unsigned {
  bsValidator = 2,
  bsLookup = 4,
  bsCounter = 8,
};

class TBrokers {
 public:
  explicit TBrokers(TBrokerOwner* owner = nullptr);
  ~TBrokers();
  TBrokers(const TBrokers&) = delete;
  TBrokers& operator=(const TBrokers&) = delete;

  TBrokerOwner* Owner() const { return owner_; }
  void SetOwner(TBrokerOwner* owner) { owner_ = owner; }

  // --- login identity and program information -----------------------------
  bool Active = true;
  std::string ProgramCode;  // upper case; also names the alert log
  std::string UserID;       // written into CREATOR and MODIFIER
  std::string UserGroup;    // USER_GROUP of the server's user data
  std::string CompanyID;    // written into COMPANY
  std::string DBAccount;    // third host value, passed to the server calls
  std::string ProgramItem4;
  std::string ProgramItem6;
  std::string ProgramItem5;  // "§" in it: sign-off jobs carry version "SP8"
  std::string ProgramTitle;  // program information item 0 (9 on a "437" screen)
  std::string ProgramItem1;
  std::string ProgramItem2;
  std::string ProgramItem3;
  TNameValueList SysInfo;  // system parameters (SYS001, KVN002, ...)
  unsigned ServiceFlags = bsValidator | bsLookup | bsCounter | 1;
  Variant HostApp;              // the host's main object
  Variant F2Window;             // look-up service (Com_F2Window)
  Variant Validator;            // Com_Validator
  Variant Counter;              // Com_Counter
  TNameValueList ServerParams;  // SvrData: USER_GROUP, POWER_DATA, MAX_RECORD, ...
  bool ProgramFlagY = false;    // item 7 = "Y"; the call-back flag of Connect
  uint8_t ProgramKind = 0;      // item 8: "W" 1, "E" 2, "Z" 3, else 0

  // --- connection --------------------------------------------------------
  // Obtains the missing service objects the flags ask for, then the program
  // information. False (after three beeps) on any failure.
  bool ConnectServices();
  // System parameters from the counter's GetSysInfo; false on an empty answer.
  bool LoadSystemInfo();
  bool LoadProgramInfo();
  // The server's user data (SvrData text) after Connect.
  void SetServerData(const std::string& text) { ServerParams.SetText(text); }

  void SetSetting(const std::string& name, const std::string& value);
  std::string GetSetting(const std::string& name) const;
  std::string ServerParam(const std::string& name) const { return ServerParams.Value(name); }
  // MAX_RECORD as a packet size: 0 when absent, at most 40.
  int PacketRecords() const;
  // The host's ProductID; 3 when the host is missing or cannot answer.
  int HostProductID() const;
  // A program's name from ADMMB; the code itself when nothing is found.
  std::string ProgramName(const std::string& code);

  // --- validator ---------------------------------------------------------
  // False when the validator is missing or on any failure.
  bool CheckValue(const std::string& table, const std::string& kind, const Variant& params,
                  Variant& result);
  bool QueryData(const std::string& table, const std::string& kind, const Variant& params,
                 Variant& result);
  // The next number for the key fields (comma-separated, the last one
  // numbered) given the current texts of the other fields; "unKnow" on failure.
  std::string QueryMaxSeq(const ClientDataSet& dataSet, const std::string& table,
                          const std::string& keyFields);
  std::string QueryMaxSeq(const std::string& table, const std::string& keyFields,
                          const Variant& keyValues);

  // --- counter service ---------------------------------------------------
  // GETCOUNTER with [company, database account]; unassigned without a counter.
  Variant GetCounter(const std::string& functionName, const Variant& arguments);
  // Read-only SQL of the server's dialect; the rows (unassigned without a counter).
  Variant SimpleSql(const std::string& sql, const std::string& columns);
  // The server's message text (raw: placeholders kept); empty without a host.
  std::string MessageText(const std::string& type, const std::string& code);

  // --- look-up service ---------------------------------------------------
  // The 19-element F2GetData request; honours the owner's capture modes.
  Variant GetLookupData(const std::string& table, const std::string& kind, const Variant& params,
                        std::intptr_t windowHandle = 0, const TLookupCaller& caller = {});
  // The date dialog: flag true for the 1911-based date modes, text "YYYYMMDD".
  std::string InputDay(bool flag, const std::string& text);
  // The phrase dialog on text; the service's answer (negative: cancelled,
  // also when the service is missing). The chosen phrase replaces text.
  int GetPhrase(std::string& text);
  Variant ShowCharacters(std::string& text, bool flag = false);
  // The calculator; empty without a service. A failure of the service shows
  // E 000032 "请更新F2WindowC.dll".
  std::string CalcValue(const std::string& expression);

  // --- messages ----------------------------------------------------------
  // Shows a coded message; the modal result. Kind "W" with abort set raises
  // AbortException when the answer is not OK. Errors propagate.
  int ShowMessageByCode(const std::string& type, const std::string& code,
                        DialogButton defaultButton = dbOK, bool abort = true,
                        const std::vector<Variant>& args = {});
  int ShowMessageByCode(const std::string& type, const std::string& code,
                        std::initializer_list<Variant> args);
  int MessageDialog(const std::string& text, DialogKind kind, DialogButtons buttons,
                    int convertMode, DialogButton defaultButton);

  // --- host work ---------------------------------------------------------
  // ExecWork for another program; -1 without a host. Negative results show
  // E 000032 with the reason when showErrors is set.
  int RunProgram(const std::string& programCode, const Variant& argument,
                 const Variant& options = Variant(), bool showErrors = true);
  int SendWorkEvent(const Variant& first, const Variant& value);
  // 1 sign-off job, 2 pager, 3 message centre; true on success.
  bool SendWork(int kind, const Variant& data);
  // The suite's system identifier in message-centre links (tram://...).
  static constexpr const char* SystemIdentifier = "KEELSON";
  // Text of a negative RunProgram result ("[%s]..."); empty for others.
  static std::string RunProgramErrorText(int result);

 private:
  void prepareValidator();
  std::string convertForWindow(const std::string& text) const;
  bool callCheck(const char* method, const std::string& table, const std::string& kind,
                 const Variant& params, Variant& result);

  TBrokerOwner* owner_;
  TBrokerOwner defaultOwner_;
};

}  // namespace kv
