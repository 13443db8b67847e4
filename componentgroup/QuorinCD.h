#pragma once
// TdmQuorin: the data module of a bill-of-materials component group.
//
// The head (BOMMC) names a parent item CC001 and a group code CC002; the
// lines (BOMMD, nested as qryBody) list component items CD003 with their
// usage quantity CD004 and validity dates CD005..CD006. This class holds the
// dataset layout and every field rule; connection, saving, audit stamping
// and counters come from the data-module chain.
//
// A rule that fails shows its coded message (kind E) and the field keeps its
// previous value; values a rule filled into other fields before rejecting
// are put back as well.

#include "data/DoubleCD.h"

namespace kv {

class TdmQuorin : public TdmDouble {
 public:
  explicit TdmQuorin(DocumentWindow* window = nullptr);

  Field* qryBody = nullptr;

  void cdsMainCC001SetText(Field& f, const std::string& text);
  void cdsMainCC001Validate(Field& f);
  void cdsMainCC002Validate(Field& f);
  void cdsBody1CD003Validate(Field& f);
  void cdsBody1CD004Validate(Field& f);
  void cdsBody1CD005Validate(Field& f);
  void cdsBody1BeforePost(ClientDataSet& ds) override;

  std::string DuplicateLineFields() const override { return "CD003"; }
  // Effective date of the current line must come before its expiry date.
  bool DocumentSaveCheck() override;
  // What the window does when it loads its client settings: lines are keyed
  // by their component, not numbered; CD004 is a quantity.
  void ApplyWindowSettings();
  // Small units are shown when system parameter Sys024 is "2".
  void ApplySmallUnitSetting();

 private:
  void DefineHead();
  void DefineBody();
  // Runs a rule; when it fails, the fields it may have filled get their
  // values back before the failure goes on.
  void Restoring(ClientDataSet& ds, std::initializer_list<const char*> fields,
                 const std::function<void()>& rule);
  bool DatesOutOfOrder(ClientDataSet& ds) const;
};

}  // namespace kv
