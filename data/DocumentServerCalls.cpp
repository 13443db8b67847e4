/*
 * Carries out the document window's server reads and calls: SQL reads, the service object's calls
 * and the host application's print and attachment objects. Every SQL read goes through Rows, which
 * runs the statement through the broker's SimpleSql and gives an empty Variant when there is no
 * broker or the read throws. The helpers quoted, cell and eachRow then turn that result into
 * strings. Calls on the service object go through lateCall on dm_.ServerObject and do nothing, or
 * answer false or empty, when it is not an object. Print and attachment calls go to the broker's
 * HostApp.
 */
#include "data/DocumentServerCalls.h"

#include <algorithm>

#include "data/RadicalCD.h"
#include "platform/ClassRegistry.h"
#include "platform/Dispatch.h"
#include "services/Brokers.h"
#include "services/TextUtils.h"

namespace kv {

namespace {

// Makes a SQL literal with each single quote doubled, so O'Neil becomes 'O''Neil' and typed text
// cannot close the literal early.
std::string quoted(const std::string& v) { return "'" + ReplaceAll(v, "'", "''") + "'"; }

// Column i of one row, counted from the row's own low bound; a row that is not an array, or an i
// past its element count, gives empty text.
std::string cell(const Variant& row, int i) {
  if (!row.isArray() || i >= row.elementCount()) return {};
  return row[row.lowBound() + i].toString();
}

// Calls fn once per row from low to high bound inclusive; the empty Variant that Rows returns on
// failure is not an array, so nothing is called.
template <typename Fn>
void eachRow(const Variant& rows, Fn fn) {
  if (!rows.isArray()) return;
  for (int r = rows.lowBound(); r <= rows.highBound(); ++r) fn(rows[r]);
}

}  // namespace

// Turns both a missing broker and any std::exception from SimpleSql into an empty result, so
// callers cannot tell a failed read from one with no rows.
Variant TDocumentServerCalls::Rows(const std::string& sql, const std::string& columns) {
  if (!dm_.HasBroker()) return {};
  try {
    return dm_.Broker().SimpleSql(sql, columns);
  } catch (const std::exception&) {
    return {};
  }
}

std::string TDocumentServerCalls::LinkColumns() {
  return LinkColumnList(
      Rows("SELECT MR004,MR005 FROM ADMMR WHERE MR001= " + quoted(dm_.Broker().ProgramCode),
           "MR004,MR005"));
}

// Takes the rows where the clicked field appears as either MR004 or MR005, ordered by MR011, and
// hands all ten columns to ParseLinkDefinitions.
std::vector<TLinkDefinition> TDocumentServerCalls::LinkDefinitions(const std::string& fieldName) {
  const std::string columns = "MR002,MR003,MR004,MR005,MR006,MR007,MR008,MR009,MR010,MR011";
  return ParseLinkDefinitions(
      Rows("SELECT " + columns + " FROM ADMMR WHERE MR001=" + quoted(dm_.Broker().ProgramCode) +
               " AND (MR004=" + quoted(fieldName) + " OR MR005=" + quoted(fieldName) +
               ") ORDER BY MR011",
           columns));
}

std::vector<std::pair<std::string, std::string>> TDocumentServerCalls::VoucherFormats(
    const std::string& printKey) {
  std::vector<std::pair<std::string, std::string>> out;
  // Upper-cases the key and compares it with UPPER(NT001) so the match ignores ASCII case: key
  // "po" becomes the pattern '%PO%'.
  std::string pattern = "%" + UpperAscii(printKey) + "%";
  eachRow(Rows("select NT001,NT002 from WARRANT where UPPER(NT001) like " + quoted(pattern) +
                   " order by NT002",
               "NT001,NT002"),
          [&](const Variant& row) { out.emplace_back(cell(row, 0), cell(row, 1)); });
  return out;
}

// The server's DISTINCT limits the rows to one per key text for this program and company; the
// client then sorts them byte-wise with std::sort.
std::vector<std::string> TDocumentServerCalls::AttachmentKeys() {
  std::vector<std::string> keys;
  TBrokers& b = dm_.Broker();
  eachRow(Rows("SELECT DISTINCT KeyValues FROM ATTACH WHERE Parent=" + quoted(b.ProgramCode) +
                   " AND CompanyID=" + quoted(b.CompanyID),
               "KeyValues"),
          [&](const Variant& row) { keys.push_back(cell(row, 0)); });
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Returns false without a call when there is no service object, and also when TransactionSQL
// throws; otherwise it returns true.
bool TDocumentServerCalls::DeleteAttachments(const std::string& keyText) {
  if (!dm_.ServerObject.isObject()) return false;
  TBrokers& b = dm_.Broker();
  try {
    lateCall(dm_.ServerObject, "TransactionSQL",
             {Variant("DELETE FROM ATTACH WHERE Parent = " + quoted(b.ProgramCode) +
                      " AND CompanyID = " + quoted(b.CompanyID) +
                      " AND KeyValues = " + quoted(keyText))});
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::map<std::string, std::string> TDocumentServerCalls::UserFieldCaptions(const std::string& kind,
                                                                           const std::string& table,
                                                                           bool chinese) {
  std::map<std::string, std::string> captions;
  if (!dm_.HasBroker()) return captions;
  Variant result;
  // A false answer from CheckValue leaves the map empty, the same as having no broker.
  if (!dm_.Broker().CheckValue("ADMMD", kind, Variant::arrayOf({Variant(table)}), result))
    return captions;
  // The first row of a field that has a caption gives it.
  auto take = [&](const Variant& row) {
    // Reads column 1 for Chinese captions and column 2 otherwise; column 0 is the field name,
    // which is trimmed and upper-cased for the key.
    std::string caption = Trim(cell(row, chinese ? 1 : 2));
    if (!caption.empty()) captions.emplace(UpperAscii(Trim(cell(row, 0))), caption);
  };
  // CheckValue's result is either an array of rows or a single row, and the type of its first
  // element tells which one it is.
  if (result.isArray() && result.elementCount() > 0 && result[result.lowBound()].isArray())
    eachRow(result, take);
  else
    take(result);
  return captions;
}

std::vector<UserDefinedField> TDocumentServerCalls::DerivationRules(const std::string& code) {
  std::vector<UserDefinedField> rules;
  TBrokers& b = dm_.Broker();
  // Both the ADMTK and ADMTL rows must be flagged 'Y', and rows with an empty TL012 are left out;
  // TL012 holds a ';'-separated list of related fields.
  eachRow(Rows("SELECT TL006,TL013,TL012 FROM ADMTL INNER JOIN ADMTK ON ADMTK.TK001=ADMTL.TL013 "
               "WHERE ADMTK.TK003='Y' AND ADMTL.TL010='Y' AND ADMTL.TL005=" +
                   quoted(b.ProgramCode) + " AND ADMTL.TL003=" + quoted(code) +
                   " AND ADMTL.TL012<>'' ORDER BY ADMTL.TL011",
               "TL006,TL013,TL012"),
          [&](const Variant& row) {
            UserDefinedField udf{Trim(cell(row, 0)), Trim(cell(row, 1)), {}, {}};
            // Each related field is "TABLE.FIELD" and one closing character.
            std::string list = cell(row, 2);
            while (!list.empty()) {
              // Each pass takes the entry before the next ';'. For "ADMTL.TL006)", dropping the
              // closing character gives "ADMTL.TL006", so the field is TL006 and the table is
              // ADMTL.
              std::string entry = Trim(SplitHead(list, ";"));
              if (entry.size() < 2) continue;
              entry.pop_back();
              size_t dot = entry.rfind('.');
              // An entry without a dot keeps the whole text as its field name and gets an empty
              // table, which means the rule's own dataset.
              udf.related.push_back(dot == std::string::npos ? entry : entry.substr(dot + 1));
              udf.relatedTables.push_back(dot == std::string::npos ? std::string()
                                                                   : Trim(entry.substr(0, dot)));
            }
            // Rules without a name or without any related field are dropped.
            if (!udf.name.empty() && !udf.related.empty()) rules.push_back(std::move(udf));
          });
  return rules;
}

int TDocumentServerCalls::SqlType() {
  // With no broker, or when SQLTYPE does not parse as an integer, the answer is dialect 0.
  return dm_.HasBroker() ? ParseInt(dm_.Broker().ServerParam("SQLTYPE")).value_or(0) : 0;
}

void TDocumentServerCalls::SetTopRow(int rows) {
  if (dm_.ServerObject.isObject())
    lateCall(dm_.ServerObject, "SetTopRow", {Variant(static_cast<long long>(rows))});
}

void TDocumentServerCalls::SetIsSeq(bool sequence) {
  if (dm_.ServerObject.isObject()) lateCall(dm_.ServerObject, "SetIsSeq", {Variant(sequence)});
}

// Asks the service object for "SEQNO"; with no service object the answer is empty.
std::string TDocumentServerCalls::LastSequenceNumber() {
  if (!dm_.ServerObject.isObject()) return {};
  return lateCall(dm_.ServerObject, "WhatIs", {Variant("SEQNO")}).toString();
}

bool TDocumentServerCalls::PrintDocument(const std::string& printKey, std::intptr_t windowHandle,
                                         bool preview, const Variant& keyValues) {
  if (!dm_.HasBroker() || !dm_.Broker().HostApp.isObject()) return false;
  TBrokers& b = dm_.Broker();
  // Sends two arrays, the first [user, company, print key, handle] and the second [preview, key
  // values], and converts the host's answer to bool.
  return lateCall(b.HostApp, "PrintDocument",
                  {Variant::arrayOf({Variant(b.UserID), Variant(b.CompanyID), Variant(printKey),
                                     Variant(static_cast<long long>(windowHandle))}),
                   Variant::arrayOf({Variant(preview), keyValues})})
      .toBool();
}

void TDocumentServerCalls::ShowAttachments(const std::string& keyText,
                                           const std::string& keyFieldNames,
                                           std::intptr_t windowHandle) {
  TBrokers& b = dm_.Broker();
  // The class lives in the host process: the host makes it when it can.
  Variant attach;
  // The host is asked first, and any exception it raises is swallowed; if it did not give an
  // object, the class is created in this process.
  if (b.HostApp.isObject()) {
    try {
      attach = lateCall(b.HostApp, "CreateObject", {Variant("AttachC.Class1")});
    } catch (const std::exception&) {
    }
  }
  if (!attach.isObject()) attach = Variant(createObject("AttachC.Class1"));
  lateCall(attach, "Init",
           {Variant::arrayOf({Variant(b.CompanyID), Variant(b.UserID), Variant(b.ProgramCode),
                              Variant(keyText), Variant(keyFieldNames), Variant("1")})});
  // The window handle goes to ParentHandle after Init and before ShowModal.
  attach.toObject()->setProperty("ParentHandle", Variant(static_cast<long long>(windowHandle)));
  lateCall(attach, "ShowModal");
}

}  // namespace kv
